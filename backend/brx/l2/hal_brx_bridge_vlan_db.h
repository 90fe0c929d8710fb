// The bridge VLAN database: each (bridge id, VLAN) in use, and the two vFID
// maps between (bridge id, VLAN) pairs and the SDK's forwarding domains.  A
// leaf of the layer-2 module: bridges, VLANs, MACs and vports all look here.
#pragma once

#include <cstdint>

#include <hash_table.h>

extern "C" {

struct hal_brx_backend;
struct hal_brx_vlan_stg_mapping_entry;

// Highest VLAN number a vFID map takes (the dummy VLANs end there).
#define HAL_BRX_VFID_MAP_VLAN_MAX 8999u
// hal_brx_vid_vfid_get: no vFID, and a VLAN out of range.
#define HAL_BRX_VID_VFID_NONE 0xffffu
#define HAL_BRX_VID_VFID_OUT_OF_RANGE 0xffffffffu

// Several VLAN-aware bridges may use the same VLAN, each with its own vFID:
// the bridge id is part of every (bridge, VLAN) key.  With 0 the bridge id
// of the keys is taken as 0.
extern uint8_t enable_mult_vlan_aware_bridge;

// One (bridge id, VLAN) in use.
#define HAL_BRX_BRIDGE_VLAN_FLAG_BRIDGE_MODE 0x1u
#define HAL_BRX_BRIDGE_VLAN_FLAG_POOL 0x2u
#define HAL_BRX_BRIDGE_VLAN_FLAG_L3_INTF_DEL_PENDING 0x4u
#define HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING 0x8u
struct hal_brx_bridge_vlan_info {
    uint16_t vlan;           // key
    uint16_t zero;
    uint32_t key_bridge_id;  // key
    struct hal_brx_vlan_stg_mapping_entry *stg;
    int32_t pvst_instance;   // -1 when made in bridge mode, 0 otherwise
    hash_table_t *learned_l3mac_ht;
    uint32_t bridge_id;
    uint32_t vpn_map_type;
    uint32_t vni;            // 0xffffffff none
    uint32_t learn_mode;
    uint16_t vlan_id;
    uint8_t swid;
    int32_t vport_count;
    uint8_t flags;           // HAL_BRX_BRIDGE_VLAN_FLAG_*
};

// Bridge VLAN database.
struct hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_find(uint32_t bridge_id, uint16_t vlan);
struct hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_add(uint32_t bridge_id, uint16_t vlan);
// Takes the entry out of the database; the caller frees it.
struct hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_delete(uint32_t bridge_id, uint16_t vlan);
struct hal_brx_bridge_vlan_info *hal_brx_vlan_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);
// The STG id of the VLAN's spanning-tree group, -1 when it has none.
int32_t hal_brx_get_pvst_stg(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);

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

void hal_brx_bridge_vlan_database_init(void);

} // extern "C"

namespace hal_brx {

// Makes both vFID maps' tables (they are otherwise made by first use).
void vfid_maps_create();

// Walks the bridge VLAN database (hal_brx_bridge_vlan_info values).
void bridge_vlan_database_walk(hash_table_walk_cb walk, void *arg);

} // namespace hal_brx
