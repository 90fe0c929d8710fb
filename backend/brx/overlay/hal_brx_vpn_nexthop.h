// Remote VTEP next hops of the NVE tunnel: one entry per remote underlay
// address, shared by every VNI that reaches it (one user record per VNI),
// keyed by the SDK multicast next hop {tunnel encapsulation, remote IP, NVE
// tunnel id} that unicast MACs and VNI flood lists point to.
#pragma once

#include <hal_ln.h>
#include "core/hal_brx_status.h"
#include <hal_route.h>

#include "hal_brx_vpn.h"
#include "utils/hal_brx_mc_container.h"

// Bits of a next-hop user's flags.
#define HAL_BRX_VPN_NH_USER_REPL_NODE 0x1
#define HAL_BRX_VPN_NH_USER_LEARN 0x2

extern "C" {

struct hal_brx_vpn_tunnel_nexthop_entry {
    hal_brx_mc_container_nh key;  // compared whole (28 bytes)
    hal_route route;              // owned copy of the underlay route (no paths for a multicast group)
    hash_table_t *users_ht;       // hal_brx_vpn_tunnel_nexthop_user by ln-key
};

struct hal_brx_vpn_tunnel_nexthop_user {
    uint32_t ln_key;
    uint32_t local_ip;
    uint32_t mtu;
    uint8_t ttl;
    uint8_t flags;  // HAL_BRX_VPN_NH_USER_*
};

// The next hop of a tunnel: its entry (created on first use) refreshed from
// the tunnel, then added to or removed from the VNI's flood list by the
// tunnel's replication flag; the flood-list result, 0 on a table failure.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                                       uint8_t update_hw);
// Removes the VNI's user and flood element; the last user frees the entry.
// Skipped when the user's local IP is not the tunnel's.
void hal_brx_vpn_tunnel_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                                      uint8_t update_hw);
// Slot 166's work: the VNI becomes a replication user of the entry; 0 when
// the entry is missing, the tunnel is no replication node or the flood
// list failed.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_flood_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                             const hal_tunnel *tunnel, uint8_t update_hw);
// The tunnel has a next-hop entry in lvpn's NVE tunnel.
bool hal_brx_vpn_tunnel_nexthop_known(const hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel);
// Slot 168's work: the VNI's user stops replicating; the flood-list result,
// 0 when the entry is missing.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_flood_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                               const hal_tunnel *tunnel, uint8_t update_hw);
// Underlay multicast groups go straight to the flood list, without entry.
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_tunnel_flood_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                      const hal_tunnel *tunnel, uint8_t update_hw);
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_tunnel_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                const hal_tunnel *tunnel, uint8_t update_hw);
// Removes the VNI's user from one entry (walking: the walk removes freed
// entries itself); 1 when the entry was freed.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_nexthop_cleanup(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, void *entry,
                                           uint8_t inside_walk, bool update_hw);
void hal_brx_vpn_tunnel_nexthop_free(hal_brx_vpn_tunnel_nexthop_entry *entry);
// Frees an entry with whatever users it still has (module tear-down).
void hal_brx_vpn_tunnel_nexthop_release(hal_brx_vpn_tunnel_nexthop_entry *entry);
hal_brx_vpn_tunnel_nexthop_user *hal_brx_vpn_tunnel_nexthop_user_alloc(hal_brx_vpn_tunnel_nexthop_entry *entry,
                                                                       const hal_tunnel *tunnel);
// The next-hop key of a tunnel of lvpn.
void hal_brx_vpn_tunnel_nexthop_key_make(const hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                                         hal_brx_mc_container_nh *key);
// The remote VTEP's route destination, learning, MTU, TTL, replication flag
// and local IP for lvpn: false when the VTEP has no next hop for it.
HAL_BRX_NODISCARD bool hal_brx_vpn_tunnel_nexthop_user_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                         const kq_ip_addr_t *remote_ip, hal_tunnel *out);

} // extern "C"
