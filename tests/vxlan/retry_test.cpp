// What one refused call of an overlay operation leaves: the operation
// answers failure, the daemon sends it again (and what came after it), and
// the chip then holds what it held before the operations, object for object.
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <hal_bridge.h>
#include <hal_core.h>
#include <hal_route.h>
#include <kq_sim_objects.h>

#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "backend/brx/overlay/hal_brx_vpn_leftover.h"
#include "tests/vxlan/vxlan_fixture.h"

namespace vxlan {
namespace {

struct refusal {
    const char *sequence;
    const char *call;
    uint32_t nth;  // the call's time among the operations' own
    // A second call refused with it, where the first one's answer is undone
    // (its time counted from the same start).
    const char *call2 = nullptr;
    uint32_t nth2 = 0;
};

// The overlay switch of these tests: remote VTEPs reached through a front
// port, and the daemon's membership of a port.
class overlay_switch : public vxlan_switch {
protected:
    hal_next_hop path_{};

    void SetUp() override
    {
        vxlan_switch::SetUp();
        path_.ifkey.type = 1;
        path_.family = 2;
    }

    // Four ports in service and the bridge, whose first port joins it.
    void ports_with_bridge()
    {
        four_ports();
        handle_ = testsupport::bring_up(1);
        ASSERT_NE(nullptr, handle_);
        ASSERT_EQ(1, bridge_set(kBridge, 3000));
        ASSERT_TRUE(join_first_port());
    }

    // A replicating remote VTEP of a VNI reached through a front port.
    hal_tunnel remote(const char *rip, uint32_t vni = 100)
    {
        hal_tunnel t = tunnel(vni, "10.0.0.1", rip);
        t.is_repl_node = 1;
        hal_route r{};
        r.num_next_hops = 1;
        r.next_hops = &path_;
        std::memcpy(t.route, &r, sizeof r);
        return t;
    }
    // The first port in service joins the bridge with VLANs 10 (untagged)
    // and 20, as the daemon's membership slot sends it.
    bool join_first_port()
    {
        uint32_t port = 0;
        while (port < hal_num_ports_max && !hal_port_mapped(port))
            ++port;
        if (port == hal_num_ports_max)
            return false;
        hal_if_key key;
        hal_brx_port_if_key_init(port, 0, 0, &key);
        static constexpr uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x0a, 0x01};
        hal_bridge_vlan_info bv{};
        bv.pvid = 10;
        for (uint32_t v : {10u, 20u})
            bv.vlans[v / 64] |= uint64_t{1} << (v % 64);
        bv.untagged[10 / 64] |= uint64_t{1} << (10 % 64);
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(handle_)(
                   handle_, &key, 0x30, mac, kBridge, -1, 1500, 3, &bv, nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                   &error) == 1;
    }
    // Slots 158 and 160 with the hardware written at once.
    bool hw_set(hal_tunnel t) { return hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &t, 1); }
    bool hw_unset(hal_tunnel t) { return hal_brx::backend_slot<slot::tunnel_unset>(handle_)(handle_, &t, 1); }
    // Slots 166 and 168: a replicating remote back in and out of its VNI's
    // flood list, the hardware written at once.
    bool flood_in(hal_tunnel t)
    {
        return hal_brx::backend_slot<slot::tunnel_flood_group_set>(handle_)(handle_, &t, 1);
    }
    bool flood_out(hal_tunnel t)
    {
        return hal_brx::backend_slot<slot::tunnel_flood_group_unset>(handle_)(handle_, &t, 1) == 1;
    }
    hal_tunnel gre()
    {
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        t.key.local_ip = ipv4("10.0.0.1");
        t.key.remote_ip = ipv4("10.0.3.1");
        t.ifindex = 300;
        t.ttl = 64;
        t.mtu = 1476;
        hal_route r{};
        r.num_next_hops = 1;
        r.next_hops = &path_;
        std::memcpy(t.route, &r, sizeof r);
        return t;
    }
};

class retry : public overlay_switch, public ::testing::WithParamInterface<refusal> {};

// The daemon's operations, the refused call among them: the first answering
// failure and those after it are sent again with the fault cleared.
struct sequence {
    const char *name;
    std::function<void()> before;  // not counted: the picture is taken after it
    std::vector<std::function<bool()>> ops;
    bool ports = false;  // on four ports in service, the first a member of VLANs 10 and 20
};

