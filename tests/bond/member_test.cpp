// Bond members: joining (aggregated or individual), LACP state, leaving, the
// bond's storm control and membership on its members, and carrier events.
#include <gtest/gtest.h>

#include <hal_swp_port.h>
#include <kq_api_l2.h>
#include <kq_api_vlan_frame_types.h>
#include <kq_api_vlan_qinq.h>

#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l2/hal_brx_bond_services.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/port/hal_brx_port_storm.h"
#include <kq_sim_acl.h>
#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "tests/support/picture.h"
#include "tests/bond/bond_fixture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

class members : public bond_switch {
protected:
    // The (function, lid) sequence of the collector and distributor calls.
    static std::vector<std::string> lacp_calls()
    {
        std::vector<std::string> out;
        for (const auto &c : testsupport::calls()) {
            const std::string f = c.func;
            if (f == "kq_api_lag_port_collector_set" || f == "kq_api_lag_port_distributor_set")
                out.push_back(f.substr(std::string("kq_api_lag_port_").size()) + " " +
                              std::to_string(*call_arg_num(c, "mode")));
        }
        return out;
    }
    uint32_t storm(uint32_t bond, uint32_t type)
    {
        const hal_brx_bond_info_entry *e = hal_brx_bond_info_find_by_bond_id(b_, bond);
        return e ? e->storm_ctrl[type].pps : ~0u;
    }
    // Binds the port group of direction d everywhere with one ACL in list;
    // the group's id.
    uint32_t bind_port_group(uint32_t d, hal_brx_acl_id_list &list)
    {
        const uint32_t keys[] = {1};
        uint32_t key = 0, region = 0, acl_id = 0;
        EXPECT_EQ(0, kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key));
        EXPECT_EQ(0, kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region));
        const kq_acl_region_group_t rg{0, region};
        EXPECT_EQ(0, kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, d, &rg, &acl_id));
        hal_brx_acl_id_list_push(&list, acl_id);
        EXPECT_EQ(1, hal_brx_acl_group_binding_set(b_, d, HAL_BRX_ACL_OWNER_NON_NFT, &list));
        return hal_brx_acl_module_data_get(b_)->binding[d].group_id;
    }
    bool port_bound(uint32_t p, uint32_t group)
    {
        return kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lid(p), group));
    }
};

// An aggregated member takes the LAG's port settings (read from the LAG,
// written to the port), loses its vports, joins the LAG and carries the
// bond's membership; ready sets collector before distributor.
TEST_F(members, an_aggregated_member_takes_the_lag_settings_and_joins_the_lag)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0), p0 = lid(kP0);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, lag0, 77));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_qinq_mode_set(brx_handle, lag0, 1));
        const kq_vlan_frame_types_t types{0, 1, 1};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_accptd_frm_types_set(brx_handle, lag0, &types));
        settle();
        ASSERT_EQ(1, add(0, kP0, 1));

        for (const char *fn : {"kq_api_fdb_port_learn_mode", "kq_api_vlan_port_pvid", "kq_api_vlan_port_accptd_frm_types",
                               "kq_api_vlan_port_qinq_mode"}) {
            const auto gets = calls_of((std::string(fn) + "_get").c_str());
            const auto sets = calls_of((std::string(fn) + "_set").c_str());
            ASSERT_FALSE(gets.empty()) << fn;
            ASSERT_FALSE(sets.empty()) << fn;
            EXPECT_EQ(lag0, *call_arg_num(gets.front(), "lid")) << fn;
            EXPECT_EQ(p0, *call_arg_num(sets.front(), "lid")) << fn;
        }
        kq_vlan_id_t pvid = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_get(brx_handle, p0, &pvid));
        EXPECT_EQ(77, pvid);
        uint32_t qinq = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_qinq_mode_get(brx_handle, p0, &qinq));
        EXPECT_EQ(1u, qinq);
        kq_vlan_frame_types_t got{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_accptd_frm_types_get(brx_handle, p0, &got));
        EXPECT_EQ(0u, got.allow_untagged);
        EXPECT_EQ(1u, count_of("kq_api_port_vport_set", "cmd", KQ_ACCESS_CMD_DELETE_ALL));

        EXPECT_EQ(std::vector<uint32_t>{p0}, lag_ports(lag0));
        EXPECT_EQ(0, port(kP0)->bond_id);
        EXPECT_TRUE(port(kP0)->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER);
        EXPECT_TRUE(port(kP0)->flags & HAL_BRX_PORT_FLAG_READY);
        EXPECT_EQ(0, ifp(port_key(kP0))->hal_if.bond_id);
        EXPECT_TRUE(ifp(port_key(kP0))->hal_if.flags & 0x4);
        EXPECT_EQ((std::vector<std::string>{"collector_set 0", "distributor_set 0"}), lacp_calls());
        uint32_t c = 9, d = 9;
        ASSERT_EQ(0, kq_sim_lag_member_modes(lag0, p0, &c, &d));
        EXPECT_EQ(0u, c);
        EXPECT_EQ(0u, d);

        // Not ready: distributor off before collector.
        settle();
        ASSERT_EQ(1, update(0, kP0, 0, 0));
        EXPECT_EQ((std::vector<std::string>{"distributor_set 1", "collector_set 1"}), lacp_calls());
        EXPECT_FALSE(port(kP0)->flags & HAL_BRX_PORT_FLAG_READY);
        EXPECT_FALSE(ifp(port_key(kP0))->hal_if.flags & 0x4);
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set")) << "an update of an aggregated member stays in the LAG";
    });
}

