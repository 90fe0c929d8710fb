# VXLAN logical networks over the simulated chip: the VPN and SDK tunnel
# modules, the NVE tunnel, logical VPNs, VNI maps, decapsulation rules and
# the overlay options; the library's objects are linked so the modules'
# records can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
# Three shards keep each CTest entry near a minute.
set(SUITE_SHARDS 3)
