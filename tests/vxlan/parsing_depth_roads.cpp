// Road of the operator's VXLAN packet parsing depth
// (/config/hal/brx/vxlan_packet_parsing_depth): after a cold start (not
// swept), the depth written to 96 and back to 128.  A run ends failed when a
// write answers an error or the node does not read back what was written; a
// run that failed sends the writes again, as the operator would, and the
// second writes must reach the chip.
#include <gtest/gtest.h>

#include <string>

#include <kestd_test.h>

#include "core/hal_brx_backend.h"
#include "port/hal_brx_port_parsing.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

bool parsing_depth_write(hal_brx_backend *h, const char *value)
{
    const char *path = "/config/hal/brx/vxlan_packet_parsing_depth";
    return kestd::zof_write(path, value) == 0 && kestd::zof_read(path) == std::string(value) + "\n" &&
           hal_brx_port_parsing_depth_get(h) == std::stoul(value);
}

bool parsing_depth_writes()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    return road_steps([&] { return parsing_depth_write(h, "96") && parsing_depth_write(h, "128"); });
}

const road kParsingDepthRoads[] = {
    {"corvane2_vxlan_parsing_depth_writes", "corvane2", nullptr, parsing_depth_writes,
     with(
         {
             {"kq_api_port_parser_attr_set", times::after_first, end::failed, 0, true,
              "a depth the chip refuses fails the write; the node keeps the depth in force"},
         },
         kBringUpRules)},
};

SWEEP_ROADS(parsing_depth_roads, parsing_depth_sweep, ::testing::ValuesIn(kParsingDepthRoads));

} // namespace
} // namespace sweep
