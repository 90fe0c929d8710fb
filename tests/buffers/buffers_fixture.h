// A simulated switch with a few front-panel ports in service, the datapath
// slots of packet buffers, PFC headroom and priority maps, the daemon's
// flow-control records, and readers of what the simulated chip holds.
#pragma once

#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_datapath_port.h>
#include <kestd_test.h>
#include <kq_api_cos.h>
#include <kq_api_cos_buffer.h>
#include <kq_sim.h>
#include <kq_sim_port.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/datapath/hal_brx_datapath_headroom.h"
#include "backend/brx/datapath/hal_brx_datapath_pg_map.h"
#include "backend/brx/datapath/hal_brx_datapath_pool.h"
#include "backend/brx/datapath/hal_brx_datapath_port_buffer.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/shared/hal_sh_datapath.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace buffers {

using testsupport::call_arg_num;
using testsupport::isolated;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

// Two groups, two pools each way (60 / 40 percent), queue = switch priority.
constexpr const char *kTwoPools = "traffic/priority_group_list = [bulk, lossless]\n"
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

inline std::string cos_map_identity()
{
    // Every line ends in a newline, so the result can be appended to another configuration text
    // such as kTwoPools. For c = 3 the loop adds "cos_egr_queue/cos_3/uc = 3".
    std::string s = "cos_egr_queue/cos_0/uc = 0\n";
    for (int c = 1; c < 8; ++c)
        s += "cos_egr_queue/cos_" + std::to_string(c) + "/uc = " + std::to_string(c) + "\n";
    return s;
}

// A test calls start first, since it fills b_ and ports_, on which most helpers depend. After that
// the usual order is read_qos for the groups and pools, flow_control for the records, init for the
// pools, then port_set for one port. The static readers ask the simulated chip through the global
// brx_handle, so they show what was programmed and not what the backend remembers.
class buffer_switch : public testsupport::sim_switch {
protected:
    // Null until start has run; the slots called through dp() and sh() take it as their first
    // argument.
    hal_brx_backend *b_ = nullptr;
    std::vector<uint32_t> ports_;  // hal ports in service, in order

