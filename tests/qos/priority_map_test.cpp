// Priority profiles and the per-port maps: the backend form of the daemon's
// maps, the profile slots, and slots 37 and 38 on a plain port, a bond
// member and a port held by an in-service upgrade.
#include <gtest/gtest.h>

#include "backend/brx/datapath/hal_brx_datapath_pg_map.h"
#include "tests/qos/qos_fixture.h"

namespace qos {
namespace {

using priority_maps = qos_switch;

// The expected bytes are compared as prefixes, over as many bytes as the case lists, so a case
// needs to spell out just the part it is about.
struct profile_case {
    const char *name;
    uint32_t field;
    std::vector<hal_qos_prio_map_entry> entries;
    uint32_t count;
    std::vector<uint8_t> values;      // the first bytes of the packet values
    std::vector<uint8_t> priorities;  // the first bytes of the priority pairs
    size_t infos;                     // skipped-entry lines
    size_t warns;                     // too-many-entries lines
};

// Makes n entries whose priority stays within 0 to 14 and whose color is 0, whatever n is. Nothing
// is dropped for its values, which leaves the table size as the one reason to lose entries.
std::vector<hal_qos_prio_map_entry> usable(int32_t n)
{
    std::vector<hal_qos_prio_map_entry> e;
    for (int32_t i = 0; i < n; ++i)
        e.push_back({i % 64, 0, i % 15, 0});
    return e;
}

TEST_F(priority_maps, profiles_pack_the_usable_entries_in_map_order)
{
    // An entry is packet value, DEI, priority, color. Priority -1 is skipped without a log line
    // and leaves no gap: 10, 11, 12 become 10, 12. Priority 15 and color 3 are over the limits and
    // log one line each, while 14 with color 2 is the highest pair accepted. For PCP a value takes
    // two bytes, so {5, 1} and {7, 0} give 5, 1, 7, 0.
    const std::vector<profile_case> cases = {
        {"64 dscp", HAL_BRX_PRIORITY_FIELD_DSCP, dscp_entries(), 64, {0, 1, 2, 3}, {0, 0, 0, 1, 0, 2, 0, 0}, 0, 0},
        {"skipped close up", HAL_BRX_PRIORITY_FIELD_DSCP, {{10, 0, 1, 0}, {11, 0, -1, 0}, {12, 0, 2, 1}}, 2,
         {10, 12}, {1, 0, 2, 1}, 0, 0},
        {"out of range", HAL_BRX_PRIORITY_FIELD_DSCP, {{1, 0, 15, 0}, {2, 0, 3, 3}, {3, 0, 14, 2}}, 1, {3}, {14, 2},
         2, 0},
        {"pcp pairs", HAL_BRX_PRIORITY_FIELD_PCP_DEI, {{5, 1, 4, 0}, {7, 0, 6, 2}}, 2, {5, 1, 7, 0}, {4, 0, 6, 2}, 0,
         0},
        {"over 192", HAL_BRX_PRIORITY_FIELD_DSCP, usable(200), 192, {0, 1}, {0, 0, 1, 0}, 0, 1},
    };
    isolated([&] {
        ASSERT_TRUE(start());
        for (const profile_case &c : cases) {
            SCOPED_TRACE(c.name);
            kestd_log_clear();
            hal_qos_prio_profile_object o = profile(c.field, c.entries);
            const hal_brx_priority_profile *p = backend_profile(o);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(c.count, p->count);
            EXPECT_EQ(c.values, std::vector<uint8_t>(p->values, p->values + c.values.size()));
            EXPECT_EQ(c.priorities, std::vector<uint8_t>(p->priorities, p->priorities + c.priorities.size()));
            // For the full DSCP map the prefix is not enough, so all 64 values are checked to be
            // in map order.
            if (c.count == 64) {
                for (uint32_t i = 0; i < 64; ++i)
                    EXPECT_EQ(i, p->values[i]);
            }
            EXPECT_EQ(c.infos, log_count("exceeds max value 14, OR color"));
            // With 200 entries and room for 192, eight are left out, yet a single warning is
            // expected for the whole map.
            EXPECT_EQ(c.warns, log_count("WARN profile element index 192 too large for array size 192: 200 map "
                                         "entries, priority field 2"));
            free_profile(o);
            // Freeing must also clear the object's pointer, so that it can't be used afterwards.
            EXPECT_EQ(nullptr, o.backend_profile);
        }
    });
}

TEST_F(priority_maps, copy_differs_and_free)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_prio_profile_object a = profile(HAL_BRX_PRIORITY_FIELD_DSCP, dscp_entries());
        hal_qos_prio_profile_object none{}, none2{}, copy{};
        // Two missing objects, and two objects without a backend profile, count as equal. A
        // profile against either kind of nothing counts as different.
        EXPECT_EQ(0, dp().priority_profile_differs(b_, nullptr, nullptr));
        EXPECT_EQ(0, dp().priority_profile_differs(b_, &none, &none2));
        EXPECT_EQ(1, dp().priority_profile_differs(b_, &a, &none));
        EXPECT_EQ(1, dp().priority_profile_differs(b_, &a, nullptr));
        EXPECT_EQ(0u, dp().priority_profile_copy(b_, &copy, &a));
        ASSERT_NE(nullptr, copy.backend_profile);
        // The copy has memory of its own; sharing it would make the change below show in both and
        // leave one block to be freed twice.
        EXPECT_NE(a.backend_profile, copy.backend_profile);
        EXPECT_EQ(0, dp().priority_profile_differs(b_, &a, &copy));
        // Byte 100 is the priority of entry 50, as each entry takes two bytes. A comparison that
        // stopped at the first few entries would miss it.
        static_cast<hal_brx_priority_profile *>(copy.backend_profile)->priorities[100] ^= 1;
        EXPECT_EQ(1, dp().priority_profile_differs(b_, &a, &copy));
        EXPECT_EQ(0u, dp().priority_profile_destroy(b_, &a));
        // The destroy slot answers 0 but leaves the pointer in place, so the object still goes
        // through free_profile below.
        EXPECT_NE(nullptr, a.backend_profile);
        free_profile(copy);
        free_profile(a);
    });
}

