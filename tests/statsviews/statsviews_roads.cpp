// Roads of the statistics views.  Port clear: after a cold start with port
// statistics on (not swept), the clear behind the per-port clear node of
// the first port; a run ends failed when a counter group was not cleared
// (the clear logs which).  Re-initialisation: the daemon has mapped a port
// since and is releasing another (not swept); the statistics module's part
// of slot 1 brings the per-port nodes up to date (the other modules'
// re-initialisation steps are their own roads') and the new port's CLI node
// is read; a run ends failed when the step fails, a node is missing or left,
// or the read printed an error line.
#include <gtest/gtest.h>

#include <string>

#include <hal_core.h>
#include <kestd_test.h>
#include <zof.h>

#include "core/hal_brx_backend.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_port_zof.h"
#include "stats/hal_brx_stat_zof.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace sweep {
namespace {

// Two port records of the port table.
bool first_ports(hal_brx_backend *h, hal_brx_port_info_entry **a, hal_brx_port_info_entry **b)
{
    hal_brx_port_info_entry *found[2] = {nullptr, nullptr};
    hash_table_t *ht = hal_brx_port_module_data_get(h) ? hal_brx_port_module_data_get(h)->linux_intf_ht : nullptr;
    if (ht)
        hash_table_foreach(
            ht,
            [](void *v, void *arg) {
                auto *f = static_cast<hal_brx_port_info_entry **>(arg);
                (f[0] ? f[1] : f[0]) = static_cast<hal_brx_port_info_entry *>(v);
                return f[1] ? HASH_TABLE_WALK_STOP : HASH_TABLE_WALK_CONTINUE;
            },
            found);
    *a = found[0];
    *b = found[1];
    return *a && *b;
}

bool port_clear()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    hal_brx_port_info_entry *a = nullptr, *b = nullptr;
    if (!first_ports(h, &a, &b) || kestd::zof_write("/ctrl/hal/brx/stats/port/enable", "1") != 0)
        return false;
    return road_steps([&] {
        // what the port's clear node runs with the switch on
        return hal_brx_stats_port_clear(h, a) == 1;
    });
}

bool reinit()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    hal_brx_port_info_entry *a = nullptr, *b = nullptr;
    if (!first_ports(h, &a, &b) || kestd::zof_write("/ctrl/hal/brx/stats/port/enable", "1") != 0)
        return false;
    // the second port was not mapped at registration; the daemon maps it
    // now and releases the first
    const std::string a_cli = std::string("/run/stats/port/") + a->linux_intf + "/cli";
    const std::string b_cli = std::string("/run/stats/port/") + b->linux_intf + "/cli";
    zof_del((std::string("/run/stats/port/") + b->linux_intf).c_str());
    zof_del((std::string("/ctrl/hal/brx/stats/port/") + b->linux_intf).c_str());
    kestd_port_state_set(a->hal_port, HAL_PORT_STATE_RELEASING);
    return road_steps([&] {
        if (hal_brx_stats_zof_reinit(h) != 1 || zof_exists(a_cli.c_str()) || !zof_exists(b_cli.c_str()))
            return false;
        const std::string text = kestd::zof_read(b_cli.c_str());
        return text.rfind("Port cli statistics dump is enabled\n hw-port-counters-cli:\n", 0) == 0;
    });
}

const road kStatsviewsRoads[] = {
    {"corvane2_port_stats_clear", "corvane2", road_four_ports, port_clear, {}},
    {"corvane2_port_stats_reinit", "corvane2", road_four_ports, reinit,
     {
         {"kq_api_port_counter_cli_get", times::every, end::failed, 0, false,
          "a node prints a failed counter read as its error line in the node's output; nothing is logged"},
     }},
};

SWEEP_ROADS(statsviews_roads, statsviews_sweep, ::testing::ValuesIn(kStatsviewsRoads));

} // namespace
} // namespace sweep
