// Roads of packet buffers: the packet-buffer init (pools created from
// qos_infra.conf, one port's old buffers cleared), a port's buffer set (the
// MC.SP region first) and the PFC watchdog taking a traffic class out and
// giving it back.  Each starts from a cold start with four ports in
// service and the QoS file read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_datapath_port.h>
#include <kestd_env.h>

#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"

namespace sweep {
namespace {

// Filled by road_default_ports inside buffer_up and read by every road afterwards, so a road must
// get true from buffer_up before it touches this pointer.
hal_brx_backend *g_buffer_handle;

// The two cos lists split switch priorities 0 to 7 with no overlap, and each direction's
// percentages add up to 100. Priority 3, which pfc_port turns PFC on for, sits in the lossless
// group, and that group and flow control both use service pool 1. Changing one of these means
// changing the others with it.
constexpr const char *kQos = "traffic/priority_group_list = [bulk, lossless]\n"
                             "priority_group/bulk/id = 0\n"
                             "priority_group/bulk/cos_list = [0, 1, 2, 4, 5, 6]\n"
                             "priority_group/lossless/id = 3\n"
                             "priority_group/lossless/cos_list = [3, 7]\n"
                             "priority_group/lossless/service_pool = 1\n"
                             "ingress_service_pool/0/percent = 60\n"
                             "ingress_service_pool/1/percent = 40\n"
                             "egress_service_pool/0/percent = 60\n"
                             "egress_service_pool/1/percent = 40\n"
                             "flow_control/ingress_service_pool = 1\n"
                             "flow_control/egress_service_pool = 1\n";

int qos_file()
{
    // The ports are prepared even when the file write then fails. The port step's own answer is
    // passed on unchanged, and only a failed write replaces it with prepare_failed.
    const int four = road_four_ports();
    const bool ok = kestd_sim::write_file(kestd_root_get(), "/etc/brx/datapath/qos/qos_infra.conf", kQos);
    return ok ? four : prepare_failed;
}

hal_brx_datapath_ops *buffer_datapath(hal_brx_backend *h)
{
    // The slot may be empty, which is why buffer_up tests the pointer before it calls through it.
    return hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*h->backend_ops);
}

uint32_t first_port(hal_brx_backend *h)
{
    // The lowest hal port wins, and it must be both mapped and known to the backend. The 0 after
    // the loop is also the answer when no port qualifies, so this is for use once buffer_up has
    // put ports in service.
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            return hp;
    return 0;
}

// The port runs PFC on switch priority 3 with its thresholds.
hal_datapath_port_fc *pfc_port(uint32_t hp)
{
    // This fills the daemon's record in place and returns that same record. buffer_init depends on
    // it: it marks the record through the returned pointer, then passes the init the whole array
    // from records_get.
    hal_datapath_port_fc *r = hal_datapath_port_fc_get(hp);
    r->flags = HAL_DP_FC_PFC;
    r->tx_enable = 1;
    r->xon_th = 19456;
    r->xoff_th = 19456;
    r->res_bytes = 81425;
    const int32_t prio = 3;
    hal_datapath_port_fc_list_set(&r->pfc_list, &prio, 1);
    return r;
}

bool buffer_up(hal_brx_datapath_ops **dp)
{
    // The order matters: the ports come first because they set the handle, then the table is
    // looked up, then the QoS file is read through it. On a failure of the first step *dp stays as
    // the caller left it. The roads run this before road_steps, so a failed set-up returns false
    // without running the steps.
    if (!road_default_ports(&g_buffer_handle))
        return false;
    *dp = buffer_datapath(g_buffer_handle);
    return *dp && (*dp)->qos_config_file_read(g_buffer_handle) == 0;
}

bool buffer_init()
{
    hal_brx_datapath_ops *dp = nullptr;
    if (!buffer_up(&dp))
        return false;
    hal_brx_backend *h = g_buffer_handle;
    // Only this port is marked as modified, and it must be marked before the init is handed the
    // records. Without the mark, the two rules in kInitRules about clearing a modified port's old
    // buffers would have no port to act on.
    pfc_port(first_port(h))->fc_attr_modified = 1;
    return road_steps([&] {
        return dp->packet_buffer_init(h, hal_datapath_port_config.records_get(&hal_datapath_port_config)) == 0;
    });
}

bool port_buffer_set()
{
    hal_brx_datapath_ops *dp = nullptr;
    if (!buffer_up(&dp))
        return false;
    hal_brx_backend *h = g_buffer_handle;
    // The pools must exist before a port's buffers can be sized from them. This init is set-up and
    // stays outside road_steps, which covers the port's set alone.
    if (dp->packet_buffer_init(h, hal_datapath_port_config.records_get(&hal_datapath_port_config)) != 0)
        return false;
    const uint32_t hp = first_port(h);
    hal_datapath_port_fc *r = pfc_port(hp);
    return road_steps([&] {
        return dp->packet_buffer_set(h, static_cast<int32_t>(hp), r) == 0;
    });
}

bool watchdog()
{
    hal_brx_datapath_ops *dp = nullptr;
    if (!buffer_up(&dp))
        return false;
    hal_brx_backend *h = g_buffer_handle;
    if (dp->packet_buffer_init(h, hal_datapath_port_config.records_get(&hal_datapath_port_config)) != 0)
        return false;
    const uint32_t hp = first_port(h);
    hal_datapath_port_fc *r = pfc_port(hp);
    // The watchdog needs a port that already has its PFC buffers, so the road first goes through
    // everything port_buffer_set does, this time as set-up.
    if (dp->packet_buffer_set(h, static_cast<int32_t>(hp), r) != 0)
        return false;
    // The final argument is 1 to take the class out and 0 to give it back. Because of the &&, a
    // refused first call ends the road with the second never made.
    return road_steps([&] {
        return dp->fc_wd_eport_tc_buffer_set(h, static_cast<int32_t>(hp), r, 3, 3, 1) == 0 &&
               dp->fc_wd_eport_tc_buffer_set(h, static_cast<int32_t>(hp), r, 3, 3, 0) == 0;
    });
}

// Two calls appear twice because the outcome depends on which occurrence fails. With times::last
// only the report after sizing is hit and the init succeeds; with times::every the inspection
// before sizing is hit too and the init fails. The row with true as its fifth value is the one
// whose text speaks of an error line rather than a warning.
const std::vector<rule> kInitRules = {
    {"kq_api_cos_port_buff_type_set", times::every, end::succeeded, 0, false,
     "clearing a modified port's old buffers warns; the init goes on and sizes the pools"},
    {"kq_api_cos_port_shared_buff_type_set", times::every, end::succeeded, 0, false,
     "clearing a modified port's old shared buffers warns; the init goes on and sizes the pools"},
    // The inspection after sizing only reports; the one before it learns the
    // SDK's own pools, without which the management pool cannot be read.
    {"kq_api_cos_pools_list_get", times::last, end::succeeded, 0, false,
     "the last listing is the report after sizing: warned, the init goes on"},
    {"kq_api_cos_pools_list_get", times::every, end::failed, 0, false,
     "without the listing before sizing the SDK's management pool is not known: its read is warned and the init "
     "answers 1"},
    {"kq_api_cos_shared_buff_pool_get", times::last, end::succeeded, 0, false,
     "the last read is the report after sizing: warned, the init goes on"},
    {"kq_api_cos_shared_buff_pool_get", times::every, end::failed, 0, false,
     "a pool unread before sizing leaves the SDK's management pool unknown: its read is warned and the init "
     "answers 1"},
    {"kq_api_cos_shared_buff_pool_set", times::every, end::failed, 0, false,
     "a pool the chip refuses is warned, keeps no id (the next init creates it) and the init answers 1"},
    {"kq_api_cos_prio_to_ieeeprio_set", times::every, end::succeeded, 0, true,
     "the IEEE priority map's refusal is an error line only; the pools are in place"},
};

// Both the port set and the watchdog road use these rules. Only the headroom limit has a fallback,
// so its refusal still ends in success; the other three make the set answer 1.
const std::vector<rule> kPortRules = {
    {"kq_api_cos_port_buff_type_get", times::every, end::succeeded, 0, false,
     "a headroom limit the chip cannot report is warned; the chip's maximum from the module data stands in"},
    {"kq_api_cos_shared_buff_pool_get", times::every, end::failed, 0, false,
     "a pool whose mode cannot be read gives no shared value: warned, nothing is programmed and the set answers 1"},
    {"kq_api_cos_port_buff_type_set", times::every, end::failed, 0, false,
     "a refused reserved list is warned with the list and the consumption, and the set answers 1"},
    {"kq_api_cos_port_shared_buff_type_set", times::every, end::failed, 0, false,
     "a refused shared list is warned with the list and the consumption, and the set answers 1"},
};

const std::vector<road> &buffer_roads()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Each road brings up ports of its own, hence the default port rules joined to
    // its own list.
    static const std::vector<road> r = {
        {"corvane2_buffer_init", "corvane2", qos_file, buffer_init, with(kInitRules, road_default_port_rules())},
        {"corvane2_port_buffer_set", "corvane2", qos_file, port_buffer_set,
         with(kPortRules, road_default_port_rules())},
        {"corvane2_pfc_watchdog", "corvane2", qos_file, watchdog, with(kPortRules, road_default_port_rules())},
    };
    return r;
}

SWEEP_ROADS(roads, buffer_sweep, ::testing::ValuesIn(buffer_roads()));

} // namespace
} // namespace sweep
