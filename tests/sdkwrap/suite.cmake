# The SDK wrappers are the library's internal layer: the tests reach them
# through the library's objects.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
