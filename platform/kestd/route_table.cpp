// The daemon's route table and the active-path queries of its routes.
#include "hal_route_table.h"

#include <cstdlib>
#include <cstring>

#include "kestd_internal.h"

hash_table_t *hal_routes = hash_table_alloc(1024);

void kestd_internal::route_table_reset()
{
    hash_table_clear(hal_routes);
}

extern "C" {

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

void hal_route_init(hal_route *route, uint32_t n)
{
    std::memset(route, 0, sizeof *route);
    route->next_hops = n ? static_cast<hal_next_hop *>(std::calloc(n, sizeof(hal_next_hop))) : nullptr;
    if (n && !route->next_hops)
        std::abort();
    route->num_next_hops = n;
}

void hal_route_uninit(hal_route *route)
{
    if (!route)
        return;
    std::free(route->next_hops);
    route->next_hops = nullptr;
    route->num_next_hops = 0;
}

void hal_route_reinit(hal_route *route, uint32_t n)
{
    hal_route_uninit(route);
    route->next_hops = n ? static_cast<hal_next_hop *>(std::calloc(n, sizeof(hal_next_hop))) : nullptr;
    if (n && !route->next_hops)
        std::abort();
    route->num_next_hops = n;
}

void hal_next_hop_sort(hal_route *route)
{
    if (!route || route->num_next_hops < 2)
        return;
    std::qsort(route->next_hops, route->num_next_hops, sizeof(hal_next_hop), [](const void *a, const void *b) {
        const auto *x = static_cast<const hal_next_hop *>(a);
        const auto *y = static_cast<const hal_next_hop *>(b);
        if (int c = std::memcmp(x->gw, y->gw, sizeof x->gw))
            return c;
        return std::memcmp(&x->ifkey, &y->ifkey, sizeof x->ifkey);
    });
}

} // extern "C"
