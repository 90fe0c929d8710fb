# ECMP containers and the next-hop module over the simulated chip; the
# library's objects are linked so the module's tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
