// Spanning-tree groups over the simulated chip: sharing under RSTP, per-VLAN
// groups and their budget under PVRST, the id space, SDK refusals, the links
// of VLAN-aware groups and the mode change (slot 127).
#include <set>
#include <vector>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l2/hal_brx_l2_pool.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_stg.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "l2br_fixture.h"
#include "tests/support/picture.h"

namespace slot = hal_brx::slot;

namespace l2br {
namespace {

class stgs : public l2_switch {
protected:
    hal_brx_bridge_vlan_info *vlan(uint32_t bridge_id, uint32_t v)
    {
        return hal_brx_vlan_alloc(handle_, 1, 0, v, bridge_id, 0, 0, nullptr);
    }
    hal_brx_vlan_stg_mapping_entry *stg_of(uint32_t bridge_id, uint32_t v)
    {
        hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(handle_, bridge_id, static_cast<uint16_t>(v));
        return e ? e->stg : nullptr;
    }
    uint16_t vfid(uint32_t bridge_id, uint32_t v) { return hal_brx_vid_vfid_get(handle_, bridge_id, v); }
    // The vFIDs the simulated chip holds in an MSTP instance; empty when the
    // instance does not exist.
    static std::set<uint16_t> instance_fids(uint16_t inst)
    {
        uint16_t fids[64];
        uint32_t count = 64;
        if (kq_api_mstp_inst_vlan_list_get(brx_handle, 0, inst, fids, &count) != KQ_STATUS_SUCCESS)
            return {};
        return {fids, fids + count};
    }
    static bool instance_exists(uint16_t inst)
    {
        uint32_t count = 0;
        return kq_api_mstp_inst_vlan_list_get(brx_handle, 0, inst, nullptr, &count) == KQ_STATUS_SUCCESS;
    }
    static bool has_port(hal_brx_vlan_stg_mapping_entry *stg, uint32_t lid)
    {
        return hash_table_find(stg->ports, &lid, sizeof(lid), nullptr) == 1;
    }
    uint8_t update(uint32_t bridge_id, uint32_t v, uint32_t lid, uint32_t mst_id = 0, uint16_t id = HAL_BRX_STG_ID_ANY)
    {
        return hal_brx_stg_vlan_port_update(handle_, HAL_BRX_STG_TYPE_L2, mst_id, bridge_id, v, id, lid, 0);
    }
    // The internal VLAN of a bridge made by slot 74.
    uint32_t bridge(uint32_t bridge_id, uint8_t vlan_aware = 0)
    {
        EXPECT_EQ(1, bridge_set(bridge_id, 0, "br", nullptr, vlan_aware));
        hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(handle_, bridge_id);
        EXPECT_NE(b, nullptr);
        return b ? b->bridge_vlan : 0;
    }
};

TEST_F(stgs, rstp_bridge_vlans_share_one_group_and_its_instance)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_pvrst_mode_enabled = 0;
        const uint32_t ivlan = bridge(4);
        hal_brx_vlan_stg_mapping_entry *stg = stg_of(4, ivlan);
        ASSERT_NE(stg, nullptr);
        EXPECT_EQ(1, hal_brx_stg_count);
        ASSERT_NE(vlan(4, 10), nullptr);
        EXPECT_EQ(1, update(4, 10, 0x10100));
        EXPECT_EQ(stg, stg_of(4, 10));
        EXPECT_EQ(1, hal_brx_stg_count);
        EXPECT_EQ((std::set<uint16_t>{vfid(4, ivlan), vfid(4, 10)}), instance_fids(stg->stg));
        EXPECT_TRUE(has_port(stg, 0x10100));
        // Again with the same lid: recorded once, and no new group.
        EXPECT_EQ(1, update(4, 10, 0x10100));
        EXPECT_EQ(2, hash_table_count(stg->ports));
        EXPECT_EQ(1, hal_brx_stg_count);
        // Another bridge has a group of its own.
        bridge(5);
        EXPECT_NE(stg, stg_of(5, hal_brx_bridge_get_by_bridge_id(handle_, 5)->bridge_vlan));
        // A group that goes while VLANs are still mapped leaves them without one.
        hal_brx_stg_destroy(handle_, stg);
        EXPECT_EQ(nullptr, stg_of(4, 10));
        EXPECT_EQ(nullptr, stg_of(4, ivlan));
        EXPECT_EQ(1, hal_brx_stg_count);
    });
}

