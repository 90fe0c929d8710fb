// ECMP and next hops (NEXTHOP) module (HAL_BRX_MODULE_NEXTHOP).
#pragma once

#include <kq_api_router.h>
#include "core/hal_brx_status.h"

#include <hal_if.h>

#include <hash_table.h>
#include <dll.h>
#include <zof.h>

#include "core/hal_brx_module.h"

extern "C" {

struct hal_if_key;
struct hal_brx_ecmp;

// A backend ECMP's identity: the daemon's id, the SDK's container (0: none
// in hardware) and, for a clone of a resilient container, the parent's SDK id.
struct hal_brx_ecmp_id {
    int64_t hal_id;
    uint32_t sdk_id;
    uint32_t clone_id;
};

// One next hop's key element: the SDK key, then the hardware weight.
struct hal_brx_ecmp_nh_key {
    kq_next_hop_key_t hw_key;
    uint16_t hw_weight;
    uint16_t reserved;
};

// One next hop's data element: what the daemon's path said of its interface
// (so the path can be rebuilt), then the SDK part, which goes to the SDK as
// it stands.
struct hal_brx_ecmp_nh_data {
    struct hal_if_key if_key;
    uint32_t flags;
    uint32_t bridge_vlan;
    uint32_t bridge_id;
    uint8_t mac[6];
    uint16_t reserved;
    kq_next_hop_data_t nh_data;
};

struct hal_brx_ecmp_data {
    uint32_t action;
    uint32_t container_type;  // 0 ip, 1 mpls, 2 nve, 3 nve-multicast
    uint16_t num_next_hops;
    uint16_t num_pruned;
    hal_brx_ecmp_nh_key *nh_key;
    hal_brx_ecmp_nh_data *nh_data;
};

// What a container's flags say.
#define HAL_BRX_ECMP_SHAREABLE 0x1u       // other users with the same next hops may join
#define HAL_BRX_ECMP_ADAPTIVE 0x2u        // made for an adaptive-routing next-hop group
#define HAL_BRX_ECMP_USER_ASYNC 0x4u      // a user joined while routes were installed asynchronously
#define HAL_BRX_ECMP_PENDING_DELETE 0x8u  // no user left; the hardware delete waits

struct hal_brx_ecmp {
    hal_brx_ecmp_id ecmp_id;
    uint32_t ecmp_type;  // 0 static, 1 resilient, 4 adaptive
    uint32_t table_id;   // of the route it was built from
    uint32_t ecmp_flags; // that route's flags
    uint8_t sweep_count; // rotation mark, against its next-hop set's pass
    uint8_t flags;       // HAL_BRX_ECMP_*
    hash_table_t *ecmp_clone_set_ht;  // a parent's clones by SDK id (not owned)
    hash_table_t *ecmp_users_ht;      // user keys (owned copies); the count is the reference count
    hal_brx_ecmp_data ecmp_data;
    uint8_t ar_ecmp_type;  // 0 stateful, else stateless
    hash_table_t *pruned_intf_ht;  // interfaces pruned from an adaptive weighted container
};

// ---- user types ----------------------------------------------------------

enum hal_brx_ecmp_user_type : uint32_t {
    HAL_BRX_ECMP_USER_ROUTE = 0,
    HAL_BRX_ECMP_USER_L2_NHG = 1,
    HAL_BRX_ECMP_USER_L3_NHG = 2,
    HAL_BRX_ECMP_USER_PBR = 3,
    HAL_BRX_ECMP_USER_MPLS = 4,
    HAL_BRX_ECMP_USER_TYPE_MAX = 5,
};

// A user as its owner hands it in: the key (zero-filled, starting with the
// user type; compared as raw bytes) and the owner's own objects.
struct hal_brx_ecmp_user {
    void *key;
    void *context;
};

struct hal_brx_ecmp_scratch;
struct hal_brx_ecmp_set_hint;

struct hal_brx_ecmp_init_args {
    hal_brx_backend *backend;
    hal_brx_ecmp_user *ecmp_user;
    hal_brx_ecmp *old_ecmp;  // the container the user holds now, or NULL
    hal_brx_ecmp *new_ecmp;  // the candidate the init op built
    // Room the init op may build the candidate in instead of allocating a
    // record (NULL: allocate); the caller turns it into a record of its own
    // only when the candidate is kept.
    struct hal_brx_ecmp_scratch *scratch;
    // Where the init op's candidate's next-hop set was last found (NULL:
    // nothing known); the sharing find reads and renews it.
    struct hal_brx_ecmp_set_hint *set_hint;
};

struct hal_brx_ecmp_user_ops {
    uint8_t (*init)(hal_brx_ecmp_init_args *args);
    uint8_t (*user_set)(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
    uint8_t (*user_unset)(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
    const char *(*user_to_string)(const void *key);
    void (*user_print)(const void *key, zof_out *out, int indent, uint64_t *total);
};

struct hal_brx_nexthop_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_ecmp_user_ops user_ops[HAL_BRX_ECMP_USER_TYPE_MAX];
};

struct hal_brx_nexthop_module_data {
    uint32_t max_ecmps;
    uint32_t ecmp_nhs_per_route;
    uint32_t ucmp_nhs_per_route;
    hash_table_t *ecmp_nh_ht;      // next-hop sets by their key arrays
    hash_table_t *ecmp_sdk_id_ht;  // every registered container by SDK id
    dll_list pending_del_list;
    // The deferred-deletion job: one for the process, added by the first
    // bring-up that runs the asynchronous route mode.
    struct poll_periodic *pending_del_poll;
};

HAL_BRX_MODULE_DECLARE(nexthop, nexthop, hal_brx_nexthop_module_ops, hal_brx_nexthop_module_data);

// The user type's operations; NULL without the module.
hal_brx_ecmp_user_ops *hal_brx_ecmp_ops_get(hal_brx_backend *backend, uint32_t user_type);

// Slots.
HAL_BRX_NODISCARD uint8_t hal_brx_nh_add(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_nh_update(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_nh_delete(hal_brx_backend *backend);
uint8_t hal_brx_nhg_nexthop_get_capability(void);
uint32_t hal_brx_next_hop_hw_size_get(hal_brx_backend *backend, uint8_t weighted, uint32_t unused);
uint32_t hal_brx_get_ecmp_intf_prune_count(hal_brx_backend *backend, const hal_if_key *key);

// The limits the datapath's maximum-paths setting writes.
uint32_t hal_brx_ecmp_nhs_per_route_get(hal_brx_backend *backend);
void hal_brx_ecmp_nhs_per_route_set(hal_brx_backend *backend, uint32_t value);
uint32_t hal_brx_ucmp_nhs_per_route_get(hal_brx_backend *backend);
void hal_brx_ucmp_nhs_per_route_set(hal_brx_backend *backend, uint32_t value);

// Timers of resilient and MPLS containers (0 when not known).
void hal_brx_ecmp_resilient_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced);
void hal_brx_ecmp_mpls_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced);

} // extern "C"