TEST_P(retry, ARefusedOverlayCallAnswersFailureAndTheRetryLeavesTheChipAsBefore)
{
    const hal_logical_network vni = ln(100, "10.0.0.1", 10);
    // VNI 100 on a VLAN no member has, which the VNI makes and takes.
    const hal_logical_network own = ln(100, "10.0.0.1", 30);
    // The same VNI counted by the VNI statistics (the daemon's interface of it).
    hal_logical_network counted = own;
    counted.ifindex = 4100;
    // VNI 100 with DSCP settings (set and copied on encapsulation, kept on
    // decapsulation), which its tunnel takes.
    hal_logical_network dscp = vni;
    dscp.dscp = {2, 1, 46, 0, {}};
    const auto moved = [](hal_logical_network n, const char *local) {
        const uint32_t a = ipv4(local);
        std::memcpy(n.local_ip, &a, sizeof a);
        return n;
    };
    const sequence sequences[] = {
        // A remote VTEP made and removed: its decapsulation rule and counter,
        // and the VNI's flood group (bound, then released).
        {"remote",
         [&]() { ASSERT_TRUE(ln_set(vni)); },
         {[&]() { return hw_set(remote("10.0.2.1")); },
          [&]() { return hw_unset(remote("10.0.2.1")); }}},
        // The last VNI made and removed with a remote on it: the tunnel module,
        // the NVE tunnel and the VNI's map go with it.
        {"last VNI",
         [&]() {},
         {[&]() { return ln_set(vni); },
          [&]() { return hw_set(remote("10.0.2.1")) && hw_unset(remote("10.0.2.1")); },
          [&]() { return ln_unset(vni); },
          // The VNI's VLAN went with it; the bridge VLAN is made again.
          [&]() { return hal_brx_vlan_alloc(handle_, 1, 0, 10, kBridge, 0, 0, nullptr) != nullptr; }}},
        // The VNI of a VLAN a member port still has goes: the VLAN stays
        // (and the VNI's own VLAN, which none has, goes with it).
        {"member VLAN",
         [&]() {
             ASSERT_TRUE(join_first_port());
             // Another VNI stays on the member's other VLAN.
             ASSERT_TRUE(ln_set(ln(300, "10.0.0.1", 20)));
         },
         {[&]() { return ln_set(vni); }, [&]() { return ln_unset(vni); },
          [&]() { return ln_set(ln(200, "10.0.0.1", 30)); }, [&]() { return ln_unset(ln(200, "10.0.0.1", 30)); }}},
        // The VNI's learning switched on and off again: the NVE port's learn
        // setting follows.
        {"learning switched",
         [&]() {
             hal_logical_network quiet = vni;
             quiet.learn_en = 0;
             ASSERT_TRUE(ln_set(quiet));
         },
         {[&]() { return ln_state(vni); },
          [&]() {
              hal_logical_network quiet = vni;
              quiet.learn_en = 0;
              return ln_state(quiet);
          }}},
        // A remote made, the VNI's local address moved, the remote removed.
        {"source move",
         [&]() { ASSERT_TRUE(ln_set(vni)); },
         {[&]() { return hw_set(remote("10.0.2.1")); },
          [&]() { return ln_localip(ln(100, "10.0.0.7", 10)); },
          [&]() { return hw_unset(remote("10.0.2.1")); },
          // Back where it started, so the chip holds what it held before.
          [&]() { return ln_localip(ln(100, "10.0.0.1", 10)); }}},
        // A VNI with DSCP settings of its own moved and back: a tunnel the
        // move makes again gets them too.
        {"DSCP source move",
         [&]() { ASSERT_TRUE(ln_set(dscp)); },
         {[&]() { return ln_localip(moved(dscp, "10.0.0.7")); }, [&]() { return ln_localip(dscp); }}},
        // A GRE tunnel made and removed: overlay RIF, tunnel, rule, counter.
        {"GRE",
         [&]() {},
         {[&]() { return hw_set(gre()); }, [&]() { return hw_unset(gre()); }}},
        // The VNI of a VLAN of its own, with two replicating remote VTEPs
        // the daemon never unset, goes and comes back: its VLAN's domain and
        // flood group go with it.
        {"replicating VNI unset",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
             ASSERT_TRUE(hw_set(remote("10.0.2.2")));
         },
         {[&]() { return ln_unset(own); }, [&]() { return ln_set(own); },
          [&]() { return hw_set(remote("10.0.2.1")); }, [&]() { return hw_set(remote("10.0.2.2")); }},
         true},
        // As above, the VNI's flood container shared with VNI 300, whose
        // remote VTEP is the same.
        {"shared flood group unset",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(ln_set(ln(300, "10.0.0.1", 40)));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
             ASSERT_TRUE(hw_set(remote("10.0.2.1", 300)));
         },
         {[&]() { return ln_unset(own); }, [&]() { return ln_set(own); },
          [&]() { return hw_set(remote("10.0.2.1")); }},
         true},
        // The replicating VNI moved to another VLAN of its bridge and back
        // (slot 154): the old VLAN's domain goes each time.
        {"replicating VNI moved",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
         },
         {[&]() { return ln_bridge(ln(100, "10.0.0.1", 40)); }, [&]() { return ln_bridge(own); }},
         true},
        // A VNI with statistics and a replicating remote VTEP unset and made
        // again: its map's counters unbound and destroyed.
        {"VNI statistics unset",
         [&]() {
             ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vni/enable", "1"));
             kestd_svd_ifindex_set(counted.ifindex);
             ASSERT_TRUE(ln_set(counted));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
         },
         {[&]() { return ln_unset(counted); }, [&]() { return ln_set(counted); },
          [&]() { return hw_set(remote("10.0.2.1")); }},
         true},
        // A replicating remote out of its VNI's flood list and back in
        // (slots 168 and 166), another remote staying in it.
        {"flood member out",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
             ASSERT_TRUE(hw_set(remote("10.0.2.2")));
         },
         {[&]() { return flood_out(remote("10.0.2.1")); }, [&]() { return flood_in(remote("10.0.2.1")); }},
         true},
        // As above, the list's only remote: the emptied group goes.
        {"last flood member out",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
         },
         {[&]() { return flood_out(remote("10.0.2.1")); }, [&]() { return flood_in(remote("10.0.2.1")); }},
         true},
        // The replicating VNI's local address moved and back.
        {"replicating source move",
         [&]() {
             ASSERT_TRUE(ln_set(own));
             ASSERT_TRUE(hw_set(remote("10.0.2.1")));
             ASSERT_TRUE(hw_set(remote("10.0.2.2")));
         },
         {[&]() { return ln_localip(ln(100, "10.0.0.7", 30)); }, [&]() { return ln_localip(own); }},
         true},
    };
    const refusal &x = GetParam();
    const sequence *s = nullptr;
    for (const sequence &c : sequences)
        if (std::string(c.name) == x.sequence)
            s = &c;
    ASSERT_NE(nullptr, s);
    isolated([&] {
        if (s->ports) {
            ports_with_bridge();
        } else if (std::string(x.sequence) == "member VLAN") {
            // Ports in service, and the bridge's VLANs those its member has.
            four_ports();
            handle_ = testsupport::bring_up(1);
            ASSERT_NE(nullptr, handle_);
            ASSERT_EQ(1, bridge_set(kBridge, 3000));
        } else {
            up_with_bridge();
        }
        s->before();
        const std::vector<std::string> before = kq_sim_picture();
        ASSERT_EQ(0, kq_sim_fault_set(x.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, x.nth));
        if (x.call2) {
            ASSERT_EQ(0, kq_sim_fault_set(x.call2, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, x.nth2));
        }
        size_t first_failed = s->ops.size();
        for (size_t i = 0; i < s->ops.size(); ++i)
            if (!s->ops[i]() && first_failed == s->ops.size())
                first_failed = i;
        EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusal came";
        kq_sim_fault_clear(nullptr);
        ASSERT_LT(first_failed, s->ops.size()) << "an operation answers the refusal";
        for (size_t i = first_failed; i < s->ops.size(); ++i)
            EXPECT_TRUE(s->ops[i]()) << "sent again: operation " << i;
        EXPECT_EQ(before, kq_sim_picture());
        EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
    });
}

