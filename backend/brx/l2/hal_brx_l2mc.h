// Layer-2 multicast (L2MC) module (HAL_BRX_MODULE_L2MC): the daemon's snooped
// multicast groups as SDK multicast FDB entries (local ports) or multicast-MAC
// groups on multicast containers (groups with VXLAN members), and the
// flooding or pruning of unregistered multicast per (swid, vFID, flood type).
#pragma once

#include <cstdint>

#include <hal_mdb.h>
#include <hash_table.h>
#include <kq_api_l2mc.h>
#include <zof.h>

#include "core/hal_brx_module.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_mc_container;
struct hal_brx_mc_container_nh_list;
struct hal_brx_vfid_entry;
struct hal_bridge_vlan_info;
struct hal_if_key;

struct hal_brx_l2mc_module_data {
    uint32_t max_l2mc_count;   // the SDK block's layer-2 multicast maximum (reported only)
    hash_table_t *unreg_mc_ht; // "Backend unregistered L2 MC container table", by flood key
};

HAL_BRX_MODULE_DECLARE(l2mc, l2mc, hal_brx_module_chip_ops, hal_brx_l2mc_module_data);

// ---- groups ------------------------------------------------------------------------

// What each VXLAN member's tunnel keeps of a group programmed on a container,
// keyed by the container id, and hands back to the daemon when the tunnel
// goes away.
struct hal_brx_l2mc_mdb_ref {
    uint32_t bridge_id;
    uint16_t vlan;
    uint16_t reserved;
    uint8_t addr[16];
    uint32_t family;
    kq_fdb_mc_mac_key_t key;
    kq_fdb_mc_mac_data_t data;
};
static_assert(sizeof(hal_brx_l2mc_mdb_ref) == 44 && offsetof(hal_brx_l2mc_mdb_ref, data.container_id) == 40);

// The group's multicast MAC: 01:00:5e + the low 23 address bits (IPv4),
// 33:33 + the last four address bytes (IPv6).
void hal_brx_l2mc_group_mcmac(const hal_mdb_grp *grp, uint8_t mac[6]);
// Link-local groups (01:00:5e:00:00:xx, 33:33:00:00:00:xx, 33:33:ff:xx:xx:xx)
// are never programmed.
bool hal_brx_l2mc_mcmac_is_link_local(const uint8_t mac[6]);
// 1 when two different addresses of one family share a multicast MAC.
bool hal_brx_l2mc_group_same_mcmac(const hal_mdb_grp *a, const hal_mdb_grp *b);

// Slot 170: the multicast group maximum.
uint32_t hal_brx_l2mc_max_get(hal_brx_backend *backend);
// Slot 171: programs the group's multicast MAC entry with the union of the
// ports of every group on that MAC and the router ports; 1 done or nothing
// to do, 0 failed.
HAL_BRX_NODISCARD bool hal_brx_l2mc_group_add(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp);
// Slot 172: removes the group's entry (reprograms it while another group
// shares the MAC); 1/0.
HAL_BRX_NODISCARD bool hal_brx_l2mc_group_del(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp);
// Slot 173: the router ports become the unregistered-multicast prune
// containers of the VLANs they serve; 1 when every VLAN was programmed.
HAL_BRX_NODISCARD bool hal_brx_l2mc_update_rport(hal_brx_backend *backend, hal_mdb_vlan *mdb_vlan);

// Creates (binding it to its multicast-MAC group) or replaces the container
// of a VXLAN group; the container id is written into data.  1/0.
HAL_BRX_NODISCARD bool hal_brx_create_or_update_bridge_mc_container(hal_brx_backend *backend, kq_fdb_mc_mac_data_t *data,
                                                  kq_fdb_mc_mac_key_t *key, hal_brx_mc_container_nh_list *list,
                                                  uint16_t vfid);

// Called when a bond member joins or leaves: the layer-2 multicast groups
// reach the bond through its LAG, so nothing changes.
void hal_brx_l2mc_group_update_for_bond(hal_brx_backend *backend, uint32_t bridge_id,
                                        const struct hal_bridge_vlan_info *bvinfo, const struct hal_if_key *key);

// ---- unregistered multicast ---------------------------------------------------------

// One per (swid, vFID, flood type) whose mode was set: in prune mode it holds
// one reference to the container the SDK uses; in flood mode none.
struct hal_brx_l2mc_unreg_mc_container_entry {
    kq_fdb_unreg_flood_key_t key;
    hal_brx_mc_container *container;
    uint32_t mode;
    hal_brx_vfid_entry *owner;  // the vFID entry pointing back here, or none
};

} // extern "C"