// Slot 37 on a plain port programs its own lid; a bond member's map goes to
// the LAG and the member keeps the reference; slot 33 clears it again.
TEST_F(priority_maps, a_dscp_map_reaches_the_port_or_its_lag)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_prio_profile_object o = profile(HAL_BRX_PRIORITY_FIELD_DSCP, dscp_entries());
        EXPECT_EQ(0u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP0, &o));
        // The port refers to the object's own profile and holds no copy, which is why freeing the
        // profile has to clear the port too.
        EXPECT_EQ(o.backend_profile, port(kP0)->dscp_prio_profile);
        uint8_t dscp[64];
        kq_cos_priority_color_t prio[64];
        // Goes in as the room in the two arrays and comes back as the number of entries the chip
        // holds.
        uint32_t n = 64;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_port_dscp_to_prio_get(brx_handle, lid(kP0), dscp, prio, &n));
        EXPECT_EQ(64u, n);
        // The last DSCP value, 63, shows that the map arrived up to its end.
        EXPECT_EQ(7, prio[63].priority);
        EXPECT_EQ(0, prio[63].color);

        const int bond_id = bond_of(kP1);
        settle();
        EXPECT_EQ(0u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP1, &o));
        // The calls are counted by lid: one on the LAG and none on the member, since the chip's
        // map belongs to the LAG as a whole.
        EXPECT_EQ(1u, count_of("kq_api_cos_port_dscp_to_prio_set", "lid", lag(bond_id)));
        EXPECT_EQ(0u, count_of("kq_api_cos_port_dscp_to_prio_set", "lid", lid(kP1)));
        EXPECT_EQ(o.backend_profile, port(kP1)->dscp_prio_profile);

        free_profile(o);
        // Both ports lose their reference, the plain one and the bond member, so neither is left
        // pointing at freed memory.
        EXPECT_EQ(nullptr, port(kP0)->dscp_prio_profile);
        EXPECT_EQ(nullptr, port(kP1)->dscp_prio_profile);
    });
}