const refusal kRefusals[] = {
    {"remote", "kq_api_tunnel_decap_rules_set", 2},  // the rule's destroy
    {"remote", "kq_api_flow_counter_set", 2},        // the rule's counter's destroy
    {"remote", "kq_api_fdb_flood_set", 2},           // the emptied flood group's unbind
    {"remote", "kq_api_mc_container_set", 2},        // the emptied flood group's container
    {"last VNI", "kq_api_tunnel_init_set", 1},       // the tunnel module
    {"last VNI", "kq_api_tunnel_map_set", 2},        // the map's delete
    {"last VNI", "kq_api_tunnel_set", 2},            // the tunnel's destroy
    {"last VNI", "kq_api_bridge_set", 1},            // the VNI's VLAN's domain
    {"last VNI", "kq_api_fdb_port_learn_mode_set", 1},  // the new NVE port's learning
    {"last VNI", "kq_api_tunnel_deinit_set", 1},     // the tunnel module's shutdown
    {"member VLAN", "kq_api_bridge_vport_get", 1},   // the member's VLAN's vports, as it would be freed
    {"member VLAN", "kq_api_bridge_vport_get", 2},   // the VNI's own VLAN's
    {"learning switched", "kq_api_fdb_port_learn_mode_set", 1},  // on
    {"learning switched", "kq_api_fdb_port_learn_mode_set", 2},  // off
    {"source move", "kq_api_tunnel_set", 1},         // the move
    // The move refused, then the tunnel made again on the way back with its
    // DSCP settings refused.
    {"DSCP source move", "kq_api_tunnel_set", 1, "kq_api_tunnel_cos_set", 1},
    {"GRE", "kq_api_tunnel_init_set", 1},
    {"GRE", "kq_api_flow_counter_set", 2},           // the rule's counter's destroy
    {"GRE", "kq_api_router_interface_set", 2},       // the overlay RIF's delete
    {"GRE", "kq_api_tunnel_deinit_set", 1},
    {"replicating VNI unset", "kq_api_fdb_flood_set", 1},     // the flood group's unbind
    {"shared flood group unset", "kq_api_fdb_flood_set", 1},  // the shared group's unbind from the VNI's VLAN
    {"replicating VNI moved", "kq_api_fdb_flood_set", 1},     // the unbind from the old VLAN
    {"VNI statistics unset", "kq_api_bridge_tunnel_counter_bind_set", 1},  // the decapsulation counter's unbind
    {"VNI statistics unset", "kq_api_bridge_tunnel_counter_bind_set", 3},  // the encapsulation multicast one's
    {"flood member out", "kq_api_mc_container_set", 1},     // the shorter list's container
    {"flood member out", "kq_api_fdb_flood_set", 1},        // the shorter list's bind
    {"last flood member out", "kq_api_fdb_flood_set", 1},   // the emptied group's unbind
    // The move, then the unbind of the VNI leaving the tunnel.
    {"replicating source move", "kq_api_tunnel_set", 1, "kq_api_fdb_flood_set", 1},
};

