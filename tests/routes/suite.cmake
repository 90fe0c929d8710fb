# Unicast routes, the route cache, the asynchronous route mode and route
# read-back over the simulated chip; the library's objects are linked so the
# layer-3 module's tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
