// Road of the operator's trap switches under /config/trap/<trap>/enable:
// after a cold start (not swept), the layer-3 MTU error trap switched off
// (its packets discarded) and on again (trapped to the CPU).  A run ends
// failed when a write answers an error or the node does not read back what
// was written; a run that failed sends the writes again, as the operator
// would, and the chip must then hold the trap as the fault-free run leaves
// it.
#include <gtest/gtest.h>

#include <string>

#include <kestd_test.h>

#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

bool trap_node_write(const char *value)
{
    const char *path = "/config/trap/l3-mtu-err/enable";
    return kestd::zof_write(path, value) == 0 && kestd::zof_read(path) == std::string(value) + "\n";
}

bool trap_enable_writes()
{
    if (!cold())
        return false;
    return road_steps([] { return trap_node_write("0") && trap_node_write("1"); });
}

const road kTrapNodeRoads[] = {
    {"corvane2_trap_enable_writes", "corvane2", nullptr, trap_enable_writes,
     with(
         {
             {"kq_api_host_ifc_trap_id_ext_set", times::last, end::failed, 0, true,
              "a trap action the chip refuses fails the write; the trap keeps the action it had"},
         },
         kBringUpRules)},
};

SWEEP_ROADS(trap_node_roads, trap_node_sweep, ::testing::ValuesIn(kTrapNodeRoads));

} // namespace
} // namespace sweep
