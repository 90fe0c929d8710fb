set(SUITE_LIBS kqsdk kqd kqsim)