// A routed port joining a bond leaves its routed VLAN (the LAG carries the
// bond's). A joining member that cannot take the LAG's PVID, or that the chip
// keeps in its routed VLAN or forwarding in its group, stays out of the LAG
// and the add answers 0; sent again it joins as a member the chip never
// refused.
TEST_F(members, a_member_the_chip_keeps_apart_stays_out_and_joins_when_sent_again)
{
    for (const char *call : {"kq_api_vlan_port_pvid_get", "kq_api_vlan_port_pvid_set", "kq_api_mstp_inst_port_state_set",
                             "kq_api_vlan_ports_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP1));
            for (const std::string &line : testsupport::port_lines(lid(kP1)))
                EXPECT_FALSE(line.starts_with("l2: vlan ")) << line;
            settle();
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, add(0, kP0));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("not ready to join"));
            EXPECT_EQ(std::vector<uint32_t>{lid(kP1)}, lag_ports(lag(0)));
            EXPECT_EQ(1, add(0, kP0));
            EXPECT_EQ(2u, lag_ports(lag(0)).size());
            EXPECT_EQ(testsupport::port_lines(lid(kP1)), testsupport::port_lines(lid(kP0)));
        });
    }
}

// A port joining a bond gives up its own bindings to the ACL port groups
// for its LAG's (the groups' unbinding passes members by, so nothing else
// would take them off). An unbind the chip refuses leaves the port in the
// LAG still bound on its own: the add answers 0, and sent again gives the
// binding up; the member leaving is bound on its own again.
TEST_F(members, a_member_the_acl_groups_still_bind_on_its_own_fails_and_is_unbound_when_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        hal_brx_acl_id_list list{};
        const uint32_t group = bind_port_group(0, list);
        auto own = [&] { return port_bound(kP0, group); };
        ASSERT_TRUE(own());

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, add(0, kP0));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(std::vector<uint32_t>{lid(kP0)}, lag_ports(lag(0)));
        EXPECT_TRUE(own());
        EXPECT_EQ(1, add(0, kP0)) << "sent again";
        EXPECT_FALSE(own());
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lag(0), group)));
        EXPECT_EQ(1, del(0, kP0));
        EXPECT_TRUE(own());
        ASSERT_EQ(1, hal_brx_acl_group_binding_unset(b_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &list));
        hal_brx_acl_id_list_free(&list);
    });
}