TEST_F(priority_maps, refusals_keep_the_reference_and_answer_their_codes)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_prio_profile_object o = profile(HAL_BRX_PRIORITY_FIELD_DSCP, dscp_entries());
        // A second, one-entry profile, so that the port's pointer and the chip's entry count both
        // tell which profile is in force.
        hal_qos_prio_profile_object other = profile(HAL_BRX_PRIORITY_FIELD_DSCP, {{1, 0, 1, 0}});
        ASSERT_EQ(0u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP0, &o));

        // An SDK refusal: the warning, the read-back, 1, the old reference.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_dscp_to_prio_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0));
        kestd_log_clear();
        EXPECT_EQ(1u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP0, &other));
        EXPECT_TRUE(logged_containing("WARN port " + std::to_string(kP0) + " DSCP->SP mapping failed. error: "));
        // The read-back reports 64 entries, those of the first profile, and not the one entry just
        // refused.
        EXPECT_TRUE(logged_containing("hal port " + std::to_string(kP0) + " priority count 64"));
        EXPECT_EQ(o.backend_profile, port(kP0)->dscp_prio_profile);

        // Field 3: not supported, nothing stored.
        kestd_log_clear();
        // Code 3 stands for an unsupported field, in both directions, while a refusal by the SDK
        // answers 1.
        EXPECT_EQ(3u, dp().packet_2_switch(b_, 3, kP0, &other));
        EXPECT_TRUE(logged_containing("_hal_brx_packet_2_switch: priority field 3 not supported"));
        EXPECT_EQ(3u, dp().switch_2_packet(b_, 3, kP0, &other));
        EXPECT_EQ(nullptr, port(kP0)->pcp_prio_profile);

        // An upgrade's LAG member whose saved LAG is unknown.
        issu_start = 1;
        // The process-wide upgrade mark and the port's own are both set for this case. Both are
        // reset below, as the later cases expect the ordinary path.
        port(kP2)->issu = 1;
        kestd_log_clear();
        EXPECT_EQ(1u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP2, &o));
        EXPECT_TRUE(logged("ERR ISSU: Unable to fetch the LAG corresponding to the port " +
                           std::string(port(kP2)->linux_intf)));
        // The port keeps no reference, because the slot fails before the map reaches a lid.
        EXPECT_EQ(nullptr, port(kP2)->dscp_prio_profile);
        port(kP2)->issu = 0;
        issu_start = 0;

        // A bond member whose bond record is gone.
        port(kP2)->bond_id = 7;
        EXPECT_EQ(1u, dp().switch_2_packet(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP2, &o));
        EXPECT_TRUE(logged_containing("Unable to find bond info for the hal_port"));
        // -1 marks a port outside a bond; leaving 7 here would send later calls on this port to
        // the missing bond.
        port(kP2)->bond_id = -1;

        // The two directions answer an unknown port differently, 3 for packet to switch and 1 for
        // switch to packet. A caller can't treat the codes as the same.
        EXPECT_EQ(3u, dp().packet_2_switch(b_, HAL_BRX_PRIORITY_FIELD_DSCP, 999, &o));
        EXPECT_EQ(1u, dp().switch_2_packet(b_, HAL_BRX_PRIORITY_FIELD_DSCP, 999, &o));
        free_profile(other);
        free_profile(o);
    });
}

