// The PTP module at start (the common module on corvane and corvane_a1, the
// chip copies on corvane2 to corvane5), slot 215 at run time, and the
// failures of each SDK step.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <hal_core.h>
#include <kq_api.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_api_ptp.h>
#include <kestd_log.h>
#include <kq_sim.h>

#include "corvane2/hal_brx_corvane2.h"
#include "corvane3/hal_brx_corvane3.h"
#include "firstgen_fixture.h"
#include "core/hal_brx_backend.h"
#include "port/hal_brx_backend_slots_ptp.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "port/hal_brx_ptp.h"
#include "overlay/hal_brx_vpn.h"
#include "tests/support/call_log.h"

namespace slot = hal_brx::slot;

namespace firstgen {
namespace {

using testsupport::call_arg_num;
using testsupport::calls;

constexpr const char *kExtSet = "kq_api_host_ifc_trap_id_ext_set";
constexpr const char *kRegister = "kq_api_host_ifc_trap_id_register_set";
constexpr const char *kPtpInit = "kq_api_ptp_init_set";

// The trap calls of PTP: its own traps (the host interface sets and
// registers the others at start).
bool ptp_trap_call(const kq_sim_call_t &c)
{
    const auto trap = call_arg_num(c, "trap");
    return trap && (*trap == 40 || *trap == 41 || *trap == 45 || *trap == 46);
}

// The PTP calls from index `from` on, one text each: "set <trap> <group>
// <action>", "reg <cmd> <trap> <type>", "mode <mode>".
std::vector<std::string> ptp_calls(size_t from = 0)
{
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : calls(from)) {
        const std::string name = c.func;
        if ((name == kExtSet || name == kRegister) && !ptp_trap_call(c))
            continue;
        auto num = [&c](const char *key) { return std::to_string(call_arg_num(c, key).value_or(999)); };
        if (name == kExtSet) {
            EXPECT_EQ(call_arg_num(c, "cmd"), 15u);
            EXPECT_EQ(call_arg_num(c, "type"), 0u);
            out.push_back("set " + num("trap") + " " + num("group") + " " + num("action"));
        } else if (name == kRegister) {
            EXPECT_EQ(call_arg_num(c, "swid"), 0u);
            out.push_back("reg " + num("cmd") + " " + num("trap") + " " + num("type"));
        } else if (name == kPtpInit) {
            out.push_back("mode " + num("mode"));
        }
    }
    return out;
}

// Registering trap t: its group and action, then its kernel-device channel.
std::vector<std::string> registered(std::initializer_list<int> traps, int action = 1, int cmd = 19)
{
    std::vector<std::string> out;
    for (int t : traps) {
        out.push_back("set " + std::to_string(t) + " 2 " + std::to_string(action));
        out.push_back("reg " + std::to_string(cmd) + " " + std::to_string(t) + " 3");
    }
    return out;
}

std::vector<std::string> then_mode(std::vector<std::string> v)
{
    v.push_back("mode 1");
    return v;
}

struct start_case {
    const char *board;
    int enabled;
    std::vector<std::string> calls;
};

const start_case kStartCases[] = {
    {"corvane", 0, {}},
    {"corvane3", 0, {}},
    {"corvane", 1, then_mode(registered({40, 41, 46, 45}))},
    {"corvane_a1", 1, then_mode(registered({40, 41, 46, 45}))},
    {"corvane2", 1, then_mode(registered({40, 41}))},
    {"corvane3", 1, then_mode(registered({40, 41}))},
    {"corvane5", 1, then_mode(registered({40, 41}))},
};

class ptp_start : public testsupport::sim_switch, public ::testing::WithParamInterface<start_case> {};

// What reaches the SDK at start, and nothing more from a second pass 1.
TEST_P(ptp_start, traps_and_mode_once)
{
    const start_case &c = GetParam();
    board(c.board);
    kestd_settings_set_ptp_enable(static_cast<uint8_t>(c.enabled));
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ptp_calls(), c.calls);
        EXPECT_EQ(logged("PTP is enabled"), c.enabled == 1);
        if (c.enabled) {
            uint32_t group = 0, action = 0;
            ASSERT_EQ(kq_sim_trap_id_get(40, &group, &action), 0);
            EXPECT_EQ(group, 2u);
            EXPECT_EQ(action, 1u);
            EXPECT_EQ(kq_sim_trap_channel_registered(0, 41, KQ_USER_CHANNEL_TYPE_L3_NETDEV), 1);
            EXPECT_EQ(kq_sim_ptp_mode_last(), 1);
        }
        // Pass 1 again on the initialised record.
        const size_t mark = kq_sim_call_count();
        hal_brx_module *ptp = hal_brx_module_get(HAL_BRX_MODULE_PTP);
        ASSERT_NE(ptp, nullptr);
        EXPECT_EQ(ptp->state, 1);
        hal_brx_platform_module_ops ops{};
        hal_brx_platform_module_list_get()->platform_module_list[ptp->index].platform_module_ops_set_cb(&ops);
        hal_brx_module_init_ctx ctx{handle, ptp, 0, 1};
        EXPECT_EQ(ops.init_cb(&ctx), 1);
        EXPECT_TRUE(ptp_calls(mark).empty());
    });
}