TEST_F(stgs, pvrst_budget_decides_own_group_and_vlan_mark)
{
    struct row {
        int32_t count_before; // groups said to exist before VLAN 11 is placed
        bool shares;          // VLAN 11 (mst-id 10) lands in VLAN 10's group
        bool marked;          // a new group carries VLAN 11
    };
    for (const row r : {row{548, false, true}, row{549, false, true}, row{550, true, false}, row{551, true, false}}) {
        SCOPED_TRACE(r.count_before);
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            hal_brx_pvrst_mode_enabled = 1;
            ASSERT_NE(vlan(4, 10), nullptr);
            ASSERT_NE(vlan(4, 11), nullptr);
            ASSERT_EQ(1, update(4, 10, 0, 10));
            hal_brx_vlan_stg_mapping_entry *s10 = stg_of(4, 10);
            ASSERT_NE(s10, nullptr);
            EXPECT_EQ(10u, s10->vlan);
            hal_brx_stg_count = r.count_before;
            ASSERT_EQ(1, update(4, 11, 0, 10));
            hal_brx_vlan_stg_mapping_entry *s11 = stg_of(4, 11);
            ASSERT_NE(s11, nullptr);
            EXPECT_EQ(r.shares, s11 == s10);
            if (!r.shares) {
                EXPECT_EQ(r.marked ? 11u : 0u, s11->vlan);
            }
            EXPECT_TRUE(instance_fids(s11->stg).count(vfid(4, 11)));
        });
    }
}

// The budget counts the groups that exist: with 549 of them a VLAN still gets
// a group of its own, which is the 550th; the next VLAN shares.
TEST_F(stgs, pvrst_budget_counts_the_groups_that_exist)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_pvrst_mode_enabled = 1;
        for (uint32_t v : {10u, 11u, 12u})
            ASSERT_NE(vlan(4, v), nullptr) << v;
        ASSERT_EQ(1, update(4, 10, 0, 10));
        while (hal_brx_stg_count < 549)
            ASSERT_NE(nullptr, hal_brx_stg_create_wrapper(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, 0, 0));
        ASSERT_EQ(1, update(4, 11, 0, 10));
        EXPECT_NE(stg_of(4, 10), stg_of(4, 11));
        EXPECT_EQ(550, hal_brx_stg_count);
        ASSERT_EQ(1, update(4, 12, 0, 10));
        EXPECT_EQ(stg_of(4, 10), stg_of(4, 12));
        EXPECT_EQ(550, hal_brx_stg_count);
    });
}

TEST_F(stgs, ids_are_lowest_first_and_run_out_at_1025)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        std::vector<hal_brx_vlan_stg_mapping_entry *> made;
        for (uint32_t i = 0; i < 1025; ++i) {
            hal_brx_vlan_stg_mapping_entry *s =
                hal_brx_stg_create_wrapper(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, 0, 0);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(i, s->stg);
            made.push_back(s);
        }
        EXPECT_FALSE(logged("ERR STGs exhausted"));
        EXPECT_EQ(nullptr, hal_brx_stg_create(handle_, HAL_BRX_STG_TYPE_L2, 1, 0, 0));
        EXPECT_TRUE(logged("ERR STGs exhausted"));
        hal_brx_stg_destroy(handle_, made[7]);
        EXPECT_FALSE(instance_exists(7));
        EXPECT_EQ(nullptr, hal_brx_stg_get_by_stg_id(handle_, 7));
        hal_brx_vlan_stg_mapping_entry *again = hal_brx_stg_create(handle_, HAL_BRX_STG_TYPE_L2, 1, 0, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(7u, again->stg);
        EXPECT_EQ(1025, hal_brx_stg_count);
    });
}