// A rewrite uses the same entries the other way round: priority and color are looked up and the
// packet value comes out.
TEST_F(priority_maps, rewrites_reach_the_chip)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_prio_profile_object pcp = profile(HAL_BRX_PRIORITY_FIELD_PCP_DEI, {{5, 1, 4, 2}});
        hal_qos_prio_profile_object dscp = profile(HAL_BRX_PRIORITY_FIELD_DSCP, {{46, 0, 5, 0}});
        EXPECT_EQ(0u, dp().switch_2_packet(b_, HAL_BRX_PRIORITY_FIELD_PCP_DEI, kP0, &pcp));
        EXPECT_EQ(0u, dp().switch_2_packet(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP0, &dscp));
        kq_cos_pcp_dei_t pd{};
        // The entry {5, 1, 4, 2} is looked up by priority 4 and color 2 and must give PCP 5 with
        // DEI 1.
        ASSERT_EQ(0, kq_sim_cos_pcpdei_rewrite_get(lid(kP0), 4, 2, &pd));
        EXPECT_EQ(5, pd.pcp);
        EXPECT_EQ(1, pd.dei);
        uint8_t v = 0;
        ASSERT_EQ(0, kq_sim_cos_dscp_rewrite_get(lid(kP0), 5, 0, &v));
        EXPECT_EQ(46, v);
        // Rewrite profiles have their own pointers in the port record, apart from those for the
        // packet-to-switch maps, so both directions can be set on one port.
        EXPECT_EQ(pcp.backend_profile, port(kP0)->pcp_rewrite_profile);
        EXPECT_EQ(dscp.backend_profile, port(kP0)->dscp_rewrite_profile);

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_prio_to_dscp_rewrite_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE,
                                      0));
        EXPECT_EQ(1u, dp().switch_2_packet(b_, HAL_BRX_PRIORITY_FIELD_DSCP, kP1, &dscp));
        // The warning lists the refused entry itself: priority 5, color 0, DSCP 46.
        EXPECT_TRUE(logged_containing("WARN switch priority 5 color 0 dscp 46"));
        // This port had no rewrite before, so a refused one must leave the pointer null.
        EXPECT_EQ(nullptr, port(kP1)->dscp_rewrite_profile);
        free_profile(pcp);
        free_profile(dscp);
    });
}

// A bond member's traffic-class map and multicast-aware mode both go to its
// LAG; only the multicast-aware mode says so in the log.
TEST_F(priority_maps, only_the_multicast_aware_mode_tells_of_the_bond_member)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const int bond_id = bond_of(kP1);
        settle();
        const uint32_t l = lag(static_cast<uint32_t>(bond_id));
        hal_sh_port_queue_map map{};
        // Spreads the switch priorities over eight queues, so priority 8 shares queue 0 with
        // priority 0.
        for (int s = 0; s < HAL_SH_QUEUE_MAP_SIZE; ++s)
            map.uc_queue[s] = s % 8;
        kestd_log_clear();
        EXPECT_EQ(0u, _hal_brx_cos_map_set(b_, kP1, &map));
        // One call for each switch priority from 0 to 14, all on the LAG's lid.
        EXPECT_EQ(15u, count_of("kq_api_cos_port_tc_prio_map_set", "lid", l));
        EXPECT_EQ(0u, count_of("kq_api_cos_port_tc_prio_map_set", "lid", lid(kP1)));
        // Checked before the next step, because the log is not cleared in between and the single
        // line counted below must come from the multicast-aware mode.
        EXPECT_EQ(0u, log_count("No support for"));

        EXPECT_EQ(0u, dp().tc_mcaware_set(b_, kP1, 1));
        // The mode is still programmed, on the LAG, and the slot answers 0: the message is a
        // notice and does not stop the setting.
        EXPECT_EQ(1u, count_of("kq_api_cos_port_tc_mcaware_set", "lid", l));
        EXPECT_EQ(1u, log_count("No support for"));
        EXPECT_TRUE(logged_containing("No support for MC Aware config on bond member port. Configure on bond itself"));
    });
}

} // namespace
} // namespace qos
