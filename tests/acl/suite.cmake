# The ACL engine over the simulated chip; the library's objects are linked
# so the engine's own tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
# No test or fixture dominates the program's time (the longest test takes
# under 2 s of about 20 s, quiet), so round-robin shards share it evenly: on
# a machine shared by many builds each entry stays far from its limit.
set(SUITE_SHARDS 3)
