// The first-generation chips' port tuning (PTASv2 through port operations 10
// and 11, reached as the daemon reaches them through slot 190), the NVE
// encapsulation action (TNGCR) and the tunnel-parameter filler of the VPN
// hook, and the multihoming setting behind slot 262.
#include <cstring>
#include <string>

#include <hal_core.h>
#include <kq_api.h>
#include <kq_sim.h>
#include <kqd.h>

#include "firstgen_fixture.h"
#include "core/hal_brx_backend.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_module.h"
#include "port/hal_brx_ptp.h"
#include "overlay/hal_brx_vpn.h"
#include "tests/support/call_log.h"

namespace slot = hal_brx::slot;

namespace firstgen {
namespace {

using testsupport::calls_of;
using testsupport::call_arg_num;

kqd_reg_ptasv2_t ptasv2(uint32_t local_port)
{
    kqd_reg_ptasv2_t reg{};
    EXPECT_EQ(kq_sim_reg_read(1, "ptasv2", local_port, &reg, sizeof reg), 0);
    return reg;
}

// The module passes one by one, as slot 0 runs them.
uint8_t module_pass(hal_brx_backend *handle, uint32_t pass)
{
    hal_brx_module_init_ctx ctx{handle, nullptr, 0, pass};
    return hal_brx_platform_module_init(&ctx);
}

class port_tuning : public testsupport::sim_switch, public ::testing::WithParamInterface<const char *> {};

// Before pass 2 the PORT module's defaults answer 0 and touch nothing; from
// pass 2 on the chip's functions read and write PTASv2 of the local port.
TEST_P(port_tuning, operations_10_and_11_write_ptasv2_from_pass_2)
{
    board(GetParam());
    isolated([&] {
        testsupport::enumeration e = testsupport::enumerate();
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        ASSERT_EQ(module_pass(e.handle, 0), 1);
        ASSERT_EQ(module_pass(e.handle, 1), 1);
        EXPECT_EQ(hal_port_enable_media_depended_linkup_flow(0, 1), 0);
        EXPECT_EQ(hal_port_enable_short_tuning(0, 1), 0);
        EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_ptasv2"), 0u);
        ASSERT_EQ(module_pass(e.handle, 2), 1);

        struct step {
            int (*op)(uint32_t, uint8_t);
            uint8_t enable;
            uint8_t flow, tuning;  // bytes 11 and 13, byte 20 afterwards
        };
        const step steps[] = {
            {hal_port_enable_media_depended_linkup_flow, 1, 1, 0},
            {hal_port_enable_short_tuning, 1, 1, 2},
            {hal_port_enable_short_tuning, 0, 1, 0},
            {hal_port_enable_media_depended_linkup_flow, 0, 0, 0},
        };
        for (const step &s : steps) {
            kq_sim_calls_clear();
            EXPECT_EQ(s.op(0, s.enable), 0);
            const auto accesses = calls_of("kqd_access_reg_ptasv2");
            ASSERT_EQ(accesses.size(), 2u);
            EXPECT_EQ(call_arg_num(accesses[0], "cmd"), 3u) << "read first";
            EXPECT_EQ(call_arg_num(accesses[1], "cmd"), 4u) << "then the record written back";
            for (const auto &a : accesses) {
                EXPECT_EQ(call_arg_num(a, "dev"), 1u);
                EXPECT_EQ(call_arg_num(a, "index"), 1u) << "host port 0 is local port 1";
            }
            const kqd_reg_ptasv2_t reg = ptasv2(1);
            EXPECT_EQ(reg.local_port, 1);
            EXPECT_EQ(reg.linkup_flow_a, s.flow);
            EXPECT_EQ(reg.linkup_flow_b, s.flow);
            EXPECT_EQ(reg.short_tuning, s.tuning);
        }
    });
}

// A failed read or write answers 1 with the step named and changes nothing.
TEST_P(port_tuning, register_failures_answer_1)
{
    board(GetParam());
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        struct fault {
            const char *target;
            const char *verb;
        };
        for (const fault &f : {fault{"kqd_access_reg_ptasv2:3", "GET"}, fault{"kqd_access_reg_ptasv2:4", "SET"}}) {
            for (auto op : {hal_port_enable_media_depended_linkup_flow, hal_port_enable_short_tuning}) {
                ASSERT_EQ(kq_sim_fault_set(f.target, KQ_STATUS_COMM_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
                EXPECT_EQ(op(3, 1), 1);
                const std::string line = std::string("ERR port_index: 4 kqd_acess_reg_ptasv2() ") + f.verb +
                                         " failure: " + kq_status_str(KQ_STATUS_COMM_ERROR);
                EXPECT_TRUE(logged(line)) << line;
                const kqd_reg_ptasv2_t reg = ptasv2(4);
                EXPECT_EQ(reg.linkup_flow_a | reg.linkup_flow_b | reg.short_tuning, 0) << f.target;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(chips, port_tuning, ::testing::Values("corvane", "corvane_a1"));

// On the later chips the two operations keep the defaults.
TEST_F(corvane_switch, later_chip_port_operations_touch_nothing)
{
    board("corvane2");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_EQ(hal_port_enable_media_depended_linkup_flow(0, 1), 0);
        EXPECT_EQ(hal_port_enable_short_tuning(0, 1), 0);
        EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_ptasv2"), 0u);
    });
}

// ---- NVE encapsulation action --------------------------------------------------

kqd_reg_tngcr_t tngcr(uint8_t dev)
{
    kqd_reg_tngcr_t reg{};
    EXPECT_EQ(kq_sim_reg_read(dev, "tngcr", 0, &reg, sizeof reg), 0);
    return reg;
}

// Each request in order: what it answers and how many TNGCR accesses it makes.
TEST_F(corvane_switch, nve_action_written_only_when_it_changes)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        const uint8_t dev = hal_brx_repr_device_get(handle)->dev_id;
        struct request {
            uint8_t action;
            const char *fault;  // a TNGCR access made to fail once, or nullptr
            uint8_t result;
            size_t accesses;
            uint8_t reg_action;  // byte 15 afterwards
        };
        const request requests[] = {
            {0, nullptr, 1, 0, 0},                      // the cache starts at 0: nothing to do
            {1, nullptr, 1, 2, 1},                      // read, then written with byte 16 = 1
            {1, nullptr, 1, 0, 1},                      // the same again: no access
            {0, "kqd_access_reg_tngcr:4", 0, 2, 1},     // the write fails: the cache keeps 1
            {0, nullptr, 1, 2, 0},                      // so the same request is tried again
            {1, "kqd_access_reg_tngcr:3", 0, 1, 0},     // a failed read writes nothing
        };
        for (const request &r : requests) {
            kq_sim_calls_clear();
            if (r.fault) {
                ASSERT_EQ(kq_sim_fault_set(r.fault, KQ_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0), 0);
            }
            EXPECT_EQ(hal_brx_nve_encap_vlan_tag_action_set(handle, r.action), r.result) << int(r.action);
            const auto accesses = calls_of("kqd_access_reg_tngcr");
            EXPECT_EQ(accesses.size(), r.accesses) << int(r.action);
            for (const auto &a : accesses) {
                EXPECT_EQ(call_arg_num(a, "dev"), dev);
            }
            const kqd_reg_tngcr_t reg = tngcr(dev);
            EXPECT_EQ(reg.nve_enc_orig, r.reg_action);
            if (r.reg_action) {
                EXPECT_EQ(reg.nve_enc_orig_we, 1);
            }
        }
        EXPECT_TRUE(logged("ERR Failed to set nve encap vlan tag action (1, 0)"));
        EXPECT_TRUE(logged("ERR Failed to set nve encap vlan tag action (0, 1)"));
        // Each chip write is told on the VPN module's information bit.
        EXPECT_EQ(log_count("nve_enc_orig: "), 4u);
        hal_brx_logging &= ~HAL_BRX_LOG_VPN;
        EXPECT_EQ(hal_brx_nve_encap_vlan_tag_action_set(handle, 1), 1);
        EXPECT_EQ(log_count("nve_enc_orig: "), 4u);
    });
}

TEST_F(corvane_switch, nve_action_without_vpn_module)
{
    modules({{"PTP", HAL_BRX_MODULE_PTP, nullptr, hal_brx_ptp_platform_module_ops_set}});
    EXPECT_EQ(hal_brx_nve_encap_vlan_tag_action_set(backend(), 1), 0);
    EXPECT_TRUE(logged("ERR nve enacap vlan tag set failed, invalid vpn engine"));
}

TEST_F(corvane_switch, nve_action_without_chip_function)
{
    board("corvane2");
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(hal_brx_nve_encap_vlan_tag_action_set(handle, 1), 1) << "no chip function: nothing to do";
        EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_tngcr"), 0u);
    });
}

