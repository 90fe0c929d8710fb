// GRE tunnels through the daemon's tunnel slots: the SDK objects a tunnel is
// made of, in the order the SDK sees them, its updates, its deletion (also
// when the SDK holds the tunnel back), the decapsulation rules and the dump.
#include <hal_route_table.h>
#include <kq_sim_objects.h>

#include "backend/brx/overlay/hal_brx_backend_slots_gre.h"
#include "backend/brx/overlay/hal_brx_gre.h"
#include "backend/brx/overlay/hal_brx_gre_tunnel.h"
#include "backend/brx/overlay/hal_brx_vpn_leftover.h"
#include <kq_api_port_counter.h>

#include "backend/brx/stats/hal_brx_stat_zof.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_tunnel_wrap.h"
#include "backend/brx/show/hal_brx_stats_tunnel_print.h"
#include "tests/vxlan/vxlan_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace vxlan {
namespace {

class gre : public vxlan_switch {
protected:
    static constexpr uint32_t kIfindex = 50;
    hal_next_hop path_{};

    hal_tunnel tun(uint32_t ifindex = kIfindex, const char *local = "10.0.0.1", const char *remote = "10.0.9.1",
                   bool resolved = true)
    {
        hal_tunnel t = tunnel(0, local, remote, 40);
        t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        t.ifindex = ifindex;
        t.mtu = 1400;
        hal_route r{};
        if (resolved) {
            path_.ifkey.type = 1;
            r.num_next_hops = 1;
            r.next_hops = &path_;
        }
        std::memcpy(t.route, &r, sizeof r);
        return t;
    }
    hal_brx_gre_module_data *data() { return hal_brx_gre_module_data_get(handle_); }
    int rows(hal_brx_gre_table t) { return hash_table_count(data()->tables[t]); }
    hal_brx_gre_tunnel_entry *entry(uint32_t ifindex = kIfindex)
    {
        const hal_brx_logical_gre_key key{1, ifindex};
        return hal_brx_logical_gre_entry_find(handle_, &key);
    }
    kq_router_interface_state_t rif_state(kq_router_interface_t rif)
    {
        kq_router_interface_state_t s{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_state_get(brx_handle, rif, &s));
        return s;
    }
    // The SDK calls after mark that build or remove a tunnel, by name.
    static std::vector<std::string> steps(size_t mark)
    {
        std::vector<std::string> out;
        for (const auto &c : calls(mark)) {
            const std::string_view f = c.func;
            if (f == "kq_api_router_interface_set" || f == "kq_api_tunnel_set" || f == "kq_api_tunnel_ttl_set" ||
                f == "kq_api_router_interface_state_set" || f == "kq_api_tunnel_decap_rules_set" ||
                f == "kq_api_flow_counter_set")
                out.emplace_back(std::string(f) + ":" + std::to_string(call_arg_num(c, "cmd").value_or(0)));
        }
        return out;
    }
    std::string dump()
    {
        testsupport::captured cap;
        FILE *f = cap.out();
        hal_brx::backend_slot<slot::gre_info_dump_all>(handle_)(handle_, f);
        return cap.text();
    }
};

TEST_F(gre, SetBuildsTheTunnelInSdkOrderAndUnsetTakesItDown)
{
    isolated([&] {
        up_with_bridge();
        hal_tunnel t = tun();
        const size_t mark = kq_sim_call_count();
        ASSERT_TRUE(tun_set(t));
        EXPECT_EQ((std::vector<std::string>{"kq_api_router_interface_set:1", "kq_api_tunnel_set:12",
                                            "kq_api_tunnel_ttl_set:0", "kq_api_router_interface_state_set:0",
                                            "kq_api_flow_counter_set:12", "kq_api_tunnel_decap_rules_set:12"}),
                  steps(mark));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_init_set"));
        const auto rif_add = calls_of("kq_api_router_interface_set").back();
        EXPECT_EQ(6u, call_arg_num(rif_add, "type"));
        EXPECT_EQ(1400u, call_arg_num(rif_add, "mtu"));
        EXPECT_EQ(1u, call_arg_num(rif_add, "loopback"));
        const hal_brx_gre_tunnel_entry *e = entry();
        ASSERT_NE(nullptr, e);
        const auto create = calls_of("kq_api_tunnel_set").back();
        const std::map<std::string, unsigned long long> want = {
            {"type", 1}, {"dir", 3}, {"overlay_rif", e->overlay_info.rif}, {"underlay_rif", 0},
            {"vrid", hal_brx_default_vrid(handle_)}, {"sip_ver", 1}, {"sip", 0x0a000001}};
        for (const auto &[key, value] : want)
            EXPECT_EQ(value, call_arg_num(create, key)) << key;
        const auto ttl = calls_of("kq_api_tunnel_ttl_set").back();
        EXPECT_EQ(1u, call_arg_num(ttl, "dir"));
        EXPECT_EQ(1u, call_arg_num(ttl, "ttl_cmd"));
        EXPECT_EQ(40u, call_arg_num(ttl, "ttl"));
        const kq_router_interface_state_t on = rif_state(e->overlay_info.rif);
        EXPECT_EQ(1u, on.ipv4_enable);
        EXPECT_EQ(1u, on.ipv6_enable);
        const auto decap = calls_of("kq_api_tunnel_decap_rules_set").back();
        EXPECT_EQ(1u, call_arg_num(decap, "type"));
        EXPECT_EQ(1u, call_arg_num(decap, "fields"));
        EXPECT_EQ(0x0a000001u, call_arg_num(decap, "dip"));
        EXPECT_EQ(0x0a000901u, call_arg_num(decap, "sip"));
        EXPECT_EQ(e->tunnel_id, call_arg_num(decap, "tunnel"));
        EXPECT_NE(0u, call_arg_num(decap, "counter"));
        for (hal_brx_gre_table tb : {HAL_BRX_GRE_TUNNEL_KEY_HT, HAL_BRX_GRE_TUNNEL_ID_HT, HAL_BRX_GRE_DECAP_HT,
                                     HAL_BRX_GRE_OLAY_ULAY_HT, HAL_BRX_GRE_OVERLAY_HT})
            EXPECT_EQ(1, rows(tb)) << tb;
        EXPECT_EQ(e, hal_brx_logical_gre_find_by_id(handle_, e->tunnel_id));
        // Layer 3 and ECMP find the tunnel and its RIF by the interface key.
        ASSERT_NE(nullptr, hal_brx_find_overlay_rif_by_ifindex(handle_, kIfindex));
        EXPECT_EQ(e->overlay_info.rif, hal_brx_find_overlay_rif_by_ifindex(handle_, kIfindex)->rif);
        hal_if_key ifkey{};
        ifkey.type = HAL_IF_TYPE_TUNNEL;
        std::memcpy(ifkey.rest, &kIfindex, sizeof kIfindex);
        hal_brx_logical_gre_key lk{};
        ASSERT_EQ(1, hal_brx_logical_gre_key_make(handle_, &ifkey, &lk));
        EXPECT_EQ(e, hal_brx_logical_gre_find_by_key(handle_, &lk));

        const kq_router_interface_t rif = e->overlay_info.rif;
        const size_t counters = kq_sim_object_count("flow_counter");
        const size_t down = kq_sim_call_count();
        ASSERT_TRUE(tun_unset(t));
        EXPECT_EQ((std::vector<std::string>{"kq_api_tunnel_decap_rules_set:13", "kq_api_flow_counter_set:13",
                                            "kq_api_router_interface_state_set:0", "kq_api_tunnel_set:13",
                                            "kq_api_router_interface_set:3"}),
                  steps(down));
        const auto rif_del = calls_of("kq_api_router_interface_set").back();
        EXPECT_EQ(1522u, call_arg_num(rif_del, "mtu"));
        EXPECT_EQ(0u, call_arg_num(rif_del, "loopback"));
        EXPECT_EQ(rif, call_arg_num(rif_del, "rif"));
        EXPECT_EQ(counters - 1, kq_sim_object_count("flow_counter"));
        for (hal_brx_gre_table tb : {HAL_BRX_GRE_TUNNEL_KEY_HT, HAL_BRX_GRE_TUNNEL_ID_HT, HAL_BRX_GRE_DECAP_HT,
                                     HAL_BRX_GRE_OLAY_ULAY_HT, HAL_BRX_GRE_OVERLAY_HT})
            EXPECT_EQ(0, rows(tb)) << tb;
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_deinit_set"));
    });
}

TEST_F(gre, TheLastGreUnsetKeepsTheTunnelModuleWhileAVniLives)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_init_set"));
        ASSERT_TRUE(tun_unset(t));
        EXPECT_EQ(0u, n_calls("kq_api_tunnel_deinit_set"));
        ASSERT_TRUE(ln_unset(ln(100)));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_deinit_set"));
    });
}