// A member leaving the LAG is bound to the bound ACL port groups on its own
// again.  A bind the chip refuses (either group's) keeps the port a member
// out of the LAG and fails the leave; sent again, the leave binds it and
// finishes, the chip as after a leave never refused, and the bond takes the
// port back.
TEST_F(members, a_member_whose_acl_rebind_the_chip_refuses_leaves_when_sent_again)
{
    for (const uint32_t nth : {1u, 2u}) {
        for (const bool last : {true, false}) {
            SCOPED_TRACE(testing::Message() << "refused bind " << nth << (last ? ", last member" : ""));
            isolated([&] {
                ASSERT_TRUE(start());
                ASSERT_EQ(0, create());
                hal_brx_acl_id_list in{}, out{};
                const uint32_t groups[] = {bind_port_group(0, in), bind_port_group(1, out)};
                if (!last) {
                    ASSERT_EQ(1, add(0, kP0));
                }
                ASSERT_EQ(1, add(0, kP1));
                ASSERT_EQ(1, del(0, kP1));
                const std::vector<std::string> left = kq_sim_picture();
                ASSERT_EQ(1, add(0, kP1));
                ASSERT_FALSE(port_bound(kP1, groups[0]));
                settle();

                ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
                EXPECT_EQ(0, del(0, kP1));
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
                EXPECT_FALSE(port_bound(kP1, groups[nth - 1]));
                EXPECT_EQ(last ? 0u : 1u, lag_ports(lag(0)).size());
                EXPECT_EQ(1, del(0, kP1)) << "sent again";
                EXPECT_TRUE(port_bound(kP1, groups[0]));
                EXPECT_TRUE(port_bound(kP1, groups[1]));
                EXPECT_EQ(left, kq_sim_picture());
                EXPECT_EQ(1, add(0, kP1));
                EXPECT_FALSE(port_bound(kP1, groups[0]));
                EXPECT_EQ(last ? 1u : 2u, lag_ports(lag(0)).size());
                hal_brx_acl_id_list_free(&in);
                hal_brx_acl_id_list_free(&out);
            });
        }
    }
}

// Sub-interfaces of a bond's members outside a bridge take the bond
// sub-interface's VLAN: one dummy VLAN for bond.30, none per member.
TEST_F(members, member_sub_interfaces_share_the_bond_sub_interface_vlan)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0, 1));
        ASSERT_EQ(1, add(0, kP1, 1));
        const hal_if_key b30 = bond_key(0, 30);
        ASSERT_EQ(1, program(b30, 0, 0));
        ASSERT_NE(nullptr, ifp(b30));
        const uint16_t vlan = ifp(b30)->l3_vlan;
        EXPECT_GE(vlan, 5000);
        for (uint32_t p : {kP0, kP1}) {
            SCOPED_TRACE(p);
            ASSERT_EQ(1, program(port_key(p, 30), 0, 0, 0));
            ASSERT_NE(nullptr, ifp(port_key(p, 30)));
            EXPECT_EQ(vlan, ifp(port_key(p, 30))->l3_vlan);
        }
        EXPECT_EQ(vlan, hal_brx_vlan_e2i_get(b_, &b30));

        // The member walk answers whether the bond has its interface record.
        uint32_t visited = 0;
        const auto count = [](hal_brx_backend *, hal_brx_port_info_entry *, void *n) { ++*static_cast<uint32_t *>(n); };
        EXPECT_EQ(1, hal_brx_bond_members_walk(b_, 0, count, &visited));
        EXPECT_EQ(2u, visited);
        EXPECT_EQ(0, hal_brx_bond_members_walk(b_, 7, count, &visited));
        EXPECT_EQ(2u, visited);
    });
}

