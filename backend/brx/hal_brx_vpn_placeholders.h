// What the VXLAN logical networks call of work built later (overlay
// flooding and GRE, layer-2 multicast and VNI, statistics, table dumps);
// each definition (hal_brx_vpn_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <cstdio>

#include <hal_ln.h>

#include "hal_brx_vpn.h"

extern "C" {

// Bridge side of a VNI: attaches lvpn to the bridge and maps its VLAN.
uint8_t hal_brx_bridge_vpn_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t vlan_proto,
                               hal_brx_logical_vpn *lvpn, uint32_t flags, uint32_t *status);

} // extern "C"
