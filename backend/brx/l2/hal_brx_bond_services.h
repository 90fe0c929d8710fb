// What a bond's members carry for it: the member queries and walks, the
// bond's storm control derived from its members' rates, the bond
// interfaces' membership replayed on the members, and the bond's carrier
// following its members' readiness.
#pragma once

#include "hal_brx_bond.h"
#include "hal_brx_l2_member.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>
#include <kq_api.h>
#include <cstdio>
#include "core/hal_brx_status.h"

extern "C" {

uint32_t hal_brx_bond_num_members_get(hal_brx_backend *backend, uint32_t bond_id);
uint8_t hal_brx_bond_members_walk(hal_brx_backend *backend, uint32_t bond_id, hal_brx_bond_member_walk_fn fn, void *arg);
// Carrier change of a bond member port: 1 handled, 0 not (a port whose
// bond_id is not bond_id is refused).
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id,
                                                  hal_brx_port_info_entry *port, uint8_t carrier);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id, uint8_t up);
// The bond's storm-control attribute of a type (0 to 2), or NULL.
hal_brx_storm_ctrl_attr *hal_brx_bond_storm_ctrl_attr_get(hal_brx_backend *backend, const struct hal_if_key *key,
                                                          uint32_t type);
// Programs the bond's storm control of a type at the smallest non-zero rate
// its members ask for; 1 with nothing to program.
HAL_BRX_NODISCARD uint8_t hal_brx_bond_storm_ctrl_set(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type);
// The port record of the bond's representative member, or NULL.
struct hal_brx_port_info_entry *hal_brx_bond_any_member_get(struct hal_brx_backend *backend, uint32_t bond_id);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_members_vlan_membership_config(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                                    uint32_t flags, const uint8_t *mac, uint32_t bridge_id,
                                                    int32_t bond_id, uint32_t mtu, uint32_t fwd_state,
                                                    const struct hal_bridge_vlan_info *bvinfo,
                                                    const uint8_t *pvrst_states, uint32_t vlan_proto,
                                                    uint32_t old_bridge_id, int32_t old_bond_id);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_members_vlan_membership_unconfig(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                                      const uint8_t *mac, uint32_t old_bridge_id,
                                                      int32_t old_bond_id);
uint32_t hal_brx_bond_num_members_get(struct hal_brx_backend *backend, uint32_t lag_index);
uint8_t hal_brx_bond_members_walk(struct hal_brx_backend *backend, uint32_t bond_id, hal_brx_bond_member_walk_fn fn,
                               void *arg);
// A member port whose link is up, or NULL.
struct hal_brx_port_info_entry *hal_brx_bond_any_oper_up_member_get(struct hal_brx_backend *backend,
                                                                    uint32_t bond_id);
// The bond's accepted frame types, or NULL without a bond record.
kq_vlan_frame_types_t *hal_brx_bond_accptd_frm_types_get(struct hal_brx_backend *backend, uint32_t bond_id);

} // extern "C"
