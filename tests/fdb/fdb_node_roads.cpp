// Road of the operator's FDB notification and polling writes under
// /config/hal/brx/fdb/: after a cold start (not swept), the notification
// interval and threshold and the polling interval each written to a new
// value and back, then a poll asked for.  A run ends failed when a write
// answers an error (the node then reads the refused value, which the chip
// does not hold); a run that failed sends the writes again, as the operator
// would, and the second writes must take effect.
#include <gtest/gtest.h>

#include <kestd_test.h>

#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

bool fdb_node_writes()
{
    if (!cold())
        return false;
    const struct {
        const char *path;
        const char *value;
    } writes[] = {
        {"/config/hal/brx/fdb/notify_interval", "5"},  {"/config/hal/brx/fdb/notify_interval", "1"},
        {"/config/hal/brx/fdb/notify_threshold", "128"}, {"/config/hal/brx/fdb/notify_threshold", "64"},
        {"/config/hal/brx/fdb/poll_interval", "4"},    {"/config/hal/brx/fdb/poll_interval", "2"},
        {"/config/hal/brx/fdb/poll_trigger", "1"},
    };
    return road_steps([&] {
        for (const auto &w : writes)
            if (kestd::zof_write(w.path, w.value) != 0)
                return false;
        return true;
    });
}

const road kFdbNodeRoads[] = {
    {"corvane2_fdb_node_writes", "corvane2", nullptr, fdb_node_writes, kBringUpRules},
};

SWEEP_ROADS(fdb_node_roads, fdb_node_sweep, ::testing::ValuesIn(kFdbNodeRoads));

} // namespace
} // namespace sweep