// Individual members stay out of the LAG; slot 112 moves members between
// the two forms; a repeated add keeps the entry and the LAG as they are.
TEST_F(members, members_move_between_individual_and_aggregated)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0), p1 = lid(kP1);
        settle();
        ASSERT_EQ(1, add(0, kP1, 1, 1));
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set"));
        EXPECT_TRUE(lag_ports(lag0).empty());
        EXPECT_EQ(-1, port(kP1)->bond_id);
        EXPECT_TRUE(ifp(port_key(kP1))->hal_if.flags & 0x80);
        EXPECT_EQ(1u, hal_brx_bond_num_members_get(b_, 0));
        EXPECT_EQ(1, update(0, kP2, 1, 1)) << "individual update of a non-member";
        EXPECT_EQ(1u, hal_brx_bond_num_members_get(b_, 0));

        ASSERT_EQ(1, update(0, kP1, 1, 0));
        EXPECT_EQ(std::vector<uint32_t>{p1}, lag_ports(lag0));
        EXPECT_EQ(0, port(kP1)->bond_id);
        EXPECT_FALSE(ifp(port_key(kP1))->hal_if.flags & 0x80);

        settle();
        ASSERT_EQ(1, add(0, kP1, 1, 0));
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set")) << "already in the LAG";
        EXPECT_EQ(0u, count_of("kq_api_fdb_port_learn_mode_set")) << "no second reset";
        EXPECT_EQ(std::vector<uint32_t>{p1}, lag_ports(lag0));
        EXPECT_EQ(1u, hal_brx_bond_num_members_get(b_, 0));

        // Asked to turn individual, an aggregated member leaves the LAG.
        ASSERT_EQ(1, add(0, kP1, 1, 1));
        EXPECT_TRUE(lag_ports(lag0).empty());
        EXPECT_EQ(-1, port(kP1)->bond_id);
        EXPECT_EQ(1u, hal_brx_bond_num_members_get(b_, 0));
        ASSERT_EQ(1, update(0, kP1, 1, 0));
        ASSERT_EQ(1, update(0, kP1, 1, 1));
        EXPECT_TRUE(lag_ports(lag0).empty());
        EXPECT_TRUE(ifp(port_key(kP1))->hal_if.flags & 0x80);

        // The LAG refusing a change of form leaves the member as the LAG has it.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, update(0, kP1, 1, 0));
        EXPECT_TRUE(lag_ports(lag0).empty());
        EXPECT_EQ(-1, port(kP1)->bond_id);
        ASSERT_EQ(1, update(0, kP1, 1, 0));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, update(0, kP1, 1, 1));
        EXPECT_EQ(std::vector<uint32_t>{p1}, lag_ports(lag0));
        EXPECT_EQ(0, port(kP1)->bond_id);
        EXPECT_EQ(1u, hal_brx_bond_num_members_get(b_, 0));
    });
}

// A port that leaves its bond, ready and aggregated or individual, is a
// plain port again: neither its record nor its interface (as their tables
// show them) keeps a member's ready or individual mark, and joining a bridge
// without learning it learns nothing (an individual member learns whatever
// the membership says).
TEST_F(members, a_port_that_left_its_bond_keeps_no_member_marks)
{
    for (const uint8_t individual : {0, 1}) {
        SCOPED_TRACE(individual ? "individual" : "aggregated");
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP1, 1, individual));
            ASSERT_EQ(1, del(0, kP1));
            EXPECT_EQ(0u, port(kP1)->flags & HAL_BRX_PORT_FLAG_READY);
            EXPECT_EQ(0u, ifp(port_key(kP1))->hal_if.flags & (HAL_BRX_IF_FLAG_READY | HAL_BRX_IF_FLAG_INDIVIDUAL));
            settle();
            uint32_t error = 0;
            const hal_if_key key = port_key(kP1);
            ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                             b_, &key, kFlood, kMac, kBr0, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                             &error));
            const auto learns = calls_of("kq_api_fdb_port_learn_mode_set");
            ASSERT_FALSE(learns.empty());
            for (const auto &c : learns)
                EXPECT_EQ(0ull, *call_arg_num(c, "mode"));
        });
    }
}

// A member carries its bond's MAC but no entry of its own towards the CPU:
// members leaving a bond in a bridge, the last one too, leave the bond's
// own entry there; it goes with the bond leaving the bridge.
TEST_F(members, members_leaving_a_bond_in_a_bridge_leave_its_own_mac_entry)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0));
        ASSERT_EQ(1, add(0, kP1));
        ASSERT_EQ(1, program(bond_key(0), kBr0, 0, 0));
        auto own_entry = [] {
            for (const std::string &line : kq_sim_picture())
                if (line.starts_with("fdb_uc: ") && line.find("020000000022") != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(own_entry());
        for (const uint32_t p : {kP0, kP1}) {
            ASSERT_EQ(1, del(0, p));
            EXPECT_TRUE(own_entry()) << p;
        }
        ASSERT_EQ(1, program(bond_key(0), 0, kBr0, 0));
        EXPECT_FALSE(own_entry());
    });
}

