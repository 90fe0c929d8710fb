// The DATAPATH module on the simulated switch: the module alone (its first
// pass 1 run on the fixture's backend record), the shared state it keeps,
// qos_infra.conf under the fixture's root, and a recording platform that can
// stand in the shared backend operations.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/shared/hal_sh_datapath.h"
#include "tests/support/sim_switch.h"

namespace datapath {

using testsupport::logged;
using testsupport::logged_containing;
using testsupport::log_count;

// What the recording platform was called with.
struct platform_call {
    std::string op{};
    int32_t port = 0;
    void *arg = nullptr;                       // the daemon's argument passed through
    hal_sh_port_queue_map *map = nullptr;
    hal_sh_priority_group_info *pgs = nullptr;
    hal_sh_qos_buffer_config *buffers = nullptr;
    hal_sh_port_queue_map *port_maps = nullptr;
    hal_sh_scheduler_info *sched_info = nullptr;
    std::vector<int32_t> cos_to_pg{};
    uint32_t a = 0, b = 0;
    uint8_t flag = 0;
};

struct recorder {
    std::vector<platform_call> calls;
    uint32_t answer = 0;  // the code every recorded operation returns
};
inline recorder g_rec;

inline uint32_t rec(platform_call c)
{
    g_rec.calls.push_back(std::move(c));
    return g_rec.answer;
}

// The platform half of the shared operations, recording each call.
inline hal_sh_backend_ops recording_platform()
{
    hal_sh_backend_ops ops{};
    ops.datapath_init = [](hal_brx_backend *) { return rec({.op = "datapath_init"}); };
    ops.datapath_file_get = [](hal_brx_backend *) { return HAL_SH_DATAPATH_CONF; };
    ops.qos_file_get = [](hal_brx_backend *) { return HAL_SH_QOS_INFRA_CONF; };
    ops.port_q_count_get = [](hal_brx_backend *, int32_t, int32_t *uc, int32_t *mc) {
        *uc = *mc = 15;
        return 0u;
    };
    ops.cos_map_set = [](hal_brx_backend *, int32_t port, hal_sh_port_queue_map *map) {
        return rec({.op = "cos_map_set", .port = port, .map = map});
    };
    ops.pfc_set = [](hal_brx_backend *, int32_t port, uint8_t a, uint8_t b, void *list, hal_sh_port_queue_map *map) {
        return rec({.op = "pfc_set", .port = port, .arg = list, .map = map, .a = a, .b = b});
    };
    ops.ecn_red_set = [](hal_brx_backend *, int32_t port, void *cfg, hal_sh_port_queue_map *map) {
        return rec({.op = "ecn_red_set", .port = port, .arg = cfg, .map = map});
    };
    ops.packet_buffer_init = [](hal_brx_backend *, void *arg, hal_sh_priority_group_info *pgs,
                                hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *maps) {
        return rec({.op = "packet_buffer_init", .arg = arg, .pgs = pgs, .buffers = buffers, .port_maps = maps});
    };
    ops.priority_group_map_set = [](hal_brx_backend *, int32_t port, void *arg, hal_sh_priority_group_info *pgs) {
        return rec({.op = "priority_group_map_set", .port = port, .arg = arg, .pgs = pgs});
    };
    ops.fc_wd_eport_tc_buffer_set = [](hal_brx_backend *, int32_t port, void *ptr, uint32_t a, uint32_t b,
                                       hal_sh_qos_buffer_config *buffers, uint8_t flag) {
        return rec({.op = "fc_wd_eport_tc_buffer_set", .port = port, .arg = ptr, .buffers = buffers, .a = a, .b = b,
                    .flag = flag});
    };
    ops.packet_buffer_set = [](hal_brx_backend *, int32_t port, void *arg, hal_sh_priority_group_info *pgs,
                               hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *map) {
        return rec({.op = "packet_buffer_set", .port = port, .arg = arg, .map = map, .pgs = pgs, .buffers = buffers});
    };
    ops.scheduler_set = [](hal_brx_backend *, int32_t port, void *sched, const int32_t *cos_to_pg,
                           hal_sh_scheduler_info *info, hal_sh_priority_group_info *pgs, hal_sh_port_queue_map *map) {
        return rec({.op = "scheduler_set", .port = port, .arg = sched, .map = map, .pgs = pgs, .sched_info = info,
                    .cos_to_pg = std::vector<int32_t>(cos_to_pg, cos_to_pg + HAL_SH_COS_COUNT)});
    };
    return ops;
}

class datapath_test : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        g_rec = {};
    }

    // The DATAPATH module alone, created; chip_ops_set may give it chip hooks.
    void create(hal_brx_chip_ops_set_fn chip_ops_set = nullptr)
    {
        modules({{"DATAPATH", HAL_BRX_MODULE_DATAPATH, chip_ops_set, hal_brx_datapath_platform_module_ops_set}});
    }
    // Created and through its first pass 1.
    void up()
    {
        create();
        ASSERT_EQ(run_pass(1), 1);
    }
    // The shared operations replaced by the recording platform.
    void record_platform() { mops()->sh_backend_ops = recording_platform(); }

    hal_brx_module *engine() { return hal_brx_module_get(HAL_BRX_MODULE_DATAPATH); }
    hal_brx_datapath_module_ops *mops() { return hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>(); }
    hal_brx_datapath_ops &dp() { return mops()->datapath_ops; }
    hal_sh_datapath_state *st() { return hal_sh_datapath_state_get(backend()); }
    hal_sh_datapath_state *kept()
    {
        return static_cast<hal_sh_datapath_state *>(hal_infra_class_get(&hal_sh_datapath_infra));
    }

    void qos(const std::string &text) { file(HAL_SH_QOS_INFRA_CONF, text); }
    // Writes qos_infra.conf and reads it through datapath slot 2.
    void read_qos(const std::string &text)
    {
        qos(text);
        ASSERT_EQ(dp().qos_config_file_read(backend()), 0u);
    }
    std::vector<int32_t> cos_of(int32_t group)
    {
        const hal_int_list &l = st()->priority_groups.pgs[group].cos_list;
        return std::vector<int32_t>(l.items, l.items + l.count);
    }
};

} // namespace datapath