TEST_F(gre, ASecondSetUpdatesOnlyWhatChangedAndFollowsTheRoute)
{
    isolated([&] {
        up_with_bridge();
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        const hal_brx_gre_tunnel_entry *e = entry();
        const size_t edits = with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT);
        // Same attributes: no tunnel edit; the first update writes the MTU;
        // the rule moves (destroy, create); the route is unresolved: RIF off.
        hal_tunnel again = tun(kIfindex, "10.0.0.1", "10.0.9.1", false);
        const size_t mark = kq_sim_call_count();
        ASSERT_TRUE(tun_set(again));
        EXPECT_EQ(edits, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        const auto s = steps(mark);
        EXPECT_EQ(1, std::count(s.begin(), s.end(), "kq_api_router_interface_set:2"));
        EXPECT_EQ(1, std::count(s.begin(), s.end(), "kq_api_tunnel_decap_rules_set:13"));
        EXPECT_EQ(1, std::count(s.begin(), s.end(), "kq_api_tunnel_decap_rules_set:12"));
        EXPECT_EQ(1400u, e->mtu);
        EXPECT_EQ(0u, rif_state(e->overlay_info.rif).ipv4_enable);
        // Resolved again, same MTU and TTL: only the RIF state changes.
        const size_t quiet = kq_sim_call_count();
        ASSERT_TRUE(tun_set(t));
        const auto s2 = steps(quiet);
        EXPECT_EQ(0, std::count(s2.begin(), s2.end(), "kq_api_router_interface_set:2"));
        EXPECT_EQ(0, std::count(s2.begin(), s2.end(), "kq_api_tunnel_ttl_set:0"));
        EXPECT_EQ(1u, rif_state(e->overlay_info.rif).ipv4_enable);
        // A new TTL is sent; an injected edit failure of the tunnel is sent
        // again by the same set.
        t.ttl = 50;
        ASSERT_TRUE(tun_set(t));
        EXPECT_EQ(50u, nums("kq_api_tunnel_ttl_set", "ttl").back());
        EXPECT_EQ(50u, e->ttl);

        // Another ifindex with the same pair: refused without an SDK call.
        hal_tunnel other = tun(kIfindex + 1);
        const size_t before = kq_sim_call_count();
        EXPECT_FALSE(tun_set(other));
        EXPECT_EQ(before, kq_sim_call_count());
    });
}

