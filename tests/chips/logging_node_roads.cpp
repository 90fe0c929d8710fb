// Roads of the operator's SDK logging writes: after a cold start (not
// swept), every module's SDK verbosity written to another level and back,
// the SDK API logger switched off and on, and an SDK debug dump asked for.
// A run ends failed when a write answers an error or a node does not read
// back what was written; a run that failed sends the writes again, as the
// operator would, and the second writes must take effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestd_test.h>

#include "core/hal_brx_logging.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

// Writes the node; with check, it must read back the value written.
bool logging_node_write(const std::string &path, const char *value, bool check = true)
{
    return kestd::zof_write(path.c_str(), value) == 0 &&
           (!check || kestd::zof_read(path.c_str()) == std::string(value) + "\n");
}

bool sdk_verbosity_writes()
{
    if (!cold())
        return false;
    std::vector<std::string> paths;
    for (const hal_brx_sdk_verbosity_entry &row : hal_brx_sdk_verbosity_table)
        if (row.path)
            paths.emplace_back(row.path);
    return road_steps([&] {
        bool ok = !paths.empty();
        for (const std::string &p : paths)
            ok = logging_node_write(p, "notice") && logging_node_write(p, "error") && ok;
        return ok;
    });
}

bool sdk_api_logger_writes()
{
    if (!cold())
        return false;
    return road_steps([] {
        return logging_node_write("/config/sdk_pcap_enable", "0") && logging_node_write("/config/sdk_pcap_enable", "1");
    });
}

bool sdk_debug_dump_write()
{
    if (!cold())
        return false;
    return road_steps([] { return logging_node_write("/ctrl/hal/brx/sdk_debug_dump", "1", false); });
}

const road kLoggingNodeRoads[] = {
    {"corvane2_sdk_verbosity_writes", "corvane2", nullptr, sdk_verbosity_writes, kBringUpRules},
    {"corvane2_sdk_api_logger_writes", "corvane2", nullptr, sdk_api_logger_writes, kBringUpRules},
    {"corvane2_sdk_debug_dump_write", "corvane2", nullptr, sdk_debug_dump_write, kBringUpRules},
};

SWEEP_ROADS(logging_node_roads, logging_node_sweep, ::testing::ValuesIn(kLoggingNodeRoads));

} // namespace
} // namespace sweep
