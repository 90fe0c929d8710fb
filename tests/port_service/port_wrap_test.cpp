// The SDK port counter-group, tunnel counter and resource-table wrappers
// against the simulated chip.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api_counter.h>
#include <kq_api_port_counter.h>
#include <kq_api_rm_thresholds.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_rm_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_tunnel_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::call_args_of;
using testsupport::call_names;
using testsupport::logged;

// The tests spell this value out as text in the expected log lines and call records ("port
// 0x10005", "lid=0x10005"), so a new value here means editing those strings as well.
constexpr uint32_t kLid = 0x10005;

// Gives each test an open SDK handle on the simulated switch and an empty record of SDK calls. The
// wrappers take that handle as their first argument, and the tests judge them by returned status,
// log text and recorded calls.
class PortWrap : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        // The simulated switch has to be up before the handle is opened. If the open fails, the
        // fatal assertion makes gtest skip the test body but still run TearDown.
        sim_switch::SetUp();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h_));
        // Drops whatever the setup recorded, so a test that compares a complete call list sees
        // just its own calls.
        kq_sim_calls_clear();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the handle goes first, while the simulator behind it still
        // exists.
        kq_api_close(&h_);
        sim_switch::TearDown();
    }

    kq_api_handle_t h_ = 0;
};

// Every group without classes: a read answers the counts the traffic left,
// a clear zeroes them, and a failed read or clear names the group.
TEST_F(PortWrap, PlainGroupsReadClearAndFail)
{
    // One counter group. The kind selects the simulator's counters, sdk is the function name used
    // to inject faults, and name is the wording expected in the log.
    struct row {
        uint32_t kind;
        const char *sdk;
        const char *name;
        // The record type differs from group to group, so the common signature passes back just
        // the first 64-bit counter.
        kq_status_t (*get)(kq_api_handle_t, uint32_t, uint64_t *first);
        kq_status_t (*clear)(kq_api_handle_t, uint32_t);
    };
// Builds a row by pasting wrap into the names of the get and clear wrappers. The lambda captures
// nothing and therefore converts to the plain function pointer in the row. It reads the first
// eight bytes of the record as a uint64_t, so a group fits this macro only if its record begins
// with a 64-bit counter.
#define GROUP(kind, sdk, name, wrap, rec)                                                                 \
    row{kind, sdk, name,                                                                                \
        [](kq_api_handle_t h, uint32_t p, uint64_t *first) {                                            \
            rec r{};                                                                                    \
            const kq_status_t st = hal_brx_sdk_port_counters_##wrap##_get(h, p, &r);                    \
            *first = reinterpret_cast<const uint64_t *>(&r)[0];                                         \
            return st;                                                                                  \
        },                                                                                              \
        hal_brx_sdk_port_counters_##wrap##_clear}
    const row rows[] = {
        GROUP(KQ_SIM_CNTR_IEEE_802_DOT_3, "kq_api_port_counter_ieee_802_dot_3_get", "ieee802dot3", ieee_802_dot_3,
              kq_port_cntr_ieee_802_dot_3_t),
        GROUP(KQ_SIM_CNTR_RFC_2863, "kq_api_port_counter_rfc_2863_get", "rfc2863", rfc_2863, kq_port_cntr_rfc_2863_t),
        GROUP(KQ_SIM_CNTR_RFC_3635, "kq_api_port_counter_rfc_3635_get", "rfc3635", rfc_3635, kq_port_cntr_rfc_3635_t),
        GROUP(KQ_SIM_CNTR_CLI, "kq_api_port_counter_cli_get", "cli", cli, kq_port_cntr_cli_t),
        GROUP(KQ_SIM_CNTR_DISCARD, "kq_api_port_counter_discard_get", "discards", discard, kq_port_cntr_discard_t),
        GROUP(KQ_SIM_CNTR_PHY_LAYER, "kq_api_port_counter_phy_layer_get", "phy layer", phy_layer,
              kq_port_cntr_phy_layer_t),
    };
#undef GROUP
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The count goes to class 0, as these groups have no classes.
        kq_sim_port_counter_add(r.kind, kLid, 0, 7);
        uint64_t first = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, r.get(h_, kLid, &first));
        EXPECT_EQ(7u, first);
        EXPECT_EQ(KQ_STATUS_SUCCESS, r.clear(h_, kLid));
        // The variable still holds 7 from the first read, so the 0 below can come only from this
        // second read.
        EXPECT_EQ(KQ_STATUS_SUCCESS, r.get(h_, kLid, &first));
        EXPECT_EQ(0u, first);

        // The fault sits on the SDK's get function, yet the clear below must fail as well: a clear
        // is that same SDK call with a different command. ALWAYS is needed because two calls in a
        // row have to fail.
        ASSERT_EQ(0, kq_sim_fault_set(r.sdk, KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(KQ_STATUS_ERROR, r.get(h_, kLid, &first));
        EXPECT_EQ(KQ_STATUS_ERROR, r.clear(h_, kLid));
        kq_sim_fault_clear(r.sdk);
        // The name is wrapped in std::string because a literal and a char pointer cannot be joined
        // with +.
        EXPECT_TRUE(logged("ERR Failed to get " + std::string(r.name) + " counter for port 0x10005"));
        EXPECT_TRUE(logged("ERR Failed to clear " + std::string(r.name) + " counter for port 0x10005"));
    }
}

// Read of every priority stops at the first failure with the classes before
// it filled; the other class groups read and clear all eight classes.
TEST_F(PortWrap, ReadAllStopsAtFirstFailedClass)
{
    // Gives every priority its own count, 10 to 17, so a value stored in the wrong slot would
    // show.
    for (uint32_t prio = 0; prio < 8; ++prio)
        kq_sim_port_counter_add(KQ_SIM_CNTR_PRIO, kLid, prio, 10 + prio);
    // The fourth call is the one for priority 3, since the wrapper starts at 0. Priorities 0, 1
    // and 2 are read before it.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_prio_get", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_NTH, 4));
    // The zero fill matters: slots 3 to 7 are checked for 0 to show that nothing wrote to them
    // after the failure.
    kq_port_cntr_prio_t out[8]{};
    EXPECT_EQ(KQ_STATUS_DEVICE_ERROR, hal_brx_sdk_port_counters_priority_getall(h_, kLid, out));
    for (uint32_t prio = 0; prio < 3; ++prio)
        EXPECT_EQ(10 + prio, out[prio].rx_frames) << prio;
    for (uint32_t prio = 3; prio < 8; ++prio)
        EXPECT_EQ(0u, out[prio].rx_frames) << prio;
    // Four calls and no more: the failed call is recorded too, and nothing follows it. The extra
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((std::vector<std::string>{"cmd=31 lid=0x10005 class=0", "cmd=31 lid=0x10005 class=1",
                                        "cmd=31 lid=0x10005 class=2", "cmd=31 lid=0x10005 class=3"}),
              call_args_of("kq_api_port_counter_prio_get"));
    EXPECT_TRUE(logged("ERR Failed to get priority 3 counter for port 0x10005"));

    // traffic class and buffer: all eight, then a clear of all eight
    for (uint32_t c = 0; c < 8; ++c) {
        // Class c holds c + 1, so even class 0 starts above zero and its clear can be seen.
        kq_sim_port_counter_add(KQ_SIM_CNTR_TC, kLid, c, c + 1);
        kq_sim_port_counter_add(KQ_SIM_CNTR_BUFF, kLid, c, c + 1);
    }
    kq_port_cntr_tc_t tc[8]{};
    kq_port_cntr_buff_t buff[8]{};
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_tc_getall(h_, kLid, tc));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_buffer_getall(h_, kLid, buff));
    EXPECT_EQ(8u, tc[7].tx_frames);
    EXPECT_EQ(8u, buff[7].rx_frames);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_tc_clearall(h_, kLid));
    // Clears one buffer where the line above clears all traffic classes. Buffer 6 must therefore
    // keep its 7 while buffer 7 drops from 8 to 0.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_buffer_clear(h_, kLid, 7));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_tc_getall(h_, kLid, tc));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_buffer_getall(h_, kLid, buff));
    EXPECT_EQ(0u, tc[0].tx_frames);
    EXPECT_EQ(0u, buff[7].rx_frames);
    EXPECT_EQ(7u, buff[6].rx_frames);

    // The count of calls starts when the fault is set, not at the earlier reads of this test. The
    // second call from here is the one for buffer 1, which is the number the log line must carry.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_buff_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_port_counters_buffer_clearall(h_, kLid));
    EXPECT_TRUE(logged("ERR Failed to clear buffer 1 counter for port 0x10005"));
    // ONCE is used up by the single read below, so the later cases start without a pending fault.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_tc_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_port_counters_tc_get(h_, kLid, 5, &tc[0]));
    EXPECT_TRUE(logged("ERR Failed to get traffic class 5 counter for port 0x10005"));

    // A read-all or clear-all that fails names its own group and the class
    // it stopped at.
    const struct {
        const char *call;
        // A std::function, because these lambdas capture the fixture and the local arrays and so
        // cannot become plain function pointers.
        std::function<kq_status_t()> run;
        const char *told;
    } stops[] = {
        {"kq_api_port_counter_tc_get", [&] { return hal_brx_sdk_port_counters_tc_getall(h_, kLid, tc); },
         "ERR Failed to get traffic class 2 counter for port 0x10005"},
        {"kq_api_port_counter_tc_get", [&] { return hal_brx_sdk_port_counters_tc_clearall(h_, kLid); },
         "ERR Failed to clear traffic class 2 counter for port 0x10005"},
        {"kq_api_port_counter_buff_get", [&] { return hal_brx_sdk_port_counters_buffer_getall(h_, kLid, buff); },
         "ERR Failed to get buffer 2 counter for port 0x10005"},
        {"kq_api_port_counter_prio_get", [&] { return hal_brx_sdk_port_counters_priority_clearall(h_, kLid); },
         "ERR Failed to clear priority 2 counter for port 0x10005"},
    };
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.told);
        // Earlier steps of this test have already logged errors. Without this the count of exactly
        // one below would fail, and an old line could satisfy the text check.
        kestd_log_clear();
        // The third call is class 2, the number in each expected line.
        ASSERT_EQ(0, kq_sim_fault_set(stop.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
        EXPECT_EQ(KQ_STATUS_ERROR, stop.run());
        // Two rows in a row use the same SDK function, so the fault is removed before the next row
        // sets its own.
        kq_sim_fault_clear(stop.call);
        EXPECT_TRUE(logged(stop.told));
        // One failure gives one error line. A wrapper that reported the class and then the whole
        // list again would be caught here.
        EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR"));
    }
}