    // The board brought up with the given modules (the others disabled).
    void start(const char *chip = "corvane2", std::initializer_list<const char *> conf = {"1=1x", "2=1x"})
    {
        // The chip and the port configuration have to be in place before bring_up, which starts
        // the backend on them.
        board(chip);
        ports_conf(conf);
        b_ = testsupport::bring_up(1);
        // An ASSERT_ leaves only this function, not the test that called it, so a test goes on
        // after a failed start unless it checks for that itself.
        ASSERT_NE(b_, nullptr);
        // Ports are taken in ascending order, so ports_[0] is the lowest one in service. The
        // vector is appended to and not cleared here, so start is meant to run once for each
        // fixture state; tests that try several chips wrap each start in isolated.
        for (uint32_t p = 0; p < hal_brx_device_chip_port_count_get(b_); ++p)
            if (!hal_port_idle(p) && hal_brx_port_get(b_, p))
                ports_.push_back(p);
        ASSERT_FALSE(ports_.empty());
        settle();
    }
    static void settle()
    {
        // Drops the calls and log lines of whatever came before, so that later counts and log
        // searches see the tested step alone.
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    hal_brx_datapath_ops &dp() { return hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>()->datapath_ops; }
    hal_sh_backend_ops &sh() { return hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>()->sh_backend_ops; }
    hal_brx_datapath_module_data *data() { return hal_brx_datapath_module_data_get(b_); }
    hal_sh_datapath_state *st() { return hal_sh_datapath_state_get(b_); }
    // A reference into the backend's state, not a copy: a change made through it is what init
    // passes on to the slot.
    hal_sh_qos_buffer_config &bc() { return st()->buffer_config; }
    hal_brx_port_info_entry *port(uint32_t hal_port) { return hal_brx_port_get(b_, hal_port); }
    // The port entry is dereferenced unchecked, so hal_port must be one the backend knows, such as
    // a member of ports_.
    uint32_t lid(uint32_t hal_port) { return port(hal_port)->lid; }

    // Writes qos_infra.conf and reads it through datapath slot 2.
    void read_qos(const std::string &text)
    {
        file(HAL_SH_QOS_INFRA_CONF, text);
        ASSERT_EQ(dp().qos_config_file_read(b_), 0u);
    }

    static hal_datapath_port_fc *fc(uint32_t hal_port) { return hal_datapath_port_fc_get(hal_port); }
    static hal_datapath_port_fc *records()
    {
        return hal_datapath_port_config.records_get(&hal_datapath_port_config);
    }
    static void list_set(hal_int_list &l, std::vector<int32_t> items)
    {
        // Taking the vector by value gives a modifiable buffer for the call. An empty vector
        // passes a count of 0.
        hal_datapath_port_fc_list_set(&l, items.data(), static_cast<int32_t>(items.size()));
    }
    // A PFC (or link-pause) port with TX on and the given thresholds.
    static void flow_control(uint32_t hal_port, uint32_t flags, int32_t xon, int32_t xoff, int32_t res,
                             std::vector<int32_t> pfc = {})
    {
        // Only the fields set here change; the rest of the record keeps its earlier values. The
        // PFC list is set on every call, with a count of 0 when the argument is left out, and TX
        // is turned on whatever the flags are.
        hal_datapath_port_fc *r = fc(hal_port);
        r->flags = flags;
        r->tx_enable = 1;
        r->xon_th = xon;
        r->xoff_th = xoff;
        r->res_bytes = res;
        list_set(r->pfc_list, std::move(pfc));
    }

    // Datapath slot 12 with every port's record.
    uint32_t init() { return sh().packet_buffer_init(b_, records(), &st()->priority_groups, &bc(), st()->port_queue_map); }
    // Datapath slot 22 for a port.
    uint32_t port_set(uint32_t hal_port) { return dp().packet_buffer_set(b_, static_cast<int32_t>(hal_port), fc(hal_port)); }

    static std::vector<kq_cos_port_buff_attr_t> reserved(uint32_t lid)
    {
        // Asked twice: a null list yields the number of entries, then n goes back in with a buffer
        // of that size. When the count is 0 the second call is skipped and an empty vector is
        // returned.
        uint32_t n = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_buff_type_get(brx_handle, lid, nullptr, &n));
        std::vector<kq_cos_port_buff_attr_t> l(n);
        if (n) {
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_buff_type_get(brx_handle, lid, l.data(), &n));
        }
        return l;
    }
    static std::vector<kq_cos_port_shared_buff_attr_t> shared(uint32_t lid)
    {
        // The same count-then-fill sequence as in reserved, on the port's shared entries, which
        // have an attribute type of their own.
        uint32_t n = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_shared_buff_type_get(brx_handle, lid, nullptr, &n));
        std::vector<kq_cos_port_shared_buff_attr_t> l(n);
        if (n) {
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_shared_buff_type_get(brx_handle, lid, l.data(), &n));
        }
        return l;
    }
    // The entries of a type (and index, unless -1) in a list.
    template <class Attr>
    static std::vector<Attr> of(const std::vector<Attr> &l, uint32_t type, int64_t index = -1)
    {
        std::vector<Attr> out;
        // The index parameter is 64 bits wide so that -1 cannot collide with a 32-bit index. With
        // -1 all entries of the type match; with 3 only those whose index is 3 do. The order of
        // the list is kept.
        for (const Attr &a : l)
            if (a.type == type && (index < 0 || a.index == static_cast<uint32_t>(index)))
                out.push_back(a);
        return out;
    }
    static kq_cos_pool_attr_t pool(int32_t id)
    {
        // A failed read fails the test but still returns a, so the caller goes on with a zeroed or
        // partly filled value.
        kq_cos_pool_attr_t a{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_shared_buff_pool_get(brx_handle, static_cast<uint32_t>(id), &a)) << id;
        return a;
    }
    static bool pool_exists(int32_t id)
    {
        // The same read as in pool, but a refusal is the answer here and not a test failure. An id
        // of -1 is cast to 4294967295 before it reaches the chip.
        kq_cos_pool_attr_t a{};
        return kq_api_cos_shared_buff_pool_get(brx_handle, static_cast<uint32_t>(id), &a) == KQ_STATUS_SUCCESS;
    }
    // Call fn answers status: always, or on its nth call from now.
    static void fail(const char *fn, int status, int nth = 0)
    {
        // An nth of 0 selects the permanent fault, so the counted form starts at 1: fail(fn,
        // status, 1) hits the very next call.
        kq_sim_fault_set(fn, status, nth ? KQ_SIM_FAULT_NTH : KQ_SIM_FAULT_ALWAYS, static_cast<uint32_t>(nth));
    }
};

} // namespace buffers
