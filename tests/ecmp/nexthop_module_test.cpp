// The next-hop module's start, its slots and nodes, and the resilient
// test timers.
#include <hal_if.h>
#include <hal_qos.h>
#include <kestd_test.h>
#include <kq_api_ecmp.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "tests/ecmp/ecmp_fixture.h"
#include "tests/support/kestd_sim_run.h"

namespace slot = hal_brx::slot;

namespace ecmp {
namespace {

using module = ecmp_switch;

// Brings the switch up once and reads the module's start state from several sides: the SDK call
// log, the simulator's own record, the module data, the backend slots and the zof nodes. The
// checks share one child, so the later ones see what the earlier ones set.
TEST_F(module, StartSetsHashParametersTablesLimitsAndNodes)
{
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_EQ(1u, calls_of("kq_api_router_ecmp_hash_params_set").size());
        kq_router_ecmp_hash_params_t p{};
        ASSERT_EQ(0, kq_sim_ecmp_hash_params_get(&p));
        EXPECT_EQ(123u, p.seed_kind);
        ASSERT_TRUE(data()->ecmp_nh_ht && data()->ecmp_sdk_id_ht);
        EXPECT_STREQ("/run/hal/tables/Backend_ECMP_Nexthops_Table", hal_hash_table_zof_path(data()->ecmp_nh_ht));
        EXPECT_STREQ("/run/hal/tables/Backend_ECMP_SDK_ID_Table", hal_hash_table_zof_path(data()->ecmp_sdk_id_ht));
        // With 0 as its second argument the slot answers 64 straight after start; with 1 it
        // answers the per-route UCMP count, which is 0 until set and 32 after the setter below.
        EXPECT_EQ(64u, hal_brx::backend_slot<slot::next_hop_hw_size_get>(handle_)(handle_, 0, 0));
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::next_hop_hw_size_get>(handle_)(handle_, 1, 0));
        hal_brx_ucmp_nhs_per_route_set(handle_, 32);
        EXPECT_EQ(32u, hal_brx::backend_slot<slot::next_hop_hw_size_get>(handle_)(handle_, 1, 0));
        // The node's text is compared whole, so its leading space and closing newline are part of
        // what a reader of the node gets.
        EXPECT_EQ(" 8704\n", kestd::zof_read("/run/ecmp/max"));
        EXPECT_EQ(" 0\n", kestd::zof_read("/run/ecmp/count"));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::nhg_nexthop_get_capability>(handle_)());
        EXPECT_EQ(1, hal_brx::backend_slot<slot::nh_add>(handle_)(handle_));
        // The slot answers 1 without doing the work, so the log line is what shows that the stub
        // was reached.
        EXPECT_TRUE(logged("hal_brx_nh_add: stubbed out"));
        // No interface is made in this test, so the key matches nothing; the prune count for such
        // a key has to come back as 0.
        hal_if_key unknown{};
        unknown.type = HAL_IF_TYPE_PORT;
        unknown.id = 4000;
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::get_ecmp_intf_prune_count>(handle_)(handle_, &unknown));
    });
}

