// Unregistered multicast (slots 173 to 177): prune containers of the router
// ports shared by both flood types, changed by one set, withdrawn on the way
// back to flood, refreshed by slot 174, shrunk when a vport goes, withdrawn
// with the vFID; SDK refusals keep what the SDK still uses.
#include <kq_sim_objects.h>

#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "tests/l2mc/l2mc_fixture.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/l2/hal_brx_l2mc_unreg.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace l2mc {
namespace {

constexpr uint32_t kV4 = 1, kV6 = 2;

class unreg : public l2mc_switch {
protected:
    hal_brx_vfid_entry *vfid_entry() { return hal_brx_vfid_entry_find(b_, br_vfid()); }
    uint32_t held(uint32_t type)
    {
        hal_brx_vfid_entry *o = vfid_entry();
        return o && o->unreg_mc[type] && o->unreg_mc[type]->container ? o->unreg_mc[type]->container->container_id
                                                                       : 0;
    }
    static std::vector<kq_sim_call_t> mode_sets() { return calls_of("kq_api_fdb_unreg_mc_flood_mode_ext_set"); }
};

TEST_F(unreg, PruneContainersFollowTheRouterPorts)
{
    isolated([&] {
        ASSERT_TRUE(start(true));
        EXPECT_TRUE(hal_brx::backend_slot<slot::unreg_v4_mc_prune_enabled>(b_)());
        EXPECT_TRUE(hal_brx::backend_slot<slot::unreg_v6_mc_prune_enabled>(b_)());
        mdb m(kBr0, 0, HAL_MDB_VLAN_FLAG_UNREG_PRUNE);

        // No router port: one shared container {logical port 0} for both
        // types, each type's flood setting withdrawn first.
        ASSERT_TRUE(rport(m));
        const kq_fdb_unreg_flood_attr_t v4 = flood_mode(br_vfid(), kV4);
        EXPECT_EQ(2u, v4.mode);
        EXPECT_EQ(v4.container_id, flood_mode(br_vfid(), kV6).container_id);
        // The manager keeps {logical port 0}, which the SDK gets as an
        // empty container.
        const hal_brx_mc_container_nh_list *list = vfid_entry()->unreg_mc[kV4]->container->nh_list;
        ASSERT_EQ(1u, hal_brx_mc_container_nh_list_count(list));
        EXPECT_EQ(uint32_t{KQ_MC_NEXT_HOP_TYPE_LOG_PORT}, hal_brx_mc_container_nh_list_items(list)[0].type);
        EXPECT_EQ(0u, hal_brx_mc_container_nh_list_items(list)[0].data.log_port);
        EXPECT_TRUE(container_lids(v4.container_id).empty());
        EXPECT_EQ((std::vector<unsigned long long>{16, 15, 16, 15}), cmds("kq_api_fdb_unreg_mc_flood_mode_ext_set"));
        EXPECT_EQ(1u, kq_sim_object_count("mc_container"));

        // The same ports again: nothing reaches the SDK.
        kq_sim_calls_clear();
        ASSERT_TRUE(rport(m));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_fdb_unreg_mc_flood_mode_ext_set"));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_mc_container_set"));

        // Changed ports: one set per type, then the old container goes at
        // its last reference.
        m.rport(port_key(kP0));
        m.rport(port_key(kP1));
        kq_sim_calls_clear();
        ASSERT_TRUE(rport(m));
        EXPECT_EQ((std::vector<unsigned long long>{15, 15}), cmds("kq_api_fdb_unreg_mc_flood_mode_ext_set"));
        EXPECT_EQ((std::vector<unsigned long long>{12, 13}), cmds("kq_api_mc_container_set"));
        const uint32_t id = flood_mode(br_vfid(), kV4).container_id;
        EXPECT_NE(v4.container_id, id);
        EXPECT_EQ(id, held(kV6));
        EXPECT_EQ((std::vector<uint32_t>{lid(kP0), lid(kP1)}).size(), container_lids(id).size());

        // Prune to flood: withdraw with the old id, set flood, release.
        m.vlan()->flags = 0;
        kq_sim_calls_clear();
        ASSERT_TRUE(rport(m));
        auto sets = mode_sets();
        ASSERT_EQ(4u, sets.size());
        EXPECT_EQ(16u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(id, call_arg_num(sets[0], "container"));
        EXPECT_EQ(15u, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(1u, call_arg_num(sets[1], "mode"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        EXPECT_EQ(0u, held(kV4));

        // Flood to prune: withdraw {1, 0}, then set prune.
        m.vlan()->flags = HAL_MDB_VLAN_FLAG_UNREG_PRUNE;
        kq_sim_calls_clear();
        ASSERT_TRUE(rport(m));
        sets = mode_sets();
        ASSERT_EQ(4u, sets.size());
        EXPECT_EQ(16u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(1u, call_arg_num(sets[0], "mode"));
        EXPECT_EQ(0u, call_arg_num(sets[0], "container"));
        EXPECT_EQ(2u, call_arg_num(sets[1], "mode"));

        // The dump shows what the SDK holds.
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::unreg_mc_hw_dump>(b_)(b_, out);
        const std::string dump = cap.text();
        EXPECT_NE(std::string::npos, dump.find("\t IPv4 unregisted mc mode: PRUNE\n\t   MC container "));
        EXPECT_NE(std::string::npos, dump.find("\t   nh count 2\n"));
    });
}

// Slot 174 without force reads each type's mode first; a read the chip
// refuses is no reason to leave the vFID on its old mode: the type is set to
// the platform's choice as if it differed.
TEST_F(unreg, RefreshSetsATypeWhoseModeReadIsRefused)
{
    isolated([&] {
        ASSERT_TRUE(start(true));
        mdb m(kBr0, 0, HAL_MDB_VLAN_FLAG_UNREG_PRUNE);
        m.rport(port_key(kP0));
        ASSERT_TRUE(rport(m));
        ASSERT_EQ(2u, flood_mode(br_vfid(), kV6).mode);

        kestd_settings_set_unreg_v6_mc_prune(0);
        // the second read is IPv6's
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_unreg_mc_flood_mode_ext_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::l2mc_update_flood_mode>(b_)(b_, 0));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(1u, flood_mode(br_vfid(), kV6).mode);
        EXPECT_EQ(2u, flood_mode(br_vfid(), kV4).mode);
    });
}

TEST_F(unreg, RefreshVportDeletionAndVfidRemoval)
{
    isolated([&] {
        ASSERT_TRUE(start(true));
        mdb m(kBr0, 0, HAL_MDB_VLAN_FLAG_UNREG_PRUNE);
        m.rport(port_key(kP0));
        m.rport(port_key(kP1));
        ASSERT_TRUE(rport(m));

        // Slot 174 without force: only the type whose SDK mode differs.
        kestd_settings_set_unreg_v6_mc_prune(0);
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::l2mc_update_flood_mode>(b_)(b_, 0));
        auto sets = mode_sets();
        ASSERT_EQ(2u, sets.size()); // withdraw and flood of IPv6
        for (const auto &c : sets)
            EXPECT_EQ(kV6, call_arg_num(c, "type"));
        EXPECT_EQ(1u, flood_mode(br_vfid(), kV6).mode);
        EXPECT_EQ(2u, flood_mode(br_vfid(), kV4).mode);

        // A vport in no prune container changes nothing; a member's does.
        kq_sim_calls_clear();
        hal_brx_unreg_mc_mode_update_ext_on_vport_del(b_, 0x3fffffff);
        EXPECT_EQ(0u, kq_sim_call_count());
        hal_brx_unreg_mc_mode_update_ext_on_vport_del(b_, lid(kP0));
        EXPECT_EQ((std::vector<uint32_t>{lid(kP1)}), container_lids(flood_mode(br_vfid(), kV4).container_id));
        EXPECT_EQ(1u, kq_sim_object_count("mc_container"));

        // The vFID goes: prune entries are withdrawn with their containers,
        // flood entries are dropped without an SDK call.
        const uint32_t id = held(kV4);
        kq_sim_calls_clear();
        hal_brx_vid_vfid_unreg_mc_unset(b_, kBr0, br_vlan(), br_vfid());
        sets = mode_sets();
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(16u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(id, call_arg_num(sets[0], "container"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        EXPECT_EQ(nullptr, vfid_entry()->unreg_mc[kV4]);
        EXPECT_EQ(nullptr, vfid_entry()->unreg_mc[kV6]);
        EXPECT_EQ(0, hash_table_count(hal_brx_l2mc_module_data_get(b_)->unreg_mc_ht));
    });
}

TEST_F(unreg, RefusalsKeepWhatTheSdkStillUses)
{
    isolated([&] {
        ASSERT_TRUE(start(true));
        mdb m(kBr0, 0, HAL_MDB_VLAN_FLAG_UNREG_PRUNE);
        m.rport(port_key(kP0));
        // An IPv4 set refused fails the slot although IPv6 went through.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_unreg_mc_flood_mode_ext_set", KQ_STATUS_PARAM_ERROR,
                                      KQ_SIM_FAULT_NTH, 2));
        EXPECT_FALSE(rport(m));
        EXPECT_EQ(1u, flood_mode(br_vfid(), kV4).mode);
        EXPECT_EQ(2u, flood_mode(br_vfid(), kV6).mode);
        EXPECT_TRUE(logged_containing("unreg_mc_flood_ports fail for swid 0, vfid"));
        kq_sim_fault_clear(nullptr);
        ASSERT_TRUE(rport(m));
        const uint32_t old = flood_mode(br_vfid(), kV4).container_id;

        // No container for the new ports: the former one stays, status 5.
        m.rport(port_key(kP1));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
        kq_sim_calls_clear();
        EXPECT_EQ(KQ_STATUS_NO_RESOURCES, [&] {
            hal_brx_mc_container_nh_list *t = hal_brx_mc_container_nh_list_template_alloc(b_);
            hal_brx_mc_container_nh nh{};
            nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
            nh.data.log_port = lid(kP1);
            hal_brx_mc_container_nh_list_add(t, &nh);
            const kq_status_t st = hal_brx_unreg_mc_mode_ext_set(b_, 0, br_vfid(), 2, t);
            hal_brx_mc_container_nh_list_template_free(b_, t);
            return st;
        }());
        for (uint32_t type : {kV4, kV6}) {
            EXPECT_EQ(old, held(type));
            EXPECT_EQ(old, flood_mode(br_vfid(), type).container_id);
        }
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_fdb_unreg_mc_flood_mode_ext_set"));
        EXPECT_FALSE(container_lids(old).empty());
        kq_sim_fault_clear(nullptr);

        // A prune-to-prune set refused: the new container goes, the old one
        // stays the entry's and the SDK's.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_unreg_mc_flood_mode_ext_set", KQ_STATUS_PARAM_ERROR,
                                      KQ_SIM_FAULT_ONCE, 0));
        kq_sim_calls_clear();
        EXPECT_FALSE(rport(m));
        EXPECT_EQ(old, held(kV4));
        EXPECT_EQ(old, flood_mode(br_vfid(), kV4).container_id);
        EXPECT_EQ((std::vector<uint32_t>{lid(kP0)}), container_lids(old));
        // IPv6 moved to the new container; the retry brings IPv4 along.
        kq_sim_fault_clear(nullptr);
        ASSERT_TRUE(rport(m));
        EXPECT_EQ(held(kV6), held(kV4));
        EXPECT_EQ(1u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(unreg, PerVlanRouterPortsGoInAscendingOrderUntilAVlanFails)
{
    isolated([&] {
        ASSERT_TRUE(start(true));
        constexpr uint32_t kVab = 2;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "vab", kVab, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr));
        for (uint32_t v : {10u, 20u})
            ASSERT_NE(nullptr, hal_brx_vlan_alloc(b_, 1, 0, v, kVab, 0, 0, nullptr));
        mdb m(kVab, 0, HAL_MDB_VLAN_FLAG_RPORT_PER_VLAN | HAL_MDB_VLAN_FLAG_UNREG_PRUNE);
        m.rport(port_key(kP3), {20, 10});
        m.rport(port_key(kP2), {20});
        kq_sim_calls_clear();
        ASSERT_TRUE(rport(m));
        std::vector<unsigned long long> fids;
        for (const auto &c : mode_sets())
            if (call_arg_num(c, "cmd") == 15u)
                fids.push_back(*call_arg_num(c, "fid"));
        const unsigned long long f10 = hal_brx_vid_vfid_get(b_, kVab, 10), f20 = hal_brx_vid_vfid_get(b_, kVab, 20);
        EXPECT_EQ((std::vector<unsigned long long>{f10, f10, f20, f20}), fids);

        // VLAN 30 has no vFID: VLANs 10 and 20 (unchanged, so no SDK call)
        // are done, then the update stops there.
        m.rport(port_key(kP1), {30});
        kq_sim_calls_clear();
        EXPECT_FALSE(rport(m));
        EXPECT_TRUE(mode_sets().empty());
    });
}

TEST_F(unreg, SwitchOffLeavesTheSdkDefault)
{
    isolated([&] {
        ASSERT_TRUE(start(false));
        EXPECT_FALSE(hal_brx::backend_slot<slot::unreg_v4_mc_prune_enabled>(b_)());
        EXPECT_FALSE(hal_brx::backend_slot<slot::unreg_v6_mc_prune_enabled>(b_)());
        mdb m(kBr0, 0, HAL_MDB_VLAN_FLAG_UNREG_PRUNE);
        m.rport(port_key(kP0));
        EXPECT_TRUE(rport(m));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::l2mc_update_flood_mode>(b_)(b_, 1));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_fdb_unreg_mc_flood_mode_ext_set"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        // Per-VLAN router ports with none left: every vFID is refreshed.
        mdb per_vlan(kBr0, 0, HAL_MDB_VLAN_FLAG_RPORT_PER_VLAN);
        EXPECT_TRUE(rport(per_vlan));
    });
}

} // namespace
} // namespace l2mc
