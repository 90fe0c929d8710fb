// MACs found in the FDB on routed VLANs, each with the time it was last seen
// active: one small table per VLAN (in its bridge VLAN entry, by MAC) and one
// global table over all VLANs (in the layer-2 module, by MAC, VLAN and
// bridge), both holding the same record.
#pragma once

#include "hal_brx_l2_fdb.h"

#include <cstdint>
#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_fdb.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

hash_table_t *hal_brx_vlan_learned_l3mac_ht_create(struct hal_brx_backend *backend, uint32_t bridge_id,
                                                   uint32_t vlan);
hash_table_t *hal_brx_vlan_learned_l3mac_ht_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
void hal_brx_vlan_learned_l3mac_ht_destroy(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_learned_l3mac_set(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                       const uint8_t *mac, uint32_t lid, uint64_t stamp_us);
struct hal_brx_vlan_learned_l3mac_entry *hal_brx_vlan_learned_l3mac_find(struct hal_brx_backend *backend,
                                                                         uint32_t bridge_id, uint32_t vlan,
                                                                         const uint8_t *mac,
                                                                         struct hal_brx_bridge_vlan_info *entry);
void hal_brx_vlan_learned_l3mac_stamp(struct hal_brx_backend *backend, struct hal_brx_vlan_learned_l3mac_entry *e,
                                      uint64_t stamp_us);
uint64_t hal_brx_vlan_learned_l3mac_age_get(struct hal_brx_backend *backend,
                                            const struct hal_brx_vlan_learned_l3mac_entry *e, uint64_t now_us);
void hal_brx_vlan_learned_l3mac_unset(struct hal_brx_backend *backend, struct hal_brx_vlan_learned_l3mac_entry *e,
                                      uint64_t now_us);
void hal_brx_vlan_learned_l3mac_flush(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                      uint32_t lid);
void hal_brx_vlan_learned_l3mac_gc(struct hal_brx_backend *backend);

} // extern "C"
