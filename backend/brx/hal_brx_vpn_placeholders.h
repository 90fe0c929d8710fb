// What the VXLAN logical networks call of work built later (overlay
// flooding and GRE, layer-2 multicast and VNI, statistics, table dumps);
// each definition (hal_brx_vpn_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <cstdio>

#include <hal_ln.h>

#include "hal_brx_l2_vpn.h"
#include "hal_brx_vpn.h"

extern "C" {

// Flood groups of VNIs: bind, unbind and push of a VNI's flood container.
uint8_t __hal_brx_vpn_flood_group_map_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t type);
void __hal_brx_vpn_flood_group_map_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
uint8_t hal_brx_vpn_flood_group_push(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
uint8_t hal_brx_vpn_tunnel_flood_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                             const hal_tunnel *tunnel, uint8_t flag);
uint8_t hal_brx_vpn_tunnel_flood_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                               const hal_tunnel *tunnel, uint8_t flag);

// Remote VTEP next hops of the NVE tunnel: set, unset, clean-up of one next
// hop (1 when it was freed), and the user a remote VTEP has for a VNI.
uint8_t hal_brx_vpn_tunnel_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                                       uint8_t flag);
void hal_brx_vpn_tunnel_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                                      uint8_t flag);
uint8_t hal_brx_vpn_tunnel_nexthop_cleanup(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, void *nexthop,
                                           uint8_t flag, bool last);
// The remote VTEP's route description, learning, MTU, TTL, replication flag
// and local IP for lvpn: false when the VTEP has no next hop for it.
bool hal_brx_vpn_tunnel_nexthop_user_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                         const kq_ip_addr_t *remote_ip, hal_tunnel *out);

// GRE tunnels behind slots 158 and 160.
uint8_t hal_brx_gre_tunnel_set(hal_brx_backend *backend, const hal_tunnel *tunnel, uint8_t flag);
uint8_t hal_brx_gre_tunnel_unset(hal_brx_backend *backend, const hal_tunnel *tunnel, uint8_t flag);

// The logical-network dump and the VNI statistics poll.
void hal_brx_logical_network_info_dump(hal_brx_backend *backend, FILE *out);
void hal_brx_logical_vpn_poll_stats(hal_brx_backend *backend);

} // extern "C"