// All the performance wrappers end in one SDK function, so the recorded command and class show
// what each of them asked for: 32 where counts are to be cleared, 31 for the plain reads seen in
// the priority test.
TEST_F(PortWrap, PerformanceGroup)
{
    // the clear of all priorities is one read-and-clear of priority 0
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_perf_clearall(h_, kLid));
    EXPECT_EQ(std::vector<std::string>{"cmd=32 lid=0x10005 class=0"}, call_args_of("kq_api_port_counter_perf_get"));

    // the single clear takes the priority before the port
    kq_sim_calls_clear();
    // Priority and port are both integers, so swapping them still compiles. Only the recorded lid
    // and class would reveal it.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_perf_clear(h_, 4, kLid));
    EXPECT_EQ(std::vector<std::string>{"cmd=32 lid=0x10005 class=4"}, call_args_of("kq_api_port_counter_perf_get"));

    // the read of all priorities reads 0..6 into the one record
    kq_sim_calls_clear();
    // Priority 6 is the last one read, and every read fills the same record, so its 66 is what
    // must remain in tx_wait at the end.
    kq_sim_port_counter_add(KQ_SIM_CNTR_PERF, kLid, 6, 66);
    kq_port_cntr_perf_t out{};
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_counters_perf_getall(h_, kLid, &out));
    // Seven calls, for priorities 0 to 6; the class groups above make eight.
    EXPECT_EQ(7u, call_args_of("kq_api_port_counter_perf_get").size());
    EXPECT_EQ(66u, out.tx_wait);

    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_perf_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_port_counters_perf_get(h_, kLid, 2, &out));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_port_counters_perf_clearall(h_, kLid));
    // The failed read names its priority, while the failed clear of all priorities names only the
    // port.
    EXPECT_TRUE(logged("ERR Failed to get perf counter for port 0x10005 prio 2"));
    EXPECT_TRUE(logged("ERR Failed to clear perf counter for port 0x10005"));
}

