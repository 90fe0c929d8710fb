set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
set(SUITE_SHARDS 2)
