# The layer-3 dumps over the simulated chip (router, unicast and multicast
# read-backs) and the layer-3, ECMP and multicast-container record printers;
# the library's objects are linked so the printers and records can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