// Discard reasons belong to the whole switch in these wrappers: they take no port, and the caller
// chooses the group inside the record.
TEST_F(PortWrap, DiscardReasons)
{
    kq_sim_port_discard_reason_add(KQ_PORT_DISCARD_REASON_TUNNEL, 9);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_discard_reason_clear(h_));
    // The clear covers four groups in one SDK call, in exactly this order. Splitting it into
    // several calls or reordering the groups fails here.
    EXPECT_EQ(std::vector<std::string>{"cmd=32 count=4 groups=4,3,5,6"},
              call_args_of("kq_api_port_discard_reason_get"));

    kq_port_discard_reason_t r{};
    // The group is an input and must be filled in before the call; the counters come back in the
    // same record.
    r.reason_group = KQ_PORT_DISCARD_REASON_TUNNEL;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_discard_reason_get(h_, &r, 1));
    EXPECT_EQ(0u, r.counters[0]) << "the clear left counts behind";

    // An unknown group is refused with a parameter error. The log line does not say which group it
    // was.
    r.reason_group = 9;
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, hal_brx_sdk_port_discard_reason_get(h_, &r, 1));
    EXPECT_TRUE(logged("ERR Failed to get port discard reason"));
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_discard_reason_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_port_discard_reason_clear(h_));
    EXPECT_TRUE(logged("ERR Failed to clear port discard reason"));
}

