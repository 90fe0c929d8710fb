// The daemon's bridges through slots 74, 75, 76, 68 and 91.
#include <cstring>

#include <hal_ln.h>
#include <kq_sim_objects.h>

#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/overlay/hal_brx_vpn_tunnel.h"
#include "tests/support/ipv4.h"
#include "l2br_fixture.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"

namespace slot = hal_brx::slot;

namespace l2br {
namespace {

using bridges = l2_switch;

TEST_F(bridges, create_list_dump_delete)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(1, bridge_set(1, 0, "br0"));
        ASSERT_EQ(1, bridge_set(2, 0, "bridge-with-a-long"));
        EXPECT_EQ(2u, bridge_set_calls(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(2u, kq_sim_object_count("bridge"));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 1, nullptr));
        EXPECT_EQ(3727u, hal_brx_bridge_id_to_vlan(handle_, 2, nullptr));
        const uint32_t vfid1 = hal_brx_vid_vfid_get(handle_, 1, 3726);
        const uint32_t vfid2 = hal_brx_vid_vfid_get(handle_, 2, 3727);
        ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid1);
        ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid2);
        uint32_t br = 0;
        uint16_t vlan = 0;
        EXPECT_EQ(1, hal_brx_vfid_bridge_vid_get(handle_, static_cast<uint16_t>(vfid2), &br, &vlan));
        EXPECT_EQ(2u, br);
        EXPECT_EQ(3727u, vlan);
        // A bridge's own VLAN does not count among the VLANs it maps.
        EXPECT_EQ(0, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        EXPECT_EQ(1, hal_brx_is_bridge_vlan(handle_, 3726));
        EXPECT_EQ(0, hal_brx_is_bridge_vlan(handle_, 3728));

        hash_table_t *all = hal_brx::backend_slot<slot::bridge_get_all>(handle_)(handle_);
        ASSERT_EQ(2, hash_table_count(all));
        void *v = nullptr;
        const uint32_t key = 2;
        ASSERT_EQ(1, hash_table_find(all, &key, sizeof key, &v));
        const auto *hb = static_cast<hal_bridge *>(v);
        EXPECT_EQ(3727u, hb->bridge_vlan);
        EXPECT_EQ(3u, hb->fwd_state);
        EXPECT_EQ(0xffffffffu, hb->ln_key);
        EXPECT_EQ(0u, hb->flags & HAL_BRIDGE_FLAG_EXT_VLAN);
        EXPECT_EQ(0, hash_table_count(hb->members));
        hal_bridge_table_free(all);

        const std::string text = dump();
        char line1[128], line2[128];
        std::snprintf(line1, sizeof line1, "%-16s  %8d  %8d  %8d\n", "br0", 3726, vfid1, 0);
        std::snprintf(line2, sizeof line2, "%-16s  %8d  %8d  %8d\n", "bridge-with-a-lo", 3727, vfid2, 0);
        EXPECT_EQ(std::string("bridge name       int vlan      vfid  ext vlan         vni\n") + line1 + line2, text);

        // Delete: the SDK bridge, both maps and the record go; the number is free again.
        EXPECT_EQ(1, bridge_unset(1));
        EXPECT_EQ(1u, bridge_set_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
        EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 1, 3726));
        EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(handle_, static_cast<uint16_t>(vfid1)));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 3726));
        uint32_t hb_bridge = 0, hb_vlan = 0;
        ASSERT_EQ(1, kestd_brmac_history_cleanup_get(0, &hb_bridge, &hb_vlan));
        EXPECT_EQ(1u, hb_bridge);
        EXPECT_EQ(0u, hb_vlan);
        ASSERT_EQ(1, bridge_set(3, 0));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 3, nullptr));
        // An unknown bridge counts as deleted.
        EXPECT_EQ(1, bridge_unset(77));
    });
}

