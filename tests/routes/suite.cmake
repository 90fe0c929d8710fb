# Unicast routes, the route cache, the asynchronous route mode and route
# read-back over the simulated chip; the library's objects are linked so the
# layer-3 module's tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
# Under ThreadSanitizer the suite takes about a minute and a half whole:
# two shards keep each CTest entry near the minute the others stay under.
set(SUITE_SHARDS 2)
