// The logical-network dump (slots 96, 98) and the VNI statistics poll (slot
// 99) and clear, read from the counters of the VNI maps.
#include <kq_api_counter.h>

#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/stats/hal_brx_stat_zof.h"
#include "backend/brx/overlay/hal_brx_vpn_dump.h"
#include "backend/brx/overlay/hal_brx_vpn_options.h"
#include "tests/vxlan/vxlan_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace vxlan {
namespace {

class dump_stats : public vxlan_switch {
protected:
    // A VNI whose map on vlan carries counters, known to the daemon under
    // ifindex (0: not known).
    void counted_vni(uint32_t vni, uint32_t vlan, uint32_t ifindex, bool stats = true)
    {
        ASSERT_TRUE(ln_set(ln(vni)));
        if (stats)
            lvpn(vni)->flags |= HAL_BRX_LVPN_VNI_STATS;
        hal_logical_network n = ln(vni, "10.0.0.1", vlan);
        n.ifindex = ifindex;
        kestd_logical_network_add(&n);
        ASSERT_TRUE(hal_brx::backend_slot<slot::logical_network_bridge_update>(handle_)(handle_, &n));
    }
    hal_brx_vpn_map_entry *map_of(uint32_t vni)
    {
        hal_brx_vpn_map_key key{lvpn(vni)->oper_vid, 0, kBridge};
        return hal_brx_vpn_map_find(nve(), &key);
    }
    std::string dump(int slot)
    {
        testsupport::captured cap;
        FILE *f = cap.out();
        if (slot == 96)
            hal_brx::backend_slot<slot::logical_network_info_dump_all>(handle_)(handle_, nullptr, f, 0, 0);
        else
            hal_brx::backend_slot<slot::logical_network_rsrc_info_dump>(handle_)(handle_, nullptr, f);
        return cap.text();
    }
    void poll() { hal_brx::backend_slot<slot::logical_network_poll_stats>(handle_)(handle_); }
};

TEST_F(dump_stats, ThePollReportsOnlyVnisWithCountersAndAKnownInterface)
{
    isolated([&] {
        up_with_bridge();
        poll();
        EXPECT_EQ(0u, kestd_tunnel_stats_calls());

        ASSERT_TRUE(ln_set(ln(100)));  // down: no VLAN, no map
        counted_vni(200, 10, 20, false);  // no statistics
        counted_vni(300, 20, 0);  // the daemon has no ifindex for it
        counted_vni(400, 1, 40);  // good
        ASSERT_NE(nullptr, map_of(400));
        ASSERT_NE(0u, map_of(400)->decap_counter_id);
        ASSERT_EQ(0, kq_sim_flow_counter_hit(map_of(400)->decap_counter_id, 7, 700));
        ASSERT_EQ(0, kq_sim_flow_counter_hit(map_of(400)->encap_uc_counter_id, 3, 300));
        poll();
        ASSERT_EQ(1u, kestd_tunnel_stats_calls());
        hal_tunnel_stats got[4]{};
        ASSERT_EQ(1u, kestd_tunnel_stats_last(got, 4));
        EXPECT_EQ(40u, got[0].ifindex);
        EXPECT_EQ(400u, got[0].vni);
        EXPECT_EQ(700u, got[0].decap_bytes);
        EXPECT_EQ(7u, got[0].decap_packets);
        EXPECT_EQ(300u, got[0].encap_bytes);
        EXPECT_EQ(3u, got[0].encap_packets);

        // A failed decapsulation read drops the VNI: nothing to hand over.
        kq_sim_fault_set("kq_api_flow_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        poll();
        EXPECT_EQ(1u, kestd_tunnel_stats_calls());
        EXPECT_TRUE(logged_containing("WARN decap stats fetch failed for tunnel type - 1, tunnel key - 400"));

        // A failed decapsulation clear leaves the encapsulation counter too.
        kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        hal_brx_logical_vpn_clear_stats(handle_);
        poll();
        ASSERT_EQ(1u, kestd_tunnel_stats_last(got, 4));
        EXPECT_EQ(7u, got[0].decap_packets);
        EXPECT_EQ(3u, got[0].encap_packets);
        hal_brx_logical_vpn_clear_stats(handle_);
        poll();
        ASSERT_EQ(1u, kestd_tunnel_stats_last(got, 4));
        EXPECT_EQ(0u, got[0].decap_packets);
        EXPECT_EQ(0u, got[0].encap_packets);
    });
}

// The VNI statistics clear as an operator reaches it: nothing while the VNI
// switch is off; on, each VNI's decapsulation and unicast encapsulation
// counters (never the multicast one). A counter the chip refuses to clear is
// only a warning: the clear goes on to the other VNIs and answers success,
// and a refused decapsulation clear leaves that VNI's encapsulation alone.
// The tunnel clear runs the VNI clear as well, whatever the tunnel switch.
TEST_F(dump_stats, TheVniClearNode)
{
    isolated([&] {
        up_with_bridge();
        counted_vni(300, 20, 30);
        counted_vni(400, 1, 40);
        const uint32_t vnis[] = {300, 400};
        auto count = [](uint32_t id) {
            kq_flow_counter_set_t set{};
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_flow_counter_get(brx_handle, KQ_ACCESS_CMD_READ, id, &set));
            return set.flow_counter_packets;
        };
        auto fill = [&] {
            for (uint32_t v : vnis) {
                const hal_brx_vpn_map_entry *m = map_of(v);
                ASSERT_NE(nullptr, m);
                ASSERT_NE(0u, m->encap_mc_counter_id);
                for (uint32_t id : {m->decap_counter_id, m->encap_uc_counter_id, m->encap_mc_counter_id})
                    ASSERT_EQ(0, kq_sim_flow_counter_set(id, 5, 500));
            }
        };
        // The counters of a VNI still holding counts: decap, encap unicast.
        auto kept = [&](uint32_t v) {
            const hal_brx_vpn_map_entry *m = map_of(v);
            return std::make_pair(count(m->decap_counter_id) != 0, count(m->encap_uc_counter_id) != 0);
        };
        using both = std::pair<bool, bool>;

        fill();
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vni/clear", "1"));
        EXPECT_TRUE(logged_containing("VNI statistics clear operation is disabled"));
        for (uint32_t v : vnis)
            EXPECT_EQ(both(true, true), kept(v)) << v;

        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vni/enable", "1"));
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vni/clear", "1"));
        EXPECT_TRUE(logged_containing("VNI statistics clear operation is enabled"));
        EXPECT_TRUE(logged_containing("Clear all VNI stats"));
        for (uint32_t v : vnis) {
            EXPECT_EQ(both(false, false), kept(v)) << v;
            EXPECT_EQ(5u, count(map_of(v)->encap_mc_counter_id)) << v;
        }

        // The n-th clear the chip refuses: the first VNI walked keeps what
        // the refusal left, the other is cleared.
        struct row {
            const char *name;
            uint32_t nth;
            both first_kept;
            const char *warning;
        };
        const row rows[] = {
            {"decap refused", 1, {true, true}, "WARN decap stats clear failed for tunnel type - 1, tunnel key - "},
            {"encap refused", 2, {false, true}, "WARN encap stats clear failed for tunnel type - 1, tunnel key - "},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            fill();
            const size_t warned = log_count(r.warning);
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(1, hal_brx_stats_vni_clear_all(handle_));
            kq_sim_fault_clear("kq_api_flow_counter_clear_set");
            EXPECT_EQ(warned + 1, log_count(r.warning));
            const uint32_t first = kept(300) == both(false, false) ? 400 : 300;
            EXPECT_TRUE(logged_containing(r.warning + std::to_string(first) + ", Error - "));
            EXPECT_EQ(r.first_kept, kept(first));
            EXPECT_EQ(both(false, false), kept(first == 300 ? 400 : 300));
        }

        fill();
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vxlan/enable", "0"));
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vxlan/clear", "1"));
        for (uint32_t v : vnis)
            EXPECT_EQ(both(false, false), kept(v)) << "tunnel clear, VNI " << v;
    });
}

TEST_F(dump_stats, TheDumpOfOneVniWithTwoRemotes)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        for (const char *rip : {"10.0.1.1", "10.0.1.2"}) {
            hal_tunnel t = tunnel(100, "10.0.0.1", rip);
            ASSERT_TRUE(tun_set(t));
        }
        const std::string d = dump(96);
        EXPECT_EQ(d, dump(98));
        // The ids are the simulated chip's first: deterministic for this scenario.
        const std::string golden = "\nLogical networks:\n=================\n"
                                   "vpn_id: 0x10000064\n"
                                   "    ln_type: VXLAN  ln_key: 100  local_ip: 10.0.0.1  anycast_ip: 0.0.0.0\n"
                                   "    oper_up: yes  learn_enabled: yes  pevra_dual_link: no  arp_suppress: no\n"
                                   "    admin_vid: 10  oper_vid: 10  ttl: 64  flood_group_mapped: no  L3MC_container: 0\n"
                                   "\nHW tunnels:\n===========\n"
                                   "tunnel id: 0x00000001\n"
                                   "    type: NVE_VXLAN  direction: Symmetric  vrid: 0\n"
                                   "    underlay_sip: 10.0.0.1  ttl: 64  NVE_port: 0x80010001\n"
                                   "    encap_packets: 0  decap_packets: 0  decap_errors: 0  decap_discards: 0\n"
                                   "\nHW tunnel maps:\n===============\n"
                                   "parsing depth: 128\n"
                                   "type: NVE_VXLAN  direction: bidir  vni: 100  vlan: 10  vfid: 4097\n"
                                   "\nHW decap rules:\n===============\n"
                                   "type: NVE_VXLAN  key: DIP  underlay_vrid: 0  underlay_dip: 10.0.0.1  underlay_sip: null\n"
                                   "      tunnel_id: 0x00000001  action: FORWARD  counter_id: 1  packets: 0  bytes: 0\n"
                                   "\nMC containers:\n================\n";
        EXPECT_EQ(golden, d);
        EXPECT_EQ(std::string::npos, d.find("Isolate ports:")) << d;
    });
}