// Slot 68's members are the live interface records of the bridge's VLAN; a
// bond member whose bond has no record is left out, not listed as NULL.
TEST_F(bridges, members_are_live_records_and_orphan_bond_members_are_skipped)
{
    file("/etc/velorin/ports.conf", "1=1x\n2=1x\n");
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(1, bridge_set(1, 0, "br0"));
        std::vector<uint32_t> ports;
        for (uint32_t p = 0; p < hal_brx_port_count_get(handle_) && ports.size() < 2; ++p)
            if (hal_brx_port_get(handle_, p) && !hal_port_idle(p))
                ports.push_back(p);
        ASSERT_EQ(2u, ports.size());
        uint8_t routed = 1;
        hal_brx_if_t *member = hal_brx_vlan_if_install(handle_, ports[0], 3726, &routed);
        hal_brx_if_t *orphan = hal_brx_vlan_if_install(handle_, ports[1], 3726, &routed);
        ASSERT_NE(nullptr, member);
        ASSERT_NE(nullptr, orphan);
        orphan->hal_if.flags |= HAL_IF_FLAG_BOND_MEMBER;
        orphan->hal_if.bond_id = 7;
        EXPECT_EQ(1, hal_brx_is_bridge_port(handle_, ports[0]));

        hash_table_t *all = hal_brx::backend_slot<slot::bridge_get_all>(handle_)(handle_);
        void *v = nullptr;
        const uint32_t key = 1;
        ASSERT_EQ(1, hash_table_find(all, &key, sizeof key, &v));
        const auto *hb = static_cast<hal_bridge *>(v);
        EXPECT_EQ(1, hash_table_count(hb->members));
        void *found = nullptr;
        ASSERT_EQ(1, hash_table_find(hb->members, &member->hal_if.key, sizeof member->hal_if.key, &found));
        EXPECT_EQ(&member->hal_if, found);
        hal_bridge_table_free(all);
        // The records stay the module's.
        EXPECT_EQ(member, hal_brx_ifp_get(handle_, &member->hal_if.key));
    });
}

TEST_F(bridges, sdk_create_failure_fails_the_bridge)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
        uint32_t flags = 0;
        EXPECT_EQ(0, bridge_set(1, 0, "br0", &flags));
        EXPECT_EQ(HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED, flags);
        EXPECT_TRUE(logged("ERR cannot allocate bridge vlan for bridge id 1"));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 3726));
        // The number stays free for the next bridge.
        kq_sim_fault_clear(nullptr);
        ASSERT_EQ(1, bridge_set(2, 0));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 2, nullptr));
    });
}

// A bridge whose spanning-tree group cannot be made leaves nothing behind:
// the VLAN it allocated, with its SDK bridge, goes back.
TEST_F(bridges, spanning_tree_failure_releases_the_new_vlan)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, bridge_set(1, 0, "br0"));
        EXPECT_TRUE(logged_containing("ERR MSTP instance set failed for STG"));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 3726));
        EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 1, 3726));
        EXPECT_EQ(bridge_set_calls(KQ_ACCESS_CMD_CREATE), bridge_set_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0u, kq_sim_object_count("bridge"));
        // The next try gets the same VLAN and a group.
        ASSERT_EQ(1, bridge_set(1, 0, "br0"));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 1, nullptr));
        EXPECT_EQ(1u, kq_sim_object_count("bridge"));
    });
}

TEST_F(bridges, refresh_keeps_or_moves_the_bridge_vlan)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(1, bridge_set(1, 0));
        const size_t creates = bridge_set_calls(KQ_ACCESS_CMD_CREATE);
        // VLAN 0 again keeps the bridge's VLAN and makes nothing new.
        ASSERT_EQ(1, bridge_set(1, 0, "br1"));
        EXPECT_EQ(creates, bridge_set_calls(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 1, nullptr));

        // A named VLAN becomes the bridge VLAN; the previous one is released.
        ASSERT_EQ(1, bridge_set(1, 100, "br1"));
        EXPECT_EQ(100u, hal_brx_bridge_id_to_vlan(handle_, 1, nullptr));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 3726));
        EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 1, 3726));
        EXPECT_EQ(1u, bridge_set_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        hash_table_t *all = hal_brx::backend_slot<slot::bridge_get_all>(handle_)(handle_);
        void *v = nullptr;
        const uint32_t key = 1;
        ASSERT_EQ(1, hash_table_find(all, &key, sizeof key, &v));
        EXPECT_EQ(HAL_BRIDGE_FLAG_EXT_VLAN, static_cast<hal_bridge *>(v)->flags & HAL_BRIDGE_FLAG_EXT_VLAN);
        hal_bridge_table_free(all);

        // ... and the bridge can still be deleted, with its VLAN.
        EXPECT_EQ(1, bridge_unset(1));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 100));
        EXPECT_EQ(0u, kq_sim_object_count("bridge"));
        ASSERT_EQ(1, bridge_set(2, 0));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(handle_, 2, nullptr));
    });
}

