# The device, port, LAG and ECMP dumps and the field printers over the
# simulated chip; the library's objects are linked so the printers can be
# reached directly.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
