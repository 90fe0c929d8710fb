# Bonds reach the interface records and the bond module's own helpers, so
# the tests link the library's objects.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
set(SUITE_SHARDS 2)
