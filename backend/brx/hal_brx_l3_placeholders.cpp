// Services the layer-3 module calls whose own modules are not built yet
// (see hal_brx_chip_placeholders.h for the rule): each does the least its
// caller needs.  The overlay RIF look-up answers from a small table tests fill.
#include <map>

#include "hal_brx_l3.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_log.h"
#include "hal_brx_reset.h"

namespace {

struct overlay_tables {
    std::map<int32_t, kq_router_interface_t> gre_rifs;                          // ifindex -> overlay RIF
};

overlay_tables &overlay()
{
    static overlay_tables t;
    return t;
}

HAL_BRX_RESET(l3_overlay_tables)
{
    overlay() = overlay_tables{};
}

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): nothing is printed yet.
void hal_brx_dump_async_route_info(zof_out *) {}

// HAL_BRX_PLACEHOLDER(statistics core): no counter is bound to a RIF yet.
void hal_brx_stats_router_interface_set(hal_brx_backend *, const hal_if_key *, kq_router_interface_t) {}
void hal_brx_stats_router_interface_unset(hal_brx_backend *, kq_router_interface_t) {}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): answered from the table tests fill.
bool hal_brx_find_overlay_rif_by_ifindex(hal_brx_backend *, int32_t ifindex, kq_router_interface_t *rif)
{
    const auto it = overlay().gre_rifs.find(ifindex);
    if (it == overlay().gre_rifs.end())
        return false;
    *rif = it->second;
    return true;
}
void hal_brx_l3_test_overlay_rif_set(int32_t ifindex, kq_router_interface_t rif)
{
    overlay().gre_rifs[ifindex] = rif;
}

} // extern "C"
