// Bonds as SDK LAGs: the module's start, bond ids, creation with the LAG's
// defaults, destruction, the LAG destruction table, peer bonds and the
// read-only slots and node.
#include <gtest/gtest.h>

#include <hal_acl.h>

#include <kq_api_hash.h>
#include <kq_api_l2.h>
#include <kq_api_port_vport.h>
#include <kq_api_vlan_frame_types.h>
#include <kq_rm.h>
#include <hal_swp_port.h>
#include <kq_sim_objects.h>
#include <kq_sim_router.h>

#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/l2/hal_brx_bond_create.h"
#include "backend/brx/l2/hal_brx_l2_member.h"
#include "backend/brx/core/hal_brx_sdk_resource_tables.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/bond/bond_fixture.h"
#include "tests/support/captured.h"
#include "tests/support/picture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

class create_destroy : public bond_switch {
protected:
    // Bond 0 made and destroyed, then made again and settled: the chip's
    // picture once it was destroyed (what a first bond leaves for good
    // included).
    std::vector<std::string> made_again()
    {
        EXPECT_EQ(0, create());
        EXPECT_EQ(1, destroy(0));
        std::vector<std::string> gone = kq_sim_picture();
        EXPECT_EQ(0, create());
        settle();
        return gone;
    }
};

TEST_F(create_destroy, the_module_sets_the_lag_hash_once_and_a_refusal_stops_the_bring_up)
{
    isolated([&] {
        ASSERT_TRUE(start());
        kq_lag_hash_flow_params_t p{};
        ASSERT_EQ(0, kq_sim_lag_hash_flow_params_get(&p));
        EXPECT_EQ(0u, p.hash_type);
        EXPECT_EQ(0x3FFEu, p.field_mask);
        EXPECT_EQ(0x6182014u, p.seed);
        EXPECT_EQ(0u, p.symmetric);
        uint32_t max[2] = {};
        hal_brx::backend_slot<slot::bond_max_get>(b_)(b_, max);
        EXPECT_EQ(128u, max[0]);
        EXPECT_EQ(64u, max[1]);
    });
    isolated([&] {
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_hash_flow_params_set", KQ_STATUS_PARAM_ERROR,
                                      KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(nullptr, testsupport::bring_up(1));
        EXPECT_TRUE(logged_containing("ERR kq_api_lag_hash_flow_params_set failed: "));
    });
}

// Creation: the lowest free id, a new LAG with the bond defaults, the bond
// findable by id and LAG; ids are reused lowest first.
TEST_F(create_destroy, a_bond_is_a_new_lag_with_the_bond_defaults)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create("bond0"));
        const uint32_t lag0 = lag(0);
        EXPECT_EQ(1u, lag0 >> 28);
        EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(1u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(1u, count_of("kq_api_port_state_set", "lid", lag0));
        uint32_t learn = 0, filter = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_port_learn_mode_get(brx_handle, lag0, &learn));
        EXPECT_EQ(2u, learn);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_ingr_filter_get(brx_handle, lag0, &filter));
        EXPECT_EQ(1u, filter);
        hal_brx_bond_info_entry *e = hal_brx_bond_info_find_by_bond_id(b_, 0);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(e, hal_brx_bond_info_find_by_lag_id(b_, lag0));
        EXPECT_EQ(e->ifp, ifp(bond_key(0)));
        EXPECT_EQ(lag0, e->ifp->lid);
        EXPECT_STREQ("bond0", e->name);
        EXPECT_EQ(9000u, e->ifp->hal_if.mtu);
        EXPECT_EQ(0, std::memcmp(kMac, e->ifp->hal_if.mac, 6));
        EXPECT_EQ(1u, e->accepted_frame_types.allow_untagged);
        EXPECT_EQ(1u, e->accepted_frame_types.allow_priotagged);
        EXPECT_EQ(1u, e->accepted_frame_types.allow_tagged);
        hal_if_key k{};
        ASSERT_TRUE(hal_brx_lid_to_if_key(b_, lag0, 7, &k));
        const hal_if_key want = bond_key(0, 7);
        EXPECT_EQ(0, std::memcmp(&k, &want, sizeof(k)));

        ASSERT_EQ(1, create());
        ASSERT_EQ(2, create());
        EXPECT_EQ(1, destroy(1));
        EXPECT_EQ(1, create());
        EXPECT_EQ(3, create());
    });
}

