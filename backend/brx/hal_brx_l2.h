// Layer 2 (L2) module (HAL_BRX_MODULE_L2): the maps between (bridge id, VLAN)
// pairs and the SDK's forwarding domains (vFIDs).
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <zof.h>

#include "hal_brx_if.h"
#include "hal_brx_module.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_vlan_stg_mapping_entry;

// The daemon's MAC learn and age callback (stored by backend operation 56):
// (the backend's self pointer, the daemon's MAC record, 0, 0).
typedef void (*hal_brx_brmac_cb_fn)(void *self, void *brmac, uint32_t, uint32_t);
// Converts an SDK unicast MAC record whose destination is a tunnel next hop
// into the daemon's MAC record (backend, VLAN, bridge id, SDK record,
// daemon record); 1/0.
typedef uint8_t (*hal_brx_tunnel_mac_to_brmac_fn)(struct hal_brx_backend *backend, uint16_t vlan,
                                                  uint32_t bridge_id, const void *sdk_mac, void *brmac);

struct hal_brx_l2_module_ops {
    hal_brx_module_chip_ops chip;                           // slots 0..4
    hal_brx_brmac_cb_fn brmac_cb;                           // slot 5, NULL until operation 56
    hal_brx_tunnel_mac_to_brmac_fn tunnel_mac_to_brmac;     // slot 6, corvane_a1 only
};

// The data of the whole layer-2 subsystem, made in pass 1.  The vFID maps
// and the bridge VLAN database are tables of their own (below).
struct hal_brx_l2_module_data {
    uint32_t max_stgs;         // size of the STG id space
    uint32_t max_bridges;      // internal VLAN range at initialisation
    uint32_t max_macs;         // the SDK block's FDB maximum
    hal_brx_bmp int_vlan_pool; // set bit: free internal VLAN
    hal_brx_bmp dummy_vlan_pool; // bit n set: VLAN 5000 + n free
    hal_brx_bmp non_bridge_vlans; // bit clear while a VLAN is allocated in bridge mode
    hal_brx_bmp stg_pool;      // set bit: free STG id
    struct hal_brx_vlan_stg_mapping_entry **stg_by_id;
    hash_table_t *stg_shared_ht;
    hash_table_t *bridge_ht;   // hal_brx_bridge_info_entry by bridge id
    hash_table_t *learned_l3mac_ht;
    hash_table_t *l2_mac_ht;
    uint32_t learn_mode;       // 2 control learn
    uint64_t l3mac_last_collect_us;
    uint32_t l3mac_age_limit;  // seconds
    ~hal_brx_l2_module_data();
};

HAL_BRX_MODULE_DECLARE(l2, l2, hal_brx_l2_module_ops, hal_brx_l2_module_data);

// Highest VLAN number a vFID map takes (the dummy VLANs end there).
#define HAL_BRX_VFID_MAP_VLAN_MAX 8999u
// hal_brx_vid_vfid_get: no vFID, and a VLAN out of range.
#define HAL_BRX_VID_VFID_NONE 0xffffu
#define HAL_BRX_VID_VFID_OUT_OF_RANGE 0xffffffffu

// Several VLAN-aware bridges may use the same VLAN, each with its own vFID:
// the bridge id is part of every (bridge, VLAN) key.  With 0 the bridge id
// of the keys is taken as 0.
extern uint8_t enable_mult_vlan_aware_bridge;

// Internal VLANs, given to bridges for which the daemon names no VLAN.
extern uint16_t vlan_int_min; // 3725
extern uint16_t vlan_int_max; // 3999
// The internal VLAN reserved for routed ports, 0xffff until taken.
extern uint32_t hal_brx_l3_port_reserved_vlan;

// Spanning-tree group: one MSTP instance of the SDK.
struct hal_brx_stg_shared_key {
    uint32_t method; // 1 fast path, 0 slow path
    uint32_t mst_id;
    uint8_t swid;
    uint8_t type;    // 1 l2, 2 l3, 3 VLAN-aware internal VLAN
    uint32_t mode;
    uint32_t bridge_id;
};
struct hal_brx_vlan_stg_mapping_entry {
    struct hal_brx_stg_shared_key shared_key;
    uint16_t stg;    // the STG id, also the SDK MSTP instance id
    uint32_t flags;
    struct {
        int32_t nbits;
        uint8_t *bits;
    } vlans;         // bridge VLANs mapped into the STG
    uint16_t vlan;
    hash_table_t *ports;
    struct hal_brx_vlan_stg_mapping_entry *vlan_aware_stg;
    struct hal_brx_vlan_stg_mapping_entry *ext_vlan_stg;
    struct hal_brx_vlan_stg_mapping_entry **vlan_list;
};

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

// True when the VLAN is an internal VLAN of a VLAN-aware bridge.
bool hal_brx_vlan_aware_int_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);
// The same answer from the VLAN's bridge record when the caller holds it
// already (NULL: no record).
bool hal_brx_vlan_aware_int_vlan_of(struct hal_brx_backend *backend, const hal_brx_bridge_vlan_info *entry,
                                    uint16_t vlan);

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

struct hal_brx_if;
// Updates the unregistered-multicast containers when a vport goes away.
void hal_brx_unreg_mc_mode_update_ext_on_vport_del(struct hal_brx_backend *backend, uint32_t vport_lid);

// Text of a MAC address in the SDK's six-byte form, written into buf (a
// cleared buffer of at least 18 characters).
void hw_mac_addr_to_str(const uint8_t *mac, char *buf);

} // extern "C"
