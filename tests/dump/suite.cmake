# The dump framework, the SDK read-back rules and the table printers over the
# simulated chip; the library's objects are linked so the printers and the
# record types can be reached directly.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
