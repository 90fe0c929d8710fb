// VNI maps: a logical VPN's VNI bound to one VLAN of its bridge in the NVE
// tunnel's map, with its three flow counters when the VNI has statistics.
#pragma once

#include "hal_brx_vpn.h"
#include "core/hal_brx_status.h"

extern "C" {

hal_brx_vpn_map_entry *hal_brx_vpn_map_find(hal_brx_vpn_tunnel_entry *tunnel, const hal_brx_vpn_map_key *key);
void hal_brx_vpn_map_key_make(uint32_t vid, uint32_t bridge_id, hal_brx_vpn_map_key *key);

// Maps lvpn's VNI to (bridge_id, vid) when lvpn is up; 1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t bridge_id, uint32_t vid);
// Unmaps it and forgets the VLAN asked for.
void hal_brx_vpn_map_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t vid);
// Takes the programmed map down; the VLAN asked for (admin_vid) stays.
void __hal_brx_vpn_map_oper_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t flag);
// The VNI going operationally down: its map taken down; 0 when the chip
// refused to unbind its flood group, everything then kept as it was.
uint8_t hal_brx_vpn_map_oper_down(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Makes the map in the chip with its counters.  NULL with ok 0 on failure
// (ok 1 for VLAN 1 the chip already maps); the map with ok 0 when the chip
// refused one of its counters, which the map then lacks.
hal_brx_vpn_map_entry *hal_brx_vpn_map_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                             const hal_brx_vpn_map_key *key, uint8_t *ok);
void hal_brx_vpn_map_free(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, hal_brx_vpn_map_entry *map);
void __hal_brx_vpn_map_free(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel, hal_brx_vpn_map_entry *map);
// Flushes the MACs learned on the NVE port in lvpn's mapped VLAN (flag 0:
// hardware only).
void hal_brx_logical_vpn_brmac_flush(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t flag);

// Allocates and binds the map's three counters: 0 when the chip refused
// one (it has none to give: 1, the map then counting without it).  A
// counter the chip will not bind is let go again.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_set(hal_brx_vpn_map_entry *map, uint32_t tunnel_id);
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_alloc(hal_brx_vpn_map_entry *map);
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_bind(hal_brx_vpn_map_entry *map, uint32_t tunnel_id);
// Unbinds and destroys the map's counters; one the chip keeps bound is kept
// with its binding (hal_brx_vpn_leftover.h).
void hal_brx_vpn_map_counter_unset(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel,
                                   hal_brx_vpn_map_entry *map);

} // extern "C"
