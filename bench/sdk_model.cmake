set(BENCH_LIBS kqsdk kqd kqsim)