// A VNI whose tunnel a move made again with its DSCP settings refused
// answers failure for each move the chip refuses them again, and the first
// one it takes them at leaves the chip as before the moves.
TEST_F(overlay_switch, RefusedDscpSettingsFailEachMoveUntilTheChipTakesThem)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network dscp = ln(100, "10.0.0.1", 10);
        dscp.dscp = {2, 1, 46, 0, {}};
        hal_logical_network away = dscp;
        const uint32_t a = ipv4("10.0.0.7");
        std::memcpy(away.local_ip, &a, sizeof a);
        ASSERT_TRUE(ln_set(dscp));
        const std::vector<std::string> before = kq_sim_picture();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(ln_localip(away));
        for (int refused = 0; refused < 2; ++refused) {
            SCOPED_TRACE("DSCP refused, time " + std::to_string(refused + 1));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_cos_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_FALSE(ln_localip(dscp));
            EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusal came";
        }
        EXPECT_TRUE(ln_localip(dscp));
        EXPECT_EQ(before, kq_sim_picture());
    });
}

// A VNI with statistics whose counter the chip refuses (made or bound)
// answers failure, its map made without it; sent again with what came after
// it (its replicating remote VTEPs), the map gets what it lacks and the chip
// holds what the fault-free operations leave.  A counter the chip has none
// of leaves the map without it and the set answering success, as counters
// run out; the next set of the VNI gives it one.
TEST_F(overlay_switch, ARefusedVniCounterFailsTheSetAndTheRetryCountsTheVni)
{
    const struct {
        const char *call;
        uint32_t nth;
        kq_status_t status;
        bool answered;  // the VNI's set answers success
    } refusals[] = {
        {"kq_api_flow_counter_set", 1, KQ_STATUS_ERROR, false},                // decapsulation
        {"kq_api_flow_counter_set", 2, KQ_STATUS_ERROR, false},                // encapsulation unicast
        {"kq_api_flow_counter_set", 3, KQ_STATUS_ERROR, false},                // encapsulation multicast
        {"kq_api_bridge_tunnel_counter_bind_set", 1, KQ_STATUS_ERROR, false},  // decapsulation's bind
        {"kq_api_bridge_tunnel_counter_bind_set", 3, KQ_STATUS_ERROR, false},  // encapsulation multicast's bind
        {"kq_api_flow_counter_set", 2, KQ_STATUS_NO_RESOURCES, true},          // none left
    };
    constexpr uint32_t kIfindex = 4100;
    for (const auto &r : refusals) {
        SCOPED_TRACE(std::string(r.call) + " " + std::to_string(r.nth) + " status " + std::to_string(r.status));
        isolated([&] {
            ports_with_bridge();
            ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vni/enable", "1"));
            kestd_svd_ifindex_set(kIfindex);
            hal_logical_network vni = ln(100, "10.0.0.1", 30);
            vni.ifindex = kIfindex;
            const std::vector<std::function<bool()>> ops = {
                [&]() { return ln_set(vni); },
                [&]() { return hw_set(remote("10.0.2.1")); },
                [&]() { return hw_set(remote("10.0.2.2")); },
            };
            for (const auto &op : ops)
                ASSERT_TRUE(op());
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(3u, kq_sim_object_count("bridge_tunnel_counter"));
            ASSERT_TRUE(hw_unset(remote("10.0.2.1")));
            ASSERT_TRUE(hw_unset(remote("10.0.2.2")));
            ASSERT_TRUE(ln_unset(vni));

            ASSERT_EQ(0, kq_sim_fault_set(r.call, r.status, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(r.answered, ops[0]());
            EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusal came";
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(2u, kq_sim_object_count("bridge_tunnel_counter"));
            for (const auto &op : ops)
                EXPECT_TRUE(op());
            EXPECT_EQ(made, kq_sim_picture());
            EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
        });
    }
}

// A VNI source move as the daemon sends it: the VNI's local address moved,
// then each remote VTEP unset from the old address and set at the new one,
// the move stopping at the first set that fails.  A move whose new
// decapsulation rule's counter the chip refuses answers failure; sent again,
// it leaves the chip as the fault-free move does, the rule counted, whether
// the rule is shared by the remotes (relaxed mode) or each has its own.  A
// chip with no counter left still decapsulates: the move answers success.
TEST_F(overlay_switch, ARefusedDecapCounterFailsTheSourceMoveAndTheMoveSentAgainCountsTheRule)
{
    const struct {
        const char *what;
        const char *relaxed;
        uint32_t nth;  // among the move's counter creates and destroys
        kq_status_t status;
        bool answered;  // the move answers success
    } refusals[] = {
        {"shared rule, the first remote's", "1", 1, KQ_STATUS_ERROR, false},
        {"a rule per remote, the second remote's", "0", 4, KQ_STATUS_ERROR, false},
        {"shared rule, no counter left", "1", 1, KQ_STATUS_NO_RESOURCES, true},
    };
    const char *const remotes[] = {"10.0.2.1", "10.0.2.2"};
    const auto move = [&](const char *from, const char *to) {
        if (!ln_localip(ln(100, to, 10)))
            return false;
        for (const char *rip : remotes) {
            hal_tunnel t = remote(rip);
            t.key.local_ip = ipv4(from);
            (void)hw_unset(t);
            t.key.local_ip = ipv4(to);
            if (!hw_set(t))
                return false;
        }
        return true;
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ports_with_bridge();
            ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", r.relaxed));
            ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
            for (const char *rip : remotes)
                ASSERT_TRUE(hw_set(remote(rip)));
            ASSERT_TRUE(move("10.0.0.1", "10.0.0.7"));
            const std::vector<std::string> moved = kq_sim_picture();
            const size_t rules = kq_sim_object_count("tunnel_decap");
            ASSERT_TRUE(move("10.0.0.7", "10.0.0.1"));

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", r.status, KQ_SIM_FAULT_NTH, r.nth));
            const bool answered = move("10.0.0.1", "10.0.0.7");
            EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusal came";
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(r.answered, answered);
            if (r.answered) {
                EXPECT_EQ(rules, kq_sim_object_count("tunnel_decap")) << "the rule stands, uncounted";
                return;
            }
            EXPECT_TRUE(move("10.0.0.1", "10.0.0.7")) << "sent again";
            EXPECT_EQ(moved, kq_sim_picture());
            EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
        });
    }
}

