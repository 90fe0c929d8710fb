set(SUITE_LIBS kqnetdev)
