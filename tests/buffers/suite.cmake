# The buffer code reaches the port, bond and datapath modules' own records,
# so the tests link the library's objects.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
