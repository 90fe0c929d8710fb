# Dynamic NAT over the simulated chip; the library's objects are linked so
# the NAT instance and its flex ACLs can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
