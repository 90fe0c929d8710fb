// VLAN membership of the daemon's interfaces: the membership operation
// (slot 122) that brings an interface's hardware from what its record says
// was programmed to what the daemon asks for, the per-VLAN programming of
// VLAN-aware bridges, the removal of an interface (slot 123), the
// bridge-member pre-delete and PVRST mode (slots 165, 126), and the
// layer-3 interface queries and dummy interfaces (slots 124, 125, 129, 130,
// 179, 180, 181, 235).
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <hash_table.h>

#include "hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_bond_info_entry;
struct hal_brx_l3_intf_t;
struct hal_brmac;

// Interface flags (the daemon's word) the membership acts on.
#define HAL_BRX_IF_FLAG_READY 0x4u
#define HAL_BRX_IF_FLAG_BVINFO_PGM 0x8u          // a bridge-VLAN set is programmed
#define HAL_BRX_IF_FLAG_UUC_FLOOD 0x20u          // unknown-unicast flooding allowed
#define HAL_BRX_IF_FLAG_INDIVIDUAL 0x80u
#define HAL_BRX_IF_FLAG_NO_FORCED_LEARN 0x200u
#define HAL_BRX_IF_FLAG_BOND_LOCAL_PEER 0x200u   // bond records: its LAG may be a redirect target
#define HAL_BRX_IF_FLAG_VLAN_REPORT 0x1000u
#define HAL_BRX_IF_FLAG_ES_BOND 0x80000u
#define HAL_BRX_IF_FLAG_BLOCK_BUM 0x100000u
#define HAL_BRX_IF_FLAG_SPH_FILTER 0x200000u
#define HAL_BRX_IF_FLAG_ONE_SHOT 0x400000u
#define HAL_BRX_IF_FLAG_PVRST_FREE 0x2000000u
#define HAL_BRX_IF_FLAG_VLAN_REPORT2 0x10000000u

// The VLAN protocol that selects QinQ handling.
#define HAL_BRX_VLAN_PROTO_8021AD 0x88a8u

// Host interface switched off ("hal/brx/disable_host_ifc"): the port VLAN
// classification register is written instead of the QinQ mode.
extern uint8_t hal_brx_disable_host_ifc;

// Slot 122.  1 when the interface is programmed as asked (or the request is
// moot: stale, a key that is not a port or bond), 0 on failure (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_if_membership_config(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                          uint32_t flags, const uint8_t *mac, uint32_t bridge_id, int32_t bond_id,
                                          uint32_t mtu, uint32_t fwd_state, const struct hal_bridge_vlan_info *bvinfo,
                                          const uint8_t *pvrst_states, uint32_t vlan_proto, uint32_t old_bridge_id,
                                          int32_t old_bond_id, uint32_t tableid, uint32_t backup_nhid,
                                          const uint32_t *sph_peers, uint32_t *error);

// The per-VLAN pass of a VLAN-aware bridge member: programs the VLANs of
// bvinfo that changed against the record's stored copy, removes those that
// went (all of them without bvinfo), then sets the QinQ mode.  1/0.
HAL_BRX_NODISCARD bool hal_brx_vlan_if_membership_config_by_vlan_bitmap(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                      const struct hal_bridge_vlan_info *bvinfo,
                                                      const uint8_t *pvrst_states, uint32_t old_bridge_id,
                                                      uint32_t old_bridge_vlan, uint32_t int_vlan, uint32_t moved,
                                                      uint32_t vlan_proto, uint32_t *error);

// Egress tag mode of VLAN v for an interface of bridge_id: with bvinfo,
// untagged when untagged is set, v is the PVID or v is a VLAN-aware internal
// VLAN, and *pvid v when v is the PVID else 0; without, *pvid v and untagged
// exactly when no_info is 0.
bool hal_brx_if_vlan_pvid_eval(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t v, uint32_t no_info,
                               uint8_t untagged, const struct hal_bridge_vlan_info *bvinfo, uint32_t *pvid);

// Port VLAN classification (SPVC register) of a port lid: the outer and
// inner ethertype 0 and 1 enables set to enable, the third pair kept.  A
// LAG lid is left alone.
void hal_brx_kqd_port_vlan_classify(struct hal_brx_backend *backend, uint32_t lid, uint8_t enable);

// ---- layer-3 queries and dummy interfaces ----

// ---- services of other modules the membership calls ----
// Multihoming handlers and the backup next hop of a bond: hal_brx_if_mh.h;
// the bond's sub-interface records and its members' membership: the bond
// files' own headers.  The walk over the bond records of the lag-info table:
typedef int (*hal_brx_bond_lag_info_walk_fn)(struct hal_brx_bond_info_entry *bond, void *ctx);

} // extern "C"