// Leaving: out of the LAG, its own storm control forced back, PVID on the
// routed-port VLAN; the representative is re-elected.  A refused LAG add
// leaves no entry.
TEST_F(members, a_member_leaves_with_its_own_settings_back)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0), p0 = lid(kP0);
        ASSERT_EQ(1, add(0, kP0));
        ASSERT_EQ(1, add(0, kP1));
        EXPECT_EQ(port(kP0), hal_brx_bond_any_member_get(b_, 0));
        settle();
        ASSERT_EQ(1, del(0, kP0));
        EXPECT_EQ(1u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DELETE));
        EXPECT_EQ(std::vector<uint32_t>{lid(kP1)}, lag_ports(lag0));
        EXPECT_EQ(-1, port(kP0)->bond_id);
        EXPECT_FALSE(port(kP0)->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER);
        EXPECT_EQ(port(kP1), hal_brx_bond_any_member_get(b_, 0));
        kq_vlan_id_t pvid = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_get(brx_handle, p0, &pvid));
        EXPECT_EQ(3725, pvid);
        EXPECT_EQ(-1, ifp(port_key(kP0))->hal_if.bond_id);
        EXPECT_EQ(1, del(0, kP0)) << "no longer a member";
        ASSERT_EQ(1, del(0, kP1));
        EXPECT_EQ(nullptr, hal_brx_bond_any_member_get(b_, 0));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, add(0, kP2));
        EXPECT_TRUE(logged_containing("member p"));
        EXPECT_EQ(0u, hal_brx_bond_num_members_get(b_, 0));
        EXPECT_EQ(-1, port(kP2)->bond_id);
        EXPECT_EQ(1u, kestd_debug_capture_count());
    });
}

// A member leaving is a routed port again: its routed vport, brought up,
// is made as one of the leave's last steps, forwarding as the port's oper
// state says.  One the chip refuses (or whose oper state it cannot tell)
// fails the leave with the port still a member of the record, out of the
// LAG; sent again, the leave finishes it, and the chip is as after a leave
// never refused.
TEST_F(members, a_member_whose_routed_port_the_chip_refuses_leaves_when_sent_again)
{
    struct refused {
        const char *call;
        uint32_t nth;
    };
    for (const auto [call, nth] : {refused{"kq_api_port_vport_set", 1}, refused{"kq_api_port_state_set", 1},
                                   refused{"kq_api_port_state_get", 1}, refused{"kq_api_mstp_inst_port_state_set", 1},
                                   refused{"kq_api_mstp_inst_port_state_set", 2}}) {
        SCOPED_TRACE(testing::Message() << call << " " << nth);
        isolated([&] {
            ASSERT_TRUE(start());
            hal_swp_port rec{};
            hal_brx::backend_slot<slot::sw_port_get>(b_)(b_, kP1, &rec);
            rec.admin_up = 1;
            hal_brx::backend_slot<slot::sw_port_set>(b_)(b_, kP1, &rec);
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP1));
            ASSERT_EQ(1, del(0, kP1));
            const std::vector<std::string> routed = kq_sim_picture();
            ASSERT_EQ(1, add(0, kP1));
            settle();

            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, del(0, kP1));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, del(0, kP1));
            EXPECT_EQ(routed, kq_sim_picture());
            EXPECT_EQ(0u, hal_brx_bond_num_members_get(b_, 0));
            EXPECT_EQ(1, add(0, kP1));
        });
    }
}

// A port moved straight from one bond to another leaves the first LAG
// before it joins the second.  A leave the chip refuses keeps the port in
// the first LAG: the add answers 0, and sent again it makes the move a
// fault-free one made.
TEST_F(members, a_move_to_another_bond_whose_leave_the_chip_refuses_fails_and_is_finished_when_sent_again)
{
    for (const char *call : {"kq_api_lag_port_group_set", "kq_api_port_vport_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, create());
            ASSERT_EQ(1, add(1, kP1));
            ASSERT_EQ(1, add(0, kP0));
            ASSERT_EQ(1, add(1, kP0));
            settle();
            const std::vector<std::string> moved = kq_sim_picture();
            ASSERT_EQ(1, add(0, kP0));
            settle();

            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, add(1, kP0));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(std::vector<uint32_t>{lid(kP1)}, lag_ports(lag(1)));
            EXPECT_EQ(1, add(1, kP0));
            EXPECT_EQ(std::vector<uint32_t>{}, lag_ports(lag(0)));
            EXPECT_EQ(2u, lag_ports(lag(1)).size());
            EXPECT_EQ(moved, kq_sim_picture());
        });
    }
}

