// The DATAPATH module: its tables before and after the first pass 1, the
// function each slot holds, the constant slots, the module's lifecycle, the
// hash reload of backend slot 299 and the exported queries.
#include <array>

#include "backend/brx/datapath/hal_brx_backend_slots_datapath.h"
#include "datapath_fixture.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/datapath/hal_brx_datapath_headroom.h"
#include "backend/brx/datapath/hal_brx_datapath_pg_map.h"
#include "backend/brx/datapath/hal_brx_datapath_pool.h"
#include "backend/brx/datapath/hal_brx_datapath_port_buffer.h"
#include "backend/brx/datapath/hal_brx_datapath_qos.h"
#include "backend/brx/datapath/hal_brx_datapath_sched.h"
#include "backend/brx/corvane/hal_brx_corvane.h"
#include "backend/brx/corvane2/hal_brx_corvane2.h"
#include "backend/brx/corvane3/hal_brx_corvane3.h"
#include "backend/brx/corvane4/hal_brx_corvane4.h"
#include "backend/brx/corvane5/hal_brx_corvane5.h"
#include "backend/brx/corvane_a1/hal_brx_corvane_a1.h"
#include "backend/shared/hal_sh_qos_config.h"

namespace slot = hal_brx::slot;

namespace datapath {
namespace {

using table_slots = std::array<void *, HAL_BRX_DATAPATH_OPS_COUNT>;

// Copies the table's bytes into an array so that slots can be compared by index instead of by
// member name. This only works while the struct is nothing but HAL_BRX_DATAPATH_OPS_COUNT
// pointers: a larger struct would write past the array, a smaller one would leave the last
// elements uninitialised.
table_slots slots_of(const hal_brx_datapath_ops &t)
{
    table_slots s;
    std::memcpy(s.data(), &t, sizeof t);
    return s;
}

// Erases the signature so that functions of different types fit one list and compare by address.
// Taking the argument by value lets a function name decay to its pointer.
void *fn(auto f)
{
    return reinterpret_cast<void *>(f);
}

// Every datapath slot with the function it must hold.
struct slot_case {
    // The position in the table counted in pointers, which is also the index into the result of
    // slots_of.
    int slot;
    void *fn;
};
// Indices 0 to 50 without 4, so 50 entries for a table of 51. A slot added to the table needs a
// row here, or the size check in the pass 1 test fails.
const std::vector<slot_case> kDatapathSlots = {
    {0, fn(hal_sh_datapath_config_node_write)},
    {1, fn(hal_sh_datapath_file_read)},
    {2, fn(hal_sh_qos_config_file_read)},
    {3, fn(hal_sh_fast_linkup_config_file_read)},
    {5, fn(hal_sh_datapath_cos_map_set)},
    {6, fn(hal_sh_datapath_cos_map_uc_queue_get)},
    {7, fn(hal_sh_datapath_cos_map_show)},
    {8, fn(hal_brx_datapath_flag_mode_get)},
    {9, fn(hal_brx_datapath_fixed_two_get)},
    {10, fn(hal_brx_datapath_support_not_corvane5)},
    {11, fn(hal_sh_datapath_scheduler_set)},
    {12, fn(hal_sh_datapath_packet_buffer_init)},
    {13, fn(hal_sh_datapath_packet_buffers_config)},
    {14, fn(hal_sh_datapath_is_packet_buffers_modified)},
    {15, fn(hal_sh_datapath_packet_buffers_force_modify)},
    {16, fn(hal_sh_datapath_cos_q_map_config)},
    {17, fn(hal_sh_datapath_is_cos_q_map_modified)},
    {18, fn(hal_sh_datapath_priority_group_config)},
    {19, fn(hal_sh_datapath_is_priority_group_config_modified)},
    {20, fn(hal_sh_datapath_priority_group_map_set)},
    {21, fn(hal_sh_datapath_fc_wd_eport_tc_buffer_set)},
    {22, fn(hal_sh_datapath_packet_buffer_set)},
    {23, fn(hal_sh_datapath_pfc_set)},
    {24, fn(hal_brx_datapath_noop)},
    {25, fn(_hal_brx_resilient_hash_set)},
    {26, fn(_hal_brx_resilient_hash_enabled_get)},
    {27, fn(_hal_brx_ecmp_hash_config_apply)},
    {28, fn(_hal_brx_lag_hash_config_apply)},
    {29, fn(_hal_brx_ecmp_weight_normalisation_apply)},
    {30, fn(_hal_brx_datapath_route_ecmp_max_paths_set)},
    {31, fn(_hal_brx_priority_profile_create)},
    {32, fn(_hal_brx_priority_profile_copy)},
    {33, fn(_hal_brx_priority_profile_free)},
    {34, fn(_hal_brx_tc_mcaware_set)},
    {35, fn(_hal_brx_priority_profile_differs)},
    {36, fn(_hal_brx_priority_profile_destroy)},
    {37, fn(_hal_brx_packet_2_switch)},
    {38, fn(_hal_brx_switch_2_packet)},
    {39, fn(_hal_brx_ecmp_hash_seed_set)},
    {40, fn(hal_sh_datapath_ecn_red_set)},
    {41, fn(_hal_brx_mpls_enable_set)},
    {42, fn(_hal_brx_eq_shaper_set)},
    {43, fn(_hal_brx_port_shaper_set)},
    {44, fn(_hal_brx_port_ptp_shaper_set)},
    {45, fn(_hal_brx_ets_destroy)},
    {46, fn(hal_brx_roce_mode_set)},
    {47, fn(hal_brx_roce_enable_set)},
    {48, fn(hal_brx_datapath_true_get)},
    {49, fn(hal_brx_storm_control_support)},
    {50, fn(_hal_brx_dynamic_fc_attr_calculate)},
};

// Takes the table through three states: empty after create, full after the first pass 1, and
// deliberately altered before the second one, so that any refill would show.
TEST_F(datapath_test, pass_1_fills_every_slot_but_4_and_a_second_pass_1_rebuilds_nothing)
{
    create();
    for (void *s : slots_of(dp()))
        EXPECT_EQ(s, nullptr) << "before pass 1";
    EXPECT_EQ(st(), nullptr);

    ASSERT_EQ(run_pass(1), 1);
    const table_slots filled = slots_of(dp());
    EXPECT_EQ(filled[HAL_BRX_DATAPATH_EMPTY_SLOT], nullptr);
    // Guards the loop below, which checks only listed slots and would say nothing about a slot
    // without a row.
    ASSERT_EQ(kDatapathSlots.size(), HAL_BRX_DATAPATH_OPS_COUNT - 1u);
    for (const slot_case &c : kDatapathSlots)
        EXPECT_EQ(filled[c.slot], c.fn) << "slot " << c.slot;

    // A reference into the module's own record, so the address comparison that follows shows the
    // backend points at this member and not at a copy.
    const hal_sh_backend_ops &sh = mops()->sh_backend_ops;
    EXPECT_EQ(backend()->sh_backend_ops, static_cast<const void *>(&sh)) << "operations-block slot 56";
    EXPECT_EQ(fn(sh.datapath_init), fn(_hal_brx_datapath_platform_init));
    EXPECT_EQ(fn(sh.datapath_file_get), fn(hal_brx_datapath_file_get));
    EXPECT_EQ(fn(sh.qos_file_get), fn(hal_brx_datapath_qos_file_get));
    EXPECT_EQ(fn(sh.port_q_count_get), fn(hal_brx_port_q_count_get));
    EXPECT_EQ(fn(sh.cos_map_set), fn(_hal_brx_cos_map_set));
    EXPECT_EQ(fn(sh.pfc_set), fn(_hal_brx_pfc_set));
    EXPECT_EQ(fn(sh.ecn_red_set), fn(_hal_brx_ecn_red_set));
    EXPECT_EQ(fn(sh.packet_buffer_init), fn(_hal_brx_packet_buffer_init));
    EXPECT_EQ(fn(sh.priority_group_map_set), fn(_hal_brx_priority_group_map_set));
    EXPECT_EQ(fn(sh.fc_wd_eport_tc_buffer_set), fn(_hal_brx_fc_wd_eport_tc_buffer_set));
    EXPECT_EQ(fn(sh.packet_buffer_set), fn(_hal_brx_packet_buffer_set));
    EXPECT_EQ(fn(sh.scheduler_set), fn(_hal_brx_scheduler_set));
    // No configuration nodes, yet the list pointer is set: the count, not a null pointer, tells
    // that the list is empty.
    EXPECT_EQ(sh.config_node_count, 0u);
    EXPECT_NE(sh.config_nodes, nullptr);

    // A re-initialisation keeps the tables and the state as they are.
    hal_sh_datapath_state *state = st();
    ASSERT_NE(state, nullptr);
    // A marker. An unchanged address alone would not show that the state was left alone, since it
    // could be reset in place; losing the 7 would give that away.
    state->scheduler.scheduling_algorithm = 7;
    // The second marker: a pass that filled the table again would put the function back here.
    dp().noop = nullptr;
    ASSERT_EQ(run_pass(1), 1);
    EXPECT_EQ(st(), state);
    EXPECT_EQ(st()->scheduler.scheduling_algorithm, 7u);
    EXPECT_EQ(dp().noop, nullptr) << "the table was not filled again";
    EXPECT_EQ(backend()->sh_backend_ops, static_cast<const void *>(&sh));
}

// Both passes report success with 1 although they leave the table and the shared state untouched,
// so the return value alone does not tell whether anything was set up.
TEST_F(datapath_test, passes_0_and_2_do_nothing)
{
    create();
    ASSERT_EQ(run_pass(0), 1);
    ASSERT_EQ(run_pass(2), 1);
    for (void *s : slots_of(dp()))
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(st(), nullptr);
}

TEST_F(datapath_test, constant_slots)
{
    up();
    hal_brx_backend *b = backend();
    struct flag_case {
        uint8_t flag;
        uint32_t want;
    };
    // Any non-zero flag gives 2. The 255 row rules out an implementation that compares the flag
    // with 1.
    for (const flag_case c : {flag_case{1, 2}, flag_case{255, 2}, flag_case{0, 0}})
        EXPECT_EQ(dp().flag_mode_get(b, c.flag), c.want) << int(c.flag);
    EXPECT_EQ(dp().fixed_two_get(b), 2u);
    EXPECT_EQ(dp().noop(b), 0u);
    EXPECT_EQ(dp().true_get(b), 1);

    // Each chip's datapath description, installed as chip detection does.
    struct chip_case {
        const char *chip;
        const hal_brx_chip_datapath *(*description)();
        uint8_t want;
    };
    const chip_case chips[] = {
        {"corvane", hal_brx_corvane_datapath_get, 1},   {"corvane_a1", hal_brx_corvane_a1_datapath_get, 1},
        {"corvane2", hal_brx_corvane2_datapath_get, 1}, {"corvane3", hal_brx_corvane3_datapath_get, 1},
        {"corvane4", hal_brx_corvane4_datapath_get, 1}, {"corvane5", hal_brx_corvane5_datapath_get, 0},
    };
    for (const chip_case &c : chips) {
        // The description is global to the process and both support slots answer from it, so it
        // has to be installed before each pair of calls. The last row stays installed for the rest
        // of this test.
        hal_brx_chip_datapath_set(c.description());
        EXPECT_EQ(dp().support_not_corvane5(b), c.want) << c.chip;
        EXPECT_EQ(dp().storm_control_support(b), c.want) << c.chip;
    }

    // The flag is stored as 0 or 1, not as passed: 7 and -1 both end up as 1.
    for (const auto &[flag, want] : {std::pair{7, 1u}, std::pair{-1, 1u}, std::pair{0, 0u}}) {
        EXPECT_EQ(dp().roce_enable_set(b, flag), 0u);
        EXPECT_EQ(roce_config.enabled, want) << flag;
    }
    // Unlike the enable flag, the mode is stored unchanged.
    EXPECT_EQ(dp().roce_mode_set(b, 5), 0u);
    EXPECT_EQ(roce_config.mode, 5u);

    const hal_sh_backend_ops &sh = mops()->sh_backend_ops;
    EXPECT_STREQ(sh.datapath_file_get(b), "/etc/brx/datapath/datapath.conf");
    EXPECT_STREQ(sh.qos_file_get(b), "/etc/brx/datapath/qos/qos_infra.conf");
    EXPECT_EQ(sh.datapath_init(b), 0u);
    // The counts do not depend on the port, and even -1 is answered with success. Both outputs
    // start at 0, so the 15 must have been written by the call.
    for (int32_t port : {-1, 0, 3}) {
        int32_t uc = 0, mc = 0;
        EXPECT_EQ(sh.port_q_count_get(b, port, &uc, &mc), 0u);
        EXPECT_EQ(uc, 15) << port;
        EXPECT_EQ(mc, 15) << port;
    }
}

// A platform whose initialisation fails.
uint32_t failing_platform_init(hal_brx_backend *)
{
    // Any non-zero value means failure; this one must match the number and the hal_asic_error_msg
    // index in the log line the test expects.
    return 3;
}

// Calls the shared layer's init directly with a table on the stack, so only the platform step
// fails and the remaining steps can be checked on their own.
TEST_F(datapath_test, a_failing_platform_init_fails_the_shared_layer)
{
    hal_sh_backend_ops ops = recording_platform();
    ops.datapath_init = failing_platform_init;
    EXPECT_EQ(hal_brx_datapath_shared_init(backend(), &ops), 0);
    EXPECT_TRUE(logged("ERR Failed to init shared backend", KESTD_LOG_ERR));
    EXPECT_TRUE(logged(std::string("ERR hal_sh_datapath_init: datapath init failed: rv 3: ") + hal_asic_error_msg[3]));
    // The rest of the layer's initialisation was done all the same.
    EXPECT_EQ(backend()->sh_backend_ops, static_cast<void *>(&ops));
    EXPECT_NE(st(), nullptr);
    EXPECT_TRUE(zof_exists(HAL_SH_PACKET_BUFFERS_NODE));
    // The table lives on this stack frame. The backend must let go of it before the test returns,
    // or the pointer would dangle during teardown.
    backend()->sh_backend_ops = nullptr;
}

// Kept at namespace scope because the hook is a plain function pointer: its lambda cannot capture,
// so the answer and the call count have to be reachable without one.
int g_finish_answer = 0;
int g_finish_calls = 0;
// Passed to create so that the hook is in place before the module is finished.
void finish_hook_setter(hal_brx_module_chip_ops *ops)
{
    ops->finish_hook = [](hal_brx_module_ctx *) -> uint8_t {
        ++g_finish_calls;
        return static_cast<uint8_t>(g_finish_answer);
    };
}

// Finishes the module twice, first with the hook answering 0 (failure) and then 1. After the
// failure the module and the backend's pointer must stay, since the record they refer to is still
// in use.
TEST_F(datapath_test, a_failing_finish_hook_keeps_the_engine)
{
    g_finish_answer = 0;
    g_finish_calls = 0;
    create(finish_hook_setter);
    ASSERT_EQ(run_pass(1), 1);
    // Built by hand to call finish directly and read its return value and the context afterwards.
    hal_brx_module_ctx ctx{backend(), engine()};
    ASSERT_NE(ctx.module, nullptr);
    EXPECT_EQ(hal_brx_datapath_module_finish(&ctx), 0);
    EXPECT_TRUE(logged("ERR Failed to destroy platform datapath module", KESTD_LOG_ERR));
    EXPECT_EQ(ctx.module, engine()) << "kept";
    EXPECT_EQ(g_finish_calls, 1);
    EXPECT_NE(backend()->sh_backend_ops, nullptr);

    // The hook has to succeed from here on, so that dropping the modules really releases the
    // record.
    g_finish_answer = 1;
    // Read before the drop, to compare with the pointer the backend holds afterwards.
    hal_sh_datapath_state *state = st();
    drop_modules();
    // One call from the direct finish above and one from drop_modules.
    EXPECT_EQ(g_finish_calls, 2);
    EXPECT_EQ(backend()->sh_backend_ops, nullptr) << "it pointed into the freed record";
    EXPECT_EQ(st(), state) << "the shared state outlives the module";
    // With the platform table gone the shared entry point must answer with a code instead of
    // reaching through the pointer.
    EXPECT_EQ(hal_sh_datapath_cos_map_set(backend(), 0), HAL_SH_DP_NO_DATA) << "no call into the freed record";
}

TEST_F(datapath_test, hash_reload_logs_the_sets)
{
    up();  // no port in service: nothing to program, nothing failed
    // Assigning to the slot's function type makes the compiler check that the signature fits slot
    // 299.
    hal_brx::backend_slot_fn<slot::hash_config_reload> reload = hal_brx_hash_config_reload;
    reload(backend());
    EXPECT_TRUE(logged("gtp lag 0 gtp ecmp 0 ", KESTD_LOG_DBG));
    EXPECT_FALSE(logged("ERR Failed to update ecmp hash configurations", KESTD_LOG_ERR));
}

TEST_F(datapath_test, max_bridge_domains_after_the_sdk_parameters_are_read)
{
    // Zero until the parameters have been read, so a caller that asks too early gets 0 and not an
    // error.
    EXPECT_EQ(hal_brx_datapath_get_max_bridge_domains(), 0u);
    file(HAL_BRX_BROADCAST_DOMAINS_CONF, "broadcast_domain/max_vlans = 5000\n");
    // The reader parses the file written above; only after this call does the getter answer 5000.
    const struct hal_brx_sdk_init_params *p = hal_brx_read_sdk_init_params(&corvane2_init_param_info);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->max_vlans, 5000u);
    EXPECT_EQ(hal_brx_datapath_get_max_bridge_domains(), 5000u);
}

TEST_F(datapath_test, bring_up_publishes_the_table_as_backend_slot_189)
{
    // The ASSERT macros return from the enclosing function, which here is the lambda: a failed one
    // skips the rest of the body but not what follows it in isolated.
    testsupport::isolated([&] {
        hal_brx_backend *handle = testsupport::bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_datapath_module_ops *ops = hal_brx_datapath_module_ops_get(handle);
        ASSERT_NE(ops, nullptr);
        // The published entry is the address of the table inside the module's record, so the
        // record has to outlive every use of the slot.
        EXPECT_EQ(hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(hal_brx_backend_ops), &ops->datapath_ops);
        EXPECT_EQ(handle->sh_backend_ops, static_cast<void *>(&ops->sh_backend_ops));
        hal_sh_datapath_state *state = hal_sh_datapath_state_get(handle);
        ASSERT_NE(state, nullptr);
        // Initialising again must leave both the published address and the state pointer as they
        // were, because callers may hold them.
        EXPECT_EQ(hal_brx_backend_reinit(handle), 1);
        EXPECT_EQ(hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(hal_brx_backend_ops), &ops->datapath_ops);
        EXPECT_EQ(hal_sh_datapath_state_get(handle), state);

        // With the port module the hash reload succeeds.
        hal_brx_hash_config_reload(handle);
        EXPECT_FALSE(logged_containing("Failed to update ecmp hash configurations"));
        // The chip bring-up wrote the buffer limits by name.
        EXPECT_NE(hal_brx_datapath_module_data_get(handle)->cell_size, 0u);
    });
}

} // namespace
} // namespace datapath
