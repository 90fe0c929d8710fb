// Layer 2 (L2) module (HAL_BRX_MODULE_L2): the maps between (bridge id, VLAN)
// pairs and the SDK's forwarding domains (vFIDs).
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <zof.h>

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(l2, l2, hal_brx_module_chip_ops, void);

struct hal_brx_backend;

// Highest VLAN number a vFID map takes (the dummy VLANs end there).
#define HAL_BRX_VFID_MAP_VLAN_MAX 8999u
// hal_brx_vid_vfid_get: no vFID, and a VLAN out of range.
#define HAL_BRX_VID_VFID_NONE 0xffffu
#define HAL_BRX_VID_VFID_OUT_OF_RANGE 0xffffffffu

// Several VLAN-aware bridges may use the same VLAN, each with its own vFID:
// the bridge id is part of every (bridge, VLAN) key.  With 0 the bridge id
// of the keys is taken as 0.
extern uint8_t enable_mult_vlan_aware_bridge;

// (bridge id, VLAN) to vFID, "Backend bridge,vlan to VFID Table".  The first
// 8 bytes are the key.
struct hal_brx_bridge_vlan_vfid {
    uint16_t vlan;
    uint16_t zero;
    uint32_t bridge_id;
    uint16_t vfid;
};

struct hal_brx_l2mc_unreg_mc_container_entry;

// vFID to (bridge id, VLAN), "Backend VFID to Bridge,VID Table", key the
// 2-byte vFID; with the unregistered-multicast entries of the vFID, indexed
// by flood type (1 IPv4, 2 IPv6).
struct hal_brx_vfid_entry {
    uint16_t vfid;
    uint16_t vlan;
    uint32_t bridge_id;
    struct hal_brx_l2mc_unreg_mc_container_entry *unreg_mc[3];
};

// The vFID of (bridge id, VLAN): HAL_BRX_VID_VFID_NONE when not mapped (or
// mapped to 0); HAL_BRX_VID_VFID_OUT_OF_RANGE with an ERR line for a VLAN
// above 8999.  Constant time.
uint32_t hal_brx_vid_vfid_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);
// Records vFID <-> (bridge id, VLAN) once the SDK made the forwarding domain.
void hal_brx_vid_vfid_set(struct hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id, uint16_t vfid);
// Drops the vFID entry once the SDK forwarding domain is gone.
void hal_brx_vid_vfid_unset(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan, uint16_t vfid);
// Hands the vFID's unregistered-multicast state back before the domain goes.
void hal_brx_vid_vfid_unreg_mc_unset(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan,
                                     uint16_t vfid);

// vFID to VLAN / bridge id (0 when unknown); both (1 found, 0 not; outputs
// zeroed first).
uint16_t hal_brx_vfid_vid_get(struct hal_brx_backend *backend, uint16_t vfid);
uint32_t hal_brx_vfid_bridge_id_get(struct hal_brx_backend *backend, uint16_t vfid);
uint8_t hal_brx_vfid_bridge_vid_get(struct hal_brx_backend *backend, uint16_t vfid, uint32_t *bridge_id,
                                    uint16_t *vlan);

struct hal_brx_vfid_entry *hal_brx_vfid_entry_alloc(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_vfid_entry_free(struct hal_brx_backend *backend, struct hal_brx_vfid_entry *entry);
struct hal_brx_vfid_entry *hal_brx_vfid_entry_find(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_vfid_traverse(struct hal_brx_backend *backend, hash_table_walk_cb walk, void *arg);

struct hal_brx_bridge_vlan_vfid *hal_brx_bridge_vlan_vfid_find(struct hal_brx_backend *backend, uint16_t vlan,
                                                               uint32_t bridge_id);
struct hal_brx_bridge_vlan_vfid *hal_brx_bridge_vlan_vfid_add(struct hal_brx_backend *backend, uint32_t bridge_id,
                                                              uint16_t vlan, uint16_t vfid);
void hal_brx_bridge_vlan_vfid_delete(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);

// Printers of the two tables.
void hal_brx_bridge_vlan_vfid_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
void hal_brx_vfid_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                           uint64_t *total);

// Bridge records count the vFIDs mapped while they exist.
void hal_brx_increment_vlan_fid_count(struct hal_brx_backend *backend, uint32_t bridge_id);
void hal_brx_decrement_vlan_fid_count(struct hal_brx_backend *backend, uint32_t bridge_id);
// Returns both flood types of a vFID to the SDK default.
void hal_brx_unreg_mc_mode_ext_unset(struct hal_brx_backend *backend, struct hal_brx_vfid_entry *entry);

} // extern "C"
