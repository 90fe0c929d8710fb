// GRE tunnels on a whole switch (four ports in service, the daemon's bridge,
// bonds, routes, ACLs and VNI): a call of a set or unset the chip refuses,
// the daemon's set sent again, and the chip then as a fault-free set leaves
// it; the tunnel statistics of a tunnel whose unset stopped part of the way.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <kestd_log.h>
#include <kq_api_port_counter.h>
#include <kq_sim_objects.h>

#include "backend/brx/overlay/hal_brx_gre.h"
#include "backend/brx/overlay/hal_brx_gre_tunnel.h"
#include "backend/brx/overlay/hal_brx_vpn_leftover.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_tunnel_wrap.h"
#include "backend/brx/show/hal_brx_stats_tunnel_print.h"
#include "backend/brx/stats/hal_brx_stat_zof.h"
#include "tests/support/captured.h"
#include "tests/support/picture.h"
#include "tests/support/whole_switch.h"
#include "tests/vxlan/vxlan_fixture.h"

namespace vxlan {
namespace {

struct fault {
    const char *call;
    int status;
    uint32_t nth;  // the call's time among the operation's own
};

using testsupport::picture_changes;

class gre_on_switch : public vxlan_switch {
protected:
    hal_next_hop path_{};
    testsupport::whole_switch sw_;

