# The interface records are reached through the library's objects, so the
# tests see its internal helpers too.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