// The bonds an end leaves standing keep their ids across a bring-up again:
// the next bond made takes a free id, never one of theirs.
TEST_F(create_destroy, a_bring_up_again_hands_out_no_id_of_a_bond_it_kept)
{
    isolated([&] {
        ASSERT_TRUE(start());
        for (int id : {0, 1, 2})
            ASSERT_EQ(id, create());
        ASSERT_EQ(1, destroy(1));
        const uint32_t lag0 = lag(0), lag2 = lag(2);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(b_)(b_));
        ASSERT_EQ(1, hal_brx_backend_init(b_, 1));
        EXPECT_EQ(1, create());
        EXPECT_EQ(3, create());
        EXPECT_EQ(lag0, lag(0));
        EXPECT_EQ(lag2, lag(2));
        EXPECT_EQ(4u, kq_sim_object_count("lag"));
    });
}

// The pool: a full pool refuses; a caller's own id is refused without
// taking one; a membership failure destroys the new LAG and leaves lid 0.
TEST_F(create_destroy, refused_creations_leave_no_lag)
{
    isolated([&] {
        ASSERT_TRUE(start());
        uint32_t id = 77;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_create>(b_)(b_, &id, 5, 1500, kMac, true, 0));
        EXPECT_EQ(77u, id);
        EXPECT_EQ(0u, kq_sim_object_count("lag"));
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(i, create());
        EXPECT_EQ(-1, create());
        EXPECT_TRUE(logged("ERR bond IDs exhausted"));
        EXPECT_EQ(128u, kq_sim_object_count("lag"));
    });
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(-1, create());
        EXPECT_TRUE(logged_containing("ERR bond_id 0 swid 0 lag create failed: "));
        // The id and record stay for the daemon's destruction.
        EXPECT_NE(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(1, create());
    });
    isolated([&] {
        ASSERT_TRUE(start());
        // The routed bond's forwarding domain is refused: its membership fails.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(-1, create());
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(logged_containing("bond_id 0 lag_id 0x10000001 membership not made"));
        EXPECT_EQ(1u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0u, kq_sim_object_count("lag"));
        ASSERT_NE(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(0u, ifp(bond_key(0))->lid);
        EXPECT_EQ(nullptr, hal_brx_bond_info_find_by_lag_id(b_, 0));
    });
}

// A routed bond whose router interface the chip refuses (the interface
// itself, or its router MAC, after which the interface goes again) answers
// failure rather than a bond that routes nothing, as does one whose LAG the
// chip refuses one of its defaults (its hash, up, learning, ingress
// filtering, frame types, its forwarding state in its routed VLAN's group);
// the daemon destroys it and makes it again, which leaves the chip as a bond
// made at once does.
TEST_F(create_destroy, a_bond_without_its_router_interface_fails_and_is_made_again)
{
    // (a LAG default refused: the bond keeps its router interface until the
    // daemon destroys it)
    struct refusal {
        const char *call, *line;
        size_t rif_kept;
    };
    for (auto [call, line, rif_kept] : {refusal{"kq_api_router_interface_set", "router interface not made", 0},
                                        {"kq_api_router_interface_mac_set", "router interface not made", 0},
                                        {"kq_api_lag_port_hash_flow_params_set", "hash config set failed", 1},
                                        {"kq_api_port_state_set", "port state set UP failed", 1},
                                        {"kq_api_fdb_port_learn_mode_set", "learn mode set failed", 1},
                                        {"kq_api_vlan_port_ingr_filter_set", "ingr_filter set failed", 1},
                                        {"kq_api_vlan_port_accptd_frm_types_set", "ERR failed for", 1},
                                        {"kq_api_mstp_inst_port_state_set", "ERR failed for lid", 1}}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            const size_t rifs = kq_sim_object_count("rif");
            // What a bond made at once leaves, once the switch's RED/ECN
            // parameters, which the first bond's QoS set-up sends for good,
            // are on the chip.
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, destroy(0));
            settle();
            ASSERT_EQ(0, create());
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(rifs + 1, kq_sim_object_count("rif"));
            ASSERT_EQ(1, destroy(0));
            settle();

            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            const int id = create();
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(-1, id);
            EXPECT_TRUE(logged_containing(line));
            EXPECT_EQ(rifs + rif_kept, kq_sim_object_count("rif"));
            EXPECT_EQ(1, destroy(0));
            EXPECT_EQ(0u, kq_sim_object_count("lag"));
            EXPECT_LE(0, create());
            EXPECT_EQ(made, kq_sim_picture());
        });
    }
}

