// Route and neighbour read-back for the daemon's resynchronisation, and the
// pre-sync that moves routes off router interfaces waiting for deletion so
// that those interfaces can go.
#pragma once

#include "hal_brx_l3.h"
#include "core/hal_brx_status.h"
#include "hal_brx_l3_route.h"

#include <cstdint>
#include <hal_route.h>
#include <hash_table.h>
#include <kq_api_router.h>

extern "C" {

// Processes the RIFs waiting for a deferred delete before a route resync.
HAL_BRX_NODISCARD uint8_t hal_brx_routes_pre_sync(hal_brx_backend *backend);
// Converts an SDK route into a daemon route (ecmp: the route's container
// when the caller has it, else NULL).
HAL_BRX_NODISCARD bool hw_route_to_hal_route(hal_brx_backend *backend, uint32_t vrid, hal_brx_l3_uc_route_t *hw_route,
                           const hal_brx_ecmp *ecmp, struct hal_route *route, bool read_back);
void hal_brx_foreach_hw_route_vrid(hal_brx_backend *backend, hal_brx_l3_id_walk_fn fn, void *ctx);
void hal_brx_foreach_hw_neigh_rif_vrid(hal_brx_backend *backend, hal_brx_l3_id_walk_fn fn, void *ctx);
void brx_hosts_traverse(hal_brx_backend *backend, uint32_t version, hal_brx_l3_neigh_walk_fn fn, void *ctx);
HAL_BRX_NODISCARD bool hw_neigh_to_hal_route(hal_brx_backend *backend, uint16_t rif, const kq_neigh_get_entry_t *entry,
                           struct hal_route *route);
HAL_BRX_NODISCARD bool hw_neigh_to_hal_nh(hal_brx_backend *backend, const kq_ip_addr_t *addr, const hal_brx_host_cache_entry *entry,
                        struct hal_next_hop *nh);
HAL_BRX_NODISCARD bool hw_rif_to_hal_nh(hal_brx_backend *backend, uint16_t rif, uint32_t action, const uint8_t *mac,
                      struct hal_next_hop *nh);
void hw_nh_addr_to_hal_nh(hal_brx_backend *backend, uint16_t vrid, uint32_t action, const kq_ip_addr_t *addr,
                          struct hal_next_hop *nh);

// Slots.
hash_table_t *hal_brx_route_get_all(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_skip_neigh_update(void);
HAL_BRX_NODISCARD uint8_t hal_brx_routes_post_sync(void);

} // extern "C"
