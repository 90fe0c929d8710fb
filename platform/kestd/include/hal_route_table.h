/* The daemon's route table, the active-path queries of its routes and the
 * layer-3 limits record the backend fills. */
#ifndef KESTD_HAL_ROUTE_TABLE_H
#define KESTD_HAL_ROUTE_TABLE_H

#include <stdint.h>

#include "hal_nexthop.h"
#include "hal_route.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A path the daemon does not use now (its link is down, say). */
#define HAL_NH_FLAG_INACTIVE 0x1u

/* The daemon's routes, keyed by their first HAL_ROUTE_KEY_LEN bytes; the
 * values are the daemon's route records (not owned by the table).  Tests add
 * and remove routes with hash_table_add / hash_table_delete;
 * kestd_test_reset empties it. */
extern hash_table_t *hal_routes;

/* The first path without HAL_NH_FLAG_INACTIVE, or NULL. */
struct hal_next_hop *hal_route_next_hop_path_get_first_active(struct hal_route *route);
/* Paths without HAL_NH_FLAG_INACTIVE. */
uint32_t hal_next_hop_path_get_num_active_next_hops(const struct hal_route *route);

/* The layer-3 limits the backend reports: u32 fields numbered from 1. */
#define HAL_ROUTE_LIMITS_FIELDS 40
struct hal_route_limits {
    uint32_t field[HAL_ROUTE_LIMITS_FIELDS];
};
#define HAL_ROUTE_LIMIT(rec, n) ((rec)->field[(n) - 1])

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_ROUTE_TABLE_H */
