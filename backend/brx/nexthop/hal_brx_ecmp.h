// ECMP containers shared by every user with the same next hops: records,
// sharing with rotation, resilient clones, get, put and in-place update.
#pragma once

#include "hal_brx_nexthop.h"
#include "core/hal_brx_status.h"

// Next hops one container holds: a route with more is refused, and the
// records, scratch rooms and on-stack routes of a container are sized by it.
#define HAL_BRX_ECMP_NEXT_HOPS_MAX 64u

extern "C" {

// What a sharing lookup decided: found 1 an existing container is shared,
// 0 the candidate became a new one.
struct hal_brx_ecmp_find_result {
    uint8_t found;
    hal_brx_ecmp *ecmp;
};

// One distinct next-hop key array with the registered containers that have it.
struct hal_brx_ecmp_set {
    uint32_t num_next_hops;
    hal_brx_ecmp_nh_key *nh_key;  // also the set's key in the module's table
    uint8_t sweep_counter;        // current rotation pass, 1 at creation
    hash_table_t *ecmp_set_ht;    // containers by SDK id (not owned)
};

// A candidate's room on the caller's stack: a sharing lookup that finds an
// existing container neither allocates nor frees a record.
struct hal_brx_ecmp_scratch {
    hal_brx_ecmp ecmp;
    hal_brx_ecmp_nh_key keys[HAL_BRX_ECMP_NEXT_HOPS_MAX];
    hal_brx_ecmp_nh_data data[HAL_BRX_ECMP_NEXT_HOPS_MAX];
};

// ---- records ---------------------------------------------------------------

// The scratch's record, zero-filled, with n (1..64) next hops whose elements
// the caller writes in full.
hal_brx_ecmp *hal_brx_ecmp_scratch_take(hal_brx_ecmp_scratch *scratch, uint32_t n);

// A zero-filled record with n (1..64) zero-filled next hops.
hal_brx_ecmp *hal_brx_ecmp_sw_alloc(hal_brx_backend *backend, uint32_t n);
void hal_brx_ecmp_sw_free(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
// Resizes both arrays to n, keeping the first min(old, n) elements.
void hal_brx_ecmp_data_reinit(hal_brx_backend *backend, hal_brx_ecmp_data *data, uint32_t n);
// The next hops that do not forward through a RIF waiting for its delete.
hal_brx_ecmp *hal_brx_ecmp_sw_pruned_copy(hal_brx_backend *backend, const hal_brx_ecmp *ecmp);
// A new hal id, never 0.
int64_t hal_brx_ecmp_hal_id_alloc(void);

uint8_t hal_brx_ecmp_hal_id_valid(const hal_brx_ecmp_id *id);
uint8_t hal_brx_ecmp_hal_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b);
uint8_t hal_brx_ecmp_clone_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b);
// ecmp_type 0, 1, 4; a NULL container is a broken invariant.
uint8_t hal_brx_ecmp_type_is_static(const hal_brx_ecmp *ecmp);
uint8_t hal_brx_ecmp_type_is_resilient(const hal_brx_ecmp *ecmp);
uint8_t hal_brx_ecmp_type_is_adaptive(const hal_brx_ecmp *ecmp);
// Forwarding (action neither DROP nor TRAP).
uint8_t hal_brx_ecmp_is_resolved(const hal_brx_ecmp *ecmp);
uint8_t hal_brx_ecmp_resilient_enabled(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_validate(const hal_brx_ecmp *ecmp);

hal_brx_ecmp *hal_brx_ecmp_find_by_sdk_id(hal_brx_backend *backend, hal_brx_ecmp_id ecmp_id);
uint8_t hal_brx_ecmp_nh_key_compare(hal_brx_backend *backend, const hal_brx_ecmp *a, const hal_brx_ecmp *b);
// Canonical order of next-hop key elements (a qsort comparator).
int hal_brx_ecmp_data_nh_key_sort_cmp(const void *a, const void *b);

// ---- sharing ---------------------------------------------------------------

hal_brx_ecmp *hal_brx_ecmp_find_by_nhs(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n);
// Where the set of one next-hop key array was found (set NULL: none), true
// while no set has been made or freed since: a caller that looks the same
// keys up again is answered without building their table key.
struct hal_brx_ecmp_set_hint {
    hal_brx_ecmp_set *set;
    uint64_t sets_changes;  // 0: nothing found yet
};
// hal_brx_ecmp_find_by_nhs through the hint of the same keys (NULL: none),
// which it renews when it is out of date.  skip_clones: the rotation passes
// over resilient clones, which a static or adaptive candidate never shares
// (a set holds clones beside static containers once resilient hashing is
// switched off).
hal_brx_ecmp *hal_brx_ecmp_find_by_nhs_hinted(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                              hal_brx_ecmp_set_hint *hint, uint8_t skip_clones);
// What hal_brx_ecmp_find_by_nhs would answer, found without moving the
// rotation on (ecmp NULL: nothing); hal_brx_ecmp_share_take then moves it on
// exactly as that find does.
struct hal_brx_ecmp_share {
    hal_brx_ecmp *ecmp;
    hal_brx_ecmp_set *set;
    bool marks;  // the answer is marked for this pass, else the set's next pass begins
};
hal_brx_ecmp_share hal_brx_ecmp_share_peek(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                           hal_brx_ecmp_set_hint *hint, uint8_t skip_clones);
void hal_brx_ecmp_share_take(const hal_brx_ecmp_share *share);
hal_brx_ecmp *hal_brx_ecmp_find_by_clone_nhs(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                             hal_brx_ecmp_id clone);
// The sharing lookups of each type: 1 with found 1 and the container to
// share, else an empty result (a lookup never fails).
uint8_t hal_brx_ecmp_static_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
uint8_t hal_brx_ecmp_adaptive_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
uint8_t hal_brx_ecmp_resilient_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_type_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_static_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_adaptive_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_resilient_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_state_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_state_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
// State unset's walk over a parent's clones: each clone's clone id (the
// parent's SDK id) goes back to 0.
int hal_brx_ecmp_clone_clear_callback(void *value, void *arg);

// ---- get, put, update ------------------------------------------------------

// A registered container that now lists the user, or an unresolved
// candidate (no SDK object, no user) the caller releases with put.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_get(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp **out);
// Drops the user; the last user's put destroys the container.  0 for a NULL
// container or a refused SDK destroy (the container stays, without users).
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_put(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp *ecmp);
// Rewrites a static or adaptive container of one user with the user's
// current next hops, keeping its SDK object.  A refused SDK set puts the
// previous next hops back (software describes what the hardware holds).
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_update(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp *ecmp);
// Moves the user onto an existing container with its new next hops: 1 with
// *out set, 1 with *out NULL when none exists, 0 on failure.
uint8_t hal_brx_find_ecmp_sharable(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp **out);
// The on-link neighbours of an in-place update: removed next hops first,
// then the added ones.
void hal_brx_ecmp_compare_and_update(hal_brx_ecmp_init_args *args);

// Frees what the module's tables still hold.
void hal_brx_ecmp_tables_free(hal_brx_nexthop_module_data *data);

uint8_t hal_brx_ecmp_sdk_id_valid(const hal_brx_ecmp_id *id);
uint8_t hal_brx_ecmp_clone_id_valid(const hal_brx_ecmp_id *id);
// Both SDK ids valid and equal.
uint8_t hal_brx_ecmp_sdk_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b);
// nve and nve-multicast containers.
uint8_t hal_brx_ecmp_container_is_non_ip(const hal_brx_ecmp *ecmp);

} // extern "C"