// Tunnel counters are addressed by tunnel id. The wrapper logs the id and the status text when a
// get or clear fails.
TEST_F(PortWrap, TunnelCounters)
{
    kq_sim_tunnel_counter_add(12, 5);
    kq_tunnel_counter_t t{};
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_tunnel_counter_get(h_, 12, &t));
    EXPECT_EQ(5u, t.encap_packets);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_tunnel_counter_clear(h_, 12));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_tunnel_counter_get(h_, 12, &t));
    EXPECT_EQ(0u, t.encap_packets);

    // Empties the call record so that the check below can prove the null record was refused before
    // any SDK call.
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, hal_brx_sdk_tunnel_counter_get(h_, 12, nullptr));
    EXPECT_TRUE(call_names().empty());
    EXPECT_TRUE(logged("ERR Counter get for tunnel id 12 failed: " + std::string(kq_status_str(KQ_STATUS_PARAM_NULL))));
    // No count was ever added for tunnel 13, so the simulator has no entry for it, unlike 12.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_sdk_tunnel_counter_clear(h_, 13));
    EXPECT_TRUE(logged("ERR Counter clear for tunnel id 13 failed: " +
                       std::string(kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND))));
}

// Walks the table types one by one, because both supported sets have gaps and a simple range check
// would pass for types that are not handled.
TEST_F(PortWrap, ResourceTableTypes)
{
    const std::vector<uint32_t> sw = {0, 1, 2, 3, 6, 8, 9, 11, 21, 22, 23, 29, 35, 36, 37, 38, 40, 41};
    // Runs well past 41, the highest supported type, so the refusal of larger values is covered
    // too.
    for (uint32_t t = 0; t < 70; ++t) {
        const bool want = std::find(sw.begin(), sw.end(), t) != sw.end();
        EXPECT_EQ(want, hal_brx_sdk_rm_sw_table_type_is_supported(t)) << t;
        // The hardware set is 0, 2, 3 and 6 to 11. It differs from the software set: 7 is handled
        // only as hardware, and 21 only as software.
        EXPECT_EQ(t <= 11 && t != 1 && t != 4 && t != 5, hal_brx_sdk_rm_hw_table_type_is_supported(t)) << t;
    }
    // The largest 32-bit value must also answer false, which guards a lookup that uses the type as
    // an index without a bound.
    EXPECT_FALSE(hal_brx_sdk_rm_sw_table_type_is_supported(0xffffffffu));
}

