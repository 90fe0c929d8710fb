set(SUITE_LIBS halbrx)
