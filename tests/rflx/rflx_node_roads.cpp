// Road of the operator's reflexive-ACL trap group rate
// (/config/rflx/trapgroup_pol_rate): after a cold start (not swept), the
// rate written to a new value and back.  A run ends failed when a write
// answers an error; a run that failed sends the writes again, as the
// operator would, and the chip must then hold the group's policer as the
// fault-free run leaves it.
#include <gtest/gtest.h>

#include <string>

#include <kestd_test.h>

#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

bool rflx_rate_writes()
{
    if (!cold())
        return false;
    std::string start = kestd::zof_read("/config/rflx/trapgroup_pol_rate");
    if (start.empty())
        return false;
    start.pop_back();
    return road_steps([&] {
        return kestd::zof_write("/config/rflx/trapgroup_pol_rate", "400") == 0 &&
               kestd::zof_write("/config/rflx/trapgroup_pol_rate", start.c_str()) == 0;
    });
}

const road kRflxNodeRoads[] = {
    {"corvane2_rflx_rate_writes", "corvane2", nullptr, rflx_rate_writes,
     with(
         {
             {"kq_api_policer_set", times::last, end::failed, 0, true,
              "a rate the group's policer refuses fails the write; the policer keeps the rate it had"},
         },
         kBringUpRules)},
};

SWEEP_ROADS(rflx_node_roads, rflx_node_sweep, ::testing::ValuesIn(kRflxNodeRoads));

} // namespace
} // namespace sweep