// The bond's storm control is its members' smallest non-zero rate; a member
// leaving gets its own rate back.
TEST_F(members, the_bond_storm_control_follows_the_smallest_member_rate)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t rates[] = {0, 5000, 3000};
        const uint32_t ports[] = {kP0, kP1, kP2};
        for (int i = 0; i < 3; ++i) {
            const hal_if_key k = port_key(ports[i]);
            ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k, 0, rates[i], 0));
        }
        for (uint32_t p : ports)
            ASSERT_EQ(1, add(0, p));
        EXPECT_EQ(3000u, storm(0, 0));
        EXPECT_EQ(0u, storm(0, 1));
        ASSERT_EQ(1, del(0, kP2));
        EXPECT_EQ(5000u, storm(0, 0));
        EXPECT_EQ(3000u, port(kP2)->storm_ctrl[0].pps);
        ASSERT_EQ(1, del(0, kP1));
        EXPECT_EQ(0u, storm(0, 0)) << "only a zero rate left";
        const hal_if_key k0 = port_key(kP0);
        ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k0, 0, 0xFFE930, 0));
        EXPECT_EQ(0xFFE930u, storm(0, 0)) << "a member's new rate";
        ASSERT_EQ(1, del(0, kP0));
        EXPECT_EQ(0xFFE930u, storm(0, 0)) << "a bond without members keeps its storm control";
    });
}

// A leave whose storm control the chip refuses (the LAG's rate without the
// member, or the port's own rate given back) fails; sent again, it
// finishes, and the chip is as after a leave never refused.
TEST_F(members, a_leave_whose_storm_control_the_chip_refuses_finishes_when_sent_again)
{
    struct refused {
        uint32_t nth;
        const char *what;
    };
    for (const auto [nth, what] : {refused{1, "the LAG's delete"}, refused{2, "the port's own rate"}}) {
        SCOPED_TRACE(what);
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_if_key k = port_key(kP0);
            ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k, 0, 5000, 0));
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP1));
            ASSERT_EQ(1, add(0, kP0));
            ASSERT_EQ(1, del(0, kP0));
            const std::vector<std::string> left = kq_sim_picture();
            ASSERT_EQ(1, add(0, kP0));
            ASSERT_EQ(5000u, storm(0, 0));

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_storm_control_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, del(0, kP0));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, del(0, kP0));
            EXPECT_EQ(left, kq_sim_picture());
            EXPECT_EQ(0u, storm(0, 0));
            settle();
            EXPECT_EQ(1, del(0, kP0)) << "nothing left to finish";
            EXPECT_EQ(0u, count_of("kq_api_port_storm_control_set")) << "the chip holds every rate, a zero one too";
        });
    }
}

// A bond destroyed with its members: a member's leave whose storm control the
// chip refuses (the LAG's rate without it, or the port's own rate given back)
// fails the destruction, and the destruction sent again finishes that leave
// before the bond goes, so the chip is as before the bond was made.
TEST_F(members, a_destruction_whose_member_storm_control_the_chip_refuses_finishes_when_sent_again)
{
    // The members leave one by one: the LAG given the other's rate, then each
    // port given its own rate back.
    for (const uint32_t nth : {1u, 2u, 3u}) {
        SCOPED_TRACE("storm control " + std::to_string(nth) + " refused");
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_if_key k0 = port_key(kP0);
            const hal_if_key k1 = port_key(kP1);
            ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k0, 0, 5000, 0));
            ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k1, 0, 3000, 0));
            const auto bond_life = [&](uint32_t refused) {
                ASSERT_EQ(0, create());
                ASSERT_EQ(1, add(0, kP1));
                ASSERT_EQ(1, add(0, kP0));
                if (!refused) {
                    EXPECT_EQ(1, destroy(0));
                    return;
                }
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_storm_control_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                              refused));
                EXPECT_EQ(0, destroy(0));
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
                EXPECT_EQ(1, destroy(0));
            };
            bond_life(0);
            const std::vector<std::string> destroyed = kq_sim_picture();
            bond_life(nth);
            EXPECT_EQ(destroyed, kq_sim_picture());
        });
    }
}

