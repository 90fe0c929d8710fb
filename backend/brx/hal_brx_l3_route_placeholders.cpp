// Services the route code calls whose own modules are not built yet (see
// hal_brx_chip_placeholders.h for the rule): each does the least its caller
// needs.
#include <cstring>

#include "hal_brx_l3_route.h"
#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_reset.h"

extern "C" {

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


} // extern "C"