TEST_F(gre, AnAttributeEditRefusedIsSentAgainByTheSameSet)
{
    isolated([&] {
        up_with_bridge();
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        // The local address moves: the tunnel's source is edited.
        // A new pair for a live ifindex takes the creation path and fails at
        // the key table (or earlier, when the SDK refuses the new tunnel);
        // the live tunnel keeps its entries and its RIF keeps routing.
        hal_tunnel moved = tun(kIfindex, "10.0.0.2", "10.0.9.1");
        for (bool refused : {false, true}) {
            if (refused)
                kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            kestd_log_clear();
            EXPECT_FALSE(tun_set(moved));
            EXPECT_EQ(!refused, logged_containing("unexpected duplicate entry in gre_tunnel_key_ht")) << refused;
            const hal_brx_gre_tunnel_entry *e = entry();
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(0, std::memcmp(e->ulay_local_ip, &t.key.local_ip, 4));
            EXPECT_EQ(1u, rif_state(e->overlay_info.rif).ipv4_enable) << refused;
            EXPECT_EQ(1, rows(HAL_BRX_GRE_TUNNEL_ID_HT));
            EXPECT_EQ(1, rows(HAL_BRX_GRE_OLAY_ULAY_HT));
            EXPECT_EQ(1u, kq_sim_object_count("tunnel"));
            EXPECT_EQ(1u, kq_sim_object_count("tunnel_decap"));
        }

        // An attribute change of the same pair (forced here: the daemon's
        // record cannot change them without changing the pair) is edited;
        // refused, it is sent again by the same set.
        hal_brx_gre_tunnel_entry *live = entry();
        live->attr.direction = 0;
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        const size_t edits = with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT);
        EXPECT_FALSE(tun_set(t));
        EXPECT_EQ(edits + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        ASSERT_TRUE(tun_set(t));
        EXPECT_EQ(edits + 2, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        EXPECT_EQ(3u, live->attr.direction);
        ASSERT_TRUE(tun_set(t));
        EXPECT_EQ(edits + 2, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
    });
}

TEST_F(gre, ADestroyHeldBackKeepsThePairUntilARepeatedUnsetCompletes)
{
    isolated([&] {
        up_with_bridge();
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        const size_t counters = kq_sim_object_count("flow_counter");
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_RESOURCE_IN_USE, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(tun_unset(t));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
        EXPECT_EQ(counters - 1, kq_sim_object_count("flow_counter"));
        EXPECT_EQ(1, rows(HAL_BRX_GRE_OLAY_ULAY_HT));
        EXPECT_EQ(1, rows(HAL_BRX_GRE_TUNNEL_KEY_HT));
        // The pair stays reserved for its ifindex while the deletion waits.
        hal_tunnel other = tun(kIfindex + 1);
        EXPECT_FALSE(tun_set(other));
        // The repeated unset finds the rule gone (21) and completes; the
        // counter was released once.
        const size_t destroys = with("kq_api_flow_counter_set", "cmd", KQ_ACCESS_CMD_DESTROY);
        ASSERT_TRUE(tun_unset(t));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, calls_of("kq_api_tunnel_decap_rules_set").back().status);
        EXPECT_EQ(destroys, with("kq_api_flow_counter_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(0, rows(HAL_BRX_GRE_TUNNEL_KEY_HT));
        EXPECT_EQ(0, rows(HAL_BRX_GRE_OLAY_ULAY_HT));
        // Now the other ifindex may take the pair.
        ASSERT_TRUE(tun_set(other));
        ASSERT_TRUE(tun_unset(other));
    });
}

// A creation that fails after its SDK tunnel was made destroys that tunnel;
// when the SDK holds the destroy back (29) the entry is freed all the same,
// so no table may keep it: the pair is free for any ifindex afterwards.  The
// chip's tunnel is kept with the overlay's kept objects, and the next tunnel
// set destroys it before its own work.
TEST_F(gre, ACreationRolledBackWithItsDestroyHeldBackLeavesNoEntryBehind)
{
    const struct {
        const char *what;
        const char *refused;  // the step that fails the creation
    } cases[] = {
        {"overlay RIF not enabled", "kq_api_router_interface_state_set"},
        {"decap rule refused", "kq_api_tunnel_decap_rules_set"},
    };
    for (const auto &r : cases) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            up_with_bridge();
            hal_tunnel t = tun();
            kq_sim_fault_set(r.refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            // The first tunnel_set creates, the second is the rollback's destroy.
            kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_RESOURCE_IN_USE, KQ_SIM_FAULT_NTH, 2);
            const size_t destroys = with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_DESTROY);
            EXPECT_FALSE(tun_set(t));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            EXPECT_EQ(destroys + 1, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_DESTROY));
            EXPECT_EQ(1u, kq_sim_object_count("tunnel")) << "the chip kept it";
            EXPECT_EQ(1u, hal_brx_vpn_leftover_count(handle_));
            for (hal_brx_gre_table tb :
                 {HAL_BRX_GRE_TUNNEL_KEY_HT, HAL_BRX_GRE_TUNNEL_ID_HT, HAL_BRX_GRE_DECAP_HT, HAL_BRX_GRE_OLAY_ULAY_HT})
                EXPECT_EQ(0, rows(tb)) << tb;
            // The overlay RIF stays for the next attempt.
            EXPECT_EQ(1, rows(HAL_BRX_GRE_OVERLAY_HT));
            // Another ifindex may take the pair, and the first one again after it.
            hal_tunnel other = tun(kIfindex + 1);
            ASSERT_TRUE(tun_set(other));
            EXPECT_EQ(1u, kq_sim_object_count("tunnel")) << "the kept one went first";
            EXPECT_EQ(0u, hal_brx_vpn_leftover_count(handle_));
            ASSERT_TRUE(tun_unset(other));
            ASSERT_TRUE(tun_set(t));
            ASSERT_NE(nullptr, entry());
            ASSERT_TRUE(tun_unset(t));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        });
    }
}

