set(BENCH_LIBS kestd)
