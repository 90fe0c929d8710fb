// A member's QoS copied onto its bond's LAG when it joins: every step in the
// chip's order, each one whatever the previous did, and the LAG's RED/ECN
// removed with the bond.
#include <gtest/gtest.h>

#include <kq_api_hash.h>
#include <kq_api_port_feature.h>
#include <kq_sim_objects.h>

#include "tests/qos/qos_fixture.h"

namespace qos {
namespace {

using lag_replication = qos_switch;

// The CoS calls in order, runs of the same call collapsed into one.
std::vector<std::string> cos_sequence()
{
    // Calls outside the CoS group are dropped before runs are collapsed, so two equal CoS calls
    // with, say, a router call between them still count as one run. Many element sets in a row
    // become a single port_ets_element_set.
    std::vector<std::string> out;
    for (const std::string &n : testsupport::call_names()) {
        if (n.rfind("kq_api_cos_", 0) != 0)
            continue;
        const std::string shortname = n.substr(std::strlen("kq_api_cos_"));
        // The prefix matches both the get and the set. Leaving these uncollapsed means that a
        // priority whose set is missing shows up as two gets in a row instead of vanishing into
        // one.
        const bool pair = shortname.rfind("port_tc_prio_map", 0) == 0;  // 15 get/set pairs, kept
        if (!pair && !out.empty() && out.back() == shortname)
            continue;
        out.push_back(shortname);
    }
    return out;
}

// Sets up every kind of QoS on the member first, then joins it to a bond and checks the order of
// the calls, the state the LAG ends up with, and what is left when the bond goes.
TEST_F(lag_replication, a_joining_member_gives_the_lag_its_whole_qos_in_order)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // Both profiles stay alive until the end of the test, because freeing one clears the
        // port's reference to it and the join would then have no map to copy.
        hal_qos_prio_profile_object pcp = profile(HAL_BRX_PRIORITY_FIELD_PCP_DEI, {{3, 0, 2, 0}});
        hal_qos_prio_profile_object dscp = profile(HAL_BRX_PRIORITY_FIELD_DSCP, dscp_entries());
        ASSERT_EQ(0u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_PCP_DEI, kP0, &pcp));
        ASSERT_EQ(0u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP0, &dscp));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_default_prio_set(brx_handle, lid(kP0), 5));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_prio_map_set(brx_handle, KQ_ACCESS_CMD_ADD, lid(kP0), 3, 6));
        // Priority 15 lies just past the range that is copied: the replication covers 0 to 14. The
        // value 7 on the member makes the difference visible, as the LAG must still read 0 for 15
        // later on.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_prio_map_set(brx_handle, KQ_ACCESS_CMD_ADD, lid(kP0), 15, 7));
        ecn_setup(kP0);
        auto sched = std::make_unique<hal_qos_sched_config>();
        std::memset(sched.get(), 0, sizeof *sched);
        sched->weight[1] = 30;
        ASSERT_EQ(0u, dp().scheduler_set(b_, kP0, sched.get()));
        const int id = create();
        ASSERT_GE(id, 0);
        const uint32_t l = lag(static_cast<uint32_t>(id));
        // The comparison below starts at the first recorded CoS call, so the calls made by the
        // set-up above must not be part of the record.
        settle();

        ASSERT_EQ(1, add(static_cast<uint32_t>(id), kP0));
        // The whole list has 58 names: 2 for the default priority, 15 * 2 = 30 for the priority
        // map, and 26 for the rest. The six redecn_profile_tc_bind_set entries are the six flows
        // that ecn_setup bound on class 2; the gets between them are collapsed runs.
        std::vector<std::string> want = {"port_default_prio_get", "port_default_prio_set"};
        for (int i = 0; i < 15; ++i) {
            want.push_back("port_tc_prio_map_get");
            want.push_back("port_tc_prio_map_set");
        }
        for (const char *n : {"port_pcpdei_to_prio_set", "port_dscp_to_prio_set", "port_ets_element_get",
                              "port_ets_element_set", "redecn_profile_tc_bind_get", "redecn_tc_enable_get",
                              "redecn_tc_enable_set", "redecn_tc_enable_get", "redecn_profile_tc_bind_get",
                              "redecn_profile_tc_bind_set", "redecn_profile_tc_bind_get", "redecn_profile_tc_bind_set",
                              "redecn_profile_tc_bind_get", "redecn_profile_tc_bind_set", "redecn_profile_tc_bind_get",
                              "redecn_profile_tc_bind_set", "redecn_profile_tc_bind_get", "redecn_profile_tc_bind_set",
                              "redecn_profile_tc_bind_get", "redecn_profile_tc_bind_set", "redecn_profile_tc_bind_get",
                              "port_trust_get", "port_trust_set", "port_rewrite_enable_get",
                              "port_rewrite_enable_set", "port_tc_mcaware_get"})
            want.push_back(n);
        const std::vector<std::string> got = cos_sequence();
        // Stops the test when too few calls were made, since the iterator begin() + want.size()
        // would otherwise run past the end. Only the leading part is compared, so CoS calls after
        // the last expected one are allowed.
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(want, std::vector<std::string>(got.begin(), got.begin() + want.size()));

        // What the LAG holds now.
        uint8_t v = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_default_prio_get(brx_handle, l, &v));
        EXPECT_EQ(5, v);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_prio_map_get(brx_handle, l, 3, &v));
        EXPECT_EQ(6, v);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_prio_map_get(brx_handle, l, 15, &v));
        EXPECT_EQ(0, v);
        EXPECT_EQ(30, element(ets(l), 2, 1)->dwrr_weight);
        uint32_t profile_id = 0, member_profile = 0;
        // The LAG is bound to the very profile the member uses, not to a copy of it, which is why
        // the ids must be equal and why the profile has to outlive the bond below.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_profile_tc_bind_get(brx_handle, l, 2, 0, &profile_id));
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_cos_redecn_profile_tc_bind_get(brx_handle, lid(kP0), 2, 0, &member_profile));
        EXPECT_EQ(member_profile, profile_id);
        // The member's mcaware mode was not changed here, and reading it leads to no set. The test
        // of failing steps gives the member mode 1 and expects one set on the LAG.
        EXPECT_EQ(0u, count_of("kq_api_cos_port_tc_mcaware_set"));
        EXPECT_EQ(0, kq_sim_port_hash_get(KQ_SIM_PORT_HASH_ECMP, l, nullptr, nullptr, nullptr, nullptr, nullptr));
        // Positions count from 1, so 0 means not seen. The last mcaware read is compared with the
        // first ECMP hash call, which proves that the hash comes after the CoS steps. If no hash
        // call were made, hash would stay 0 and the check would fail.
        size_t mcaware = 0, hash = 0, i = 0;
        for (const std::string &n : testsupport::call_names()) {
            ++i;
            if (n == "kq_api_cos_port_tc_mcaware_get")
                mcaware = i;
            if (n == "kq_api_router_ecmp_port_hash_params_set" && !hash)
                hash = i;
        }
        EXPECT_LT(mcaware, hash);

        // The bond goes: the LAG's bindings go first; the shared profile
        // stays, the member still uses it.
        kestd_log_clear();
        // The member leaves before the bond is destroyed. With the log just cleared, the expected
        // warning can only come from this teardown: the profile's deletion is tried and does not
        // go through while the member is still bound to it.
        ASSERT_EQ(1, del(static_cast<uint32_t>(id), kP0));
        ASSERT_EQ(1, destroy(static_cast<uint32_t>(id)));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_cos_redecn_profile_tc_bind_get(brx_handle, l, 2, 0, &profile_id));
        EXPECT_EQ(1, kq_sim_object_exists("redecn_profile", member_profile));
        EXPECT_TRUE(logged_containing("WARN delete redecn profile"));
        free_profile(pcp);
        free_profile(dscp);
    });
}

