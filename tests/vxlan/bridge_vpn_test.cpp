// VNIs attached to bridges through the logical networks: the VLAN a VNI is
// mapped to on traditional and VLAN-aware bridges, bridges made for a VNI,
// the bridge record's first VPN, slot 183, and the bridges as listed for the
// daemon (slot 68) with their logical network and VNIs.
#include <hal_bridge.h>
#include <kq_sim_objects.h>

#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "tests/vxlan/vxlan_fixture.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"

namespace slot = hal_brx::slot;

namespace vxlan {
namespace {

class bridge_vpn : public vxlan_switch {
protected:
    bool set(hal_logical_network &n)
    {
        uint32_t status = 0;
        return hal_brx::backend_slot<slot::logical_network_set>(handle_)(handle_, &n, &status);
    }
    hal_brx_bridge_info_entry *bridge(uint32_t id) { return hal_brx_bridge_get_by_bridge_id(handle_, id); }
    uint16_t mapped_fid(uint32_t vni)
    {
        uint16_t fid = 0;
        return kq_sim_object_get("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | vni, fid) ? fid : 0;
    }
    uint8_t vpn_get(uint32_t bridge_id, uint32_t *type, uint32_t *key)
    {
        return hal_brx::backend_slot<slot::bridge_vpn_get>(handle_)(handle_, bridge_id, type, key);
    }
};

TEST_F(bridge_vpn, SameVpnTwiceMapsOnceAndTellsTheDaemon)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network n = ln(100, "10.0.0.1", 10);
        ASSERT_TRUE(set(n));
        EXPECT_EQ(0u, n.flags & 0x10);
        ASSERT_TRUE(set(n));
        EXPECT_EQ(0x10u, n.flags & 0x10);
        EXPECT_EQ(1u, with("kq_api_tunnel_map_set", "cmd", KQ_ACCESS_CMD_ADD));
        EXPECT_EQ(vfid(10), mapped_fid(100));
        const hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(handle_, kBridge, 10);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(100u, e->vni);
        EXPECT_EQ(1u, e->vpn_map_type);
    });
}

TEST_F(bridge_vpn, UnknownBridgesAreMadeForTheVni)
{
    isolated([&] {
        up_with_bridge();
        // ln VLAN 0: a traditional bridge on a new internal VLAN, which the
        // VNI is mapped to.
        hal_logical_network trad = ln(100);
        trad.bridge_id = 9;
        ASSERT_TRUE(set(trad));
        const hal_brx_bridge_info_entry *b9 = bridge(9);
        ASSERT_NE(nullptr, b9);
        EXPECT_EQ(0, b9->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
        EXPECT_TRUE(hal_brx_vlan_is_internal(b9->bridge_vlan));
        EXPECT_NE(0, b9->flags & HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED);
        EXPECT_EQ(100u, b9->vni);
        EXPECT_EQ(hal_brx_vid_vfid_get(handle_, 9, static_cast<uint16_t>(b9->bridge_vlan)), mapped_fid(100));

        // ln VLAN 100: a VLAN-aware bridge whose VLAN 100 is mapped, not its
        // own VLAN.
        hal_logical_network aware = ln(200, "10.0.0.1", 100);
        aware.bridge_id = 8;
        ASSERT_TRUE(set(aware));
        const hal_brx_bridge_info_entry *b8 = bridge(8);
        ASSERT_NE(nullptr, b8);
        EXPECT_NE(0, b8->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
        EXPECT_EQ(0, b8->flags & HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED);
        EXPECT_EQ(hal_brx_vid_vfid_get(handle_, 8, 100), mapped_fid(200));

        // Updating a traditional bridge that has no VNI detaches nothing
        // (there is nothing to detach: it used to be a fatal assertion).
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br6", 6, 0, 0, 0x8100, 3, 0, 0, 0, 0,
                                                                      nullptr, 0, 0, 300, nullptr));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_update>(handle_)(handle_, 6, 0, 0, 0x8100, 3, 0, 0, 0, 0, 300));

        // An internal ln VLAN cannot make a bridge VLAN-aware.
        hal_logical_network internal = ln(300, "10.0.0.1", 3800);
        internal.bridge_id = 7;
        EXPECT_FALSE(set(internal));
        EXPECT_TRUE(logged("ERR bridge vpn set failed as bridge 7 is not vlan aware, ln_vlan 3800"));
    });
}

