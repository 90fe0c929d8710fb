set(BENCH_LIBS halbrx kestd kqsdk kqd kqsim)