TEST_F(bridges, delete_kept_while_the_bridge_maps_vlans)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(1, bridge_set(1, 0, "br", nullptr, 1));
        // A VLAN-aware bridge's VLAN 10 counts: the bridge stays.
        ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, 10, 1, 0, 0, nullptr));
        EXPECT_EQ(1, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        EXPECT_TRUE(hal_brx_vlan_aware_int_vlan(handle_, 1, 3726));
        EXPECT_EQ(0, bridge_unset(1));
        EXPECT_NE(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
        uint8_t vports = 9;
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 1, 10, &vports));
        EXPECT_EQ(0, vports);
        EXPECT_EQ(1, bridge_unset(1));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
    });
}

// A bridge whose forwarding domain the chip refuses to destroy: slot 75
// answers 0 (the bridge's records go, the VLAN code keeps the domain), and
// the delete sent again, or the daemon's pre-sync pass (slot 45), destroys
// it, answering 0 as long as the chip refuses.
TEST_F(bridges, a_domain_the_chip_keeps_is_destroyed_by_the_retry)
{
    for (const bool by_pre_sync : {false, true}) {
        SCOPED_TRACE(by_pre_sync ? "pre-sync pass" : "delete sent again");
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            const uint32_t before = kq_sim_object_count("bridge");
            ASSERT_EQ(1, bridge_set(1, 0, "br0"));
            const size_t destroys = bridge_set_calls(KQ_ACCESS_CMD_DESTROY);
            auto retry = [&] {
                return by_pre_sync ? uint8_t{hal_brx::backend_slot<slot::bridges_pre_sync>(handle_)(handle_)}
                                   : bridge_unset(1);
            };
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, bridge_unset(1));
            EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
            EXPECT_EQ(before + 1, kq_sim_object_count("bridge"));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, retry());
            EXPECT_EQ(before + 1, kq_sim_object_count("bridge"));
            EXPECT_EQ(1, retry());
            EXPECT_EQ(before, kq_sim_object_count("bridge"));
            EXPECT_EQ(destroys + 3, bridge_set_calls(KQ_ACCESS_CMD_DESTROY));
        });
    }
}

// A VLAN-aware bridge moved onto one of its own VLANs no longer counts that
// VLAN as one it maps: only its other VLAN keeps it from going, and once
// that one is released the bridge goes with its VLAN and vFID.  A VLAN that
// was never counted, or is new to the bridge, takes nothing off the count.
TEST_F(bridges, a_bridge_moved_onto_its_own_vlan_can_be_deleted)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        ASSERT_EQ(1, bridge_set(1, 0, "br", nullptr, 1));
        for (uint32_t v : {10u, 20u})
            ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, v, 1, 0, 0, nullptr)) << v;
        ASSERT_EQ(2, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        const uint16_t vfid10 = hal_brx_vid_vfid_get(handle_, 1, 10);
        ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid10);

        ASSERT_EQ(1, bridge_set(1, 10, "br", nullptr, 1));
        EXPECT_EQ(10u, hal_brx_bridge_id_to_vlan(handle_, 1, nullptr));
        EXPECT_EQ(vfid10, hal_brx_vid_vfid_get(handle_, 1, 10));
        EXPECT_EQ(1, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        EXPECT_EQ(0, bridge_unset(1)) << "VLAN 20 is still mapped";
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 1, 20, nullptr));
        EXPECT_EQ(0, hal_brx_bridge_get_by_bridge_id(handle_, 1)->fid_count);
        EXPECT_EQ(1, bridge_unset(1));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 1));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 10));
        EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 1, 10));
        EXPECT_EQ(0u, kq_sim_object_count("bridge"));

        // A VLAN mapped before its bridge existed was never counted: moving
        // onto it leaves the count at 0.
        ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, 30, 2, 0, 0, nullptr));
        ASSERT_EQ(1, bridge_set(2, 0, "br", nullptr, 1));
        ASSERT_EQ(0, hal_brx_bridge_get_by_bridge_id(handle_, 2)->fid_count);
        ASSERT_EQ(1, bridge_set(2, 30, "br", nullptr, 1));
        EXPECT_EQ(0, hal_brx_bridge_get_by_bridge_id(handle_, 2)->fid_count);
        EXPECT_EQ(1, bridge_unset(2));

        // Nor does a VLAN new to the bridge: its mapped VLAN still counts.
        ASSERT_EQ(1, bridge_set(3, 0, "br", nullptr, 1));
        ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, 40, 3, 0, 0, nullptr));
        ASSERT_EQ(1, bridge_set(3, 50, "br", nullptr, 1));
        EXPECT_EQ(50u, hal_brx_bridge_id_to_vlan(handle_, 3, nullptr));
        EXPECT_EQ(1, hal_brx_bridge_get_by_bridge_id(handle_, 3)->fid_count);
        EXPECT_EQ(0, bridge_unset(3));
    });
}