// A join retried (the first attempt refused after the replication) finds
// the LAG bound to the member's own profiles: it unbinds them, lets the
// profile the member still uses be, and binds them again.
TEST_F(lag_replication, a_replication_done_again_binds_the_lags_red_ecn_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ecn_setup(kP0);
        const int id = create();
        ASSERT_GE(id, 0);
        const uint32_t l = lag(static_cast<uint32_t>(id));
        settle();
        // Taken before the LAG has any binding, so it is the member's share alone. It must not be
        // zero, or the doubled counts below would hold with nothing copied.
        const size_t member_bindings = kq_sim_object_count("redecn_binding");
        ASSERT_NE(0u, member_bindings);
        // Runs the replication directly, from the member's port to the LAG's logical port, without
        // a join. The member's six bindings become twelve in all.
        EXPECT_EQ(0u, hal_brx_datapath_logical_port_init(b_, kP0, l));
        ASSERT_EQ(2 * member_bindings, kq_sim_object_count("redecn_binding"));
        // The second run has to end at the same total: a lower count would mean bindings lost in
        // the unbinding, a higher one bindings left over from the first run.
        EXPECT_EQ(0u, hal_brx_datapath_logical_port_init(b_, kP0, l));
        EXPECT_EQ(2 * member_bindings, kq_sim_object_count("redecn_binding"));
        uint32_t profile_id = 0, member_profile = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_profile_tc_bind_get(brx_handle, l, 2, 0, &profile_id));
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_cos_redecn_profile_tc_bind_get(brx_handle, lid(kP0), 2, 0, &member_profile));
        EXPECT_EQ(member_profile, profile_id);
    });
}

