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

} // extern "C"