// A VNI map whose VNI keeps statistics shows its three counters under its
// line in the dump, read from the chip; a VNI without statistics shows none.
TEST_F(dump_stats, TheDumpShowsTheCountersOfAVniWithStatistics)
{
    isolated([&] {
        up_with_bridge();
        counted_vni(300, 20, 30, false);
        counted_vni(400, 1, 40);
        const hal_brx_vpn_map_entry *m = map_of(400);
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(0, kq_sim_flow_counter_set(m->decap_counter_id, 7, 700));
        ASSERT_EQ(0, kq_sim_flow_counter_set(m->encap_uc_counter_id, 3, 300));
        ASSERT_EQ(0, kq_sim_flow_counter_set(m->encap_mc_counter_id, 2, 200));
        const std::string d = dump(96);
        const std::string counted = "vni: 400  vlan: 1  vfid: " + std::to_string(m->map.bridge_id) +
                                    "\n    decap packets: 7    encap unicast packets: 3    encap multicast packets: 2\n";
        EXPECT_NE(std::string::npos, d.find(counted)) << d;
        EXPECT_EQ(d.find("decap packets:"), d.rfind("decap packets:")) << "the VNI without statistics shows none\n" << d;
        EXPECT_NE(std::string::npos, d.find("vni: 300  vlan: 20")) << d;
        // the counters are shown while the VNI keeps statistics only
        lvpn(400)->flags &= static_cast<uint8_t>(~HAL_BRX_LVPN_VNI_STATS);
        const std::string off = dump(96);
        EXPECT_EQ(std::string::npos, off.find("packets: 7")) << off;
        EXPECT_NE(std::string::npos, off.find("vni: 400  vlan: 1")) << off;
    });
}

