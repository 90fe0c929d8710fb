// Flex ACL install and commit: a classified container becomes SDK regions,
// ACLs and rule entries, and replaces the old container's ACLs in the
// direction groups, atomically (the old one stays until its cleanup) or
// behind the deny ACL; scratch, cleanup and the building blocks they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_install(hal_brx_backend *backend, hal_acl_table *new_container, hal_acl_table *old_container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_cleanup(hal_brx_backend *backend, hal_acl_table *container);
void hal_brx_flx_acl_free_rule_backend(hal_brx_backend *backend, hal_acl_rule *rule);

} // extern "C"