TEST_F(gre, UnsetsThatDoNotMatchChangeNothing)
{
    isolated([&] {
        up_with_bridge();
        hal_tunnel t = tun();
        // No overlay RIF for the ifindex yet.
        kestd_log_clear();
        EXPECT_FALSE(tun_unset(t));
        EXPECT_TRUE(logged_containing("unable to find overlay info from overlay ifindex: 50"));
        ASSERT_TRUE(tun_set(t));
        // An unset from before the tunnel moved to these addresses: skipped.
        hal_tunnel old = tun(kIfindex, "10.0.0.1", "10.0.9.2");
        const size_t mark = kq_sim_call_count();
        EXPECT_TRUE(tun_unset(old));
        EXPECT_TRUE(steps(mark).empty());
        EXPECT_EQ(1, rows(HAL_BRX_GRE_TUNNEL_KEY_HT));
        ASSERT_TRUE(tun_unset(t));
    });
}

TEST_F(gre, DecapRulesTakeTheirCounterFirstAndReleaseItOnce)
{
    isolated([&] {
        up_with_bridge();
        // No counter: no rule, no entry, the set fails and leaves nothing but
        // the ifindex's overlay RIF.
        kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        hal_tunnel t = tun();
        EXPECT_FALSE(tun_set(t));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(0, rows(HAL_BRX_GRE_TUNNEL_KEY_HT));
        EXPECT_EQ(1, rows(HAL_BRX_GRE_OVERLAY_HT));
        // The SDK refuses the rule: its counter is released.
        const size_t counters = kq_sim_object_count("flow_counter");
        kq_sim_fault_set("kq_api_tunnel_decap_rules_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(tun_set(t));
        EXPECT_EQ(counters, kq_sim_object_count("flow_counter"));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        ASSERT_TRUE(tun_set(t));

        // A move whose destroy finds nothing (21) still creates the new rule;
        // a move whose create fails keeps the old key and the counter, which
        // the later destroy (answered 21) releases.
        hal_brx_gre_tunnel_entry *e = entry();
        hal_brx_logical_gre_key key{1, kIfindex};
        hal_brx_gre_tunnel_decap_entry *decap = hal_brx_gre_decap_find_by_key(handle_, &key);
        ASSERT_NE(nullptr, decap);
        kq_tunnel_decap_key_t moved = decap->hw_key;
        moved.underlay_sip.addr.ipv4.s_addr ^= 0x7;
        // The chip lost the rule behind the backend's back.
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_tunnel_decap_rules_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &decap->hw_key, &decap->hw_data));
        ASSERT_EQ(decap, hal_brx_gre_decap_update(handle_, e, decap, &key, &moved));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, calls_of("kq_api_tunnel_decap_rules_set").end()[-2].status);
        EXPECT_EQ(1u, kq_sim_object_count("tunnel_decap"));
        EXPECT_EQ(0, std::memcmp(&moved, &decap->hw_key, sizeof moved));
        const kq_tunnel_decap_key_t kept = decap->hw_key;
        kq_tunnel_decap_key_t third = kept;
        third.underlay_sip.addr.ipv4.s_addr ^= 0x700;
        kq_sim_fault_set("kq_api_tunnel_decap_rules_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2);
        EXPECT_EQ(nullptr, hal_brx_gre_decap_update(handle_, e, decap, &key, &third));
        kq_sim_fault_clear("kq_api_tunnel_decap_rules_set");
        EXPECT_EQ(0, std::memcmp(&kept, &decap->hw_key, sizeof kept));
        const uint32_t counter = decap->hw_data.counter_id;
        EXPECT_NE(0u, counter);
        const size_t live = kq_sim_object_count("flow_counter");
        EXPECT_EQ(1u, hal_brx_gre_decap_free(handle_, decap));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, calls_of("kq_api_tunnel_decap_rules_set").back().status);
        EXPECT_EQ(live - 1, kq_sim_object_count("flow_counter"));
        EXPECT_EQ(0u, decap->hw_data.counter_id);
        // A second release sends the destroy again but frees no counter.
        EXPECT_EQ(1u, hal_brx_gre_decap_free(handle_, decap));
        EXPECT_EQ(live - 1, kq_sim_object_count("flow_counter"));
    });
}

