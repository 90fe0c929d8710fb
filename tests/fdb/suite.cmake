# The MAC table is reached through the library's objects (its conversions and
# flushes are internal), so the tests see its internal helpers too.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
