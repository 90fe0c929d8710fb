// Functions the switch-port settings call whose own work comes later; each
// definition (hal_brx_port_swport_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;

// The ACL binding of a bond member: event 1 the member joined, 0 it left.
void hal_brx_acl_bond_member_event(struct hal_brx_backend *backend, hal_brx_if_t *bond, hal_brx_if_t *member,
                                   uint8_t event);

} // extern "C"