// A routed bond whose router interface's bind to a bound RIF ACL group (with
// dynamic NAT on, one each way) the chip refuses answers failure, the
// interface standing, recorded: the daemon's destruction takes it, then the
// LAG under it, and the bond made again leaves the chip as one made at once.
TEST_F(create_destroy, a_bond_whose_router_interface_bind_is_refused_goes_whole_with_its_destruction)
{
    for (uint32_t nth : {1u, 2u}) {  // the ingress group, then the egress one
        SCOPED_TRACE(nth);
        isolated([&] {
            kestd_dynamic_nat_set(1);
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, destroy(0));
            settle();
            ASSERT_EQ(0, create());
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(2u, count_of("kq_api_acl_rif_bind_set", "cmd", 25));
            ASSERT_EQ(1, destroy(0));
            settle();

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(-1, create());
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("not bound"));
            EXPECT_EQ(1, destroy(0));
            EXPECT_EQ(0u, kq_sim_object_count("lag"));
            EXPECT_LE(0, create());
            EXPECT_EQ(made, kq_sim_picture());
        });
    }
}

// A bond leaving its bridge is routed again: the leave makes its router
// interface and sets the LAG forwarding in the routed VLAN's spanning-tree
// group.  One the chip refuses (the interface, its forwarding state or its
// router MAC: the interface then goes again; the LAG's state, the leave's
// last call) would leave a bond that routes nothing while the leave answered
// success; the leave answers failure, and sent again it leaves the chip as a
// leave never refused.
TEST_F(create_destroy, a_bond_leaving_its_bridge_without_its_router_interface_fails_and_is_sent_again)
{
    const hal_if_key k = bond_key(0);
    struct refusal {
        const char *call;
        uint32_t nth; // the call's nth in the leave
        size_t rifs_gone;
    };
    for (auto [call, nth, rifs_gone] : {refusal{"kq_api_router_interface_set", 1, 1},
                                        {"kq_api_router_interface_state_set", 1, 1},
                                        {"kq_api_router_interface_mac_set", 1, 1},
                                        {"kq_api_mstp_inst_port_state_set", 2, 0}}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, program(k, kBr0, 0));
            ASSERT_EQ(1, program(k, 0, kBr0));
            const std::vector<std::string> left = kq_sim_picture();
            const size_t rifs = kq_sim_object_count("rif");
            ASSERT_EQ(1, program(k, kBr0, 0));

            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, program(k, 0, kBr0));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(rifs - rifs_gone, kq_sim_object_count("rif"));
            EXPECT_EQ(1, program(k, 0, kBr0));
            EXPECT_NE(hal_brx_rif_invalid_id(), ifp(k)->l3_intf_id);
            EXPECT_EQ(left, kq_sim_picture());
        });
    }
}

// Slot 235 on a routed bond: its router interface sits on the LAG with no
// vport under it, and is deleted all the same; while the chip refuses the
// delete the slot answers 0 and the record keeps the id, so the call sent
// again deletes it.  Nothing of it is left once the bond is destroyed.
TEST_F(create_destroy, cleanup_of_a_routed_bond_deletes_its_router_interface)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the chip refuses the delete once" : "fault-free");
        isolated([&] {
            ASSERT_TRUE(start());
            const size_t rifs = kq_sim_object_count("rif");
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, add(0, kP0));
            ASSERT_EQ(1, program(bond_key(0), 0, 0, 0));
            hal_brx_if_t *bond = ifp(bond_key(0));
            ASSERT_NE(nullptr, bond);
            const kq_router_interface_t rif = bond->l3_intf_id;
            ASSERT_NE(hal_brx_rif_invalid_id(), rif);
            ASSERT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b_, bond, bond->l3_vlan));
            ASSERT_EQ(1, kq_sim_object_exists("rif", rif));
            auto cleanup = hal_brx::backend_slot<slot::ifp_cleanup_l3_port>(b_);
            const hal_if_key k = bond_key(0);
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_FALSE(cleanup(b_, &k));
                EXPECT_EQ(rif, bond->l3_intf_id);
                EXPECT_EQ(1, kq_sim_object_exists("rif", rif));
            }
            EXPECT_TRUE(cleanup(b_, &k));
            EXPECT_EQ(hal_brx_rif_invalid_id(), bond->l3_intf_id);
            EXPECT_EQ(0, kq_sim_object_exists("rif", rif));
            EXPECT_EQ(1, destroy(0));
            EXPECT_EQ(rifs, kq_sim_object_count("rif"));
            EXPECT_EQ(0u, kq_sim_object_count("lag"));
        });
    }
}