// The tunnel's isolation line appears with its isolation table, made by the
// first peer-link isolation: with the isolated ports while there are any,
// bare once the last is removed.
TEST_F(dump_stats, TheIsolationLineFollowsTheTunnelsIsolationTable)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        const std::string tunnel_counters = "decap_discards: 0\n";
        auto isolation = [&]() {
            const std::string d = dump(96);
            const size_t at = d.find(tunnel_counters);
            const size_t maps = d.find("\nHW tunnel maps:");
            if (at == std::string::npos || maps == std::string::npos)
                return std::string("?");
            const size_t from = at + tunnel_counters.size();
            return d.substr(from, maps - from);
        };
        EXPECT_EQ("", isolation());
        hash_table_t *ids = hash_table_alloc(4);
        ASSERT_TRUE(hash_table_add(ids, &nve()->tunnel_id, sizeof nve()->tunnel_id, &nve()->tunnel_id));
        hal_brx_vpn_tunnel_egress_mask_set(handle_, 0x10005, ids);
        EXPECT_EQ("    Isolate ports: 0x10005\n", isolation());
        hal_brx_vpn_tunnel_egress_mask_set(handle_, 0x10005, nullptr);
        EXPECT_EQ("    Isolate ports:\n", isolation());
        hash_table_free(ids);
    });
}

} // namespace
} // namespace vxlan
