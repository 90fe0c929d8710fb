set(SUITE_LIBS kestd)
