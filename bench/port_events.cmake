set(BENCH_LIBS halbrx)