// A bond destroyed goes with its LAG's storm control: one whose delete the
// chip refuses goes with the LAG all the same, so nothing of the bond stays.
TEST_F(members, a_destroyed_bond_leaves_no_storm_control)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "delete refused" : "deleted");
        isolated([&] {
            const auto storm_lines = [] {
                const std::vector<std::string> picture = kq_sim_picture();
                return std::count_if(picture.begin(), picture.end(),
                                     [](const std::string &l) { return l.starts_with("storm_control:"); });
            };
            ASSERT_TRUE(start());
            const hal_if_key k = port_key(kP1);
            ASSERT_EQ(1, hal_brx_port_storm_ctrl_set(b_, &k, 0, 5000, 0));
            const auto before = storm_lines();
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP1));
            ASSERT_EQ(1, del(0, kP1));
            EXPECT_EQ(before + 1, storm_lines()) << "the bond keeps its storm control";
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_storm_control_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE,
                                              0));
            }
            EXPECT_EQ(1, destroy(0));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(before, storm_lines());
        });
    }
}

// A member's rate the chip refused for the bond's LAG is not kept as taken:
// the daemon's port record sent again programs the LAG.
TEST_F(members, a_member_rate_the_lag_refused_is_programmed_when_the_record_is_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0));
        hal_swp_port rec{};
        hal_brx::backend_slot<slot::sw_port_get>(b_)(b_, kP0, &rec);
        rec.storm_pps[0] = 5000;
        const auto lag_rate = [&] {
            kq_port_storm_control_params_t p{};
            return kq_api_port_storm_control_get(brx_handle, lag(0), 0, &p) == KQ_STATUS_SUCCESS
                       ? p.policer_params.cir
                       : 0u;
        };
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_storm_control_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        hal_brx::backend_slot<slot::sw_port_set>(b_)(b_, kP0, &rec);
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(logged_containing("ERR failed to create/edit storm control for port bond 0"));
        const auto member_rate = [&] {
            hal_swp_port got{};
            hal_brx::backend_slot<slot::sw_port_get>(b_)(b_, kP0, &got);
            return got.storm_pps[0];
        };
        EXPECT_EQ(0u, lag_rate());
        EXPECT_EQ(0u, member_rate());
        hal_brx::backend_slot<slot::sw_port_set>(b_)(b_, kP0, &rec);
        EXPECT_EQ(5000u, lag_rate());
        EXPECT_EQ(5000u, storm(0, 0));
        EXPECT_EQ(5000u, member_rate());
    });
}

// The bond interface's membership reaches every member: forwarding state 3
// for ready members, 4 for the others; a bond sub-interface's reaches the
// members' sub-interfaces of its VLAN.
TEST_F(members, the_bond_membership_is_replayed_on_its_members)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0, 1));
        ASSERT_EQ(1, add(0, kP1, 0));
        ASSERT_EQ(1, program(bond_key(0), kBr0, 0, 0, 3));
        EXPECT_EQ(kBr0, ifp(port_key(kP0))->hal_if.bridge_id);
        EXPECT_EQ(3u, ifp(port_key(kP0))->hal_if.fwd_state);
        EXPECT_EQ(4u, ifp(port_key(kP1))->hal_if.fwd_state);
        // The sub-interface in a bridge of its own.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br1", 2, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                                 0, 300, nullptr));
        ASSERT_EQ(1, program(bond_key(0, 100), 2, 0, 0, 3));
        ASSERT_NE(nullptr, ifp(port_key(kP0, 100)));
        ASSERT_NE(nullptr, ifp(port_key(kP1, 100)));
        EXPECT_EQ(2u, ifp(port_key(kP1, 100))->hal_if.bridge_id);

        // A member leaving takes its own sub-interface out of the bridge;
        // the last one also collects the bond sub-interface's membership.
        ASSERT_EQ(1, del(0, kP1));
        EXPECT_EQ(nullptr, ifp(port_key(kP1, 100)));
        ASSERT_NE(nullptr, ifp(bond_key(0, 100)));
        EXPECT_EQ(2u, ifp(bond_key(0, 100))->hal_if.bridge_id);
        ASSERT_EQ(1, del(0, kP0));
        EXPECT_EQ(0u, ifp(port_key(kP0))->hal_if.bridge_id);
        EXPECT_EQ(nullptr, ifp(port_key(kP0, 100)));
        const hal_brx_if_t *b100 = ifp(bond_key(0, 100));
        EXPECT_TRUE(b100 == nullptr || b100->hal_if.bridge_id == 0);
    });
}