// Parameters the SDK holds already (31) are taken; another refusal stops
// the start.
TEST_F(module, HashParametersRefusalStopsTheStart)
{
    isolated([&] {
        kq_api_handle_t h = 0;
        // The parameters go in through a separate SDK handle before the switch comes up, so the
        // module's own set is the second one and meets them already held.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h));
        const kq_router_ecmp_hash_params_t p{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_hash_params_set(h, &p));
        ASSERT_TRUE(up());
        EXPECT_FALSE(logged_containing("hash params set failed"));
    });
    // A second child, so the parameters held in the first cannot hide the refusal injected here.
    isolated([&] {
        kq_sim_fault_set("kq_api_router_ecmp_hash_params_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        // Calls bring_up() directly because up() itself expects a non-null handle and would fail
        // the test on the very result wanted here.
        EXPECT_EQ(nullptr, bring_up());
        EXPECT_TRUE(logged_containing("ERR ECMP: hash params set failed:"));
    });
}

// Holds one resilient and one static container, then writes the active flow timer twice with the
// same value: the first write must cause one attributes set, for the resilient container alone,
// and the second none.
TEST_F(module, TestTimersReprogramResilientIpContainersOnChange)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // Both start at 1 so that the zeros checked below can only have been written by the
        // getter.
        uint32_t active = 1, unbalanced = 1;
        hal_brx_ecmp_resilient_timer_get(handle_, &active, &unbalanced);
        EXPECT_EQ(0u, active);
        EXPECT_EQ(0u, unbalanced);
        EXPECT_TRUE(logged("ERR ECMP: Resilient hash is not enabled"));

        resilient(true);
        user a(1, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_RESILIENT});
        user b(2, {{{3, 10}}, KQ_ECMP_TYPE_STATIC});
        hal_brx_ecmp *ea = get(a);
        hal_brx_ecmp *eb = get(b);
        ASSERT_TRUE(ea && eb);
        // Counted after both containers exist, so attribute sets made while creating them stay out
        // of the comparison.
        const size_t before = calls_of("kq_api_router_ecmp_attributes_set").size();
        ASSERT_EQ(0, kestd::zof_write("/ctrl/hal/brx/test_rhash_active_flow_timer", "500"));
        hal_brx_ecmp_resilient_timer_get(handle_, &active, &unbalanced);
        EXPECT_EQ(500u, active);
        const auto sets = calls_of("kq_api_router_ecmp_attributes_set");
        // One set more than before, although two containers exist: the static one is passed over,
        // and the next check ties the call to the resilient one.
        ASSERT_EQ(before + 1, sets.size());
        EXPECT_EQ(ea->ecmp_id.sdk_id, call_arg_num(sets.back(), "ecmp"));
        EXPECT_EQ(500u, call_arg_num(sets.back(), "w3"));
        // 500 is already applied, so this write succeeds but the count stays at before + 1.
        ASSERT_EQ(0, kestd::zof_write("/ctrl/hal/brx/test_rhash_active_flow_timer", "500"));
        EXPECT_EQ(before + 1, calls_of("kq_api_router_ecmp_attributes_set").size());
        EXPECT_EQ(1, put(a, ea));
        EXPECT_EQ(1, put(b, eb));
    });
}

// Resilient hashing switched off while a resilient container remains: a
// test timer written then is kept for the getters but not applied (the
// container keeps its timers); written again once hashing is back on, it
// reaches the container.  The timer setter itself refuses, never aborts.
TEST_F(module, TestTimerWrittenWhileResilientHashingIsOffIsKept)
{
    struct timer_case {
        const char *node;
        const char *arg;  // of the attributes set that carries it
        // Reads the kept value of this case's timer; the lambdas capture nothing, which lets them
        // convert to a plain function pointer.
        uint32_t (*kept)(hal_brx_backend *);
    };
    const timer_case cases[] = {
        {"/ctrl/hal/brx/test_rhash_active_flow_timer", "w3",
         [](hal_brx_backend *b) {
             // The value is read while resilient hashing is off, a state in which the resilient
             // getter logs an error, so the MPLS getter is used instead.
             uint32_t active = 0, unbalanced = 0;
             hal_brx_ecmp_mpls_timer_get(b, &active, &unbalanced);
             return active;
         }},
        {"/ctrl/hal/brx/test_rhash_max_unbalanced_timer", "w5",
         [](hal_brx_backend *b) {
             uint32_t active = 0, unbalanced = 0;
             hal_brx_ecmp_mpls_timer_get(b, &active, &unbalanced);
             return unbalanced;
         }},
    };
    for (const timer_case &c : cases) {
        SCOPED_TRACE(c.node);
        isolated([&] {
            ASSERT_TRUE(up());
            // Goes through the real settings call instead of flipping the flag as resilient()
            // does. A failed ASSERT in here leaves only this lambda, not the test body.
            auto setting = [&](bool on) {
                hal_ecmp_settings s{on, 64, 0};
                ASSERT_EQ(0u, _hal_brx_resilient_hash_set(handle_, &s));
            };
            // Hashing has to be on while the container is made and off only afterwards, which
            // leaves a resilient container behind a disabled setting.
            setting(true);
            user a(1, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_RESILIENT});
            hal_brx_ecmp *ea = get(a);
            ASSERT_TRUE(ea);
            setting(false);
            const size_t before = calls_of("kq_api_router_ecmp_attributes_set").size();
            // The write answers 0 even though nothing is applied; the log line and the unchanged
            // call count tell the two apart.
            ASSERT_EQ(0, kestd::zof_write(c.node, "700"));
            EXPECT_TRUE(logged("ERR ECMP: Resilient hash is not enabled"));
            EXPECT_EQ(before, calls_of("kq_api_router_ecmp_attributes_set").size());
            EXPECT_EQ(700u, c.kept(handle_));
            EXPECT_NE(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_resilient_timer_set(handle_, ea, 0, 0));
            EXPECT_EQ(before, calls_of("kq_api_router_ecmp_attributes_set").size());

            setting(true);
            // The kept value is 700 already, yet this write must still count as a change because
            // the container never received it; exactly one attributes set shows that it did now.
            ASSERT_EQ(0, kestd::zof_write(c.node, "700"));
            const auto sets = calls_of("kq_api_router_ecmp_attributes_set");
            ASSERT_EQ(before + 1, sets.size());
            EXPECT_EQ(ea->ecmp_id.sdk_id, call_arg_num(sets.back(), "ecmp"));
            EXPECT_EQ(700u, call_arg_num(sets.back(), c.arg));
            EXPECT_EQ(1, put(a, ea));
        });
    }
}

