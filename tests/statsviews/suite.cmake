# The statistics views over the simulated chip: the port counter printers,
# the per-port statistics nodes and clears, the statistics show nodes and
# tables; the library's objects are linked so the printers and the module
# data can be reached directly.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
