# Layer-2 multicast over the simulated chip: groups, router ports and the
# unregistered-multicast prune containers; the library objects are linked so
# module records can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