INSTANTIATE_TEST_SUITE_P(boards, ptp_start, ::testing::ValuesIn(kStartCases), [](const auto &info) {
    return std::string(info.param.board) + (info.param.enabled ? "_enabled" : "_disabled");
});

// ---- slot 215 -----------------------------------------------------------------

TEST_F(corvane_switch, slot_215_off_unregisters_the_four_traps_and_sends_mode_1)
{
    kestd_settings_set_ptp_enable(1);
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        auto ptp = hal_brx::backend_slot<slot::ptp_init>(handle);
        ASSERT_NE(ptp, nullptr);
        size_t mark = kq_sim_call_count();
        lttng_logging = 1;
        kestd_tracelog_sdk_set_api_enable(1);
        EXPECT_EQ(ptp(handle, 0), 1);
        EXPECT_EQ(ptp_calls(mark), then_mode(registered({40, 41, 46, 45}, 0, 20)));
        // Each trap call leaves its SDK API trace (the PTP mode call has no id).
        EXPECT_EQ(kestd_log_find(KESTD_CAT_sdk_api, 4, "sdk api 75 cmd 15 status 0"), 4u);
        EXPECT_EQ(kestd_log_find(KESTD_CAT_sdk_api, 4, "sdk api 76 cmd 20 status 0"), 4u);
        EXPECT_EQ(kestd_log_find(KESTD_CAT_sdk_api, -1, "sdk api"), 8u);
        EXPECT_EQ(kq_sim_trap_channel_registered(0, 45, KQ_USER_CHANNEL_TYPE_L3_NETDEV), 0);
        EXPECT_TRUE(logged("unregister PTP traps"));

        // Again on: the mode fails; its failure is information only, worded
        // after the switch.
        ASSERT_EQ(kq_sim_fault_set(kPtpInit, KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(ptp(handle, 1), 0);
        EXPECT_EQ(testsupport::log_count("failed to initialize ptp mode errno : "), 1u);
        ASSERT_EQ(kq_sim_fault_set(kPtpInit, KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(ptp(handle, 0), 0);
        EXPECT_TRUE(logged_containing("failed to uninitialize ptp mode errno : "));
        EXPECT_TRUE(logged_containing(std::string(": driver err: 13 : ") + hal_brx_kqd_status_str(13)));
        EXPECT_EQ(testsupport::log_count("ERR failed to"), 0u) << "the common module reports it as information";
    });
}

// The trap-46 set fails: 40 and 41 stay handled, 45 is never touched and
// the mode is not sent.
TEST_F(corvane_switch, slot_215_stops_at_the_failing_trap)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        const size_t mark = kq_sim_call_count();
        ASSERT_EQ(kq_sim_fault_set(kExtSet, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 3), 0);
        EXPECT_EQ(hal_brx::backend_slot<slot::ptp_init>(handle)(handle, 1), 0);
        std::vector<std::string> want = registered({40, 41});
        want.push_back("set 46 2 1");
        EXPECT_EQ(ptp_calls(mark), want);
        EXPECT_EQ(kq_sim_trap_channel_registered(0, 41, KQ_USER_CHANNEL_TYPE_L3_NETDEV), 1);
        EXPECT_EQ(kq_sim_trap_id_get(45, nullptr, nullptr), -1);
        EXPECT_EQ(kq_sim_ptp_mode_last(), -1);
        EXPECT_TRUE(logged(std::string("ERR host_ifc_trap_id_set failed for ptp : ") +
                           kq_status_str(KQ_STATUS_NO_RESOURCES)));
    });
}

// ---- the chip copies ---------------------------------------------------------

struct chip_fault_case {
    const char *name;
    const char *board;
    const char *target;
    uint32_t nth;
    int status;
    std::vector<std::string> calls;    // PTP calls made (the failing one included)
    std::vector<std::string> lines;    // logged exactly
    const char *contained;             // logged inside a line ("" none)
};

const chip_fault_case kChipFaults[] = {
    {"first_set_fails", "corvane3", kExtSet, 1, KQ_STATUS_ERROR, {"set 40 2 1"},
     {std::string("ERR host_ifc_trap_id_set 40 failed for ptp : ") + kq_status_str(KQ_STATUS_ERROR),
      "ERR hal_brx_tq3_ptp_init: failed to register ptp traps", "ERR Failed to initialise ptp backend"},
     ""},
    {"registration_fails", "corvane4", kRegister, 1, KQ_STATUS_ERROR, {"set 40 2 1", "reg 19 40 3"},
     {std::string("ERR host_ifc_trap_id_register failed for ptp : ") + kq_status_str(KQ_STATUS_ERROR),
      "ERR hal_brx_tq4_ptp_init: failed to register ptp traps", "ERR Failed to initialise ptp backend"},
     ""},
    {"mode_unknown_status", "corvane3", kPtpInit, 1, 25, then_mode(registered({40, 41})),
     {"ERR hal_brx_tq3_ptp_init: failed to ptp driver init", "ERR Failed to initialise ptp backend"},
     ": driver err: 25 : Unknown return code"},
    {"corvane2_trap_text", "corvane2", kExtSet, 2, KQ_STATUS_ERROR, {"set 40 2 1", "reg 19 40 3", "set 41 2 1"},
     {"ERR hal_brx_tq2_ptp_init:  failed to ptp traps"}, ""},
    {"corvane2_mode_text", "corvane2", kPtpInit, 1, KQ_STATUS_ERROR, then_mode(registered({40, 41})),
     {"ERR hal_brx_tq2_ptp_init:  failed ptp driver init"}, "ERR failed to initialize ptp mode errno : "},
};

