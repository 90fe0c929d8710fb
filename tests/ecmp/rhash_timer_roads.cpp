// Road of the operator's resilient-hash test timers
// (/ctrl/hal/brx/test_rhash_active_flow_timer and
// /ctrl/hal/brx/test_rhash_max_unbalanced_timer): after a cold start with
// resilient hashing on, a bridge with two SVIs and a route over a gateway on
// each holding one resilient container (not swept: the ECMP roads sweep it),
// each timer is written to a test value and back to 0 (the configured
// timer); a run ends failed when a write answers an error or the container
// in the chip does not hold the timers written.  A run that failed sends the
// writes again, as the operator would: the second write must reach the chip.
#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_qos.h>
#include <kestd_test.h>
#include <kq_api_router.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_datapath_hash.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_ecmp.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// The resilient container of the road's route.
hal_brx_ecmp *rhash_timer_container(hal_brx_backend *h)
{
    hal_ecmp_settings on{1, 64, 0};
    if (_hal_brx_resilient_hash_set(h, &on) != 0)
        return nullptr;
    hal_brx_ecmp *e = two_svi_route_ecmp(h);
    return e && e->ecmp_type == KQ_ECMP_TYPE_RESILIENT ? e : nullptr;
}

bool rhash_timers()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    const hal_brx_ecmp *e = rhash_timer_container(h);
    if (!e)
        return false;
    const uint64_t id = e->ecmp_id.sdk_id;
    const auto configured = kq_sim_object_record<kq_ecmp_attributes_t>("ecmp", id);
    // The container holds (active, unbalanced) after writing node = value.
    struct step {
        const char *node;
        const char *value;
        uint32_t active;
        uint32_t unbalanced;
    };
    const step steps[] = {
        {"/ctrl/hal/brx/test_rhash_active_flow_timer", "500", 500, configured.max_unbalanced_time},
        {"/ctrl/hal/brx/test_rhash_max_unbalanced_timer", "700", 500, 700},
        {"/ctrl/hal/brx/test_rhash_active_flow_timer", "0", configured.active_flow_timer, 700},
        {"/ctrl/hal/brx/test_rhash_max_unbalanced_timer", "0", configured.active_flow_timer,
         configured.max_unbalanced_time},
    };
    return road_steps([&] {
        for (const step &s : steps) {
            if (kestd::zof_write(s.node, s.value) != 0)
                return false;
            const auto now = kq_sim_object_record<kq_ecmp_attributes_t>("ecmp", id);
            if (now.active_flow_timer != s.active || now.max_unbalanced_time != s.unbalanced)
                return false;
        }
        return true;
    });
}

const road kRhashTimerRoads[] = {
    {"corvane2_rhash_test_timers", "corvane2", nullptr, rhash_timers, kBringUpRules},
};

SWEEP_ROADS(rhash_timer_roads, rhash_timer_sweep, ::testing::ValuesIn(kRhashTimerRoads));

} // namespace
} // namespace sweep
