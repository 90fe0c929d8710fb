// Layer 2 (L2) module (HAL_BRX_MODULE_L2): its record, data and operations
// (the bridge VLAN database and the vFID maps: hal_brx_bridge_vlan_db.h).
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <zof.h>

#include "interface/hal_brx_if.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_module.h"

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

struct hal_brx_if;

// Text of a MAC address in the SDK's six-byte form, written into buf (a
// cleared buffer of at least 18 characters).
void hw_mac_addr_to_str(const uint8_t *mac, char *buf);

} // extern "C"

namespace hal_brx {

// The layer-2 module's data, NULL before the module record exists.
hal_brx_l2_module_data *l2_data();

} // namespace hal_brx
