set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
# Every road runs its calls one by one in processes of its own: the roads are
# spread over shards so CTest can run them side by side.
set(SUITE_SHARDS 6)