TEST_F(lag_replication, a_failing_step_does_not_stop_the_later_ones)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // A mode other than the untouched one gives the final CoS step something to copy, so its
        // set can be seen on the LAG after the earlier failures.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_mcaware_set(brx_handle, lid(kP0), 1));
        const int id = create();
        const uint32_t l = lag(static_cast<uint32_t>(id));
        settle();
        // Every read of the priority map fails, so this step copies nothing at all, while the
        // steps after it still have to run.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_tc_prio_map_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        // The member's list cannot be read: the LAG's hierarchy stays.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_ets_element_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        // The answer is 0 although two steps fail; the failures show only in the warnings checked
        // below.
        EXPECT_EQ(0u, hal_brx_datapath_logical_port_init(b_, kP0, l));
        // The faults go before the test reads the LAG back, because ets() uses the same element
        // get that was made to fail.
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(logged_containing("WARN get switch-priority 0 to traffic-class mapping for hal port 0 returned"));
        EXPECT_TRUE(logged_containing("WARN Egress Scheduler (get) hal port 0 returned"));
        EXPECT_EQ(0u, count_of("kq_api_cos_port_ets_element_set"));
        EXPECT_EQ(35u, ets(l).size());
        // Trust and mcaware come after both failing steps in the replication's order, so one set
        // of each on the LAG shows that it went on to the end.
        EXPECT_EQ(1u, count_of("kq_api_cos_port_trust_set", "lid", l));
        EXPECT_EQ(1u, count_of("kq_api_cos_port_tc_mcaware_set", "lid", l));
        uint8_t mode = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_mcaware_get(brx_handle, l, &mode));
        EXPECT_EQ(1, mode);
        EXPECT_EQ(0u, hal_brx_datapath_logical_port_init(b_, 999, l));
    });
}

// A default priority the chip will not read or write is told with the
// chip's own status, and the replication sent again copies it.
TEST_F(lag_replication, a_refused_default_priority_names_the_chips_status)
{
    // Each text ends just before the status, so the test can append the name of the status it
    // expects. The read and the write of the default priority are told apart by their own
    // messages.
    const struct {
        const char *call;
        const char *text;
    } cases[] = {
        {"kq_api_cos_port_default_prio_get", "WARN hal_brx_default_prio_get hal port 0 returned "},
        {"kq_api_cos_port_default_prio_set", "WARN hal_brx_default_prio_set hal port 0 returned "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_default_prio_set(brx_handle, lid(kP0), 5));
            const int id = create();
            ASSERT_GE(id, 0);
            const uint32_t l = lag(static_cast<uint32_t>(id));
            settle();
            // Set after the member's own default priority is in place, or the set-up would use up
            // the fault in the write case. It hits once, so the test's read of the LAG and the
            // second replication go through.
            ASSERT_EQ(0, kq_sim_fault_set(c.call, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
            hal_brx_datapath_logical_port_init(b_, kP0, l);
            // The injected status is deliberately not the general KQ_STATUS_ERROR, so a message
            // that replaced the chip's answer with the general one would be caught by the second
            // check.
            EXPECT_TRUE(logged(std::string(c.text) + kq_status_str(KQ_STATUS_NO_RESOURCES)));
            EXPECT_FALSE(logged(std::string(c.text) + kq_status_str(KQ_STATUS_ERROR)));
            uint8_t v = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_default_prio_get(brx_handle, l, &v));
            // Shows that the refused attempt left the LAG without the member's value, so the 5
            // read after the next call must come from the second replication.
            EXPECT_NE(5, v);
            hal_brx_datapath_logical_port_init(b_, kP0, l);
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_default_prio_get(brx_handle, l, &v));
            EXPECT_EQ(5, v);
        });
    }
}

} // namespace
} // namespace qos