TEST_F(stgs, refused_instance_leaves_the_id_free_and_vlan_unplaced)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_NE(vlan(4, 10), nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, update(4, 10, 0));
        EXPECT_TRUE(logged_containing("ERR MSTP instance set failed for STG 0: swid 0 "));
        EXPECT_EQ(nullptr, stg_of(4, 10));
        EXPECT_EQ(0, hal_brx_stg_count);
        EXPECT_TRUE(hal_brx::pool_test(hal_brx::l2_data()->stg_pool, 0));
        EXPECT_EQ(1, update(4, 10, 0));
        ASSERT_NE(stg_of(4, 10), nullptr);
        EXPECT_EQ(0u, stg_of(4, 10)->stg);
        // A refused VLAN mapping is logged and leaves the VLAN without a group.
        ASSERT_NE(vlan(5, 20), nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_vlan_list_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, update(5, 20, 0));
        EXPECT_TRUE(logged_containing("ERR failed to add bridge_id 5 vlan 20 to swid 0 STG 1: "));
        EXPECT_EQ(nullptr, stg_of(5, 20));
    });
}

TEST_F(stgs, vlan_aware_group_destroyed_before_its_external_groups)
{
    for (const uint8_t pvrst : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(pvrst));
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            hal_brx_pvrst_mode_enabled = pvrst;
            const uint32_t ivlan = bridge(6, 1);
            hal_brx_vlan_stg_mapping_entry *via = stg_of(6, ivlan);
            ASSERT_NE(via, nullptr);
            EXPECT_EQ(HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN, via->shared_key.type);
            EXPECT_EQ(via, hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 0));
            hal_brx_vlan_stg_mapping_entry *ext10 = hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 10);
            hal_brx_vlan_stg_mapping_entry *ext20 = hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 20);
            ASSERT_NE(ext10, nullptr);
            ASSERT_NE(ext20, nullptr);
            EXPECT_EQ(via, ext10->vlan_aware_stg);
            if (pvrst) {
                EXPECT_NE(ext10, ext20);
                ASSERT_NE(via->vlan_list, nullptr);
                EXPECT_EQ(ext10, via->vlan_list[10]);
                EXPECT_EQ(10u, ext10->vlan);
            } else {
                EXPECT_EQ(ext10, ext20);
                EXPECT_EQ(ext10, via->ext_vlan_stg);
            }
            hal_brx_stg_vlan_member_del(handle_, hal_brx_vlan_get(handle_, 6, static_cast<uint16_t>(ivlan)), via);
            hal_brx_stg_destroy(handle_, via);
            EXPECT_EQ(nullptr, ext10->vlan_aware_stg);
            EXPECT_EQ(0u, ext10->vlan);
            // Under the sanitizers: these destructions touch no freed record.
            hal_brx_stg_destroy(handle_, ext10);
            if (ext20 != ext10)
                hal_brx_stg_destroy(handle_, ext20);
            EXPECT_EQ(0, hal_brx_stg_count);
            EXPECT_FALSE(logged_containing("ERR failed to delete STG"));
        });
    }
}