// A printer handed no record writes its debug line (GRE logging verbose)
// and nothing into the file it was given: the dump a file holds shows only
// records.
TEST_F(gre, APrinterGivenNoRecordLogsItAndWritesNothingIntoItsFile)
{
    const struct {
        const char *missing;
        void (*print)(FILE *);
    } printers[] = {
        {"logical gre entry is null", [](FILE *f) { hal_brx_print_logical_gre_entry(nullptr, f); }},
        {"logical gre key is null", [](FILE *f) { hal_brx_print_logical_gre_key(nullptr, f); }},
        {"gre overlay info is null", [](FILE *f) { hal_brx_print_gre_overlay_info(nullptr, f); }},
        {"gre olay ulay key is null", [](FILE *f) { hal_brx_print_gre_olay_ulay_key(nullptr, f); }},
        {"tunnel decap is null", [](FILE *f) { hal_brx_print_gre_decap_entry(nullptr, f); }},
        {"tunnel decap key in null", [](FILE *f) { hal_brx_print_gre_decap_key(nullptr, f); }},
        {"tunnel data is null", [](FILE *f) { hal_brx_print_gre_decap_data(nullptr, f); }},
        {"tunnel ipinip p2p attr is null", [](FILE *f) { hal_brx_print_tunnel_ipinip_p2p_attributes(nullptr, f); }},
        {" encap attr is null", [](FILE *f) { hal_brx_print_tunnel_ipinip_p2p_encap_attributes(nullptr, f); }},
        {" decap attr is null", [](FILE *f) { hal_brx_print_tunnel_ipinip_p2p_decap_attributes(nullptr, f); }},
    };
    isolated([&] {
        up_with_bridge();
        ASSERT_EQ(0, zof_write("/config/hal/brx/logging/gre", "verbose"));
        kestd_tracelog_enable(KESTD_CAT_pd, KESTD_LOG_DBG, 1);
        for (const auto &p : printers) {
            SCOPED_TRACE(p.missing);
            kestd_log_clear();
            testsupport::captured cap;
            p.print(cap.out());
            EXPECT_EQ("", cap.text());
            EXPECT_EQ(1u, log_count(p.missing));
        }
    });
}

