# The ACL family's record printers (traps, flex ACLs, policers, internal
# ACLs and their users, SPAN sessions, NAT and reflexive ACLs) over the
# simulated chip; the library's objects are linked so records can be built
# and printed directly.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