// Past the PVRST budget an external VLAN's group is linked as the VLAN-aware
// group's single external group, not as an entry of its list: asked for
// again, each such VLAN's group is found by its key and is the answer.  When
// the VLAN-aware group goes, none of them keeps pointing at it (the one on
// the last group id included).
TEST_F(stgs, external_groups_past_the_pvrst_budget_are_found_again)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_pvrst_mode_enabled = 1;
        const uint32_t ivlan = bridge(6, 1);
        hal_brx_vlan_stg_mapping_entry *via = stg_of(6, ivlan);
        ASSERT_NE(via, nullptr);
        // Every id but the last in use: VLAN 10's group gets that one; then
        // VLAN 11's takes a freed id and the single place.
        std::vector<hal_brx_vlan_stg_mapping_entry *> filler;
        while (hal_brx_stg_count < 1024) {
            filler.push_back(hal_brx_stg_create_wrapper(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, 0, 0));
            ASSERT_NE(nullptr, filler.back());
        }
        hal_brx_vlan_stg_mapping_entry *ext10 = hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 10);
        ASSERT_NE(ext10, nullptr);
        EXPECT_EQ(1024u, ext10->stg);
        hal_brx_stg_destroy(handle_, filler.front());
        hal_brx_vlan_stg_mapping_entry *ext11 = hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 11);
        ASSERT_NE(ext11, nullptr);
        EXPECT_NE(ext10, ext11);
        EXPECT_EQ(ext11, via->ext_vlan_stg);
        EXPECT_TRUE(via->vlan_list == nullptr || via->vlan_list[10] == nullptr);
        EXPECT_EQ(via, ext10->vlan_aware_stg);
        EXPECT_EQ(via, ext11->vlan_aware_stg);
        const int32_t count = hal_brx_stg_count;
        EXPECT_EQ(ext10, hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 10));
        EXPECT_EQ(ext11, hal_brx_stg_get_by_vlan(handle_, 6, ivlan, 11));
        EXPECT_EQ(count, hal_brx_stg_count);
        EXPECT_FALSE(logged_containing("ERR "));

        hal_brx_stg_vlan_member_del(handle_, hal_brx_vlan_get(handle_, 6, static_cast<uint16_t>(ivlan)), via);
        hal_brx_stg_destroy(handle_, via);
        EXPECT_EQ(nullptr, ext10->vlan_aware_stg);
        EXPECT_EQ(nullptr, ext11->vlan_aware_stg);
        // Under the sanitizers: these destructions touch no freed record.
        hal_brx_stg_destroy(handle_, ext10);
        hal_brx_stg_destroy(handle_, ext11);
    });
}

TEST_F(stgs, port_members_and_the_routed_port_vlan)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_vlan_stg_mapping_entry *s = hal_brx_stg_create(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, 0);
        ASSERT_NE(s, nullptr);
        hal_brx_l3_port_reserved_vlan = 4000;
        const uint32_t port = 0x10100, lag = 0x10000001;
        hal_brx_stg_port_member_add(handle_, s, port);
        hal_brx_stg_port_member_add(handle_, s, lag);
        hal_brx_stg_port_member_del(handle_, s, 4000, port);
        hal_brx_stg_port_member_del(handle_, s, 4000, lag);
        EXPECT_TRUE(has_port(s, port));
        EXPECT_FALSE(has_port(s, lag));
        hal_brx_stg_port_member_del(handle_, s, 10, port);
        EXPECT_FALSE(has_port(s, port));
        hal_brx_stg_port_member_del(handle_, nullptr, 10, port);
        // Layer-3 groups: another port shares, the same port gets another one.
        hal_brx_stg_port_member_add(handle_, s, port);
        EXPECT_EQ(s, hal_brx_stg_shared_find(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, 0x10200, 0));
        EXPECT_EQ(nullptr, hal_brx_stg_shared_find(handle_, HAL_BRX_STG_TYPE_L3, 0, 0, port, 0));
    });
}