// Destruction deletes the members, unsets the storm control of the three
// types and destroys the LAG; a sub-interface keeps the LAG.
TEST_F(create_destroy, destruction_removes_members_and_the_lag_unless_a_sub_interface_holds_it)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0);
        ASSERT_EQ(1, add(0, kP0));
        ASSERT_EQ(1, add(0, kP1));
        settle();
        EXPECT_EQ(1, destroy(0));
        EXPECT_EQ(2u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DELETE));
        EXPECT_EQ(0, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(-1, port(kP0)->bond_id);
        EXPECT_EQ(0u, port(kP1)->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER);
        EXPECT_EQ(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(nullptr, hal_brx_bond_info_find_by_lag_id(b_, lag0));
        EXPECT_EQ(nullptr, hal_brx_bond_info_find_by_bond_id(b_, 0));
    });
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0);
        ASSERT_EQ(1, program(bond_key(0, 10), kBr0, 0, 0));
        ASSERT_NE(nullptr, ifp(bond_key(0, 10)));
        settle();
        EXPECT_EQ(0, destroy(0));
        EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(0, create()); // the id went back to the pool
    });
}

// The LAG a bond left (its records gone, so no router interface of its
// stands on it) destroyed by status and disposition.
TEST_F(create_destroy, lag_destruction_by_status_and_disposition)
{
    struct row {
        kq_status_t status;
        uint32_t disposition;
        uint8_t result;
        bool collected;
    };
    const row rows[] = {
        {KQ_STATUS_SUCCESS, 0, 1, false},          {KQ_STATUS_SUCCESS, 1, 1, false},
        {KQ_STATUS_ENTRY_NOT_FOUND, 0, 1, false},  {KQ_STATUS_ENTRY_NOT_FOUND, 1, 0, false},
        {KQ_STATUS_RESOURCE_IN_USE, 1, 1, false},  {KQ_STATUS_RESOURCE_IN_USE, 0, 0, true},
        {KQ_STATUS_PARAM_ERROR, 0, 0, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "status " << r.status << " disposition " << r.disposition);
        isolated([&] {
            ASSERT_TRUE(start());
            uint32_t lag0 = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS,
                      kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, &lag0, nullptr, 0));
            if (r.status != KQ_STATUS_SUCCESS) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", r.status, KQ_SIM_FAULT_ONCE, 0));
            }
            EXPECT_EQ(r.result, hal_brx_bond_lag_id_destroy(b_, 0, lag0, r.disposition));
            EXPECT_EQ(r.collected ? 1u : 0u, kestd_debug_capture_count());
            if (r.collected) {
                EXPECT_TRUE(logged_containing("Bond cleanup failed for lag_id 0x" + [&] {
                    char hex[16];
                    std::snprintf(hex, sizeof(hex), "%x", lag0);
                    return std::string(hex);
                }()));
                EXPECT_NE(std::string::npos, std::string(kestd_debug_capture_path(0)).find("hal_debug_lagd_"));
            }
        });
    }
}

// A LAG the chip refuses to destroy as its bond goes is kept: slot 109
// answers 0 with the bond's records gone, and the destruction sent again
// destroys the LAG, answering 0 as long as the chip refuses.
TEST_F(create_destroy, a_lag_the_chip_keeps_is_destroyed_by_the_destruction_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0);
        settle();
        const uint32_t lags = kq_sim_object_count("lag");
        const size_t destroys = count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY);
        for (const uint8_t answer : {0, 0}) {
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(answer, destroy(0));
            EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
            EXPECT_EQ(nullptr, ifp(bond_key(0)));
        }
        EXPECT_EQ(1, destroy(0));
        EXPECT_EQ(0, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(lags - 1, kq_sim_object_count("lag"));
        EXPECT_EQ(destroys + 3, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
    });
}

// A routed bond whose router interface, or forwarding state in its VLAN's
// group, the chip keeps as the bond is destroyed keeps its record, id and
// LAG: slot 109 answers 0, and the destruction sent again leaves the chip as
// one never refused.
TEST_F(create_destroy, a_membership_the_chip_keeps_stops_the_destruction_until_it_is_sent_again)
{
    for (const char *call : {"kq_api_router_interface_set", "kq_api_mstp_inst_port_state_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            const std::vector<std::string> gone = made_again();
            const uint32_t lag0 = lag(0);
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, destroy(0));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_NE(nullptr, ifp(bond_key(0)));
            EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
            EXPECT_EQ(1, create()) << "the bond's id is still taken";
            EXPECT_EQ(1, destroy(1));
            EXPECT_EQ(1, destroy(0));
            EXPECT_EQ(nullptr, ifp(bond_key(0)));
            EXPECT_EQ(gone, kq_sim_picture());
        });
    }
}