TEST_F(PortWrap, ResourceThresholds)
{
    uint32_t first = 0, second = 0;
    // Uses two different values so that a get returning them in swapped order would fail.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_sw_table_thresholds_set(h_, KQ_ACCESS_CMD_ADD, 21, 70, 90));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_sw_table_thresholds_get(h_, 21, &first, &second));
    EXPECT_EQ(70u, first);
    EXPECT_EQ(90u, second);
    // Type 7 is valid here as a hardware table; the same number is refused as a software table
    // further down.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_hw_table_thresholds_set(h_, KQ_ACCESS_CMD_ADD, 7, 50, 60));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_hw_table_thresholds_get(h_, 7, &first, &second));
    EXPECT_EQ(50u, first);
    kq_sim_rm_hw_utilization_set(2, 33);
    kq_rm_hw_utilization_t u{};
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_hw_utilization_get(h_, 2, &u));
    EXPECT_EQ(33u, u.utilization);

    // refused without an SDK call: a type not handled, a command other
    // than add and delete
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_sw_table_thresholds_set(h_, KQ_ACCESS_CMD_ADD, 7, 1, 2));
    // Type 21 is supported, so only the command can be the reason for this refusal.
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_sw_table_thresholds_set(h_, KQ_ACCESS_CMD_EDIT, 21, 1, 2));
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_hw_table_thresholds_set(h_, KQ_ACCESS_CMD_ADD, 4, 1, 2));
    // 5 falls in the gap of the hardware set, and 12 on the next line is just above its upper end.
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_hw_table_thresholds_get(h_, 5, &first, &second));
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_hw_utilization_get(h_, 12, &u));
    EXPECT_TRUE(call_names().empty());

    // SDK failures name the command and the type
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_sw_table_thresholds_set(h_, KQ_ACCESS_CMD_DELETE, 21, 0, 0));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_sdk_rm_sw_table_thresholds_set(h_, KQ_ACCESS_CMD_DELETE, 21, 0, 0));
    EXPECT_TRUE(logged(std::string("ERR CMD ") + kq_access_cmd_str(KQ_ACCESS_CMD_DELETE) +
                       " for resource 21 failed: rc=" + kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND)));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_sdk_rm_sw_table_thresholds_get(h_, 21, &first, &second));
    EXPECT_TRUE(logged(std::string("ERR CMD ") + kq_access_cmd_str(KQ_ACCESS_CMD_GET) +
                       " for resource 21 failed: rc=" + kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND)));
}

// One list of software tables is one SDK call; a list holding a table the
// backend does not handle (7) is refused without one.
TEST_F(PortWrap, ResourceFreeEntriesAndUtilisation)
{
    uint32_t free_entries = 0;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_sw_free_entries_by_type_get(h_, 41, &free_entries));
    EXPECT_LT(0u, free_entries);
    // The order counts: the records come back in the order of this list, so type 41 is expected in
    // the second one.
    const uint32_t types[] = {2, 41};
    kq_rm_table_utilization_t records[2] = {};
    // The count is passed by pointer, so it is set again before every call instead of relying on
    // what the previous call left in it.
    uint32_t count = 2;
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_rm_sw_table_utilization_get(h_, types, &count, records));
    EXPECT_EQ(std::vector<std::string>{"kq_api_rm_sdk_table_utilization_get"}, call_names());
    EXPECT_EQ(2u, count);
    EXPECT_EQ(41u, records[1].table_type);
    // Two different SDK calls must agree: the free entries reported for type 41 equal its size
    // minus the entries used.
    EXPECT_EQ(free_entries, records[1].table_entries_size - records[1].table_entries_used);

    kq_sim_calls_clear();
    // Type 2 alone would be accepted, so this shows that one unsupported type refuses the whole
    // list, not just its own record.
    const uint32_t with_7[] = {2, 7};
    count = 2;
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_sw_table_utilization_get(h_, with_7, &count, records));
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, hal_brx_sdk_rm_sw_free_entries_by_type_get(h_, 7, &free_entries));
    EXPECT_TRUE(call_names().empty());

    ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_sdk_table_utilization_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    count = 2;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_rm_sw_table_utilization_get(h_, types, &count, records));
    // A failed list call logs the number of types asked for, 2, where the single-type call below
    // logs the type itself.
    EXPECT_TRUE(logged(std::string("ERR CMD ") + kq_access_cmd_str(KQ_ACCESS_CMD_GET) +
                       " for resource list count 2 failed: rc=" + kq_status_str(KQ_STATUS_ERROR)));
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_free_entries_by_type_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_sdk_rm_sw_free_entries_by_type_get(h_, 21, &free_entries));
    EXPECT_TRUE(logged(std::string("ERR CMD ") + kq_access_cmd_str(KQ_ACCESS_CMD_GET) +
                       " for resource 21 failed: rc=" + kq_status_str(KQ_STATUS_ERROR)));
}

