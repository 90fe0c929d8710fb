// Spanning-tree groups (STGs): the backend's record of each SDK MSTP
// instance, the bridge VLANs mapped into it and the lids taking part in it.
// RSTP shares one group per bridge; PVRST gives each bridge VLAN its own
// while the group budget allows.
#pragma once

#include <cstdint>

#include "hal_brx_l2.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

#define HAL_BRX_STG_TYPE_L2 1u
#define HAL_BRX_STG_TYPE_L3 2u
#define HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN 3u
// "choose a group" as the STG id of hal_brx_stg_vlan_port_update.
#define HAL_BRX_STG_ID_ANY 0xffffu

// Number of STG records in existence; bounds the per-VLAN groups of PVRST.
extern int32_t hal_brx_stg_count;

struct hal_brx_vlan_stg_mapping_entry *hal_brx_stg_create_wrapper(struct hal_brx_backend *backend, uint8_t type,
                                                                  uint32_t bridge_id, uint32_t mst_id, uint8_t swid,
                                                                  uint8_t enter_in_shared_table);
struct hal_brx_vlan_stg_mapping_entry *hal_brx_stg_create(struct hal_brx_backend *backend, uint8_t type,
                                                          uint32_t bridge_id, uint32_t mst_id, uint8_t swid);
void hal_brx_stg_destroy_wrapper(struct hal_brx_backend *backend, struct hal_brx_vlan_stg_mapping_entry *stg,
                                 uint8_t remove_from_shared_table);
void hal_brx_stg_destroy(struct hal_brx_backend *backend, struct hal_brx_vlan_stg_mapping_entry *stg);
// A group the chip refuses to delete (or one holding a VLAN it refused to
// take out) is kept with its id; the retry takes the VLANs out and deletes
// the groups up to the first the chip refuses again: 1 when none is kept.
HAL_BRX_NODISCARD uint8_t hal_brx_stg_kept_retry(struct hal_brx_backend *backend);
uint32_t hal_brx_stg_kept_count(void);
HAL_BRX_NODISCARD uint8_t hal_brx_stg_vlan_member_add(struct hal_brx_backend *backend, struct hal_brx_bridge_vlan_info *entry,
                                    struct hal_brx_vlan_stg_mapping_entry *stg);
void hal_brx_stg_vlan_member_del(struct hal_brx_backend *backend, struct hal_brx_bridge_vlan_info *entry,
                                 struct hal_brx_vlan_stg_mapping_entry *stg);
uint8_t hal_brx_stg_port_member_add(struct hal_brx_backend *backend, struct hal_brx_vlan_stg_mapping_entry *stg,
                                    uint32_t lid);
void hal_brx_stg_port_member_del(struct hal_brx_backend *backend, struct hal_brx_vlan_stg_mapping_entry *stg,
                                 uint32_t vlan, uint32_t lid);
// Places (bridge id, VLAN) in a group (stg_id HAL_BRX_STG_ID_ANY: found or
// made by type and mode) and records lid there; 1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_stg_vlan_port_update(struct hal_brx_backend *backend, uint8_t type, uint32_t mst_id,
                                     uint32_t bridge_id, uint32_t vlan, uint16_t stg_id, uint32_t lid, uint8_t swid);
struct hal_brx_vlan_stg_mapping_entry *hal_brx_stg_get_by_stg_id(struct hal_brx_backend *backend, uint32_t stg);
// The group of the bridge VLAN; for a VLAN-aware internal VLAN and an
// external VLAN 1..4095, that external VLAN's group (made when missing).
struct hal_brx_vlan_stg_mapping_entry *hal_brx_stg_get_by_vlan(struct hal_brx_backend *backend, uint32_t bridge_id,
                                                               uint32_t vlan, uint32_t ext_vlan);
struct hal_brx_vlan_stg_mapping_entry *hal_brx_stg_shared_find(struct hal_brx_backend *backend, uint8_t type,
                                                               uint32_t bridge_id, uint32_t mst_id, uint32_t lid,
                                                               uint8_t swid);
// Slot 127: moves every group of the previous mode (1 PVRST, 0 RSTP) to the
// mode now in force.  1.
HAL_BRX_NODISCARD uint8_t hal_brx_stg_del_on_mode_change(struct hal_brx_backend *backend, uint8_t prev_mode);

} // extern "C"