// A routed bond destroyed while something still routes over its router
// interface: the chip defers the interface's deletion, and the LAG under it
// waits for it instead of being refused.  Slot 109 answers 1 with nothing
// said; the routes' pass that finishes the deletion takes the LAG too.
TEST_F(create_destroy, a_lag_under_a_router_interface_whose_deletion_waits_goes_with_it)
{
    // The LAG's destroy refused as the deletion is done keeps it, as any LAG
    // a destruction left: the next bond destruction destroys it.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "LAG destroy refused as in use" : "LAG destroyed");
        isolated([&] {
            ASSERT_TRUE(start());
            const std::vector<std::string> gone = made_again();
            const uint32_t lag0 = lag(0);
            const kq_router_interface_t rif = ifp(bond_key(0))->l3_intf_id;
            kq_sim_rif_in_use_set(rif, 1);
            EXPECT_EQ(1, destroy(0));
            EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
            EXPECT_FALSE(logged_containing("ERR"));
            EXPECT_EQ(nullptr, ifp(bond_key(0)));
            EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
            EXPECT_EQ(1, kq_sim_object_exists("rif", rif));
            kq_sim_rif_in_use_set(rif, 0);
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_RESOURCE_IN_USE,
                                              KQ_SIM_FAULT_ONCE, 0));
            }
            EXPECT_EQ(1, hal_brx::backend_slot<slot::routes_pre_sync>(b_)(b_));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(refused ? 1 : 0, kq_sim_object_exists("lag", lag0));
            if (refused) {
                const auto next = create();
                ASSERT_GE(next, 0);
                EXPECT_EQ(1, destroy(next));
                EXPECT_EQ(0, kq_sim_object_exists("lag", lag0)) << "the next destruction destroys the kept LAG";
                kestd_log_clear();
            }
            EXPECT_EQ(gone, kq_sim_picture());
            EXPECT_FALSE(logged_containing("ERR"));
        });
    }
}

// A member the chip will not let go of as its bond is destroyed stops the
// destruction: the bond, its member and its LAG stay as they were, and the
// destruction sent again takes all of them away (nothing of the member is
// lost with the bond's records).
TEST_F(create_destroy, a_member_the_chip_keeps_stops_the_destruction_until_it_is_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0);
        ASSERT_EQ(1, add(0, kP0));
        settle();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, destroy(0));
        EXPECT_EQ(std::vector<uint32_t>{lid(kP0)}, lag_ports(lag0));
        EXPECT_EQ(0, port(kP0)->bond_id);
        EXPECT_NE(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(lag0, lag(0));
        EXPECT_EQ(1, create()) << "the bond's id is still taken";
        EXPECT_EQ(1, destroy(1));
        EXPECT_EQ(1, destroy(0));
        EXPECT_EQ(0, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(-1, port(kP0)->bond_id);
        EXPECT_EQ(0u, port(kP0)->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER);
        EXPECT_EQ(nullptr, ifp(bond_key(0)));
        EXPECT_EQ(nullptr, hal_brx_bond_info_find_by_bond_id(b_, 0));
    });
}

// Peer bonds follow the peer link's forwarding state and bridge; the
// removal works from what the chip says.
TEST_F(create_destroy, a_peer_bond_is_redirected_only_to_a_forwarding_peer_link_in_its_bridge)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, create());
        hal_brx_if_t *bond = ifp(bond_key(0)), *peer = ifp(bond_key(1));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 7));
        EXPECT_TRUE(logged("ERR ifp not found for bond_id 7"));
        peer->hal_if.fwd_state = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1));
        peer->hal_if.fwd_state = 3;
        peer->hal_if.bridge_id = kBr0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1));
        EXPECT_EQ(0u, count_of("kq_api_lag_redirect_set"));
        bond->hal_if.bridge_id = kBr0;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1)) << "already redirected (22) counts as done";
        const hal_brx_bond_info_entry *e = hal_brx_bond_info_find_by_bond_id(b_, 0);
        EXPECT_EQ(1, e->is_redirected);
        EXPECT_EQ(lag(1), e->redirect_lag);

        settle();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_del>(b_)(b_, 0, 1));
        EXPECT_EQ(1u, count_of("kq_api_lag_redirect_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0, e->is_redirected);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_del>(b_)(b_, 0, 1)) << "not redirected: nothing written";
        EXPECT_EQ(1u, count_of("kq_api_lag_redirect_set"));
        // A failed query removes all the same; the chip's refusal fails.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_redirect_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_peerbond_del>(b_)(b_, 0, 1));
        EXPECT_EQ(2u, count_of("kq_api_lag_redirect_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_TRUE(logged_containing("lag redirect del failed: "));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_single_host_enable>(b_)(b_, 0));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_single_host_disable>(b_)(b_, 0));
    });
}

// Slot 165: a bond leaving a bridge takes the redirect from the peers that
// point at it.
TEST_F(create_destroy, a_bridge_member_predelete_drops_the_redirects_to_it)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, create());
        ifp(bond_key(0))->hal_if.bridge_id = kBr0;
        ifp(bond_key(1))->hal_if.bridge_id = kBr0;
        ifp(bond_key(1))->hal_if.fwd_state = 3;
        ifp(bond_key(1))->hal_if.flags |= HAL_BRX_IF_FLAG_BOND_LOCAL_PEER;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1));
        uint8_t redirected = 0;
        uint32_t target = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_lag_redirect_get(brx_handle, lag(0), &redirected, &target));
        ASSERT_EQ(1, redirected);
        hal_brx::backend_slot<slot::predelete_bridge_mbr>(b_)(b_, nullptr, &ifp(bond_key(1))->hal_if);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_lag_redirect_get(brx_handle, lag(0), &redirected, &target));
        EXPECT_EQ(0, redirected);
        EXPECT_EQ(0, hal_brx_bond_info_find_by_bond_id(b_, 0)->is_redirected);
    });
}

