# The internal ACL applications over the simulated chip; the library's
# objects are linked so the registry and the records can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