class ptp_chip_fault : public testsupport::sim_switch, public ::testing::WithParamInterface<chip_fault_case> {};

// A failing PTP step fails the module's initialisation, so slot 0 fails.
TEST_P(ptp_chip_fault, fails_slot_0)
{
    const chip_fault_case &c = GetParam();
    board(c.board);
    kestd_settings_set_ptp_enable(1);
    // The host interface makes trap calls of its own before PTP starts:
    // counted in a bring-up without the fault.
    const std::string offset_file = full("/var/tmp/ptp_call_offset");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        size_t before = 0;
        for (const kq_sim_call_t &call : testsupport::calls_of(c.target)) {
            if (ptp_trap_call(call))
                break;
            ++before;
        }
        FILE *f = std::fopen(offset_file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%zu\n", before);
        std::fclose(f);
    });
    const uint32_t offset = static_cast<uint32_t>(std::strtoul(testsupport::read_file(offset_file).c_str(), nullptr, 10));
    const bool trap_call = std::string(c.target) == kExtSet || std::string(c.target) == kRegister;
    ASSERT_EQ(kq_sim_fault_set(c.target, c.status, KQ_SIM_FAULT_NTH, c.nth + (trap_call ? offset : 0)), 0);
    isolated([&] {
        EXPECT_EQ(bring_up(), nullptr);
        EXPECT_EQ(ptp_calls(), c.calls);
        for (const std::string &line : c.lines) {
            EXPECT_TRUE(logged(line)) << line;
        }
        if (*c.contained) {
            EXPECT_TRUE(logged_containing(c.contained)) << c.contained;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(chips, ptp_chip_fault, ::testing::ValuesIn(kChipFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// The selector: corvane3 to corvane5 leave trap 41 out at 0, corvane2 never.
TEST_F(corvane_switch, chip_trap_selector)
{
    board("corvane3");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        struct sel {
            uint8_t (*fn)(uint32_t, uint8_t);
            uint32_t selector;
            std::vector<std::string> calls;
        };
        const sel cases[] = {
            {hal_brx_tq3_register_ptp_traps, 0, registered({40})},
            {hal_brx_tq3_register_ptp_traps, 1, registered({40, 41})},
            {hal_brx_tq2_register_ptp_traps, 0, registered({40, 41})},
        };
        for (const sel &s : cases) {
            const size_t mark = kq_sim_call_count();
            EXPECT_EQ(s.fn(s.selector, 1), 1);
            EXPECT_EQ(ptp_calls(mark), s.calls) << s.selector;
        }
    });
}

} // namespace
} // namespace firstgen

namespace firstgen {
namespace {

// Without a PTP record the accessors answer nothing and say so.
TEST_F(corvane_switch, ptp_accessors_without_a_record)
{
    modules({{"VPN", HAL_BRX_MODULE_VPN, nullptr, hal_brx_vpn_platform_module_ops_set}});
    EXPECT_EQ(hal_brx_ptp_engine_get(backend()), nullptr);
    EXPECT_EQ(hal_brx_ptp_module_ops_get(backend()), nullptr);
    EXPECT_EQ(hal_brx_ptp_module_data_get(backend()), nullptr);
    EXPECT_EQ(testsupport::log_count("ERR invalid ptp engine"), 2u);
}

// With one, its operations block is the chip hooks (none on any chip) and
// its data area is its own.
TEST_F(corvane_switch, ptp_record_blocks)
{
    modules({{"PTP", HAL_BRX_MODULE_PTP, nullptr, hal_brx_ptp_platform_module_ops_set}});
    hal_brx_module *engine = hal_brx_ptp_engine_get(backend());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(hal_brx_ptp_module_ops_get(backend()), engine->module_ops);
    EXPECT_EQ(static_cast<void *>(hal_brx_ptp_module_data_get(backend())), engine->mdata);
    EXPECT_NE(engine->mdata, nullptr);
    EXPECT_EQ(hal_brx_ptp_module_ops_get(backend())->init_hook, nullptr);
    EXPECT_EQ(run_pass(1), 1) << "PTP disabled: nothing to do";
    EXPECT_EQ(kq_sim_call_count_of(kPtpInit), 0u);
}

} // namespace
} // namespace firstgen
