// Road of unicast routes in the asynchronous route mode (switched on in
// kestd.conf): after a cold start, br5 and the SVI of its VLAN 10 (not
// swept: the layer-3 roads sweep them), a connected route over the SVI is
// added (slot 47), updated to a drop route and back (slot 49) and removed
// (slot 48), each call carrying its cookie to the chip; the route cache is
// empty again at the end.  A run that failed sends the route calls again, as
// the daemon would, and the chip must then be the fault-free run's.
#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_route.h>
#include <kestd_test.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_kestd_conf.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "l3/hal_brx_l3.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

int async_route_conf()
{
    return kestd_sim::write_file(kestd_root_get(), HAL_BRX_KESTD_CONF,
                                 "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n")
               ? prepare_done
               : prepare_failed;
}

bool async_route_add_update_delete()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h) || !hal_brx::backend_slot<slot::l3_async_route_mode_enabled>(h)(h))
        return false;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    static hal_next_hop nh{};
    nh.ifkey.type = HAL_IF_TYPE_SVI_BR;
    nh.ifkey.id = 10;
    nh.ifkey.ext_vlan = 5;
    nh.family = HAL_AF_INET;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    if (hal_brx::backend_slot<slot::svi_add_update>(h)(h, &nh.ifkey, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
        return false;
    return road_steps([&] { return local_route_add_update_delete(h, &nh); });
}

const road kAsyncRouteRoads[] = {
    {"corvane2_async_route_add_update_delete", "corvane2", async_route_conf, async_route_add_update_delete,
     kBringUpRules},
};

SWEEP_ROADS(async_route_roads, async_route_sweep, ::testing::ValuesIn(kAsyncRouteRoads));

} // namespace
} // namespace sweep
