// The flex ACL engine: classify of the daemon's ACL rules into flex records,
// keys and actions of SDK flex rules, policy-route next hops held as ECMP
// users, the ACL resource accounting and the mirror CoPP policer.
#pragma once

#include "hal_brx_flx_acl_private.h"

struct hal_brx_ecmp;
struct hal_brx_ecmp_user;

extern "C" {

// Owner of a container in the resource report: 1 for the policy-routing
// container (named "iprule..."), else 0.
uint32_t hal_brx_flx_container_owner(const hal_acl_table *container);

// Adds the reflexive rules' keys to a chain's key set.
void hal_brx_flx_rflx_key_handle_set(hal_brx_flx_chain_be *chain);

// The 816-byte key of a policy-route ECMP user; every byte not named stays zero.
struct hal_brx_pbr_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_PBR
    uint8_t reserved0[4];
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

} // extern "C"
