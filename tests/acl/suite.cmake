# The ACL engine over the simulated chip; the library's objects are linked
# so the engine's own tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
