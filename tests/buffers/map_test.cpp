// Priority-group and traffic-class maps: the lossless group for PFC, the
// switch-priority to PG map (shared backend slot 8), the switch-priority to
// traffic-class map (slot 4) and the multicast-aware mode (datapath slot 34).
#include "tests/qos/qos_fixture.h"

#include "buffers_fixture.h"

namespace buffers {
namespace {

// Groups of the given ids and switch priorities.
struct groups {
    // Owns the priorities that the entries of pgs point into, and info points into pgs in turn. An
    // object must therefore stay as built: a copy's pointers would still lead to the original's
    // storage.
    std::vector<std::vector<int32_t>> cos;
    std::vector<hal_sh_priority_group_config> pgs;
    hal_sh_priority_group_info info{};
    groups(std::vector<int32_t> ids, std::vector<std::vector<int32_t>> lists) : cos(std::move(lists))
    {
        // Runs over ids and indexes cos with the same i, so there must be at least as many lists
        // as ids. An empty list is allowed and gives a group with no priorities.
        for (size_t i = 0; i < ids.size(); ++i)
            pgs.push_back({{cos[i].data(), static_cast<int32_t>(cos[i].size())}, ids[i]});
        info.pg_count = static_cast<int32_t>(pgs.size());
        // Set only after the loop, since push_back can move the array while it grows.
        info.pgs = pgs.data();
    }
};

TEST(pfc_pg, the_lossless_group_of_a_pfc_list)
{
    kestd_test_reset();
    struct row {
        const char *what;
        std::vector<int32_t> ids;
        std::vector<std::vector<int32_t>> cos;
        std::vector<int32_t> pfc;
        int32_t want;
    };
    // With ids 0, 1 and 3 taken the answer is 2, the lowest free one. Once all eight are taken, a
    // group with no priorities is chosen (5), then the group holding the first PFC priority: the
    // list {6, 1} gives 6, not 1. Priority 12 is in no group, hence -1. Id 40 does not fit a
    // 32-bit mask, so only 0 and 1 count as taken and 2 is free.
    const std::vector<row> rows = {
        {"lowest free id", {0, 1, 3}, {{0, 1}, {2}, {3, 4}}, {3}, 2},
        {"eight ids: the group without priorities", {0, 1, 2, 3, 4, 5, 6, 7},
         {{0}, {1}, {2}, {3}, {4}, {}, {5}, {6, 7}}, {6}, 5},
        {"eight ids: the group of the first PFC priority", {0, 1, 2, 3, 4, 5, 6, 7},
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}, {6, 1}, 6},
        {"eight ids: no group holds it", {0, 1, 2, 3, 4, 5, 6, 7}, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}, {12}, -1},
        {"id 40 left out of the mask", {40, 0, 1}, {{5}, {0}, {1}}, {5}, 2},
        {"empty PFC list", {0}, {{0}}, {}, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kestd_log_clear();
        groups g(r.ids, r.cos);
        // The rows are const and hal_int_list takes a modifiable pointer, so the list is copied
        // for the call.
        std::vector<int32_t> pfc = r.pfc;
        const hal_int_list list{pfc.data(), static_cast<int32_t>(pfc.size())};
        EXPECT_EQ(r.want, get_pfc_pg_id(&list, &g.info));
        // Compared both ways: the warning must appear in the row that starts with id 40 and be
        // absent from all the others.
        EXPECT_EQ(r.ids[0] == 40, logged("WARN priority group PG ID 40 is larger than the PG ID mask size 32", KESTD_LOG_WARN));
    }
    groups g({0}, {{0}});
    EXPECT_EQ(-1, get_pfc_pg_id(nullptr, &g.info));
}

class pg_maps : public buffer_switch {
protected:
    std::vector<uint8_t> pg_map(uint32_t hal_port)
    {
        // n goes in as the room in both arrays. The result is read by position, entry i being
        // taken as the group of switch priority i, and only the first 15 are returned.
        uint8_t prios[16], pgs[16];
        uint32_t n = 16;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_prio_buff_map_get(brx_handle, lid(hal_port), prios, pgs, &n));
        return std::vector<uint8_t>(pgs, pgs + 15);
    }
    uint32_t map_set(uint32_t hal_port) { return dp().priority_group_map_set(b_, static_cast<int32_t>(hal_port), fc(hal_port)); }
};

