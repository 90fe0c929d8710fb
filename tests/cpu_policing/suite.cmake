set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