TEST_F(bridge_vpn, BridgeNamesAVpnItHoldsUntilTheLastGoesAndSlot183)
{
    isolated([&] {
        up_with_bridge();
        uint32_t type = 77, key = 77;
        EXPECT_EQ(0, vpn_get(kBridge, &type, &key));
        EXPECT_EQ(0, vpn_get(404, &type, &key));
        EXPECT_EQ(77u, type);
        EXPECT_EQ(77u, key);

        hal_logical_network first = ln(100, "10.0.0.1", 10);
        hal_logical_network second = ln(200, "10.0.0.1", 20);
        ASSERT_TRUE(set(first));
        ASSERT_TRUE(set(second));
        EXPECT_EQ(1, vpn_get(kBridge, &type, &key));
        EXPECT_EQ(uint32_t{HAL_LN_TYPE_VXLAN}, type);
        EXPECT_EQ(100u, key);
        const uint32_t first_id = hal_brx_logical_vpn_id_get(handle_, lvpn(100));
        const uint32_t second_id = hal_brx_logical_vpn_id_get(handle_, lvpn(200));

        ASSERT_TRUE(ln_unset(first));
        // The first VPN went: the bridge names the one that stays.
        EXPECT_EQ(200u, bridge(kBridge)->vni);
        EXPECT_EQ(second_id, bridge(kBridge)->vpn_id);
        EXPECT_NE(first_id, second_id);
        EXPECT_EQ(1, vpn_get(kBridge, &type, &key));
        EXPECT_EQ(uint32_t{HAL_LN_TYPE_VXLAN}, type);
        EXPECT_EQ(200u, key);
        EXPECT_EQ(1, kq_sim_object_exists("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | 200));
        EXPECT_EQ(0, kq_sim_object_exists("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | 100));

        ASSERT_TRUE(ln_unset(second));
        EXPECT_EQ(0u, bridge(kBridge)->vni);
        EXPECT_EQ(0u, bridge(kBridge)->vpn_id);
        EXPECT_EQ(0, vpn_get(kBridge, &type, &key));
    });
    // The other order: the bridge keeps its first VPN while the second goes.
    isolated([&] {
        up_with_bridge();
        hal_logical_network first = ln(100, "10.0.0.1", 10);
        hal_logical_network second = ln(200, "10.0.0.1", 20);
        ASSERT_TRUE(set(first));
        ASSERT_TRUE(set(second));
        const uint32_t first_id = hal_brx_logical_vpn_id_get(handle_, lvpn(100));
        ASSERT_TRUE(ln_unset(second));
        EXPECT_EQ(100u, bridge(kBridge)->vni);
        EXPECT_EQ(first_id, bridge(kBridge)->vpn_id);
        uint32_t type = 0, key = 0;
        EXPECT_EQ(1, vpn_get(kBridge, &type, &key));
        EXPECT_EQ(100u, key);
    });
    // A VPN that is not the bridge's goes while one with a lower id than the
    // bridge's stays: the bridge keeps naming its own.
    isolated([&] {
        up_with_bridge();
        for (uint32_t v : {100u, 200u, 300u}) {
            hal_logical_network n = ln(v, "10.0.0.1", v / 10);
            ASSERT_TRUE(set(n));
        }
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
        ASSERT_EQ(200u, bridge(kBridge)->vni);
        const uint32_t named = bridge(kBridge)->vpn_id;
        hal_logical_network again = ln(100, "10.0.0.1", 10);
        ASSERT_TRUE(set(again));
        ASSERT_LT(hal_brx_logical_vpn_id_get(handle_, lvpn(100)), named) << "a lower id than the bridge's";
        ASSERT_TRUE(ln_unset(ln(300, "10.0.0.1", 30)));
        EXPECT_EQ(200u, bridge(kBridge)->vni);
        EXPECT_EQ(named, bridge(kBridge)->vpn_id);
    });
}

// Removing a logical network frees the VLAN it was on, unless that VLAN is
// the bridge's own: a VLAN-aware bridge's VLAN 10 goes, a traditional
// bridge's own VLAN stays with the bridge.
TEST_F(bridge_vpn, RemovalFreesTheVniVlanButNeverTheBridgesOwn)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network aware = ln(100, "10.0.0.1", 10);
        ASSERT_TRUE(set(aware));
        hal_logical_network trad = ln(200);
        trad.bridge_id = 9;
        ASSERT_TRUE(set(trad));
        const uint32_t own = bridge(9)->bridge_vlan;
        ASSERT_NE(nullptr, hal_brx_vlan_get(handle_, 9, own));
        // The daemon names the VLAN the VNI is on: the traditional bridge's own.
        trad.vlan = own;

        ASSERT_TRUE(ln_unset(aware));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, kBridge, 10));
        EXPECT_EQ(nullptr, lvpn(100));
        ASSERT_TRUE(ln_unset(trad));
        EXPECT_NE(nullptr, hal_brx_vlan_get(handle_, 9, own));
        ASSERT_NE(nullptr, bridge(9));
        EXPECT_EQ(own, bridge(9)->bridge_vlan);
        EXPECT_EQ(nullptr, lvpn(200));
        // The bridge's VLAN still forwards: its vFID is there.
        EXPECT_NE(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 9, static_cast<uint16_t>(own)));
    });
}

