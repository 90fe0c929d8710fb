// The neighbours behind an ECMP's IP next hops: kept programmed while an
// ECMP uses them (the ECMP is a user of the neighbour's host cache entry),
// removed with the last user when the daemon has no host route for them.
// Also the texts of next-hop keys and data, and the SDK next-hop record's
// initial form.
#pragma once

#include "hal_brx_nexthop.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <hal_route.h>

extern "C" {

// On-link neighbours of one next hop (by index into the container's arrays).
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_idx_onlink_host_set(hal_brx_ecmp_init_args *args, uint32_t idx);
// The set for a container given back its previous next hops: a neighbour
// already programmed is left as it stands, only named by the container.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_idx_onlink_host_restore(hal_brx_ecmp_init_args *args, uint32_t idx);
void hal_brx_ecmp_nh_idx_onlink_host_unset(hal_brx_ecmp_init_args *args, uint32_t idx);
void hal_brx_hw_host_ecmp_users_move(hal_brx_backend *backend, struct hal_brx_host_cache_entry *to,
                                     struct hal_brx_host_cache_entry *from);
// Texts of a next-hop key and data element (heap; the caller frees them).
char *hal_brx_ecmp_nh_key_to_str(const hal_brx_ecmp_nh_key *key);
char *hal_brx_ecmp_nh_data_to_str(const hal_brx_ecmp_nh_data *data);

// The on-link host route of an ECMP, or of one of its next hops; the caller
// un-initialises and frees it.
struct hal_route *hal_brx_ecmp_to_onlink_host(hal_brx_backend *backend, const hal_brx_ecmp *ecmp);
struct hal_route *hal_brx_ecmp_idx_to_onlink_host(const hal_brx_ecmp *ecmp, uint32_t idx);
// One ECMP user (by hal id) on the host cache entry of a one-path host route.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_host_ecmp_user_set(hal_brx_backend *backend, struct hal_route *route, int64_t hal_id);
HAL_BRX_NODISCARD uint8_t hal_brx_hw_host_ecmp_user_unset(hal_brx_backend *backend, struct hal_route *route, int64_t hal_id);
// Keeps the neighbours of the ECMP's on-link next hops programmed while the
// container exists (false: the ECMP is no host route).
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_onlink_host_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
void hal_brx_ecmp_onlink_host_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp);

// The SDK next-hop record (key then data) zeroed, with weight 1, action
// FORWARD and no counter; returns the record.
void *hal_brx_hw_next_hop_init(struct hal_brx_backend *backend, void *next_hop);

} // extern "C"
