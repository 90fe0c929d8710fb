# The random daemon shares the fault sweep's runner (its process per run,
# its chip picture comparison) and its switch pieces and rule tables.
set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
set(SUITE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fault_sweep/sweep.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/fault_sweep/switch_roads.cpp)
# One CTest entry per set of CI seeds (random_daemon.0 to .32): GoogleTest's
# sharding gives each entry one of the sets, well under a minute each on a
# quiet machine.  The census of what the daemon sends is an entry of its own.
set(SUITE_SHARDS 33)
set(SUITE_ENV "ASAN_OPTIONS=malloc_context_size=4:quarantine_size_mb=8;GTEST_FILTER=-census.*")
add_test(NAME random_daemon.census COMMAND test_random_daemon --gtest_filter=census.* --gtest_brief=1)
set_tests_properties(random_daemon.census PROPERTIES TIMEOUT 600
                     ENVIRONMENT "ASAN_OPTIONS=malloc_context_size=4:quarantine_size_mb=8")
