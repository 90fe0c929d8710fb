// Logical VPNs: the backend's record of one VXLAN segment (VNI), its
// creation, updates and deletion, and the lookups the layer-2, layer-3,
// chip and statistics code use.
#pragma once

#include <hal_if.h>
#include "core/hal_brx_status.h"
#include <hal_ln.h>

#include "hal_brx_vpn.h"

extern "C" {

// Entry points for creating, changing, deleting and finding the records of logical networks; the
// code here is declarations only. Callers name a network by a ready-made key, by type and VNI, or
// by a 32-bit VPN id, and pass the record they get to the setters and getters. Most calls that
// change state or translate a lid return a uint8_t marked HAL_BRX_NODISCARD, so a caller has to
// act on the result or drop it explicitly. The records sit in tables of the VPN module, whose
// shutdown frees those still left.
hal_brx_logical_vpn *hal_brx_logical_vpn_set(hal_brx_backend *backend, const hal_logical_network *ln,
                                             uint32_t bridge_id);
// 0 when the VNI went but the ARP/ND traps it suppressed could not be reverted.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// The record must come from the malloc family, because the VPN module's shutdown gives the records
// left in its key table to std::free.
hal_brx_logical_vpn *hal_brx_logical_vpn_alloc(hal_brx_backend *backend, const hal_logical_network *ln,
                                               const hal_brx_logical_vpn_key *key, uint32_t bridge_id);
// As long as a record is counted in the module's ID table, hal_brx_sdk_tunnel_params_deinit leaves
// the chip's tunnel module running.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_free(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_state_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                      const hal_logical_network *ln, uint32_t bridge_id);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_localip_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                        const hal_logical_network *ln);
// 0 when the chip refused the VNI's tunnel the TTL.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_ttl_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t ttl);
void hal_brx_logical_vpn_swid_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t swid);
void hal_brx_logical_vpn_nexthop_cleanup(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// The callback returns nothing, so unlike a hash table walk it cannot ask for the removal of an
// entry through its result; ctx reaches it as the second argument.
void hal_brx_logical_vpn_foreach(hal_brx_backend *backend, void (*cb)(hal_brx_logical_vpn *, void *), void *ctx);
void hal_brx_logical_vpn_get_all(hal_brx_backend *backend, hash_table_t *tunnels, hash_table_t *repl_tunnels,
                                 hash_table_t *networks);

// Takes a key already built. hal_brx_logical_vpn_key_make builds one and returns false for a VNI
// out of range or a type other than VXLAN, so check that result before looking up.
hal_brx_logical_vpn *hal_brx_logical_vpn_find_by_key(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key);
hal_brx_logical_vpn *hal_brx_logical_vpn_find_by_id(hal_brx_backend *backend, uint32_t vpn_id);
// Takes the plain type and VNI, which saves the caller from building a key.
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key);
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_id(hal_brx_backend *backend, uint32_t vpn_id);
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(hal_brx_backend *backend, uint32_t tunnel_id,
                                                                     uint32_t vid, uint32_t bridge_id);
uint8_t hal_brx_vpn_map_created(hal_brx_backend *backend, const hal_if_key *key);
uint32_t hal_brx_logical_vpn_id_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
uint32_t hal_brx_logical_vpn_id_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key);
void hal_brx_logical_vpn_type_key_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t *type,
                                      uint32_t *key);
uint32_t hal_brx_logical_vpn_mapped_vid_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
uint32_t hal_brx_logical_vpn_mapped_vid_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key);
uint32_t hal_brx_logical_vpn_mapped_bridge_id_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_oper_up_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_learn_enable_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Two results come back: the lid as the return value and a tunnel id through the pointer.
uint32_t hal_brx_logical_vpn_lid_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t *tunnel_id);
// Same parameters and result type as hal_brx_logical_vpn_lid_to_if_key, so the two can be
// exchanged at a call site without other changes.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_if_key_quiet(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                                const kq_ip_addr_t *remote_ip, hal_if_key *key);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_if_key(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                          const kq_ip_addr_t *remote_ip, hal_if_key *key);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_hal_tunnel(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                              const kq_ip_addr_t *remote_ip, hal_tunnel *out);

} // extern "C"