TEST_F(gre, DumpOfTheModule)
{
    isolated([&] {
        up_with_bridge();
        EXPECT_EQ("\nGRE Tunnels:\n==============\n\nGRE Decap rules:\n=================\n", dump());
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        const std::string d = dump();
        for (const char *text : {"gre logical entry =>\n", "ulay local ip    : (10.0.0.1)\n",
                                 "ulay remote ip   : (10.0.9.1)\n", "ifindex      : 50\n",
                                 "tunnel ipinip p2p attr =>\n", "underlay sip  : (10.0.0.1)\n",
                                 "tunnel decap key==>\n", "decap counter statistics:\n"})
            EXPECT_NE(std::string::npos, d.find(text)) << text << "\n" << d;
        ASSERT_TRUE(tun_unset(t));
    });
}

// The tunnel statistics of a real VXLAN tunnel: each column shows its own
// counter of the chip's record (whose order differs from the columns'); a
// clear the chip refuses fails the clear-all and keeps the counts.
TEST_F(gre, TunnelStatisticsColumnsAndTheirClearAll)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_EQ(0, kestd_zof_write("/ctrl/hal/brx/stats/vxlan/enable", "1", nullptr));
        const hal_brx_vpn_tunnel_entry *nve = hal_brx_vpn_tunnel_find_by_type(handle_, HAL_LN_TYPE_VXLAN);
        ASSERT_NE(nullptr, nve);
        ASSERT_NE(0u, nve->tunnel_id);
        kq_tunnel_counter_t c{};
        c.encap_packets = 11;
        c.encap_discards = 12;
        c.decap_packets = 13;
        c.decap_discards = 14;
        c.decap_errors = 15;
        kq_sim_tunnel_counter_set(nve->tunnel_id, &c);
        auto table = [] {
            testsupport::captured cap;
            FILE *f = cap.out();
            hal_brx_stats_tunnels_print(0, f);
            return cap.text();
        };
        char row[96];
        std::snprintf(row, sizeof row, "0x%-8x %-12lu %-12lu %-12lu %-12lu\n", nve->tunnel_id, 11ul, 13ul, 15ul, 14ul);
        EXPECT_NE(std::string::npos, table().find(row)) << table();

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_stats_tunnel_clear_all(handle_));
        EXPECT_EQ(1u, log_count("ERR Failed to clear counters for tunnel id "));
        EXPECT_NE(std::string::npos, table().find(row)) << "kept";
        EXPECT_EQ(1, hal_brx_stats_tunnel_clear_all(handle_));
        std::snprintf(row, sizeof row, "0x%-8x %-12lu %-12lu %-12lu %-12lu\n", nve->tunnel_id, 0ul, 0ul, 0ul, 0ul);
        EXPECT_NE(std::string::npos, table().find(row)) << table();
    });
}

