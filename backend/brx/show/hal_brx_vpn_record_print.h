// Record printers of the overlay tables: logical VPNs, the VPN tunnels with
// their users, VNI maps, remote next hops and isolated ports, the VXLAN
// decapsulation rules, the NVE port, and the GRE tunnels, their
// decapsulation rules and overlay information.  A record printer takes
// (record, output, indent, running byte total or NULL).
#pragma once

#include <cstdint>

#include <hal_ln.h>
#include <zof.h>

#include "overlay/hal_brx_gre.h"
#include "overlay/hal_brx_vpn.h"
#include "overlay/hal_brx_vpn_nexthop.h"

extern "C" {

void hal_brx_logical_vpn_entry_print(const hal_brx_logical_vpn_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_vpn_tunnel_entry_print(const hal_brx_vpn_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_vpn_tunnel_info_print(const hal_brx_vpn_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_vpn_port_entry_print(const hal_brx_vpn_port_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);
void hal_brx_vxlan_dscp_info_print(const hal_ln_dscp *dscp, zof_out *out, uint32_t indent);
void hal_brx_vpn_map_entry_print(const hal_brx_vpn_map_entry *entry, zof_out *out, uint32_t indent);
void hal_brx_vpn_tunnel_nexthop_entry_print(const hal_brx_vpn_tunnel_nexthop_entry *entry, zof_out *out,
                                            uint32_t indent, uint64_t *total);
void hal_brx_vpn_tunnel_nexthop_user_print(const hal_brx_vpn_tunnel_nexthop_user *user, zof_out *out,
                                           uint32_t indent);
void hal_brx_vpn_decap_entry_print(const hal_brx_vpn_decap_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_gre_tunnel_entry_print(const hal_brx_gre_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_gre_tunnel_decap_entry_print(const hal_brx_gre_tunnel_decap_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total);
void hal_brx_gre_tunnel_overlay_info_entry_print(const hal_brx_gre_tunnel_overlay_info_entry *entry, zof_out *out,
                                                 uint32_t indent, uint64_t *total);

} // extern "C"