// The NVE tunnel's encapsulation TTL as the chip's picture shows it (none
// when it was never set).
std::string chip_tunnel_ttl()
{
    for (const std::string &line : kq_sim_picture())
        if (line.rfind("tunnel{", 0) == 0) {
            const size_t at = line.find(" ttl ");
            return at == std::string::npos ? std::string() : line.substr(at + 5, 18);
        }
    return "no tunnel";
}

// A VNI whose new tunnel's TTL the chip refuses answers failure, and so does
// a remote VTEP whose higher TTL it refuses: each sent again sets the TTL.
TEST_F(vxlan_switch, ARefusedTunnelTtlFailsTheVniOrRemoteAndTheRetrySetsIt)
{
    isolated([&] {
        up_with_bridge();
        const hal_logical_network vni = ln(100, "10.0.0.1", 10);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_ttl_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(ln_set(vni));
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(ln_set(vni));
        EXPECT_EQ("010000000100000040", chip_tunnel_ttl()) << "encapsulation, set, 64";

        hal_tunnel far = tunnel(100, "10.0.0.1", "10.0.2.1", 128);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_ttl_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(tun_set(far));
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(tun_set(far));
        EXPECT_EQ("010000000100000080", chip_tunnel_ttl()) << "raised to 128";
    });
}