TEST_F(pg_maps, plain_link_pause_and_pfc_ports)
{
    isolated([&] {
        start("corvane2", {"1=1x", "2=1x", "3=1x"});
        // The bulk list is given a second time with 16 and -1 added. The two warnings below show
        // that this later line is the one in use; both values lie outside 0 to 15 and leave the
        // map as it would be without them.
        read_qos(std::string(kTwoPools) + "priority_group/bulk/cos_list = [0, 1, 2, 4, 5, 6, 16, -1]\n");
        // Priorities 3 and 7 go to PG 3 through the lossless group, and those that no group names,
        // 8 to 14, fall to PG 0.
        const std::vector<uint8_t> plain = {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(0u, map_set(ports_[0]));
        EXPECT_EQ(plain, pg_map(ports_[0]));
        EXPECT_TRUE(logged("default priority group map set:", KESTD_LOG_INFO));
        EXPECT_TRUE(logged("switch priority 3: PG id 3", KESTD_LOG_INFO));
        EXPECT_TRUE(logged("WARN switch priority 16 greater than max value 15", KESTD_LOG_WARN));
        EXPECT_TRUE(logged("WARN switch priority -1 greater than max value 15", KESTD_LOG_WARN));
        kestd_log_clear();
        EXPECT_EQ(0u, map_set(ports_[1]));
        EXPECT_FALSE(logged("default priority group map set:", KESTD_LOG_INFO)) << "once per process";

        flow_control(ports_[1], HAL_DP_FC_LINK_PAUSE, 0, 0, 0);
        EXPECT_EQ(0u, map_set(ports_[1]));
        // Link pause ignores the configured groups: even priorities 3 and 7 end up in PG 0.
        EXPECT_EQ(std::vector<uint8_t>(15, 0), pg_map(ports_[1]));

        // Ids 0 and 3 are in use: PFC priority 5 goes to PG 1.
        flow_control(ports_[2], HAL_DP_FC_PFC, 0, 0, 0, {5});
        EXPECT_EQ(0u, map_set(ports_[2]));
        std::vector<uint8_t> pfc = plain;
        // Only the PFC priority moves; 3 and 7 stay in the configured PG 3.
        pfc[5] = 1;
        EXPECT_EQ(pfc, pg_map(ports_[2]));

        // Last in the test because this fault applies to every later set of the map.
        fail("kq_api_cos_port_prio_buff_map_set", KQ_STATUS_ERROR);
        EXPECT_EQ(1u, map_set(ports_[0]));
        EXPECT_TRUE(logged_containing("WARN set switch-priority to priority-group mapping failed for BRX port"));
    });
}

TEST_F(pg_maps, pfc_without_a_lossless_group_keeps_the_configured_groups)
{
    isolated([&] {
        start("corvane2", {"1=1x"});
        std::string text = "traffic/priority_group_list = [a, b, c, d, e, f, g, h]\n";
        // Group i is named by a letter, has id i and holds priority i alone, so c gets id 2 and
        // the list [2]. That uses up all eight ids and leaves no group empty, which are the two
        // ways a lossless group could still be found.
        for (int i = 0; i < 8; ++i) {
            const std::string n(1, static_cast<char>('a' + i));
            text += "priority_group/" + n + "/id = " + std::to_string(i) + "\npriority_group/" + n +
                    "/cos_list = [" + std::to_string(i) + "]\n";
        }
        read_qos(text);
        flow_control(ports_[0], HAL_DP_FC_PFC, 0, 0, 0, {12});
        // No group holds priority 12, so no lossless group exists. The slot still answers 0 and
        // programs the configured groups; the log line is the only sign.
        EXPECT_EQ(0u, map_set(ports_[0]));
        EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0}), pg_map(ports_[0]));
        EXPECT_TRUE(logged_containing("no priority group for the PFC priorities"));
    });
}

using tc_maps = qos::qos_switch;

TEST_F(tc_maps, bond_members_are_programmed_on_the_lag_and_the_mode_only_when_it_changes)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // The variable hides the namespace only for plain uses: a name in front of :: is looked up
        // among namespaces and types, so bond::kP1 keeps working below.
        const int bond = bond_of(bond::kP1);
        const uint32_t lag_lid = lag(static_cast<uint32_t>(bond));
        ASSERT_NE(0u, lag_lid);
        hal_sh_port_queue_map map{};
        // Queues repeat after 8, so priority 13 maps to 13 % 8 = 5, the traffic class read back
        // from the LAG further down.
        for (int s = 0; s < 15; ++s)
            map.uc_queue[s] = s % 8;
        hal_sh_backend_ops &sh = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>()->sh_backend_ops;
        settle();
        EXPECT_EQ(0u, sh.cos_map_set(b_, bond::kP1, &map));
        const auto set = calls_of("kq_api_cos_port_tc_prio_map_set");
        ASSERT_EQ(15u, set.size());
        // The slot was given the member port, yet all 15 calls must carry the LAG's lid, one call
        // for each switch priority.
        for (const kq_sim_call_t &c : set)
            EXPECT_EQ(lag_lid, call_arg_num(c, "lid"));
        uint8_t tc = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_prio_map_get(brx_handle, lag_lid, 13, &tc));
        EXPECT_EQ(5, tc);

        // The second of the 15 calls is refused. The refused call is recorded too, so a count of 2
        // means that nothing was tried after it.
        kq_sim_fault_set("kq_api_cos_port_tc_prio_map_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2);
        settle();
        EXPECT_EQ(1u, sh.cos_map_set(b_, bond::kP0, &map));
        EXPECT_EQ(2u, calls_of("kq_api_cos_port_tc_prio_map_set").size()) << "stops at the first failure";
        EXPECT_TRUE(logged_containing("WARN SP->TC mapping for hal port 0 returned"));

        settle();
        // The present mode is read first and written only when it differs, so asking for 0 on a
        // port already at 0 costs one get and no set.
        EXPECT_EQ(0u, dp().tc_mcaware_set(b_, bond::kP0, 0));
        EXPECT_EQ(1u, calls_of("kq_api_cos_port_tc_mcaware_get").size());
        EXPECT_EQ(0u, calls_of("kq_api_cos_port_tc_mcaware_set").size()) << "already 0";
        EXPECT_EQ(0u, dp().tc_mcaware_set(b_, bond::kP1, 1));
        // Starts at 0 so that the 1 must come from the chip. The mode was asked for on the member
        // and is read from the LAG, while the log line names the member's hal port.
        uint8_t mode = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_tc_mcaware_get(brx_handle, lag_lid, &mode));
        EXPECT_EQ(1, mode);
        EXPECT_TRUE(logged_containing("Setting mcaware to true on hal_port 4."));
    });
}

} // namespace
} // namespace buffers
