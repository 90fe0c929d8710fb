// VLAN membership of ports, bonds and their sub-interfaces: putting an
// interface into the internal VLAN of its bridge (a vport, or the port's own
// lid for port and dummy VLANs) and taking it out again, with its PVID,
// spanning-tree state and accepted frame types kept in step; and the VLAN
// slots 72, 92, 93, 94 and 131.
#pragma once

#include <cstdint>
#include <cstdio>

#include <kq_api_vlan_frame_types.h>

#include "interface/hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_port_info_entry;

// Called before a member leaves a VLAN and after one joined it; either may
// be NULL.  The vport is NULL for a membership without one.  A pre-delete
// that answers false could not undo what the membership carries (a router
// interface the chip kept): the member stays.
typedef bool (*hal_brx_vlan_member_pre_del_fn)(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                               uint32_t bridge_id, struct hal_brx_if_vport_entry *vport,
                                               uint32_t lid_flags, void *ctx);
typedef void (*hal_brx_vlan_member_post_add_fn)(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                struct hal_brx_if_vport_entry *vport, uint32_t lid_flags, void *ctx);
struct hal_brx_vlan_member_notify {
    hal_brx_vlan_member_pre_del_fn pre_del;
    hal_brx_vlan_member_post_add_fn post_add;
    void *ctx;
};
// The interface module's pair: router interfaces over vports follow the
// memberships.
extern struct hal_brx_vlan_member_notify ifp_vlan_member_notify_cb;

// Tag modes of a membership.
#define HAL_BRX_VLAN_TAGGED 0u
#define HAL_BRX_VLAN_UNTAGGED 1u

// Frame-type mask bits of hal_brx_vlan_allow_type_map_set.
#define HAL_BRX_FRM_TYPE_UNTAGGED 0x1u
#define HAL_BRX_FRM_TYPE_PRIO_TAGGED 0x2u
#define HAL_BRX_FRM_TYPE_TAGGED 0x4u

// The daemon's forwarding state as an SDK MSTP port state (2 and 3 kept,
// anything else discarding, 1) and as the state kept in an interface record
// (2 and 3 kept, anything else 4).
uint32_t hal_brx_fwd_state_to_mstp_state(uint32_t fwd_state);
uint32_t hal_brx_fwd_state_to_if_fwd_state(uint32_t fwd_state);

// Membership entry points.  VLANs that are not usable (0, 4096..4099,
// 4617..4999, above 8999) stand for "none".  skip_hw: the caller programs
// the VLAN ports itself; keep_state: a removal leaves the spanning-tree
// state alone.  add/update: 0 when the key has no lid or the add failed;
// delete/update: 0 when the key has no lid or the notify pair's pre-delete
// kept the old membership (the update then adds nothing).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_membership_add(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                    uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                    uint32_t skip_hw, uint32_t keep_state, struct hal_brx_vlan_member_notify *notify);
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_membership_delete(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                       uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                       uint32_t skip_hw, uint32_t keep_state,
                                       struct hal_brx_vlan_member_notify *notify);
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_membership_update(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                       uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                       uint32_t skip_hw, uint32_t keep_state,
                                       struct hal_brx_vlan_member_notify *notify);

// One membership of the interface (and, for a bond, of each member port's
// interface) in an internal VLAN.  Add: 1 done, 0 at the first failure
// (what was done stays).  Delete: removals log what the SDK refused and go
// on; 0 when a pre-delete refused, which leaves that member's membership
// as it was.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_member_add(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags,
                                uint32_t int_vlan, uint32_t pvid, uint32_t tag_mode, uint32_t skip_hw,
                                uint32_t unused, struct hal_brx_vlan_member_notify *notify);
// 0 when the notify pair's pre-delete kept the membership, or the chip kept
// the member (forwarding in the VLAN's group, in the VLAN, on its PVID: then
// *chip_kept, when given, is set to 1); the same call made again finishes.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_member_del(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags,
                                uint32_t old_bridge_id, uint32_t del_vlan, uint32_t new_vlan, uint32_t skip_hw,
                                uint32_t keep_state, struct hal_brx_vlan_member_notify *notify, uint8_t *chip_kept);

// Takes every membership of a base port's interfaces away before the port
// joins a bond; 1 and *out 0 when done, 0 (logged, *out untouched) for a
// sub-interface, a bond or a port already in a bond; 0 and *out 0 when the
// chip kept a membership (the same call made again takes it away).
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_member_container_clear(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t *out);
// The interface's spanning-tree state in the group of (bridge, VLAN); 1 done
// or nothing to do, 0 refused by the SDK.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_member_fwd_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags,
                                    uint32_t bridge_id, uint32_t int_vlan, uint32_t fwd_state);
// Sets the frame types selected by mask (HAL_BRX_FRM_TYPE_*) to value on a
// port or bond; 1 done or unchanged, 0 refused.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_allow_type_map_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t mask,
                                        uint8_t value);

// Slot 131: port interfaces and their forwarding states rebuilt from the
// VLAN ports and MSTP states the SDK holds.  1.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_install_all(struct hal_brx_backend *backend);
// Slot 72: nothing to do.  1.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_update_all(struct hal_brx_backend *backend);
// Slots 92 and 93: one line per bridge VLAN with its group's interfaces.
void hal_brx_vlan_dump_all(struct hal_brx_backend *backend, std::FILE *out);
// Slot 94: the largest number of bridge domains.
void hal_brx_dump_max_bridge_domain(struct hal_brx_backend *backend, std::FILE *out);

// The interface module's notify pair.  The post-add's ctx, when given, is a
// bool the refusal of the interface's vport or router interface sets.
void hal_brx_ifp_vlan_member_post_add(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                      struct hal_brx_if_vport_entry *vport, uint32_t lid_flags, void *ctx);
// false when the interface's router interface could not be deleted: the
// record keeps its id, so a later call deletes it.  ctx, when given, is a
// bool the chip's refusal of that delete sets.
HAL_BRX_NODISCARD bool hal_brx_ifp_vlan_member_pre_del(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                                     struct hal_brx_if_vport_entry *vport, uint32_t lid_flags, void *ctx);
// Services of the bond module the memberships use.
// Calls fn once per member port of the bond; 0 when the bond has no
// interface record, else 1.
typedef void (*hal_brx_bond_member_walk_fn)(struct hal_brx_backend *backend, struct hal_brx_port_info_entry *member,
                                            void *arg);

// Deletes the interface's router interface over vport (routes still on it
// are moved off once when the deletion is held); false when no delete was
// done (its description cannot be made, or the delete failed), so the chip
// still has it.
HAL_BRX_NODISCARD bool hal_brx_ifp_vport_l3_intf_delete(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                      struct hal_brx_if_vport_entry *vport);
// Deletes the interface's router interface as above and destroys the
// interface's default vport, whether or not the delete was done; true when
// vport was that default vport.
bool hal_brx_ifp_vport_l3_intf_clear(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                     struct hal_brx_if_vport_entry *vport);

// The routed vport of an interface: PVID of the interface's lid set to its l3
// VLAN, the vport of (interface, l3 VLAN) found or made, its port state up;
// stored as the default vport and returned.  NULL on failure (logged).
struct hal_brx_if_vport_entry *hal_brx_if_l3_vport_create(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                          uint32_t port_flags);
uint8_t hal_brx_ifp_vport_l3_intf_param_init(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                             struct hal_brx_if_vport_entry *vport, struct hal_brx_l3_intf_t *l3_intf);

} // extern "C"
