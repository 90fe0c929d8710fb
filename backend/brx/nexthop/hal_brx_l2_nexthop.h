// Layer-2 next-hop groups of EVPN multihoming: each programmed group is one
// user (type 1) of a static NVE-flood container of tunnel encapsulations;
// MAC entries and interfaces that point to the group are its users and
// follow it when it moves to another container.
#pragma once

#include <cstdio>
#include "core/hal_brx_status.h"

#include <hal_brmac.h>
#include <hal_if.h>
#include <hal_l2_nexthop.h>

#include "interface/hal_brx_if.h"
#include "l2/hal_brx_l2_fdb.h"
#include "hal_brx_nexthop.h"

extern "C" {

// The backend's record of a group (the daemon group's backend pointer).
struct hal_brx_l2_nhg_backend_info {
    hal_brx_ecmp_id ecmp_id;
    hash_table_t *l2_nhg_user_ht;  // hal_brx_l2_nhg_user records by their whole bytes
};

#define HAL_BRX_L2_NHG_USER_MAC 0u
#define HAL_BRX_L2_NHG_USER_IF 1u

// One user of a group: an interface (its key) or a MAC entry (its 16-byte
// bridge MAC key, the rest zero).
struct hal_brx_l2_nhg_user {
    uint32_t kind;
    uint8_t key[24];
};

// The key by which a group is a user of its container (raw bytes).
struct hal_brx_l2_nhg_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_L2_NHG
    uint8_t family;      // 2
    uint8_t reserved[3];
    uint32_t id;
};

// The interfaces a migration or flush hands to the interface layer.
struct hal_brx_l2_nhg_if_list {
    uint64_t count;
    uint64_t capacity;
    hal_brx_if_t **items;
};

// Slots.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_add(hal_brx_backend *backend, struct hal_l2_nexthop *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_delete(hal_brx_backend *backend, struct hal_l2_nexthop *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_update(hal_brx_backend *backend, void *unused, struct hal_l2_nexthop *nh);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_add(hal_brx_backend *backend, struct hal_l2_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_update(hal_brx_backend *backend, struct hal_l2_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_delete(hal_brx_backend *backend, struct hal_l2_nhg *nhg);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_add(hal_brx_backend *backend, struct hal_l2_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_update(hal_brx_backend *backend, struct hal_l2_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_delete(hal_brx_backend *backend, struct hal_l2_nhg *nhg, void *member);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent,
                                         struct hal_l2_nhg *nhg);
uint8_t hal_brx_l2_nhg_global_shareable(hal_brx_backend *backend);
uint32_t hal_brx_l2_ecmp_get_hw_nhg_id(hal_brx_backend *backend, uint32_t nhg_id);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_get_rsrc_count(hal_brx_backend *backend, std::FILE *out);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_get_rsrc_max(hal_brx_backend *backend, std::FILE *out);

// Group-level ECMP get, put and in-place update for the group as user.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_get(hal_brx_backend *backend, struct hal_l2_nhg *nhg, hal_brx_ecmp **out);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_put(hal_brx_backend *backend, struct hal_l2_nhg *nhg, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_update(hal_brx_backend *backend, struct hal_l2_nhg *nhg, hal_brx_ecmp *ecmp);

// User registration by the interface and MAC layers: records only, no
// hardware.  Set: 1/0; unset: always 1.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_if_user_set(hal_brx_backend *backend, uint32_t nhg_id, struct hal_if_key key);
uint8_t hal_brx_l2_nhg_if_user_unset(hal_brx_backend *backend, uint32_t nhg_id, struct hal_if_key key);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_mac_user_set(hal_brx_backend *backend, hal_brmac *mac, uint32_t nhg_id);
uint8_t hal_brx_l2_nhg_mac_user_unset(hal_brx_backend *backend, hal_brmac *mac, uint32_t nhg_id);
// Users of a programmed group (0 without a backend record).
uint32_t hal_brx_l2_nhg_user_count(struct hal_l2_nhg *nhg);

// The VXLAN tunnel interface behind a group's container: 1 with the key, 0
// (logged) when the id names no group container.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_tunnel_if_key_get(hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id,
                                          uint32_t ecmp_sdk_id, struct hal_if_key *out);

// Frees the backend record of every group (the module's teardown).
void hal_brx_l2_nhg_records_free(void);

// ---- what the groups ask of the multihoming MAC table and interfaces ------

// (hal_brx_l2_mac_table.h: the MAC entries' records; hal_brx_if_mh.h: migrate and flush.)

} // extern "C"

static_assert(sizeof(hal_brx_l2_nhg_user) == 28);
static_assert(sizeof(hal_brx_l2_nhg_ecmp_user) == 12);

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_init(hal_brx_ecmp_init_args *args);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_l2_nhg_ecmp_user_to_string(const void *key);

} // extern "C"
