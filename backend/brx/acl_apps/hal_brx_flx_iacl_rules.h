// Internal ACL rules: rule descriptions turned into SDK flex rules, written into an
// application's region at offsets from its rule id allocator (the lowest
// free id first), the region growing by one rule when every id is taken,
// and taken out again with what each rule held (counter, marks, L4 range
// checkers).
#pragma once

#include "hal_brx_flx_iacl.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <cstdio>
#include <kq_api_acl.h>
#include <cstdlib>
#include <cstring>

extern "C" {

// Rule slots of an entry (created with, resized to, released with the region).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_rules_init(hal_brx_backend *backend, hal_brx_flx_iacl_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_rules_reinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *entry);
void hal_brx_flx_iacl_rules_deinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *entry);
// Writes every rule description of the request, filling in rule id, counter id and token
// applied; rules written before a failure stay.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_rule_add(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req);
// Removes the rule of every description by its rule id.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_rule_delete(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req);
// Rewrites the rule of every description in place at its rule id.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_rule_update(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req);
// A request of one rule description for the application (array of capacity 32) and its release.
void hal_brx_flx_iacl_rule_req_init(hal_brx_flx_iacl_rule_req *req, const hal_brx_flx_iacl_app *app,
                                    const hal_brx_flx_iacl_rule_setup *rule);
void hal_brx_flx_iacl_rule_req_free(hal_brx_flx_iacl_rule_req *req);

} // extern "C"