// A traditional bridge is listed as its VNI's logical network, a VLAN-aware
// one as none; each lists one tunnel interface per VNI attached, its mapped
// VLAN as PVID and untagged member (none for an unmapped VNI).
TEST_F(bridge_vpn, ListingShowsEachBridgesLogicalNetworkAndVnis)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_EQ(1, bridge_set(4, 3001));
        hal_logical_network trad = ln(100);
        trad.bridge_id = 9;
        ASSERT_TRUE(set(trad));
        hal_logical_network mapped = ln(200, "10.0.0.1", 20);
        hal_logical_network unmapped = ln(300);
        ASSERT_TRUE(set(mapped));
        ASSERT_TRUE(set(unmapped));
        const uint32_t trad_vlan = bridge(9)->bridge_vlan;

        hash_table_t *all = hal_brx::backend_slot<slot::bridge_get_all>(handle_)(handle_);
        ASSERT_EQ(3, hash_table_count(all));
        auto listed = [&](uint32_t id) {
            void *v = nullptr;
            EXPECT_EQ(1, hash_table_find(all, &id, sizeof id, &v)) << "bridge " << id;
            return static_cast<hal_bridge *>(v);
        };
        auto vni = [](hal_bridge *hb, uint32_t key) {
            hal_if_tunnel_key tk{};
            tk.type = HAL_IF_TYPE_TUNNEL;
            tk.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
            tk.key = key;
            void *v = nullptr;
            EXPECT_EQ(1, hash_table_find(hb->vnis, &tk, sizeof tk, &v)) << "vni " << key;
            return static_cast<hal_if *>(v);
        };
        auto member_of = [](const uint64_t *set, uint32_t vlan) { return ((set[vlan / 64] >> (vlan % 64)) & 1) != 0; };

        const struct {
            uint32_t bridge;
            uint32_t ln_type, ln_key;
            int vnis;
        } rows[] = {
            {9, HAL_LN_TYPE_VXLAN, 100, 1},
            {kBridge, 0, 0xffffffffu, 2},
            {4, 0, 0xffffffffu, 0},
        };
        for (const auto &r : rows) {
            hal_bridge *hb = listed(r.bridge);
            ASSERT_NE(nullptr, hb);
            EXPECT_EQ(r.ln_type, hb->ln_type) << "bridge " << r.bridge;
            EXPECT_EQ(r.ln_key, hb->ln_key) << "bridge " << r.bridge;
            EXPECT_EQ(r.vnis, hash_table_count(hb->vnis)) << "bridge " << r.bridge;
        }

        const struct {
            uint32_t bridge, vni, vlan;
        } vnis[] = {{9, 100, trad_vlan}, {kBridge, 200, 20}, {kBridge, 300, 0}};
        for (const auto &e : vnis) {
            const hal_if *ifp = vni(listed(e.bridge), e.vni);
            ASSERT_NE(nullptr, ifp);
            EXPECT_EQ(e.bridge, ifp->bridge_id);
            EXPECT_EQ(e.vlan, ifp->br_vlan_info.pvid) << "vni " << e.vni;
            int vlans = 0, untagged = 0;
            for (int i = 0; i < 64; ++i) {
                vlans += __builtin_popcountll(ifp->br_vlan_info.vlans[i]);
                untagged += __builtin_popcountll(ifp->br_vlan_info.untagged[i]);
            }
            EXPECT_EQ(e.vlan ? 1 : 0, vlans) << "vni " << e.vni;
            EXPECT_EQ(e.vlan ? 1 : 0, untagged) << "vni " << e.vni;
            if (e.vlan) {
                EXPECT_TRUE(member_of(ifp->br_vlan_info.vlans, e.vlan));
                EXPECT_TRUE(member_of(ifp->br_vlan_info.untagged, e.vlan));
            }
        }
        // The listing owns the VNI records: freeing it frees them (the
        // sanitizer would report a leak otherwise).
        hal_bridge_table_free(all);

        // A VNI gone from the backend is no longer listed.
        ASSERT_TRUE(ln_unset(unmapped));
        all = hal_brx::backend_slot<slot::bridge_get_all>(handle_)(handle_);
        EXPECT_EQ(1, hash_table_count(listed(kBridge)->vnis));
        hal_bridge_table_free(all);
    });
}

} // namespace
} // namespace vxlan
