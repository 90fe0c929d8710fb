// The tunnel statistics tables: the VXLAN tunnel's or the GRE tunnels'
// counters and the VXLAN tunnel's per-VNI counters, written into the node
// with zof_printf.
#pragma once

#include <cstdint>

#include <zof.h>

struct hal_brx_vpn_tunnel_entry;

extern "C" {

// kind 0: the VXLAN tunnel and its VNI table; 1: a row per GRE tunnel.
void hal_brx_stats_tunnels_print(uint32_t kind, zof_out *out);
// The VNI table of a tunnel: a row per created VXLAN map entry whose logical
// VPN counts VNI statistics; a tunnel without a map table prints the empty
// table.  Returns 0.
int hal_brx_stats_vxlan_vni_print(zof_out *out, struct hal_brx_vpn_tunnel_entry *tunnel);
int hal_brx_stats_tunnel_map_cb(void *map_entry, void *out);

} // extern "C"
