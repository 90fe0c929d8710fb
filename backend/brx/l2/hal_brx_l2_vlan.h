// VLAN number pools and the bridge VLAN database: each (bridge id, VLAN) in
// use has one entry and one SDK forwarding domain (vFID), made by
// hal_brx_vlan_alloc and released by hal_brx_vlan_free once nothing holds it.
#pragma once

#include <cstdint>
#include <hal_bridge.h>
#include <hal_if.h>
#include <hash_table.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

// The bridge VLAN entry of (bridge id, VLAN), made (with its SDK forwarding
// domain) when missing and refreshed when present.  vlan 0 takes the lowest
// free internal VLAN, or with dummy the lowest free dummy VLAN.  NULL on
// failure (logged; with status_flags, an SDK create failure sets
// HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED instead of an ERR line, and a refused
// identity map or learn mode sets it besides its ERR line).
struct hal_brx_bridge_vlan_info *hal_brx_vlan_alloc(struct hal_brx_backend *backend, uint8_t bridge_mode,
                                                    uint8_t unused, uint32_t vlan, uint32_t bridge_id, uint8_t swid,
                                                    uint8_t dummy, uint32_t *status_flags);
// Releases (bridge id, VLAN) when nothing holds it.  1 freed, nothing to
// free or kept for a lasting reason (*vports_exist 1 when SDK vports hold
// it); 0 kept while a deletion is pending (retry later), or while the chip
// will not tell whether vports hold it (*vports_exist 1; owed, see below).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_free(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint8_t *vports_exist);
// The VLANs kept because the chip refused to read their vports as they were
// freed: freed again (each kept again while vports hold it) by the retry,
// which answers whether none is owed any more.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_free_owed_retry(struct hal_brx_backend *backend);
uint32_t hal_brx_vlan_free_owed_count(void);
// 1 when the free of (bridge id, VLAN) is owed.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_free_owed(uint32_t bridge_id, uint32_t vlan);
// The routed-port reserved VLAN, taken from the internal pool on first use.
uint32_t hal_brx_get_l3_port_reserved_vlan(struct hal_brx_backend *backend);
// Slot 134: the internal VLAN range.  1; 0 for a range refused (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_resv_range_set(struct hal_brx_backend *backend, uint32_t vlan_min, uint32_t vlan_max);
// Slot 226: 1.
HAL_BRX_NODISCARD uint8_t hal_brx_pevra_configure_split_horizon(void);
// Operation 123's function (the membership work fills the slot).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_port_del(struct hal_brx_backend *backend, struct hal_if *hal_if, const uint8_t *mac,
                              uint32_t old_bridge_id, int32_t old_bond_id);

void hal_brx_vlan_traverse(struct hal_brx_backend *backend, hash_table_walk_cb walk, void *arg);
uint32_t hal_brx_vlan_vpn_map_type_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint8_t hal_brx_vlan_swid_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint32_t hal_brx_vlan_learn_mode_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint8_t hal_brx_vlan_has_l3_intf_del_pending(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint8_t hal_brx_vlan_has_vports_del_pending(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
int32_t hal_brx_bridge_vlan_get_vport_count(uint32_t bridge_id, uint32_t vlan);
struct hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_increment_vport_count(uint32_t bridge_id, uint32_t vlan);
struct hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_decrement_vport_count(uint32_t bridge_id, uint32_t vlan);

// PVST instances of bridge VLANs.
int32_t hal_brx_pvst_stg_create(struct hal_brx_backend *backend, uint8_t swid);
int32_t hal_brx_pvst_stg_destroy(struct hal_brx_backend *backend, uint8_t swid, int32_t instance);
uint8_t hal_brx_add_vlan_in_pvst_instance(struct hal_brx_backend *backend, uint32_t unused,
                                          struct hal_brx_bridge_vlan_info *entry);
uint8_t hal_brx_del_vlan_in_pvst_instance(struct hal_brx_backend *backend, uint32_t unused,
                                          struct hal_brx_bridge_vlan_info *entry);

} // extern "C"
