// Road of the SDK read-back every hardware dump shares: after a cold start
// and two bridges (not swept), the device list read count first and the
// keyed walk over the bridges, printed as a dump prints them.  A run ends
// failed when either read printed its error line or read less than the
// chip holds; a dump reports a failed read in its own output, not the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kq_api_device.h>
#include <kq_api_l2.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_sdk_handle.h"
#include "show/hal_brx_hw_readback.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/support/captured.h"

namespace sweep {
namespace {

bool readback()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    for (int i = 0; i < 2; ++i) {
        kq_bridge_id_t id = 0;
        if (kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id) != KQ_STATUS_SUCCESS)
            return false;
    }
    return road_steps([&] {
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::hw::sdk_list<kq_device_info_t> devices;
        const bool listed = hal_brx::hw::read_list(out, 0, "kq_api_port_device_list_get", devices,
                                                   [](kq_device_info_t *list, uint32_t *count) {
                                                       return kq_api_port_device_list_get(brx_handle, list, count);
                                                   }) == hal_brx::hw::read::ok;
        int bridges = 0;
        hal_brx::hw::iterate<kq_bridge_id_t>(
            out, 0, "kq_api_bridge_iter_get",
            [](kq_access_cmd_t cmd, const kq_bridge_id_t *key, kq_bridge_id_t *got, uint32_t *count) {
                return kq_api_bridge_iter_get(brx_handle, cmd, key, nullptr, got, count);
            },
            [&](kq_bridge_id_t id, uint32_t at) {
                ++bridges;
                hal_brx_print_line(out, at, "bridge %u\n", id);
            });
        const std::string text = cap.text();
        return listed && devices.count == 1 && bridges == 2 && text.find("ERROR_") == std::string::npos;
    });
}

const road kDumpRoads[] = {
    {"corvane2_dump_readback", "corvane2", nullptr, readback,
     {
         {"kq_api_port_device_list_get", times::every, end::failed, 0, false,
          "a dump prints a failed read as its error line in the node's output; nothing is logged"},
         {"kq_api_bridge_iter_get", times::every, end::failed, 0, false,
          "a dump prints a failed read as its error line in the node's output; nothing is logged"},
     }},
};

SWEEP_ROADS(dump_roads, dump_sweep, ::testing::ValuesIn(kDumpRoads));

} // namespace
} // namespace sweep
