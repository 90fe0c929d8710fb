// Layer-3 next-hop groups: each group the backend knows is one user (type
// 2) of a weighted ECMP container; the routes that point to the group are
// its route users and follow it when its container changes.
#pragma once

#include <cstdio>
#include "core/hal_brx_status.h"

#include <hal_nexthop.h>

#include "l3/hal_brx_l3_route.h"
#include "hal_brx_nexthop.h"

extern "C" {

// The backend's record of a group (the daemon group's backend pointer).
struct hal_brx_l3_nhg_backend_info {
    hal_brx_ecmp_id ecmp_id;
    hash_table_t *l3_nhg_user_ht;  // hal_brx_l3_nhg_route_user records by their route key
    // The container the group is moving off while some of its routes are
    // still programmed on it (sdk id 0: none): the group stays its user
    // until the last route moved.
    hal_brx_ecmp_id leaving_id;
};

// The key by which a group is a user of its container (raw bytes).
struct hal_brx_l3_nhg_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_L3_NHG
    uint32_t family;
    uint32_t id;
};

// The most members a group may have: the next hops of one container.
#define HAL_BRX_NHG_MEMBERS_MAX 64u

// Slots.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_add(hal_brx_backend *backend, struct hal_l3_nh *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_delete(hal_brx_backend *backend, struct hal_l3_nh *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_update(hal_brx_backend *backend, struct hal_l3_nh *nh);
uint8_t hal_brx_l3_nexthop_compare(hal_brx_backend *backend, struct hal_l3_nh *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_add(hal_brx_backend *backend, struct hal_l3_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_update(hal_brx_backend *backend, struct hal_l3_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_delete(hal_brx_backend *backend, struct hal_l3_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_add(hal_brx_backend *backend, struct hal_l3_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_update(hal_brx_backend *backend, struct hal_l3_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_delete(hal_brx_backend *backend, struct hal_l3_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent,
                                         struct hal_l3_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_post_cleanup(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_get_rsrc_count(hal_brx_backend *backend, std::FILE *out);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_get_rsrc_max(hal_brx_backend *backend, std::FILE *out);

// Group-level ECMP get, put and in-place update for the group as user.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_get(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp **out);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_put(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_update(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp *ecmp);

// Frees the backend record of every group (the module's teardown).
void hal_brx_l3_nhg_records_free(void);

} // extern "C"

static_assert(sizeof(hal_brx_l3_nhg_ecmp_user) == 12);
static_assert(sizeof(hal_brx_l3_nhg_route_user) == 68);

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_init(hal_brx_ecmp_init_args *args);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_l3_nhg_ecmp_user_to_string(const void *key);
// Layer-3 next-hop groups.
hal_brx_ecmp *hal_brx_l3_nhg_ecmp_find(hal_brx_backend *backend, uint32_t nhg_id);
// Records the route as a user of its group: 1, or 0 (logged) when the group,
// its backend record or the route's virtual router is missing.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_route_user_set(hal_brx_backend *backend, struct hal_route *route);
// Forgets the route as a user of its group, found by the route's key: 1.
uint8_t hal_brx_l3_nhg_route_user_unset(hal_brx_backend *backend, struct hal_route *route);
// The same for the group nhg_id, which the route may name no longer.
uint8_t hal_brx_l3_nhg_route_user_unset_in(hal_brx_backend *backend, struct hal_route *route, uint32_t nhg_id);
// The group that lists the route (by its key) as a user: 1 and its id, or 0.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_route_user_holder(struct hal_route *route, uint32_t *nhg_id);
// The daemon's flags of the route's layer-3 next-hop group (0x20 drop, 0x100 null next hop).
uint32_t hal_brx_l3_nhg_flags_get(struct hal_route *route);

} // extern "C"
