# Mirror sessions reach the bond and interface records, so the tests link
# the library's objects.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
set(SUITE_SHARDS 2)