// With per-VLAN spanning tree on, only individual members receive the
// bond's per-VLAN states: aggregated ones forward through the LAG.
TEST_F(members, only_individual_members_receive_the_per_vlan_states)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::set_stp_mode_pvrst>(b_)(b_, 1));
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0, 1, 0));
        ASSERT_EQ(1, add(0, kP1, 1, 1));
        std::vector<uint8_t> states(HAL_BRX_VID_NIBBLE_BYTES, 0x33);
        ASSERT_EQ(1, program(bond_key(0), kBr0, 0, 0, 3, states.data()));
        EXPECT_EQ(nullptr, ifp(port_key(kP0))->hal_if.vlan_state);
        EXPECT_NE(nullptr, ifp(port_key(kP1))->hal_if.vlan_state);
    });
}

// The member's sub-interface that goes with its member, and the bond's own
// records that go with the bond, take their PVRST states along (the leak
// checker of the isolated run would find them otherwise).
TEST_F(members, records_leaving_with_their_member_or_bond_free_their_pvrst_states)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::set_stp_mode_pvrst>(b_)(b_, 1));
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP1, 1, 1));
        std::vector<uint8_t> states(HAL_BRX_VID_NIBBLE_BYTES, 0x33);
        ASSERT_EQ(1, program(bond_key(0), kBr0, 0, 0, 3, states.data()));
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br1", 2, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                                 0, 300, nullptr));
        ASSERT_EQ(1, program(bond_key(0, 100), 2, 0, 0, 3, states.data()));
        ASSERT_NE(nullptr, ifp(port_key(kP1, 100)));
        ASSERT_NE(nullptr, ifp(port_key(kP1, 100))->hal_if.vlan_state);
        ASSERT_NE(nullptr, ifp(bond_key(0))->hal_if.vlan_state);
        ASSERT_EQ(1, del(0, kP1));
        EXPECT_EQ(nullptr, ifp(port_key(kP1, 100)));
        ASSERT_EQ(1, destroy(0));
        EXPECT_EQ(nullptr, ifp(bond_key(0)));
        EXPECT_FALSE(logged_containing("ERR "));
    });
}

// Carrier: a member going down reaches the bond only when no other member
// is ready; coming up never does.
TEST_F(members, member_carrier_events_reach_the_bond_only_with_its_last_ready_member)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        EXPECT_EQ(0, hal_brx_bond_member_carrier_event_handler(b_, 0, port(kP0), 0));
        EXPECT_TRUE(logged("ERR member port bond id -1 mismatch 0"));
        ASSERT_EQ(1, add(0, kP0, 1));
        ASSERT_EQ(1, add(0, kP1, 1));
        struct row {
            uint32_t port;
            uint8_t up;
            const char *line;
        };
        const row rows[] = {
            {kP0, 1, "[carrier-up]: bond 0 member ready count 1 ignore-event yes"},
            {kP0, 0, "[carrier-down]: bond 0 member ready count 1 ignore-event yes"},
        };
        for (const row &r : rows) {
            kestd_log_clear();
            EXPECT_EQ(1, hal_brx_bond_member_carrier_event_handler(b_, 0, port(r.port), r.up));
            EXPECT_TRUE(logged(r.line)) << r.line;
        }
        ASSERT_EQ(1, update(0, kP1, 0, 0));
        kestd_log_clear();
        EXPECT_EQ(1, hal_brx_bond_member_carrier_event_handler(b_, 0, port(kP0), 0));
        EXPECT_TRUE(logged("[carrier-down]: bond 0 member ready count 0 ignore-event no"));
        EXPECT_EQ(0, hal_brx_bond_carrier_event_handler(b_, 9, 0));
        EXPECT_TRUE(logged("ERR failed to find bond 9 info"));
    });
}

// The first and every 16th member operation after it asks for a health check.
TEST_F(members, every_sixteenth_member_operation_asks_for_a_health_check)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const size_t before = kestd_health_update_count();
        // An unknown port counts too and changes nothing else.
        std::vector<size_t> notified;
        for (int op = 1; op <= 40; ++op) {
            const size_t n = kestd_health_update_count();
            del(0, 999);
            if (kestd_health_update_count() != n) {
                notified.push_back(static_cast<size_t>(op));
                EXPECT_EQ(50, kestd_health_update_arg(kestd_health_update_count() - 1));
            }
        }
        (void)before;
        EXPECT_EQ((std::vector<size_t>{1, 17, 33}), notified);
    });
}

} // namespace
} // namespace bond
