// NVE ports and overlay options: the NVE logical port, ARP/ND suppression,
// peer-link isolation, tunnel DSCP and ECN, learning on the NVE port, the
// multicast next-hop lists and MDB references of layer-2 multicast groups
// with VXLAN members, and the FID-to-VNI maps of dynamic VNIs.
#pragma once

#include <hal_if.h>
#include "core/hal_brx_status.h"
#include <hal_ln.h>

#include "hal_brx_vpn.h"

#define HAL_BRX_VPN_PORT_MODE_NVE 4u

extern "C" {

hal_brx_vpn_port_entry *hal_brx_vpn_port_find_by_key(hal_brx_backend *backend, const hal_brx_vpn_port_entry *key);
hal_brx_vpn_port_entry *hal_brx_vpn_port_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                               const hal_brx_vpn_port_entry *key);
void hal_brx_vpn_port_put(hal_brx_backend *backend, hal_brx_vpn_port_entry *entry);
void hal_brx_vpn_port_free(hal_brx_backend *backend, hal_brx_vpn_port_entry *entry);

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_update(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// lvpn, the last suppressing VNI, leaves though the chip refused to revert
// the traps: the revert waits for hal_brx_vpn_arp_suppress_revert_retry.
void hal_brx_vpn_arp_suppress_revert_keep(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Whether the traps wait for a revert that was refused when the VNI of key left.
bool hal_brx_vpn_arp_suppress_revert_pending(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key);
// Reverts the traps a refused revert left suppressing: 1 done (or nothing
// waiting), 0 refused again (still waiting).
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_revert_retry(hal_brx_backend *backend);
// Whether the unset of the VNI of key answered failure for a refused revert
// and waits for its retry.
bool hal_brx_vpn_arp_suppress_revert_unset_owed(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key);
// The retry of that unset: reverts the traps if they still wait (1 done, or
// nothing left to do; 0 refused again, still owed).
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_revert_unset_retry(hal_brx_backend *backend);
// The VNI of key is made again: its earlier unset is the daemon's past.
void hal_brx_vpn_arp_suppress_revert_unset_forget(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key);
void hal_brx_vpn_trap_parsing_depth_update(hal_brx_backend *backend);
void hal_brx_vpn_tunnel_egress_mask_set(hal_brx_backend *backend, uint32_t peer_lid, hash_table_t *tunnel_ids);
int hal_brx_ln_remove_isolation(hal_brx_backend *backend, uint32_t *record, hal_brx_vpn_tunnel_entry *tunnel);
// Programs the tunnel's DSCP and ECN settings when they changed; 0 when the
// chip refused them (then not remembered: the same ones sent again are sent).
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_cos_set(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel,
                                   const hal_ln_dscp *dscp);
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_port_learn_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                   const hal_logical_network *ln);

struct hal_brx_mc_container_nh_list;
// Adds to tmpl the next hop of every remote VTEP on the tunnel that
// replicates for vni (nothing without a tunnel).
void hal_brx_add_tunnel_nh_to_nh_list(hal_brx_backend *backend, hal_brx_mc_container_nh_list *tmpl,
                                      hal_brx_vpn_tunnel_entry *tunnel, uint32_t vni);
void hal_brx_mdb_vpn_add_to_nh_list(hal_brx_backend *backend, hal_brx_mc_container_nh_list *tmpl,
                                    const hal_if_key *member);
void hal_brx_mdb_port_add_to_nh_list(hal_brx_backend *backend, hal_brx_mc_container_nh_list *tmpl,
                                     hash_table_t *lids);
void hal_brx_vpn_tunnel_container_user_ref_set(hal_brx_backend *backend, const hal_if_key *member,
                                               const void *mdb_ref);
void hal_brx_vpn_tunnel_container_user_ref_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);

uint8_t hal_brx_fid_vni_map(hal_brx_backend *backend, uint16_t fid, uint32_t vni);
uint8_t hal_brx_fid_vni_unmap(hal_brx_backend *backend, uint16_t fid, uint32_t vni);

} // extern "C"
