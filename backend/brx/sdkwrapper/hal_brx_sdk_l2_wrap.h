// Layer-2 SDK wrappers: the bridge (vFID) of a VLAN, VLAN and bridge
// membership of ports and vports, PVID, ingress filter, flood blocking, the
// FDB of a vFID, the batched unicast MAC writes and MSTP.  Each returns the
// SDK status (0 success) unless stated; an addition that finds the entry
// there (22) and a removal that finds nothing (21) count as success where
// stated.  Wrappers named hal_brx_sdk_* take the SDK handle, the others the
// backend and use brx_handle.
#pragma once

#include <cstdint>

#include <kq_api.h>
#include <kq_api_l2.h>

#include "interface/hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Caller flags of the membership wrappers.
#define HAL_BRX_VLAN_MBR_NO_SDK 0x1u        // program nothing in the SDK; the bookkeeping still runs
#define HAL_BRX_VLAN_MBR_VFID_OPTIONAL 0x2u // a missing vFID is not an error (single set)
#define HAL_BRX_VLAN_MBR_SKIP_BOND_MBR 0x4u // leave bond members alone (vport single unset)

// Flood setting applied to the vports of a many-VLAN add.
struct hal_brx_vlan_flood_info {
    uint32_t flood_type;
    uint8_t block;
};

// ---- bridge (vFID) of a VLAN ----
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_create(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan);
// A domain the chip refuses to destroy is kept (logged) and destroyed again
// before the next domain is made or destroyed.
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_destroy(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan);
// Destroys the kept domains up to the first the chip refuses again, then the
// kept spanning-tree groups; 1 when none is kept.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_kept_retry(struct hal_brx_backend *backend);
// How many refused domains and spanning-tree groups are kept.
uint32_t hal_brx_vlan_kept_count(void);

// ---- membership ----
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_pvid_set(struct hal_brx_backend *backend, uint32_t cmd, uint32_t port, uint16_t pvid,
                                       uint32_t flags, uint8_t *programmed);
// On a bridge, a layer-3 interface left on the port is cleared first, which
// frees the port's default vport: when that is the vport handed in, the call
// fails and the caller must not use its pointer again.
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_single_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                         struct hal_brx_if_vport_entry *vport, uint32_t flags, uint8_t *programmed);
// Returns the SDK's status as it came (21 and 29 included).
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_single_unset(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                           uint16_t int_vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_vport_single_unset(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                            struct hal_brx_if_vport_entry *vport, uint32_t flags,
                                            uint8_t *programmed);
// Adds the lid to every listed VLAN in one SDK call and binds their vports;
// 22 from that call is returned once the rest is done (the VLANs stay
// programmed).
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_multi_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                        const struct hal_brx_vlan_flood_info *flood, const kq_port_vlans_t *list,
                                        uint32_t count);
// The status of the VLANs' removal: the port stays in them unless it is
// success (or the chip had none of them).
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_multi_unset(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                          uint32_t bridge_id, const kq_port_vlans_t *list, uint32_t count);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_flood_block_single_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                               uint16_t vlan, uint32_t flood_type, uint8_t block);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_ingr_filter_set(struct hal_brx_backend *backend, uint32_t port, uint32_t mode);

// ---- reads ----
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_ports_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                   kq_vlan_ports_t *ports, uint32_t *count);
HAL_BRX_NODISCARD kq_status_t hal_brx_bridge_vports_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                      uint16_t vlan, uint32_t *vports, uint32_t *count);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_single_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan, kq_vlan_ports_t *entry, uint16_t *ext_vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_port_ingr_filter_get(struct hal_brx_backend *backend, uint32_t port, uint32_t *mode);

// ---- unregistered multicast flooding of a VLAN ----
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_unreg_mc_flood_mode_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                 uint16_t int_vlan, uint32_t mode);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_unreg_mc_flood_mode_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                 uint16_t vlan, uint32_t *mode);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_unreg_mc_flood_ports_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                  uint16_t vlan, const uint32_t *ports, uint32_t count);
HAL_BRX_NODISCARD kq_status_t hal_brx_vlan_unreg_mc_flood_ports_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                  uint16_t vlan, uint32_t *ports, uint32_t *count);

// ---- FDB of a VLAN's vFID (statuses as they came, nothing logged) ----
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_fid_vlan_member_set(struct hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                            uint16_t vlan, uint16_t fid_vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_fid_learn_mode_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                           uint16_t vlan, uint32_t mode);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_fid_learn_mode_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                           uint16_t vlan, uint32_t *mode);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_fid_learn_mode_set_for_vfid(struct hal_brx_backend *backend, uint8_t swid, uint16_t vfid,
                                                    uint32_t mode);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_uc_fid_count_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan, uint32_t *count);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_uc_limit_fid_set(struct hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                         uint32_t bridge_id, uint16_t vlan, uint32_t limit);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_uc_limit_fid_get(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan, uint32_t *limit);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_uc_flush_fid_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_uc_flush_port_fid_set(struct hal_brx_backend *backend, uint32_t port, uint32_t bridge_id,
                                              uint16_t vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_mc_flush_fid_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan);
// Learning of the interface's vport (and port) in a VLAN; mode 0 also
// flushes the interface's learned MACs.
HAL_BRX_NODISCARD kq_status_t hal_brx_fdb_fid_port_learn_mode_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                                uint16_t vlan, uint32_t mode);

// ---- batched unicast MACs, fast local protection ----
// *processed: how many of the count entries went through.
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_fdb_uc_mac_addr_set(kq_api_handle_t handle, uint32_t cmd,
                                            const kq_fdb_uc_mac_addr_params_t *entries, uint32_t count,
                                            uint32_t *processed);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_fdb_uc_local_protect_set(kq_api_handle_t handle, uint8_t set,
                                                 const kq_fdb_uc_local_protect_key_t *key,
                                                 const kq_fdb_uc_local_protect_data_t *data);

// ---- FIDs outside VLANs ----
HAL_BRX_NODISCARD kq_status_t hal_brx_fid_alloc(struct hal_brx_backend *backend, uint16_t *vfid);
HAL_BRX_NODISCARD kq_status_t hal_brx_fid_dealloc(struct hal_brx_backend *backend, uint16_t vfid);

// ---- MSTP; a VLAN with a PVST group uses the group's instance ----
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_set(struct hal_brx_backend *backend, uint32_t cmd, uint8_t swid, uint16_t inst_id);
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_vlan_single_set(struct hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                              uint32_t bridge_id, uint16_t inst_id, uint16_t vlan);
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_vlan_list_set(struct hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                            uint16_t inst_id, const uint16_t *vlans, uint32_t count,
                                            uint32_t bridge_id);
// *count goes in as the capacity of vlans and comes back as the number read.
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_vlan_list_get(struct hal_brx_backend *backend, uint8_t swid, uint16_t inst_id,
                                            uint16_t *vlans, uint32_t *count);
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_port_state_set(struct hal_brx_backend *backend, uint8_t swid, uint16_t inst_id,
                                             uint32_t bridge_id, uint16_t vlan, uint32_t port, uint32_t state);
HAL_BRX_NODISCARD kq_status_t hal_brx_mstp_inst_port_state_get(struct hal_brx_backend *backend, uint8_t swid, uint16_t inst_id,
                                             uint16_t vlan, uint32_t port, uint32_t *state);

} // extern "C"