TEST_F(stgs, mode_change_pvrst_to_rstp_collapses_groups)
{
    file("/etc/velorin/ports.conf", "1=1x\n");
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_pvrst_mode_enabled = 1;
        const uint32_t ivlan = bridge(4);
        ASSERT_NE(vlan(4, 10), nullptr);
        ASSERT_NE(vlan(4, 11), nullptr);
        hal_brx_port_info_entry *member = nullptr;
        for (uint32_t p = 0; p < hal_brx_port_count_get(handle_) && !member; ++p)
            member = hal_brx_port_get(handle_, p);
        ASSERT_NE(member, nullptr);
        member->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
        const uint32_t loose = 0x7777;
        ASSERT_EQ(1, update(4, 10, loose, 10));
        ASSERT_EQ(1, update(4, 11, member->lid, 11));
        const uint16_t old10 = stg_of(4, 10)->stg, old11 = stg_of(4, 11)->stg;
        ASSERT_NE(old10, old11);
        const uint32_t via_vlan = bridge(6, 1);
        hal_brx_vlan_stg_mapping_entry *via = stg_of(6, via_vlan);
        ASSERT_NE(via, nullptr);
        ASSERT_NE(vlan(6, 20), nullptr);
        hal_brx_vlan_stg_mapping_entry *ext20 = hal_brx_stg_get_by_vlan(handle_, 6, via_vlan, 20);
        ASSERT_NE(ext20, nullptr);
        ASSERT_EQ(1, update(6, 20, 0, 0, ext20->stg));
        const size_t states = calls_of("kq_api_mstp_inst_port_state_set").size();

        hal_brx_pvrst_mode_enabled = 0;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::stg_del_on_mode_change>(handle_)(handle_, 1));
        EXPECT_TRUE(logged(" hal_brx_stg_del_on_mode_change mode change prev mode pvrst "));
        hal_brx_vlan_stg_mapping_entry *one = stg_of(4, 10);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one, stg_of(4, 11));
        EXPECT_EQ(one, stg_of(4, ivlan));
        EXPECT_EQ(0u, one->shared_key.mode);
        EXPECT_EQ(0, hash_table_count(one->ports));
        EXPECT_EQ((std::set<uint16_t>{vfid(4, ivlan), vfid(4, 10), vfid(4, 11)}), instance_fids(one->stg));
        // The old groups' ports went discarding, the LAG member excepted.
        const auto set = calls_of("kq_api_mstp_inst_port_state_set");
        ASSERT_GE(set.size(), states);
        size_t loose_sets = 0, member_sets = 0;
        for (size_t i = states; i < set.size(); ++i) {
            loose_sets += call_arg_num(set[i], "lid") == loose && call_arg_num(set[i], "state") == 1u &&
                          call_arg_num(set[i], "inst") == old10;
            member_sets += call_arg_num(set[i], "lid") == member->lid;
        }
        EXPECT_EQ(1u, loose_sets);
        EXPECT_EQ(0u, member_sets);
        EXPECT_FALSE(instance_fids(old11).count(vfid(4, 11)));
        // The VLAN-aware group has one external group again, linked both ways.
        EXPECT_EQ(nullptr, via->vlan_list);
        ASSERT_NE(via->ext_vlan_stg, nullptr);
        EXPECT_EQ(via, via->ext_vlan_stg->vlan_aware_stg);
        EXPECT_EQ(via->ext_vlan_stg, stg_of(6, 20));
        EXPECT_EQ(via->ext_vlan_stg, hal_brx_stg_get_by_vlan(handle_, 6, via_vlan, 30));
        // A later VLAN of the bridge finds the new group by its key.
        ASSERT_NE(vlan(4, 12), nullptr);
        ASSERT_EQ(1, update(4, 12, 0));
        EXPECT_EQ(one, stg_of(4, 12));
        hal_brx_stg_vlan_member_del(handle_, hal_brx_vlan_get(handle_, 6, static_cast<uint16_t>(via_vlan)), via);
        hal_brx_stg_destroy(handle_, via);
    });
}