TEST_F(bridges, update_needs_an_existing_bridge)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(h, nullptr);
        auto update = hal_brx::backend_slot<slot::bridge_update>(h);
        EXPECT_EQ(0, update(h, 5, 0, 0, 0x8100, 3, 0, 0, 0, 0, 300));
        ASSERT_EQ(1, bridge_set(5, 0));
        EXPECT_EQ(1, update(h, 5, 0, 1, 0x88a8, 2, 0, 0, 1, 1, 600));
        const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(h, 5);
        EXPECT_EQ(2u, b->fwd_state);
        EXPECT_EQ(0x88a8u, b->vlan_proto);
        EXPECT_EQ(HAL_BRX_BRIDGE_FLAG_VLAN_AWARE, b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
        EXPECT_EQ(600u, b->mac_ageing_time);
        EXPECT_EQ(3726u, b->bridge_vlan);
        // The update's line names the logical network the daemon gave.
        hal_brx_logging |= HAL_BRX_LOG_L2;
        kestd_log_clear();
        EXPECT_EQ(1, update(h, 5, 0, 1, 0x8100, 3, 2, 77, 0, 0, 300));
        EXPECT_TRUE(testsupport::logged_containing("ln_type 2 ln_key 77 mac_ageing_time 300"));
    });
}

// A bridge update decides by what the bridge was, not by what it becomes,
// whether its VNI is detached: a traditional bridge made VLAN-aware with no
// logical network given gives its VNI up (the chip's map with it); a
// VLAN-aware bridge made traditional keeps the VNI mapped to its VLAN.
TEST_F(bridges, update_detaches_the_vni_by_what_the_bridge_was)
{
    const struct {
        const char *what;
        uint8_t aware;    // before the update; the update makes it the other
        uint32_t ln_vlan; // the VLAN the VNI maps to (0: the bridge's own)
        bool kept;
    } rows[] = {
        {"traditional made VLAN-aware", 0, 0, false},
        {"VLAN-aware made traditional", 1, 100, true},
    };
    constexpr uint32_t kBridge = 6, kVni = 100;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            ASSERT_EQ(1, bridge_set(kBridge, 0, "br6", nullptr, r.aware));
            if (r.ln_vlan) {
                ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, r.ln_vlan, kBridge, 0, 0, nullptr));
            }
            hal_logical_network n{};
            n.ln_type = HAL_LN_TYPE_VXLAN;
            n.ln_key = kVni;
            n.bridge_id = kBridge;
            n.af = 2;
            const uint32_t local = testsupport::ipv4("10.0.0.1");
            std::memcpy(n.local_ip, &local, sizeof local);
            n.learn_en = 1;
            n.oper = 1;
            n.ttl = 64;
            n.vlan = r.ln_vlan;
            n.vlan_proto = 0x8100;
            uint32_t status = 0;
            ASSERT_TRUE(hal_brx::backend_slot<slot::logical_network_set>(handle_)(handle_, &n, &status));
            const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(handle_, kBridge);
            ASSERT_NE(nullptr, b);
            ASSERT_EQ(kVni, b->vni);
            const hal_brx_vpn_tunnel_entry *nve = hal_brx_vpn_tunnel_find_by_type(handle_, HAL_LN_TYPE_VXLAN);
            ASSERT_NE(nullptr, nve);
            const uint64_t map = uint64_t{nve->tunnel_id} << 32 | kVni;
            uint16_t fid = 0;
            ASSERT_TRUE(kq_sim_object_get("tunnel_map", map, fid));
            const uint16_t vlan = static_cast<uint16_t>(r.ln_vlan ? r.ln_vlan : b->bridge_vlan);
            ASSERT_EQ(hal_brx_vid_vfid_get(handle_, kBridge, vlan), fid);

            EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_update>(handle_)(handle_, kBridge, b->bridge_vlan, !r.aware,
                                                                             0x8100, 3, 0, 0, 0, 0, 300));
            EXPECT_EQ(r.kept ? kVni : 0u, b->vni);
            EXPECT_EQ(r.kept ? 1 : 0, kq_sim_object_exists("tunnel_map", map));
            if (r.kept) {
                EXPECT_TRUE(kq_sim_object_get("tunnel_map", map, fid));
                EXPECT_EQ(hal_brx_vid_vfid_get(handle_, kBridge, vlan), fid);
            }
            EXPECT_FALSE(logged_containing("ERR "));
        });
    }
}

} // namespace
} // namespace l2br
