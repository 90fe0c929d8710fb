# Layer-3 and layer-2 next-hop groups over the simulated chip; the library's
# objects are linked so the next-hop and layer-3 tables can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