TEST_F(stgs, mode_change_rstp_to_pvrst_splits_external_groups)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_pvrst_mode_enabled = 0;
        const uint32_t ivlan = bridge(4);
        ASSERT_NE(vlan(4, 10), nullptr);
        ASSERT_EQ(1, update(4, 10, 0x7777));
        const uint16_t plain = stg_of(4, 10)->stg;
        const uint32_t via_vlan = bridge(6, 1);
        hal_brx_vlan_stg_mapping_entry *via = stg_of(6, via_vlan);
        ASSERT_NE(via, nullptr);
        hal_brx_vlan_stg_mapping_entry *ext = hal_brx_stg_get_by_vlan(handle_, 6, via_vlan, 20);
        ASSERT_NE(ext, nullptr);
        for (const uint32_t v : {20u, 21u}) {
            ASSERT_NE(vlan(6, v), nullptr);
            ASSERT_EQ(1, update(6, v, 0, 0, ext->stg));
        }

        hal_brx_pvrst_mode_enabled = 1;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::stg_del_on_mode_change>(handle_)(handle_, 0));
        // Plain bridge VLANs wait for their membership to be programmed again.
        EXPECT_EQ(nullptr, stg_of(4, 10));
        EXPECT_EQ(nullptr, stg_of(4, ivlan));
        EXPECT_FALSE(instance_fids(plain).count(vfid(4, 10)));
        // The VLAN-aware group stays; its external VLANs get a group each.
        EXPECT_EQ(via, stg_of(6, via_vlan));
        EXPECT_EQ(nullptr, via->ext_vlan_stg);
        ASSERT_NE(via->vlan_list, nullptr);
        hal_brx_vlan_stg_mapping_entry *s20 = via->vlan_list[20], *s21 = via->vlan_list[21];
        ASSERT_NE(s20, nullptr);
        ASSERT_NE(s21, nullptr);
        EXPECT_NE(s20, s21);
        EXPECT_EQ(s20, stg_of(6, 20));
        EXPECT_EQ(21u, s21->vlan);
        EXPECT_EQ(via, s21->vlan_aware_stg);
        EXPECT_EQ(1u, s20->shared_key.mode);
        EXPECT_EQ((std::set<uint16_t>{vfid(6, 21)}), instance_fids(s21->stg));
        EXPECT_EQ(s20, hal_brx_stg_get_by_vlan(handle_, 6, via_vlan, 20));
        // Reprogramming the plain bridge VLAN gives it a per-VLAN group.
        ASSERT_EQ(1, update(4, 10, 0x7777, 10));
        ASSERT_NE(stg_of(4, 10), nullptr);
        EXPECT_EQ(10u, stg_of(4, 10)->vlan);
    });
}

// A VLAN-aware bridge turned traditional (slot 76) whose VLAN the chip will
// not take out of its old group answers 0, the old group kept; sent again,
// it takes the VLAN out of that group, not out of the one it moved to, and
// leaves the chip as an update never refused.
TEST_F(stgs, a_move_out_of_a_group_the_chip_refused_is_finished_in_that_group)
{
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "fault-free");
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            const uint32_t ivlan = bridge(2, 1);
            const uint16_t old_group = stg_of(2, ivlan)->stg;
            const auto update = [&] {
                return hal_brx::backend_slot<slot::bridge_update>(handle_)(handle_, 2, ivlan, 0, 0x8100, 3, 0, 0, 0,
                                                                           0, 300);
            };
            kq_sim_calls_clear();
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_vlan_list_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
                EXPECT_EQ(0, update());
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
                ASSERT_TRUE(call_has(calls_of("kq_api_mstp_inst_vlan_list_set").at(0), "cmd=3"));
                EXPECT_EQ(1u, hal_brx_stg_kept_count());
            }
            EXPECT_EQ(1, update());
            hal_brx_vlan_stg_mapping_entry *now = stg_of(2, ivlan);
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(HAL_BRX_STG_TYPE_L2, now->shared_key.type);
            EXPECT_EQ(std::set<uint16_t>{vfid(2, ivlan)}, instance_fids(now->stg));
            EXPECT_FALSE(instance_exists(old_group) && now->stg != old_group);
            EXPECT_EQ(0u, hal_brx_stg_kept_count());
            if (!refused)
                testsupport::picture_keep(fault_free);
            else
                EXPECT_EQ(testsupport::picture_kept(fault_free), kq_sim_picture());
        });
    }
}

} // namespace
} // namespace l2br
