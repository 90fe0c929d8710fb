// Services the route code calls whose own modules are not built yet (see
// hal_brx_chip_placeholders.h for the rule): each does the least its caller
// needs.
#include <cstring>

#include "hal_brx_l3_route.h"
#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_reset.h"

namespace {

// Route counter binds and unbinds, for tests.
uint32_t g_stats_route_set = 0;
uint32_t g_stats_route_unset = 0;
HAL_BRX_RESET_TO_START(g_stats_route_set);
HAL_BRX_RESET_TO_START(g_stats_route_unset);

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(ECMP core): no route builds a container yet.
uint8_t hal_brx_route_ecmp_get(hal_brx_backend *, hal_route *route, hal_route *, hal_brx_ecmp **)
{
    char text[128];
    HAL_BRX_ERR("ERR ECMP: failed to get ecmp container for new route %s", hal_route_to_str(route, text));
    return 0;
}
uint8_t hal_brx_route_ecmp_put(hal_brx_backend *, hal_route *, hal_brx_ecmp *)
{
    return 1;
}
uint8_t hal_brx_route_ecmp_to_hal_route(hal_brx_backend *, const hal_brx_ecmp *, uint32_t, hal_route *)
{
    return 0;
}
void hal_brx_route_reinit_with_table_id(hal_route *route, uint32_t n, uint32_t table_id)
{
    hal_route_reinit(route, n);
    route->tableid = table_id;
}

// HAL_BRX_PLACEHOLDER(ECMP core): no ECMP deletion is deferred yet.
bool hal_brx_ecmp_pending_del_head_id(hal_brx_backend *, hal_brx_ecmp_id *)
{
    return false;
}

// HAL_BRX_PLACEHOLDER(next-hop groups): no group has a container yet.
hal_brx_ecmp *hal_brx_l3_nhg_ecmp_find(hal_brx_backend *, uint32_t)
{
    return nullptr;
}
void hal_brx_l3_nhg_route_user_set(hal_brx_backend *, hal_route *) {}
void hal_brx_l3_nhg_route_user_unset(hal_brx_backend *, hal_route *) {}
uint32_t hal_brx_l3_nhg_flags_get(hal_route *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(statistics core): the binds are only counted.
void hal_brx_stats_route_set(hal_brx_backend *, uint32_t, const kq_ip_prefix_t *)
{
    ++g_stats_route_set;
}
void hal_brx_stats_route_unset(hal_brx_backend *, uint32_t, const kq_ip_prefix_t *)
{
    ++g_stats_route_unset;
}
void hal_brx_l3_test_stats_route_counts(uint32_t *set, uint32_t *unset)
{
    *set = g_stats_route_set;
    *unset = g_stats_route_unset;
}

// HAL_BRX_PLACEHOLDER(multicast and MPLS): those modules keep no limits yet.
uint32_t hal_brx_mpls_label_max_get(hal_brx_backend *)
{
    return 0;
}
uint32_t hal_brx_l3mc_route_max_get(hal_brx_backend *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no GRE tunnel exists yet.
bool hal_brx_l3_gre_tunnel_id_get(hal_brx_backend *, const hal_if_key *, uint32_t *)
{
    return false;
}

} // extern "C"

extern "C" {

// HAL_BRX_PLACEHOLDER(MAC table): no room for router MACs is kept yet.
uint32_t hal_brx_brmac_max_get(hal_brx_backend *)
{
    return 0;
}

} // extern "C"
