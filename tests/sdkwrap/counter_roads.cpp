// Roads of the counter wrappers, which the statistics, ACL and next-hop code
// call for every object they count: a bridge counter, an ECMP next-hop
// counter and a router-interface counter, each allocated, read and freed
// (the bridge's own vFID made and removed around its counter).
// A run ends failed when a wrapper reports a failure or a counter is left
// in the chip.
#include <gtest/gtest.h>

#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

bool counters()
{
    // The handle enumeration would open; the road starts at the wrappers.
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return false;
    bool ok = true;

    uint16_t fid = 0;
    if (hal_brx_fid_alloc(nullptr, &fid) != KQ_STATUS_SUCCESS)
        return false;
    kq_flow_counter_id_t bridge = 0;
    kq_flow_counter_set_t flow{};
    if (hal_brx_sdk_bridge_counter_set(brx_handle, fid, HAL_BRX_COUNTER_BRIDGE, &bridge) != KQ_STATUS_SUCCESS)
        return false;
    ok = hal_brx_sdk_bridge_counter_get(brx_handle, fid, nullptr, &flow) == KQ_STATUS_SUCCESS && ok;
    hal_brx_sdk_bridge_counter_unset(brx_handle, fid, HAL_BRX_COUNTER_BRIDGE, &bridge);
    ok = hal_brx_fid_dealloc(nullptr, fid) == KQ_STATUS_SUCCESS && ok;

    kq_flow_counter_id_t next_hop = 0;
    if (hal_brx_sdk_flow_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &next_hop, nullptr) != KQ_STATUS_SUCCESS)
        return false;
    ok = hal_brx_sdk_flow_counter_get(brx_handle, next_hop, &flow, 1) == KQ_STATUS_SUCCESS && ok;
    hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, next_hop);

    const kq_router_counter_type_t basic = KQ_ROUTER_COUNTER_TYPE_BASIC;
    kq_router_counter_id_t rif = 0;
    kq_router_counter_set_t rif_counts{};
    if (hal_brx_sdk_router_counter_set(brx_handle, &basic, &rif, nullptr) != KQ_STATUS_SUCCESS)
        return false;
    ok = hal_brx_sdk_router_counter_get(brx_handle, rif, &rif_counts, 0) == KQ_STATUS_SUCCESS && ok;
    hal_brx_sdk_router_counter_unset(brx_handle, &basic, rif);

    // The frees return nothing: what the chip still holds tells.
    return ok && kq_sim_object_count("flow_counter") == 0 && kq_sim_object_count("router_counter") == 0;
}

const road kCounterRoads[] = {
    {"corvane2_counters", "corvane2", nullptr, counters,
     {
         {"kq_api_open", times::every, end::failed, 0, false,
          "the road opens the SDK handle itself; enumeration's own failure is swept by the bring-up roads"},
     },
     nullptr,
     kNoRetryWrappers},
};

SWEEP_ROADS(roads, counter_sweep, ::testing::ValuesIn(kCounterRoads));

}  // namespace
}  // namespace sweep