// Beside the VXLAN tunnel, each GRE tunnel (the GRE module's, one per tunnel
// interface) is a row of the GRE table, its counters each in its own column;
// the tunnel clear-all clears the GRE tunnels after the VXLAN tunnel, and a
// GRE clear the chip refuses fails it and keeps that tunnel's counts.
TEST_F(gre, GreTunnelsInTheTunnelStatistics)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel t = tun();
        ASSERT_TRUE(tun_set(t));
        hal_tunnel t2 = tun(kIfindex + 1, "10.0.0.1", "10.0.9.2");
        ASSERT_TRUE(tun_set(t2));
        ASSERT_EQ(0, zof_write("/ctrl/hal/brx/stats/vxlan/enable", "1"));
        const uint32_t vxlan_id = nve()->tunnel_id;
        ASSERT_NE(nullptr, entry());
        ASSERT_NE(nullptr, entry(kIfindex + 1));
        const uint32_t gre_ids[] = {entry()->tunnel_id, entry(kIfindex + 1)->tunnel_id};
        ASSERT_NE(0u, gre_ids[0]);
        ASSERT_NE(gre_ids[0], gre_ids[1]);
        auto counted = [](uint32_t id, uint64_t base) {
            kq_tunnel_counter_t c{};
            c.encap_packets = base + 1;
            c.encap_discards = base + 2;
            c.decap_packets = base + 3;
            c.decap_discards = base + 4;
            c.decap_errors = base + 5;
            kq_sim_tunnel_counter_set(id, &c);
        };
        auto row = [](uint32_t id, uint64_t base) {
            char r[96];
            if (base)
                std::snprintf(r, sizeof r, "0x%-8x %-12lu %-12lu %-12lu %-12lu\n", id, base + 1, base + 3, base + 5,
                              base + 4);
            else
                std::snprintf(r, sizeof r, "0x%-8x %-12lu %-12lu %-12lu %-12lu\n", id, 0ul, 0ul, 0ul, 0ul);
            return std::string(r);
        };
        auto has = [](const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; };
        counted(vxlan_id, 10);
        counted(gre_ids[0], 20);
        counted(gre_ids[1], 30);

        const std::string gre_table = zof_read("/run/stats/gre/all");
        EXPECT_EQ(0u, gre_table.find("GRE statistics dumps is enabled\n-----")) << gre_table;
        EXPECT_TRUE(has(gre_table, row(gre_ids[0], 20))) << gre_table;
        EXPECT_TRUE(has(gre_table, row(gre_ids[1], 30))) << gre_table;
        EXPECT_FALSE(has(gre_table, row(vxlan_id, 10))) << gre_table;
        EXPECT_FALSE(has(gre_table, "Per VNI Statistics")) << gre_table;
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        hal_brx_stats_tunnels_print(0, f);
        std::fclose(f);
        const std::string vxlan_table(buf, len);
        std::free(buf);
        EXPECT_TRUE(has(vxlan_table, row(vxlan_id, 10))) << vxlan_table;
        EXPECT_FALSE(has(vxlan_table, row(gre_ids[0], 20))) << vxlan_table;

        // A refused VXLAN clear fails the clear before any GRE tunnel.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_stats_tunnel_clear_all(handle_));
        EXPECT_EQ(1u, log_count("ERR Failed to clear counters for tunnel id "));
        const std::string untouched = zof_read("/run/stats/gre/all");
        EXPECT_TRUE(has(untouched, row(gre_ids[0], 20))) << untouched;
        EXPECT_TRUE(has(untouched, row(gre_ids[1], 30))) << untouched;
        kestd_log_clear();

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(0, hal_brx_stats_tunnel_clear_all(handle_));
        kq_sim_fault_clear("kq_api_tunnel_counter_get");
        EXPECT_EQ(1u, log_count("ERR Failed to clear counters for tunnel id "));
        // The VXLAN tunnel was cleared first; the refusal of the first GRE
        // tunnel ended the clear before the second.
        const std::string refused = zof_read("/run/stats/gre/all");
        EXPECT_TRUE(has(refused, row(gre_ids[0], 20))) << refused;
        EXPECT_TRUE(has(refused, row(gre_ids[1], 30))) << refused;
        kq_tunnel_counter_t c{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_tunnel_counter_get(brx_handle, vxlan_id, &c));
        EXPECT_EQ(0u, c.encap_packets);

        EXPECT_EQ(1, hal_brx_stats_tunnel_clear_all(handle_));
        const std::string cleared = zof_read("/run/stats/gre/all");
        for (uint32_t id : gre_ids)
            EXPECT_TRUE(has(cleared, row(id, 0))) << cleared;
    });
}

} // namespace
} // namespace vxlan