// A VNI's own VLAN whose vports the chip would not read as the VNI went is
// owed its free, and the unset answers failure.  An operation that answers
// for what waited (the unset sent again, a remote's unset of the gone VNI)
// answers failure again while the chip refuses the read once more, and
// success once the VLAN is freed.
TEST_F(vxlan_switch, AnOwedVlanFreeRefusedAgainFailsTheOperationThatAnswersForIt)
{
    const hal_logical_network vni = ln(200, "10.0.0.1", 30);
    const struct {
        const char *what;
        std::function<bool()> op;
        bool unset_after;  // the VNI's failed unset is still to be sent again
    } cases[] = {
        {"the unset sent again", [&]() { return ln_unset(vni); }, false},
        {"a remote's unset",
         [&]() {
             hal_tunnel far = tunnel(200, "10.0.0.1", "10.0.2.1");
             return tun_unset(far);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            up_with_bridge();
            const std::vector<std::string> before = kq_sim_picture();
            ASSERT_TRUE(ln_set(vni));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_FALSE(ln_unset(vni));
            ASSERT_EQ(0u, kq_sim_faults_unfired());
            ASSERT_EQ(1u, hal_brx_vlan_free_owed_count()) << "the VNI's VLAN is owed its free";
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_FALSE(c.op()) << "refused again";
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(c.op());
            if (c.unset_after) {
                EXPECT_TRUE(ln_unset(vni)) << "the unset sent again finishes";
            }
            EXPECT_EQ(before, kq_sim_picture());
            EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
        });
    }
}

std::string refusal_name(const ::testing::TestParamInfo<refusal> &info)
{
    std::string name = std::string(info.param.sequence) + "_" + info.param.call + "_" + std::to_string(info.param.nth);
    if (info.param.call2)
        name += std::string("_") + info.param.call2 + "_" + std::to_string(info.param.nth2);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(overlay, retry, ::testing::ValuesIn(kRefusals), refusal_name);

} // namespace
} // namespace vxlan