// ---- tunnel parameters and multihoming ------------------------------------------

class multihoming : public corvane_switch, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(multihoming, tunnel_parameters_and_slot_262)
{
    const uint8_t mh = GetParam();
    kestd_settings_set_evpn_multihoming(mh);
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_vpn_module_ops *ops = hal_brx_vpn_module_ops_get(handle);
        ASSERT_NE(ops, nullptr);
        ASSERT_NE(ops->tunnel_params_init, nullptr);
        uint32_t params[HAL_BRX_SDK_TUNNEL_PARAMS_WORDS];
        std::fill(std::begin(params), std::end(params), 0xAAAAAAAAu);
        ops->tunnel_params_init(handle, params);
        const uint32_t want[HAL_BRX_SDK_TUNNEL_PARAMS_WORDS] = {0xAAAAAAAAu, mh, 1, 1, mh, 8, 0xAAAAAAAAu, 0xAAAAAAAAu};
        for (size_t i = 0; i < HAL_BRX_SDK_TUNNEL_PARAMS_WORDS; ++i)
            EXPECT_EQ(params[i], want[i]) << "word " << i;
        const hal_brx_vpn_module_data *data = hal_brx_vpn_module_data_get(handle);
        ASSERT_NE(data, nullptr);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(data->tunnel_params[i], want[1 + i]) << "copy of word " << i + 1;
        auto slot = hal_brx::backend_slot<slot::get_backend_multihoming_config>(handle);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot(handle), mh);
    });
}

INSTANTIATE_TEST_SUITE_P(corvane, multihoming, ::testing::Values(uint8_t{0}, uint8_t{1}));

} // namespace
} // namespace firstgen
