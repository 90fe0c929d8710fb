# Reflexive ACLs over the simulated chip; the library's objects are linked so
# the reflexive instance and its slot storage can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
