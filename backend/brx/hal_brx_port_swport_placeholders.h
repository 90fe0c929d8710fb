// Functions the switch-port settings call whose own work comes later; each
// definition (hal_brx_port_swport_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;

// The spanning-tree forwarding state of an interface in (bridge, VLAN).
// 1 done (or nothing to do), 0 failed.
uint8_t hal_brx_vlan_member_fwd_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t port_flags,
                                    uint32_t bridge_id, uint32_t vlan, uint32_t fwd_state);
// The ACL binding of a bond member: event 1 the member joined, 0 it left.
void hal_brx_acl_bond_member_event(struct hal_brx_backend *backend, hal_brx_if_t *bond, hal_brx_if_t *member,
                                   uint8_t event);

} // extern "C"