// A test timer the chip refuses for a resilient container: the write answers
// the failure and the container keeps its timers; the operator's second
// write of the same value reaches the chip (it is not taken as applied
// already), for either timer.
TEST_F(module, TestTimerRefusedByTheChipIsAppliedByTheNextWriteOfTheSameValue)
{
    struct timer_case {
        const char *node;
        // A pointer to member picks the attribute this node controls, so one body reads either
        // timer from the simulator's record.
        uint32_t kq_ecmp_attributes_t::*field;
    };
    const timer_case cases[] = {
        {"/ctrl/hal/brx/test_rhash_active_flow_timer", &kq_ecmp_attributes_t::active_flow_timer},
        {"/ctrl/hal/brx/test_rhash_max_unbalanced_timer", &kq_ecmp_attributes_t::max_unbalanced_time},
    };
    for (const timer_case &c : cases) {
        SCOPED_TRACE(c.node);
        isolated([&] {
            ASSERT_TRUE(up());
            resilient(true);
            user a(1, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_RESILIENT});
            hal_brx_ecmp *ea = get(a);
            ASSERT_TRUE(ea);
            const uint64_t id = ea->ecmp_id.sdk_id;
            const uint32_t configured = kq_sim_object_record<kq_ecmp_attributes_t>("ecmp", id).*c.field;
            // Guards the test itself: if the configured timer were 700 already, the checks below
            // could not tell an applied write from a refused one.
            ASSERT_NE(700u, configured);

            // Armed only after the container exists, so the single fault is used up by the timer
            // write and not by the container's creation.
            kq_sim_fault_set("kq_api_router_ecmp_attributes_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_NE(0, kestd::zof_write(c.node, "700"));
            EXPECT_EQ(configured, kq_sim_object_record<kq_ecmp_attributes_t>("ecmp", id).*c.field);

            // The fault is spent, so this write can succeed; the record turning from the
            // configured value to 700 proves that the failed attempt was not remembered as
            // applied.
            ASSERT_EQ(0, kestd::zof_write(c.node, "700"));
            EXPECT_EQ(700u, kq_sim_object_record<kq_ecmp_attributes_t>("ecmp", id).*c.field);
            EXPECT_EQ(1, put(a, ea));
        });
    }
}

// Runs the simulated daemon as a whole program and judges it by exit status and output: once to
// show the count node, once with the hash parameters call made to fail, which must end the run
// with status 1 and the module's error line.
TEST(kestd_sim_ecmp, CountNodeAndRefusedHashParameters)
{
    const testsupport::sim_run shown = testsupport::run_kestd_sim({"--board", "corvane2", "--show", "/run/ecmp/count"});
    ASSERT_EQ(0, shown.status) << shown.out;
    // The node's own line: the sample scenario's multipath route, its
    // next-hop group and bond0's layer-2 backup group hold one container each.
    EXPECT_NE(std::string::npos, shown.out.find("/run/ecmp/count:\n 3\n")) << shown.out;
    const testsupport::sim_run failed =
        testsupport::run_kestd_sim({"--board", "corvane2", "--fail", "kq_api_router_ecmp_hash_params_set=5"});
    EXPECT_EQ(1, failed.status) << failed.out;
    EXPECT_NE(std::string::npos, failed.out.find("ERR ECMP: hash params set failed:")) << failed.out;
}

} // namespace
} // namespace ecmp
