// Functions the PORT module's default set-up calls
// whose own work comes later; each definition (hal_brx_port_placeholders.cpp)
// does the least its caller needs and says what builds it.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;

// The pair of callbacks membership programming hands to the member add and
// delete: pre-delete, post-add and their context.
struct hal_brx_vlan_member_notify {
    void *pre_del;
    void *post_add;
    void *ctx;
};
extern struct hal_brx_vlan_member_notify ifp_vlan_member_notify_cb;

// The frame types (bit 0 untagged, 1 priority-tagged, 2 tagged) a port or
// bond accepts, switched on or off.
uint8_t hal_brx_vlan_allow_type_map_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t type_map,
                                        uint8_t enable);
// Moves an interface's VLAN membership from (old bridge, old VLAN) to the
// new VLAN with its PVID and tag mode.
uint8_t hal_brx_vlan_membership_update(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                       uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint8_t tag_mode,
                                       uint8_t skip_hw, uint8_t keep_state,
                                       struct hal_brx_vlan_member_notify *notify);

} // extern "C"
