# The layer-2 module, bridges and the VLAN database, over the simulated chip;
# the library's objects are linked so the number pools can be reached too.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
