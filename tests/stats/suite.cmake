# The statistics module over the simulated chip: counter bindings, devices
# and the poll, the switches and clear actions; the library's objects are
# linked so the module's own tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
