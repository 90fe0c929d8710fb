// The daemon's route table and the active-path queries of its routes.
#include "hal_route_table.h"

#include "kestd_internal.h"

// route_table_reset empties this table in place, so the pointer itself stays the same across
// resets.
hash_table_t *hal_routes = hash_table_alloc(1024);

void kestd_internal::route_table_reset()
{
    hash_table_clear(hal_routes);
}

extern "C" {

// The lowest-indexed hop without the inactive flag wins. The result points into the route's own
// array, so it lives no longer than that array.
hal_next_hop *hal_route_next_hop_path_get_first_active(hal_route *route)
{
    if (!route || !route->next_hops)
        return nullptr;
    for (uint32_t i = 0; i < route->num_next_hops; ++i)
        if (!(route->next_hops[i].flags & HAL_NH_FLAG_INACTIVE))
            return &route->next_hops[i];
    return nullptr;
}

uint32_t hal_next_hop_path_get_num_active_next_hops(const hal_route *route)
{
    if (!route || !route->next_hops)
        return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < route->num_next_hops; ++i)
        n += (route->next_hops[i].flags & HAL_NH_FLAG_INACTIVE) ? 0 : 1;
    return n;
}

} // extern "C"
