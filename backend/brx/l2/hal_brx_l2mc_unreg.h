// Unregistered multicast: flooded to every port of a vFID or pruned to its
// multicast router ports, per (swid, vFID, flood type).  Prune mode needs a
// container of the router ports; equal lists of a vFID share one container
// through the multicast-container manager, and each flood key's entry holds
// one reference to the container the SDK uses for it.
#pragma once

#include "hal_brx_l2mc.h"

#include <cstdint>
#include <hash_table.h>
#include <zof.h>
#include <hal_mdb.h>
#include <kq_api_l2mc.h>
#include "core/hal_brx_status.h"

extern "C" {

// Returns both flood types of a vFID to the SDK default.
void hal_brx_unreg_mc_mode_ext_unset(struct hal_brx_backend *backend, struct hal_brx_vfid_entry *entry);

// Updates the unregistered-multicast containers when a vport goes away.
void hal_brx_unreg_mc_mode_update_ext_on_vport_del(struct hal_brx_backend *backend, uint32_t vport_lid);
// Slot 174: refreshes every bridge vFID to the platform's flood or prune
// choice (force 0: only flood types whose SDK mode differs); 1.
HAL_BRX_NODISCARD uint8_t hal_brx_l2mc_update_flood_mode(hal_brx_backend *backend, uint8_t force);
// Slot 175: the SDK's unregistered-multicast mode of every bridge VLAN.
void hal_brx_unreg_mc_hw_dump(hal_brx_backend *backend, zof_out *out);
// Slots 176 and 177: whether pruning is allowed for IPv4, IPv6.
bool hal_brx_unreg_v4_mc_prune_enabled(void);
bool hal_brx_unreg_v6_mc_prune_enabled(void);
// Pruning allowed for IPv4 or IPv6.
bool hal_brx_unreg_mc_prune_enabled(void);

// The mode (1 flood, 2 prune) of both flood types of a vFID, with the router
// ports of list; 0 or the first failing SDK status.
HAL_BRX_NODISCARD kq_status_t hal_brx_unreg_mc_mode_ext_set(hal_brx_backend *backend, uint8_t swid, uint16_t vfid, uint32_t mode,
                                          hal_brx_mc_container_nh_list *rport_nh_list);
HAL_BRX_NODISCARD kq_status_t hal_brx_unreg_mc_mode_per_proto_ext_set(hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                                    uint16_t vfid, uint32_t mode, uint32_t flood_type,
                                                    hal_brx_mc_container_nh_list *rport_nh_list,
                                                    hal_brx_vfid_entry *owner);
// One flood key: attr's container id is filled in.  0 or an SDK status
// (KQ_STATUS_NO_RESOURCES when no entry or container could be had).
HAL_BRX_NODISCARD kq_status_t hal_brx_unreg_mc_mode_group_set(hal_brx_backend *backend, const kq_fdb_unreg_flood_key_t *key,
                                            kq_fdb_unreg_flood_attr_t *attr,
                                            hal_brx_mc_container_nh_list *rport_nh_list, hal_brx_vfid_entry *owner);
// The shared prune container of a router-port list (given {2, lid 0} when
// empty), with a new reference; NULL on failure.
hal_brx_mc_container *hal_brx_unreg_mc_container_find_or_create(hal_brx_backend *backend, uint16_t vfid,
                                                                hal_brx_mc_container_nh_list *rport_nh_list);
hal_brx_l2mc_unreg_mc_container_entry *hal_brx_unreg_mc_entry_find_or_create(const kq_fdb_unreg_flood_key_t *key,
                                                                             const kq_fdb_unreg_flood_attr_t *attr);
void hal_brx_unreg_mc_entry_delete(hal_brx_l2mc_unreg_mc_container_entry *entry,
                                   const kq_fdb_unreg_flood_key_t *key);
void hal_brx_unreg_mc_flood_key_set(kq_fdb_unreg_flood_key_t *key, uint8_t swid, uint16_t vfid, uint32_t type);
// Mode 1 stays flood; 2 becomes prune only where the platform allows it.
void hal_brx_unreg_mc_flood_attr_mode_set(kq_fdb_unreg_flood_attr_t *attr, uint32_t mode, uint32_t type);

void hal_brx_l2mc_unreg_mc_container_entry_zof_print_callback(const void *key, void *table, void *value,
                                                              zof_out *out, uint64_t *total);

} // extern "C"
