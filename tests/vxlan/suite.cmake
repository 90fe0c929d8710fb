# VXLAN logical networks over the simulated chip: the VPN and SDK tunnel
# modules, the NVE tunnel, logical VPNs, VNI maps, decapsulation rules and
# the overlay options; the library's objects are linked so the modules'
# records can be reached.
set(SUITE_LIBS halbrx_objects kestd kqsdk kqd kqsim scew)
# The GRE and VNI tests on a whole switch bring it up for each case: four
# entries keep each near a minute.
set(SUITE_SHARDS 4)