// Slot 165 answers nothing: a redirect the chip refuses to destroy there is
// owed, and the pending pass destroys it, leaving the chip as a pre-delete
// never refused once the bond has left br0.
TEST_F(create_destroy, a_redirect_the_predelete_could_not_destroy_is_destroyed_by_the_pending_pass)
{
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "fault-free");
        isolated([&] {
            ASSERT_TRUE(start());
            for (uint32_t bond : {0u, 1u}) {
                ASSERT_EQ(static_cast<int>(bond), create());
                ASSERT_EQ(1, add(bond, bond == 0 ? kP0 : kP1));
                ASSERT_EQ(1, program(bond_key(bond), kBr0, 0, static_cast<int32_t>(bond)));
            }
            ifp(bond_key(1))->hal_if.flags |= HAL_BRX_IF_FLAG_BOND_LOCAL_PEER;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_peerbond_add>(b_)(b_, 0, 1));
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_redirect_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            hal_brx::backend_slot<slot::predelete_bridge_mbr>(b_)(b_, nullptr, &ifp(bond_key(1))->hal_if);
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            uint8_t redirected = 0;
            uint32_t target = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_lag_redirect_get(brx_handle, lag(0), &redirected, &target));
            EXPECT_EQ(refused ? 1 : 0, redirected);
            ASSERT_EQ(1, program(bond_key(1), 0, kBr0, 1));
            EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b_)(b_));
            EXPECT_EQ(0, hal_brx_bond_info_find_by_bond_id(b_, 0)->is_redirected);
            if (!refused)
                testsupport::picture_keep(fault_free);
            else
                EXPECT_EQ(testsupport::picture_kept(fault_free), kq_sim_picture());
        });
    }
}

// A vport parked on a destroyed bond's LAG holds the LAG; its later
// deletion destroys the LAG as a left-over (disposition 1).
TEST_F(create_destroy, a_parked_vport_destroys_the_lag_of_a_destroyed_bond)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        const uint32_t lag0 = lag(0);
        uint32_t vport = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, lag0, 20, &vport));
        hal_brx_if_vport_entry parked{};
        parked.vport_lid = vport;
        parked.lid = lag0;
        parked.vlan = parked.int_vid = 20;
        parked.programmed_vfid = HAL_BRX_VFID_NONE;
        ASSERT_NE(nullptr, hal_brx_ifp_vport_del_pending_find_create(b_, ifp(bond_key(0)), &parked));
        EXPECT_EQ(0, destroy(0));
        EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, lag0, 20, &vport));
        settle();
        hal_brx_ifp_vport_del_pending_destroy(b_, hal_brx_ifp_vport_del_pending_find(b_, vport),
                                              HAL_BRX_VPORT_PENDING_DONE_RETRY);
        EXPECT_EQ(0, kq_sim_object_exists("lag", lag0));
        EXPECT_EQ(1u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        // The daemon's destruction sent again (it answered 0) finds the bond
        // gone and answers success, touching nothing.
        EXPECT_EQ(1, destroy(0));
        EXPECT_EQ(1u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
    });
}