    void whole_switch_up()
    {
        four_ports();
        handle_ = testsupport::bring_up(1);
        ASSERT_NE(nullptr, handle_);
        ASSERT_TRUE(sw_.build(handle_)) << sw_.failed;
    }
    // A GRE tunnel; without `routed` the daemon has no underlay route for it.
    hal_tunnel gre(uint32_t ifindex = 300, const char *remote = "10.0.3.1", bool routed = true)
    {
        hal_tunnel t = tunnel(0, "10.0.0.1", remote, 64);
        t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        t.ifindex = ifindex;
        t.mtu = 1476;
        if (!routed)
            return t;
        path_.ifkey.type = HAL_IF_TYPE_PORT;
        hal_route r{};
        r.num_next_hops = 1;
        r.next_hops = &path_;
        std::memcpy(t.route, &r, sizeof r);
        return t;
    }
    static void arm(const std::vector<fault> &faults)
    {
        for (const fault &f : faults)
            ASSERT_EQ(0, kq_sim_fault_set(f.call, f.status, KQ_SIM_FAULT_NTH, f.nth)) << f.call;
    }
    static void all_fired()
    {
        EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusals came";
        kq_sim_fault_clear(nullptr);
    }
};

// Each case refuses calls of a GRE set (or of the unset of a live tunnel);
// the operation answers as shown, the daemon's set of the tunnel is sent
// again and must leave the chip as a fault-free set does, and the unset
// after it the chip as it was before the tunnel.
TEST_F(gre_on_switch, ARefusedGreCallAndTheSetSentAgainLeaveTheChipAsAFaultFreeSet)
{
    const struct {
        const char *what;
        bool unset;  // the faults hit the unset of a live tunnel, else its set
        std::vector<fault> faults;
        bool answer;  // what the faulted operation answers
        bool routed = true;  // the tunnel's underlay route resolves
    } cases[] = {
        {"the unset stopped at the overlay RIF's delete", true, {{"kq_api_router_interface_set", KQ_STATUS_ERROR, 1}},
         false},
        {"the unset stopped at the tunnel's destroy", true, {{"kq_api_tunnel_set", KQ_STATUS_ERROR, 1}}, false},
        {"the unset's tunnel destroy deferred", true, {{"kq_api_tunnel_set", KQ_STATUS_RESOURCE_IN_USE, 1}}, false},
        // A tunnel without a resolved route routes on its overlay RIF once
        // made: the set after a stopped unset makes it so again.
        {"the unset stopped at the rule's destroy, no route",
         true,
         {{"kq_api_tunnel_decap_rules_set", KQ_STATUS_ERROR, 1}},
         false,
         false},
        {"the unset stopped at the tunnel's destroy, no route", true, {{"kq_api_tunnel_set", KQ_STATUS_ERROR, 1}}, false,
         false},
        {"the unset stopped at the overlay RIF's delete, no route",
         true,
         {{"kq_api_router_interface_set", KQ_STATUS_ERROR, 1}},
         false,
         false},
        // The creation goes on without its TTL.
        {"the new tunnel's TTL refused", false, {{"kq_api_tunnel_ttl_set", KQ_STATUS_ERROR, 1}}, true},
        // Rolled back: the rule refused, the tunnel destroyed with it.
        {"the new tunnel's rule refused", false, {{"kq_api_tunnel_decap_rules_set", KQ_STATUS_ERROR, 1}}, false},
        // Rolled back: the overlay RIF's routing or the rule refused, then
        // the tunnel's destroy.
        {"the rollback's tunnel destroy refused",
         false,
         {{"kq_api_router_interface_state_set", KQ_STATUS_ERROR, 1}, {"kq_api_tunnel_set", KQ_STATUS_ERROR, 2}},
         false},
        {"the rollback's tunnel destroy deferred",
         false,
         {{"kq_api_tunnel_decap_rules_set", KQ_STATUS_ERROR, 1},
          {"kq_api_tunnel_set", KQ_STATUS_RESOURCE_IN_USE, 2}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            whole_switch_up();
            hal_tunnel t = gre(300, "10.0.3.1", c.routed);
            const std::vector<std::string> none = kq_sim_picture();
            ASSERT_TRUE(tun_set(t));
            const std::vector<std::string> live = kq_sim_picture();
            ASSERT_TRUE(tun_unset(t));
            ASSERT_EQ("", picture_changes(none, kq_sim_picture()));
            const size_t tunnels = kq_sim_object_count("tunnel");

            if (c.unset) {
                ASSERT_TRUE(tun_set(t));
            }
            arm(c.faults);
            EXPECT_EQ(c.answer, c.unset ? tun_unset(t) : tun_set(t));
            all_fired();
            EXPECT_TRUE(tun_set(t)) << "sent again";
            EXPECT_EQ(tunnels + 1, kq_sim_object_count("tunnel"));
            EXPECT_EQ("", picture_changes(live, kq_sim_picture()));
            EXPECT_TRUE(tun_unset(t));
            EXPECT_EQ("", picture_changes(none, kq_sim_picture()));
            EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
        });
    }
}

// The set after an unset that stopped at the overlay RIF makes the tunnel
// again over that RIF: a creation the chip refuses fails the set, and the
// set sent again makes it.
TEST_F(gre_on_switch, ASetRemakingATunnelTheChipRefusesFailsUntilSentAgain)
{
    isolated([&] {
        whole_switch_up();
        hal_tunnel t = gre();
        const std::vector<std::string> none = kq_sim_picture();
        ASSERT_TRUE(tun_set(t));
        const std::vector<std::string> live = kq_sim_picture();
        arm({{"kq_api_router_interface_set", KQ_STATUS_ERROR, 1}});
        ASSERT_FALSE(tun_unset(t));
        all_fired();
        arm({{"kq_api_tunnel_set", KQ_STATUS_ERROR, 1}});
        EXPECT_FALSE(tun_set(t));
        all_fired();
        EXPECT_TRUE(tun_set(t)) << "sent again";
        EXPECT_EQ("", picture_changes(live, kq_sim_picture()));
        EXPECT_TRUE(tun_unset(t));
        EXPECT_EQ("", picture_changes(none, kq_sim_picture()));
        EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
    });
}

// A tunnel whose unset destroyed its SDK tunnel but stopped at the overlay
// RIF has no counters: the tunnel statistics show no row for it and their
// clear-all passes it by, clearing the live tunnels; once no tunnel is left
// the table says so.  The unset sent again finishes it.
TEST_F(gre_on_switch, TunnelStatisticsPassATunnelWithoutItsSdkTunnelBy)
{
    isolated([&] {
        whole_switch_up();
        const std::vector<std::string> none = kq_sim_picture();
        hal_tunnel waiting = gre(300, "10.0.3.1");
        hal_tunnel live[] = {gre(301, "10.0.3.2"), gre(302, "10.0.3.3")};
        ASSERT_TRUE(tun_set(waiting));
        for (hal_tunnel &t : live)
            ASSERT_TRUE(tun_set(t));
        arm({{"kq_api_router_interface_set", KQ_STATUS_ERROR, 1}});
        EXPECT_FALSE(tun_unset(waiting));
        all_fired();
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vxlan/enable", "1"));

        std::vector<uint32_t> ids;
        for (const hal_tunnel &t : live) {
            const hal_brx_logical_gre_key key{1, t.ifindex};
            const hal_brx_gre_tunnel_entry *e = hal_brx_logical_gre_find_by_key(handle_, &key);
            ASSERT_NE(nullptr, e);
            ids.push_back(e->tunnel_id);
            kq_tunnel_counter_t counts{};
            counts.encap_packets = 7;
            kq_sim_tunnel_counter_set(e->tunnel_id, &counts);
        }
        const std::string table = zof_read("/run/stats/gre/all");
        EXPECT_EQ(std::string::npos, table.find("ERROR")) << table;
        for (uint32_t id : ids) {
            char row[96];
            std::snprintf(row, sizeof row, "0x%-8x %-12lu ", id, 7ul);
            EXPECT_NE(std::string::npos, table.find(row)) << table;
        }
        kestd_log_clear();
        EXPECT_EQ(1, hal_brx_stats_tunnel_clear_all(handle_));
        EXPECT_EQ(0u, log_count("ERR"));
        for (uint32_t id : ids) {
            kq_tunnel_counter_t counts{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_tunnel_counter_get(brx_handle, id, &counts));
            EXPECT_EQ(0u, counts.encap_packets) << "cleared";
        }

        for (hal_tunnel &t : live)
            ASSERT_TRUE(tun_unset(t));
        EXPECT_EQ("GRE statistics dumps is enabled\nTunnel type 1 not present\n", zof_read("/run/stats/gre/all"));
        EXPECT_TRUE(tun_unset(waiting)) << "sent again";
        EXPECT_EQ("", picture_changes(none, kq_sim_picture()));
    });
}

} // namespace
} // namespace vxlan
