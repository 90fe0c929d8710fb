set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