// A bond leaving its bridge to be routed keeps its LAG whichever vport call
// the chip refuses: the leave sent again and the pre-sync pass that deletes
// the parked vport leave the chip as a leave without refusal does.
TEST_F(create_destroy, a_parked_vport_of_a_bond_that_left_its_bridge_leaves_its_lag)
{
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("refused vport call " + std::to_string(nth));
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0, create());
            const hal_if_key k = bond_key(0);
            const uint32_t lag0 = lag(0);
            ASSERT_EQ(1, program(k, kBr0, 0, 0));
            ASSERT_EQ(1, program(k, 0, kBr0, 0));
            const std::vector<std::string> left = kq_sim_picture();
            ASSERT_EQ(1, program(k, kBr0, 0, 0));

            settle();
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            const uint8_t first = program(k, 0, kBr0, 0);
            kq_sim_fault_clear(nullptr);
            if (calls_of("kq_api_port_vport_set").size() < nth)
                return; // the leave makes fewer vport calls: nothing refused
            if (!first) {
                EXPECT_EQ(1, program(k, 0, kBr0, 0));
            }
            EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b_)(b_));
            EXPECT_EQ(0u, hash_table_count(hal_brx_if_module_data_get(b_)->vport_pending_ht));
            EXPECT_EQ(1, kq_sim_object_exists("lag", lag0));
            EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_DESTROY));
            EXPECT_EQ(left, kq_sim_picture());
        });
    }
}

// The read-only slots and the node.
TEST_F(create_destroy, the_read_only_slots_and_the_node_show_bonds_with_their_members)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create("bond0"));
        ASSERT_EQ(1, add(0, kP0, 1));
        ASSERT_EQ(1, add(0, kP1, 0));
        EXPECT_FALSE(hal_brx::backend_slot<slot::bond_is_empty>(b_)(b_, 0));
        EXPECT_TRUE(hal_brx::backend_slot<slot::bond_is_empty>(b_)(b_, 5));
        EXPECT_TRUE(hal_brx::backend_slot<slot::bond_is_port_bond_member>(b_)(b_, kP0));
        EXPECT_FALSE(hal_brx::backend_slot<slot::bond_is_port_bond_member>(b_)(b_, kP2));

        hash_table_t *all = hal_brx::backend_slot<slot::bond_get_all>(b_)(b_);
        ASSERT_NE(nullptr, all);
        EXPECT_EQ(1, hash_table_count(all));
        uint32_t id = 0;
        void *v = nullptr;
        ASSERT_EQ(1, hash_table_find(all, &id, sizeof(id), &v));
        auto *rec = static_cast<hal_brx_bond_host_record *>(v);
        EXPECT_STREQ("bond0", rec->name);
        ASSERT_EQ(2u, rec->num_members);
        for (uint32_t i = 0; i < 2; ++i) {
            const hal_if &m = rec->members[i];
            EXPECT_TRUE(m.flags & 0x2);
            EXPECT_EQ(m.key.id == kP0, (m.flags & 0x4) != 0) << m.key.id;
        }
        free(rec->members);
        free(rec);
        hash_table_free(all);

        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::bond_dump_all>(b_)(b_, out);
        char line[64];
        std::snprintf(line, sizeof(line), "0\t0\t%u\t0x%x\n", ifp(bond_key(0))->l3_vlan, lag(0));
        EXPECT_EQ(std::string("hal\text\tint\teg\nid\tvlan\tvlan\tid\n") + line, cap.text());

        const std::string node = kestd::zof_read("/ctrl/hal/brx/bond/info");
        EXPECT_EQ(0u, node.find("name              int_vlan  lag_id      members\n"
                                "===============================================\n"));
        char member[64];
        std::snprintf(member, sizeof(member), "(0x%x) ", lid(kP0));
        EXPECT_NE(std::string::npos, node.find(member)) << node;
        std::snprintf(member, sizeof(member), "(0x%x) ", lid(kP1));
        EXPECT_NE(std::string::npos, node.find(member)) << node;
    });
}

// What the interface module now finds of bonds: a bond is no base port to
// clear before joining a bond, and the layer-3 list shows a routed bond
// sub-interface in place of its members' sub-interfaces.
TEST_F(create_destroy, the_interface_services_see_bonds)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        ASSERT_EQ(1, add(0, kP0));
        uint8_t out = 7;
        EXPECT_EQ(0, hal_brx_vlan_member_container_clear(b_, ifp(bond_key(0)), &out));
        EXPECT_TRUE(logged("ERR clear vlan member container: interface " + key_str(bond_key(0)) +
                           " not base port, vlan_si 0 flags 0x4"));
        EXPECT_EQ(7, out);

        ASSERT_EQ(1, program(bond_key(0, 30), 0, 0, 0));
        ASSERT_NE(nullptr, ifp(port_key(kP0, 30)));
        hash_table_t *l3 = hal_brx::backend_slot<slot::ifp_l3_get_all>(b_)(b_);
        ASSERT_NE(nullptr, l3);
        const hal_if_key sub = bond_key(0, 30), member_sub = port_key(kP0, 30), bond = bond_key(0);
        EXPECT_EQ(1, hash_table_find(l3, &sub, sizeof(sub), nullptr));
        EXPECT_EQ(1, hash_table_find(l3, &bond, sizeof(bond), nullptr)) << "the routed bond itself";
        EXPECT_EQ(0, hash_table_find(l3, &member_sub, sizeof(member_sub), nullptr));
        hash_table_free(l3);
    });
}

