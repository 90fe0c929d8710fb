set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew ${CMAKE_DL_LIBS})