// A vport's counter is allocated and bound (traced), found when the caller
// has none, read and cleared through it, and never left allocated: not
// after a failed bind, not after a failed unbind.
TEST_F(PortWrap, VportCounters)
{
    constexpr uint32_t kVport = 0x20000011;
    const std::string vport = "vport-id 0x20000011";
    // Both switches are turned on so that the trace lines checked below are written.
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    kq_flow_counter_id_t id = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vport_counter_set(h_, kVport, HAL_BRX_COUNTER_VPORT, &id));
    EXPECT_NE(0u, id);
    // The recorded bind must carry the same id the caller received, which ties the allocated
    // counter to the vport.
    EXPECT_EQ(std::vector<std::string>{"cmd=25 vport=0x20000011 counter=" + std::to_string(id)},
              call_args_of("kq_api_port_vport_counter_bind_set"));
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                       "sdk api 116 cmd 25 status 0 func hal_brx_sdk_vport_counter_set"));
    kq_flow_counter_id_t bound = 0;
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vport_counter_id_get(h_, kVport, &bound));
    EXPECT_EQ(id, bound);

    ASSERT_EQ(0, kq_sim_flow_counter_hit(id, 7, 700));
    kq_flow_counter_set_t set{};
    // With no id given, the wrapper looks up the counter bound to the vport. The 7 packets added
    // to id show that it found the right one.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vport_counter_get(h_, kVport, nullptr, &set));
    EXPECT_EQ(7u, set.flow_counter_packets);
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vport_counter_clear(h_, kVport, &id));
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vport_counter_get(h_, kVport, &id, &set));
    EXPECT_EQ(0u, set.flow_counter_packets);
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, hal_brx_sdk_vport_counter_get(h_, kVport, &id, nullptr));
    // The line reads "Counter 0" although the caller did pass an id.
    EXPECT_TRUE(logged("ERR Counter 0 get for " + vport + " failed: " + kq_status_str(KQ_STATUS_PARAM_NULL)));

    // A failed unbind still frees the counter.
    kq_sim_calls_clear();
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_counter_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    // The function returns nothing, so the log, the trace and the recorded calls are the only
    // evidence of what it did.
    hal_brx_sdk_vport_counter_unset(h_, kVport, HAL_BRX_COUNTER_VPORT, nullptr);
    EXPECT_TRUE(logged("ERR Counter " + std::to_string(id) + " dealloc/unbind for " + vport + " failed: " +
                       kq_status_str(KQ_STATUS_ERROR)));
    const std::vector<std::string> frees = call_args_of("kq_api_flow_counter_set");
    ASSERT_EQ(1u, frees.size());
    // A result of 0 from rfind with start 0 means the text begins with this prefix, so the one
    // recorded call must be the free, not an allocation.
    EXPECT_EQ(0u, frees[0].rfind("cmd=13 ", 0)) << frees[0];
    EXPECT_NE(std::string::npos, frees[0].find(" id=" + std::to_string(id))) << frees[0];
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                       "sdk api 116 cmd 26 status 1 func hal_brx_sdk_vport_counter_unset"));
    // This count is the baseline for the failed bind below: that step allocates one counter and
    // must free it again, so the number has to come out unchanged.
    const size_t left = kq_sim_object_count("flow_counter"); // the chip keeps a counter still bound

    // A failed bind frees the counter it allocated; the output is 0.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_counter_bind_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0));
    const uint32_t other = kVport + 1;
    // Starts from a non-zero value, so the 0 expected below proves that the wrapper wrote the
    // output.
    id = 5;
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, hal_brx_sdk_vport_counter_set(h_, other, HAL_BRX_COUNTER_VPORT, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(left, kq_sim_object_count("flow_counter"));
    // The output was zeroed, so the test does not know the number of the freed counter and matches
    // only the text after it.
    EXPECT_EQ(1u, kestd_log_find(-1, -1, " bind for vport-id 0x20000012 failed: "));

    // Nothing bound: the lookup's status, logged, and nothing unbound.
    kestd_log_clear();
    kq_sim_calls_clear();
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_sdk_vport_counter_clear(h_, other, nullptr));
    EXPECT_TRUE(logged("ERR Counter id get for vport-id 0x20000012 failed: " +
                       std::string(kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND))));
    // This line prints the vport in decimal, 536870930, while the lookup's line above prints the
    // same vport as 0x20000012.
    EXPECT_TRUE(logged("ERR Counter 0 clear for vport-id " + std::to_string(other) + " failed: " +
                       kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND)));
    hal_brx_sdk_vport_counter_unset(h_, other, HAL_BRX_COUNTER_VPORT, nullptr);
    EXPECT_TRUE(call_args_of("kq_api_port_vport_counter_bind_set").empty());

    // Every vport at once: nothing to do.
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vports_counter_set());
    EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_vports_counter_clear());
    hal_brx_sdk_vports_counter_unset();
    // These switches are not part of the fixture, so the test puts them back for whatever runs
    // next.
    lttng_logging = 0;
    kestd_tracelog_sdk_set_api_enable(0);
}

}  // namespace
