// Beside classify and install: the TCAM accounting of the ACL resource
// report, the mirror marking of rule backends and the mirror counters of
// the daemon's tables, the mirror CoPP policer, and policy routes held as
// users (type 3) of the ECMP containers of the routes they resolve to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

#include "hal_brx_flx_acl_private.h"
#include "core/hal_brx_status.h"

struct hal_brx_ecmp_user;

extern "C" {

// The 816-byte key of a policy-route ECMP user; every byte not named stays zero.
// Two rule backends never share a user, whatever their rules hold.
struct hal_brx_pbr_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_PBR
    uint32_t user_id;    // the holding rule backend's (hal_brx_pbr_info)
    uint32_t vrid;
    kq_ip_prefix_t prefix;
    uint32_t rule_number;
    uint8_t reserved1[4];
    uint8_t match[632];   // the rule's bytes 8 to 639
    uint8_t action[128];  // the rule's bytes 640 to 767
};

// The user operations of type 3 are declared with the other user types
// (hal_brx_l3_nexthop.h).
void hal_brx_pbr_ecmp_user_key_set(hal_brx_backend *backend, hal_brx_ecmp_user *user, const hal_brx_pbr_info *pbr);

HAL_BRX_NODISCARD int hal_brx_flx_acl_mirror_copp_pol_config(hal_brx_backend *backend, uint32_t rate);

void hal_brx_flx_acl_update_res_info(hal_brx_backend *backend, hal_acl_table *container);

HAL_BRX_NODISCARD uint8_t hal_brx_pbr_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_pbr_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_pbr_ecmp_user_to_string(const void *key);

} // extern "C"