// Sub-interfaces are made only for a bond this module handed out.
TEST_F(create_destroy, a_bond_sub_interface_is_made_only_for_a_taken_id)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0, create());
        EXPECT_EQ(nullptr, hal_brx_bond_ifp_find_create(b_, 3, 5, 0, 3800)) << "a free id";
        EXPECT_EQ(nullptr, hal_brx_bond_ifp_find_create(b_, 500, 5, 0, 3800)) << "beyond the LAG count";
        rm_resources_u32_set(&rm_resource_global, HAL_BRX_RM_LAG_COUNT, 0);
        EXPECT_EQ(nullptr, hal_brx_bond_ifp_find_create(b_, 0, 5, 0, 3800)) << "beyond the live LAG count";
        rm_resources_u32_set(&rm_resource_global, HAL_BRX_RM_LAG_COUNT, 128);
        hal_brx_if_t *sub = hal_brx_bond_ifp_find_create(b_, 0, 5, 0, 3800);
        ASSERT_NE(nullptr, sub);
        EXPECT_EQ(sub, hal_brx_bond_ifp_find_create(b_, 0, 5, 0, 3800));
        EXPECT_EQ(lag(0), sub->lid);
        EXPECT_EQ(hal_brx_bond_info_find_by_bond_id(b_, 0)->ifp, ifp(bond_key(0))) << "no second bond record";
        hal_if_key k{};
        EXPECT_FALSE(hal_brx_bond_lid_to_if_key_quiet(b_, 0x20000001u, 0, &k));
        EXPECT_EQ(10u, k.type);
        EXPECT_FALSE(hal_brx_bond_lid_to_if_key_quiet(b_, 0x100003ffu, 0, &k));
        EXPECT_EQ(10u, k.type);
    });
}

// Members carry their bond's MAC while in it; a member leaving a routed bond
// (released, or with the bond's destruction) is a routed port again, whose
// router interface has the port's own MAC, each member alike; the ports'
// records sent again leave no router MAC of the bond behind.
TEST_F(create_destroy, members_leaving_a_routed_bond_route_on_their_own_macs)
{
    for (const bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "the bond destroyed" : "the members released");
        isolated([&] {
            ASSERT_TRUE(start());
            const uint8_t own[2][6] = {{0x02, 0, 0, 0, 0x0a, 1}, {0x02, 0, 0, 0, 0x0a, 2}};
            const uint32_t ports[2] = {kP0, kP1};
            auto record = [&](int i) {
                hal_swp_port rec{};
                std::memcpy(rec.mac, own[i], 6);
                rec.mtu = 9216;
                rec.admin_up = 1;
                rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
                hal_brx::backend_slot<slot::sw_port_set>(b_)(b_, ports[i], &rec);
            };
            record(0);
            record(1);
            const uint32_t macs = kq_sim_router_mac_count();
            // In br0 first, then routed: the bond's replay on its members
            // gives them its MAC.
            ASSERT_EQ(0, create());
            ASSERT_EQ(1, program(bond_key(0), kBr0, 0, 0));
            ASSERT_EQ(1, add(0, kP1));
            ASSERT_EQ(1, add(0, kP0));
            ASSERT_EQ(1, program(bond_key(0), 0, kBr0, 0));
            ASSERT_EQ(macs - 2 + 1, kq_sim_router_mac_count()) << "the routed bond's MAC alone";
            if (destroyed) {
                ASSERT_EQ(1, destroy(0));
            } else {
                ASSERT_EQ(1, del(0, kP1));
                ASSERT_EQ(1, del(0, kP0));
            }
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(i);
                const kq_router_interface_t rif = ifp(port_key(ports[i]))->l3_intf_id;
                ASSERT_NE(hal_brx_rif_invalid_id(), rif);
                EXPECT_EQ(1, kq_sim_router_mac_present(rif, own[i]));
                EXPECT_EQ(0, kq_sim_router_mac_present(rif, kMac));
                kq_sim_rif_t held{};
                ASSERT_EQ(0, kq_sim_object_read("rif", rif, &held, sizeof held));
                EXPECT_EQ(9216, held.attrs.mtu) << "the port's own MTU, not the bond's";
            }
            // The ports' records, in the other order than the members left.
            record(0);
            record(1);
            EXPECT_EQ(destroyed ? macs : macs + 1, kq_sim_router_mac_count());
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(1, kq_sim_router_mac_present(ifp(port_key(ports[i]))->l3_intf_id, own[i]));
        });
    }
}

} // namespace
} // namespace bond
