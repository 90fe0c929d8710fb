# Ports in service: the SDK port, tunnel and resource-table wrappers, the
# port flow map and unmap, and the PORT module's life cycle over a simulated
# switch.
set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
