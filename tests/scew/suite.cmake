set(SUITE_LIBS scew)
