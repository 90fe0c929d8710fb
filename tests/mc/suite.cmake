# The multicast container manager, IP multicast routes and MPLS label routes
# over the simulated chip; the library's objects are linked so the modules'
# tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
