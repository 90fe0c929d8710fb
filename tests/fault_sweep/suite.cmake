set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
# Every road runs its calls one by one in processes of its own: the roads are
# spread over shards so CTest can run them side by side.
set(SUITE_SHARDS 6)
# Every failing call runs in a process of its own, so the sanitizer's
# per-allocation work is most of the sweep's cost: shallow allocation stacks
# and a small quarantine of freed memory cut it by about a quarter.  Leaks and
# bad accesses are still found; run the road's program directly (without
# these options) for full stacks in a report.
set(SUITE_ENV "ASAN_OPTIONS=malloc_context_size=4:quarantine_size_mb=8")
