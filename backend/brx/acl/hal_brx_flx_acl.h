// The flex ACL engine: classify of the daemon's ACL rules into flex records,
// keys and actions of SDK flex rules, policy-route next hops held as ECMP
// users, the ACL resource accounting and the mirror CoPP policer.
#pragma once

#include <cstdint>

#include <hal_acl.h>

#include "hal_brx_acl.h"

extern "C" {

// Owner of a container in the resource report: 1 for the policy-routing
// container (named "iprule..."), else 0.
uint32_t hal_brx_flx_container_owner(const hal_acl_table *container);

void hal_brx_flx_acl_classify(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule);

void hal_brx_flx_acl_resource_init(hal_brx_backend *backend);
void hal_brx_flx_acl_resource_fini(hal_brx_acl_module_data *data);

} // extern "C"
