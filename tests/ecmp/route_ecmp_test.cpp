// Multipath routes over shared ECMP containers: the route-to-container
// conversion, the neighbours kept behind the next hops, and the way back
// from a container to a route.
#include <arpa/inet.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <hal_nexthop.h>
#include <kq_sim_objects.h>
#include <kq_api_ecmp.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/nexthop/hal_brx_ecmp_pending.h"
#include "backend/brx/overlay/hal_brx_gre.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "backend/brx/overlay/hal_brx_gre_tunnel.h"
#include "backend/brx/nexthop/hal_brx_ecmp_onlink.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/stats/hal_brx_stat_counters.h"
#include "tests/l3/l3_fixture.h"

namespace slot = hal_brx::slot;

namespace ecmp {
namespace {

using namespace testsupport;

// A daemon route and the paths it owns.
struct droute {
    hal_route route{};
    std::vector<hal_next_hop> paths;

    explicit droute(const char *prefix, uint8_t len = 24, uint32_t flags = 0)
    {
        route.dst.family = HAL_AF_INET;
        route.dst.prefixlen = len;
        inet_pton(AF_INET, prefix, route.dst.addr);
        route.flags = flags;
    }
    droute &via(const char *gw, hal_if_key key, uint16_t weight = 0, uint32_t flags = 0)
    {
        hal_next_hop nh{};
        nh.ifkey = key;
        nh.family = HAL_AF_INET;
        inet_pton(AF_INET, gw, nh.gw);
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(paths.size() + 1)};
        std::memcpy(nh.mac, mac, 6);
        nh.weight = weight;
        nh.flags = flags;
        paths.push_back(nh);
        return *this;
    }
    hal_route *get()
    {
        route.num_next_hops = static_cast<uint32_t>(paths.size());
        route.next_hops = paths.empty() ? nullptr : paths.data();
        return &route;
    }
};

// A daemon host route of one neighbour.
struct dhost : droute {
    dhost(const char *ip, hal_if_key key) : droute(ip, 32, HAL_ROUTE_FLAG_HOST) { via(ip, key); }
};

class route_ecmp : public l3::l3_switch {
protected:
    static constexpr uint32_t kBridge = 5;
    // Two SVIs to route over, A (VLAN 10) and B (VLAN 20).
    hal_brx_backend *up_routed()
    {
        if (!up())
            return nullptr;
        EXPECT_EQ(1, bridge_set(kBridge, 3000));
        EXPECT_EQ(1, svi_add(kBridge, 10));
        EXPECT_EQ(1, svi_add(kBridge, 20));
        return handle_;
    }
    static hal_if_key a() { return svi_key(kBridge, 10); }
    static hal_if_key b() { return svi_key(kBridge, 20); }
    // A key no interface has: with the on-link flag its neighbour traps.
    static hal_if_key nowhere()
    {
        hal_if_key k{};
        k.type = HAL_IF_TYPE_PORT;
        k.id = 77;
        return k;
    }
    // A bridge VLAN without an SVI: the neighbour is suppressed.
    static hal_if_key suppressed(droute &r)
    {
        r.paths.back().bridge_vlan = 99;
        return svi_key(kBridge, 99);
    }

    static std::vector<std::string> sdk_calls()
    {
        std::vector<std::string> out;
        for (const auto &c : calls()) {
            const std::string f = c.func;
            if (f == "kq_api_router_neigh_set" || f == "kq_api_router_ecmp_set")
                out.push_back(f.substr(std::string("kq_api_router_").size()) + ":" +
                              std::to_string(call_arg_num(c, "cmd").value_or(0)));
        }
        return out;
    }
    hal_brx_host_cache_entry *host_entry(const char *ip, hal_if_key key)
    {
        dhost h(ip, key);
        hal_brx_l3_neigh_t n;
        if (!hal_route_hw_neigh_get(handle_, h.get(), &n, 1))
            return nullptr;
        return hal_brx_hw_host_cache_find(handle_, &n);
    }
    static bool has_user(const hal_brx_host_cache_entry *e, int64_t hal_id)
    {
        return e && hash_table_find(e->ecmp_users_ht, &hal_id, sizeof hal_id, nullptr);
    }
    hal_brx_ecmp *get(droute &r, droute *old = nullptr)
    {
        hal_brx_ecmp *e = nullptr;
        EXPECT_EQ(1, hal_brx_route_ecmp_get(handle_, r.get(), old ? old->get() : nullptr, &e));
        return e;
    }
    static int users(const hal_brx_ecmp *e) { return hash_table_count(e->ecmp_users_ht); }
};

const std::string kNeighAdd = "neigh_set:" + std::to_string(KQ_ACCESS_CMD_ADD);
const std::string kNeighDel = "neigh_set:" + std::to_string(KQ_ACCESS_CMD_DELETE);
const std::string kCreate = "ecmp_set:" + std::to_string(KQ_ACCESS_CMD_CREATE);
const std::string kDestroy = "ecmp_set:" + std::to_string(KQ_ACCESS_CMD_DESTROY);
const std::string kSet = "ecmp_set:" + std::to_string(KQ_ACCESS_CMD_SET);
using calls_t = std::vector<std::string>;

// Two routes over the same next hops share one container; the neighbours
// behind it are programmed before it and removed after it.
TEST_F(route_ecmp, RoutesOverOneNextHopSetShareAContainerAndItsNeighbours)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        droute r1("20.0.0.0"), r2("30.0.0.0");
        for (droute *r : {&r1, &r2})
            r->via("10.1.0.2", a()).via("10.2.0.2", b());
        kq_sim_calls_clear();
        hal_brx_ecmp *e = get(r1);
        ASSERT_TRUE(e);
        EXPECT_EQ((calls_t{kNeighAdd, kNeighAdd, kCreate}), sdk_calls());
        EXPECT_EQ(KQ_ECMP_TYPE_STATIC, e->ecmp_type);
        EXPECT_EQ(KQ_ECMP_CONTAINER_TYPE_IP, e->ecmp_data.container_type);
        for (auto [ip, key] : {std::pair{"10.1.0.2", a()}, std::pair{"10.2.0.2", b()}}) {
            hal_brx_host_cache_entry *h = host_entry(ip, key);
            ASSERT_TRUE(h) << ip;
            EXPECT_EQ(0, h->neigh_user);
            EXPECT_EQ(1, hash_table_count(h->ecmp_users_ht));
            EXPECT_TRUE(has_user(h, e->ecmp_id.hal_id));
        }
        kq_sim_calls_clear();
        EXPECT_EQ(e, get(r2));
        EXPECT_EQ(e, get(r2));  // the same route again adds no user
        EXPECT_TRUE(logged_containing("already exists for ecmp"));
        EXPECT_EQ(calls_t{}, sdk_calls());
        EXPECT_EQ(2, users(e));

        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r1.get(), e));
        EXPECT_EQ(calls_t{}, sdk_calls());
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r2.get(), e));
        EXPECT_EQ((calls_t{kDestroy, kNeighDel, kNeighDel}), sdk_calls());
        EXPECT_EQ(nullptr, host_entry("10.1.0.2", a()));
        EXPECT_EQ(nullptr, host_entry("10.2.0.2", b()));
    });
}

// Each path resolves through its own interface, also when a route leaves
// through more interfaces than the evaluation keeps at hand and then comes
// back to earlier ones; an adaptive interface among them, however late,
// makes the container adaptive.
TEST_F(route_ecmp, PathsOverManyInterfacesResolveThroughTheirOwn)
{
    const uint32_t vlans[] = {10, 20, 30, 40, 50, 60, 10, 20};
    for (uint32_t adaptive_vlan : {0u, 60u}) {
        SCOPED_TRACE(adaptive_vlan);
        isolated([&] {
            ASSERT_TRUE(up_routed());
            for (uint32_t v : {30u, 40u, 50u, 60u})
                ASSERT_EQ(1, svi_add(kBridge, v));
            if (adaptive_vlan)
                svi(kBridge, adaptive_vlan)->ar_enabled = true;
            droute r("20.0.0.0");
            for (size_t i = 0; i < std::size(vlans); ++i) {
                const std::string gw = "10." + std::to_string(vlans[i]) + ".0." + std::to_string(2 + i);
                r.via(gw.c_str(), svi_key(kBridge, vlans[i]));
            }
            hal_brx_ecmp *e = get(r);
            ASSERT_TRUE(e);
            EXPECT_EQ(adaptive_vlan ? KQ_ECMP_TYPE_ADAPTIVE : KQ_ECMP_TYPE_STATIC, e->ecmp_type);
            ASSERT_EQ(std::size(vlans), e->ecmp_data.num_next_hops);
            for (uint32_t i = 0; i < e->ecmp_data.num_next_hops; ++i) {
                const auto &ip = e->ecmp_data.nh_key[i].hw_key.next_hop_key_entry.ip;
                // SDK address words are in host byte order: 10.<vlan>.0.x.
                const uint32_t vlan = (ip.address.addr.ipv4.s_addr >> 16) & 0xffu;
                ASSERT_TRUE(svi(kBridge, vlan)) << vlan;
                EXPECT_EQ(svi(kBridge, vlan)->l3_intf_id, ip.rif) << "path via VLAN " << vlan;
                EXPECT_EQ(vlan, e->ecmp_data.nh_data[i].if_key.id);
            }
            EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));
        });
    }
}

// What the conversion makes of a route's paths.
TEST_F(route_ecmp, ConversionOfPaths)
{
    struct row {
        const char *name;
        std::function<void(droute &)> paths;
        bool resilient;
        bool ok;              // the get answers 1
        int next_hops;        // of the candidate or container; -1: none
        uint32_t action;
        uint32_t type;
        std::vector<uint16_t> weights;
        const char *line;     // logged, or nullptr
    };
    const std::vector<row> rows = {
        {"duplicate paths make one next hop",
         [](droute &r) { r.via("10.1.0.2", a()).via("10.1.0.2", a()).via("10.2.0.2", b()); }, false, true, 2,
         KQ_ROUTER_ACTION_FORWARD, KQ_ECMP_TYPE_STATIC, {1, 1},
         "ECMP: duplicate nexthops detected for NH-IP 10.1.0.2 RIF:"},
        {"the most paths a route holds, each of 32 gateways twice, make 32 next hops",
         [](droute &r) {
             for (int round = 0; round < 2; ++round)
                 for (int i = 2; i < 34; ++i)
                     r.via(("10.1.0." + std::to_string(i)).c_str(), a());
         },
         false, true, 32, KQ_ROUTER_ACTION_FORWARD, KQ_ECMP_TYPE_STATIC, std::vector<uint16_t>(32, 1),
         "ECMP: duplicate nexthops detected for NH-IP 10.1.0.33 RIF:"},
        {"every path skipped",
         [](droute &r) {
             r.via("10.1.0.2", a(), 0, 0x200).via("10.2.0.2", b(), 0, HAL_NH_FLAG_UNRESOLVED).via("10.3.0.2", a());
             r.paths.back().ifkey = suppressed(r);
         },
         false, false, -1, 0, 0, {}, "ERR ECMP: no resolved next hops out of total 3 NHs"},
        {"one trapping neighbour is an unresolved candidate",
         [](droute &r) {
             r.route.flags |= HAL_ROUTE_FLAG_ONLINK;
             r.via("10.9.0.2", nowhere());
         },
         false, true, 1, KQ_ROUTER_ACTION_TRAP, KQ_ECMP_TYPE_STATIC, {1}, nullptr},
        {"a dropping neighbour first, then a forwarding one",
         [](droute &r) { r.via("10.1.0.2", a(), 0, HAL_NH_FLAG_DROP).via("10.2.0.2", b()); }, false, false, -1, 0, 0,
         {}, "ERR ECMP: ecmp action is not forward"},
        {"a forwarding neighbour, then a dropping one",
         [](droute &r) { r.via("10.1.0.2", a()).via("10.2.0.2", b(), 0, HAL_NH_FLAG_DROP); }, false, false, -1, 0, 0,
         {}, "ERR ECMP: neighbor (idx:1) action is not forward"},
        {"weights: unset is 1, 5 stays 5",
         [](droute &r) { r.via("10.1.0.2", a(), 0).via("10.2.0.2", b(), 5); }, false, true, 2,
         KQ_ROUTER_ACTION_FORWARD, KQ_ECMP_TYPE_STATIC, {1, 5}, nullptr},
        {"resilient hashing over an adaptive interface, two paths",
         [](droute &r) { r.via("10.1.0.2", a()).via("10.2.0.2", b()); }, true, true, 2, KQ_ROUTER_ACTION_FORWARD,
         KQ_ECMP_TYPE_RESILIENT, {1, 1}, nullptr},
        {"resilient hashing over an adaptive interface, one path",
         [](droute &r) { r.via("10.1.0.2", a()); }, true, true, 1, KQ_ROUTER_ACTION_FORWARD, KQ_ECMP_TYPE_ADAPTIVE,
         {1}, nullptr},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        isolated([&] {
            ASSERT_TRUE(up_routed());
            svi(kBridge, 10)->ar_enabled = t.resilient;
            hal_brx_datapath_resilient_hash_info(handle_)->enabled = t.resilient;
            droute r("20.0.0.0");
            t.paths(r);
            kq_sim_calls_clear();
            hal_brx_ecmp *e = nullptr;
            ASSERT_EQ(t.ok ? 1 : 0, hal_brx_route_ecmp_get(handle_, r.get(), nullptr, &e));
            if (t.line) {
                EXPECT_TRUE(logged_containing(t.line)) << t.line;
            }
            if (!t.ok) {
                EXPECT_EQ(nullptr, e);
                EXPECT_EQ(calls_t{}, sdk_calls());
                return;
            }
            ASSERT_TRUE(e);
            ASSERT_EQ(t.next_hops, e->ecmp_data.num_next_hops);
            EXPECT_EQ(t.action, e->ecmp_data.action);
            EXPECT_EQ(t.type, e->ecmp_type);
            for (int i = 0; i < t.next_hops; ++i) {
                EXPECT_EQ(t.weights[i], e->ecmp_data.nh_key[i].hw_weight);
                EXPECT_EQ(t.weights[i], e->ecmp_data.nh_data[i].nh_data.weight);
                EXPECT_EQ(HAL_BRX_NH_KEY_IP, e->ecmp_data.nh_key[i].hw_key.type);
            }
            const bool resolved = hal_brx_ecmp_is_resolved(e);
            if (!resolved) {
                EXPECT_EQ(calls_t{}, sdk_calls());
            }
            kq_sim_calls_clear();
            EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));
            if (!resolved) {
                EXPECT_EQ(calls_t{}, sdk_calls());
            }
        });
    }
}

// Next hops from a layer-3 group; a group that is gone fails quietly, and a
// group with more paths than the route has slots is refused.
TEST_F(route_ecmp, RoutesOverNextHopGroups)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        droute members("0.0.0.0");
        members.via("10.1.0.2", a()).via("10.2.0.2", b()).via("10.1.0.3", a());
        kestd_l3_nhg_add(7, members.paths.data(), 3);
        droute r("20.0.0.0");
        r.via("0.0.0.0", a()).via("0.0.0.0", a()).via("0.0.0.0", a());
        r.route.nhg = 1;
        r.route.nhg_id = 7;
        hal_brx_ecmp *e = get(r);
        ASSERT_TRUE(e);
        EXPECT_EQ(3, e->ecmp_data.num_next_hops);
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));

        droute short_route("21.0.0.0");
        short_route.via("0.0.0.0", a()).via("0.0.0.0", a());
        short_route.route.nhg = 1;
        short_route.route.nhg_id = 7;
        EXPECT_EQ(0, hal_brx_route_ecmp_get(handle_, short_route.get(), nullptr, &e));
        EXPECT_TRUE(logged("ERR ECMP: next hop object has 3 paths, more than the 2 next hops of the ecmp"));

        r.route.nhg_id = 8;
        const size_t errors = log_count("ERR ");
        EXPECT_EQ(0, hal_brx_route_ecmp_get(handle_, r.get(), nullptr, &e));
        EXPECT_TRUE(logged_containing("failed to get ecmp container"));
        EXPECT_FALSE(logged_containing("failed to convert hal route 20.0.0.0/24"));
        EXPECT_LT(errors, log_count("ERR "));  // the core still says its get failed

        droute none("22.0.0.0");
        EXPECT_EQ(0, hal_brx_route_ecmp_get(handle_, none.get(), nullptr, &e));
        EXPECT_TRUE(logged_containing("has 0 next hops"));
    });
}

// The neighbours an ECMP keeps: the daemon's own host route may go, a
// neighbour shared by two ECMPs stays until the second goes, and a next hop
// whose neighbour cannot be set does not cost the next ones theirs.
TEST_F(route_ecmp, NeighboursKeptBehindContainers)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        dhost host("10.1.0.2", a());
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, host.get(), nullptr));
        droute r1("20.0.0.0"), r2("30.0.0.0");
        r1.via("10.1.0.2", a()).via("10.2.0.2", b());
        r2.via("10.1.0.2", a()).via("10.3.0.2", b());
        hal_brx_ecmp *e1 = get(r1);
        hal_brx_ecmp *e2 = get(r2);
        ASSERT_TRUE(e1 && e2);
        ASSERT_NE(e1, e2);
        hal_brx_host_cache_entry *shared = host_entry("10.1.0.2", a());
        ASSERT_TRUE(shared);
        EXPECT_EQ(1, shared->neigh_user);
        EXPECT_EQ(2, hash_table_count(shared->ecmp_users_ht));

        kq_sim_calls_clear();
        EXPECT_TRUE(hal_brx_hw_host_unset(handle_, host.get()));
        EXPECT_EQ(calls_t{}, sdk_calls());
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r1.get(), e1));
        EXPECT_EQ((calls_t{kDestroy, kNeighDel}), sdk_calls());  // 10.2.0.2 only
        EXPECT_TRUE(host_entry("10.1.0.2", a()));
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r2.get(), e2));
        EXPECT_EQ((calls_t{kDestroy, kNeighDel, kNeighDel}), sdk_calls());
        EXPECT_FALSE(host_entry("10.1.0.2", a()));

        // The first next hop's neighbour is refused by the SDK.
        droute r3("40.0.0.0");
        r3.via("10.1.0.9", a()).via("10.2.0.9", b());
        kq_sim_calls_clear();
        kq_sim_fault_set("kq_api_router_neigh_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_brx_ecmp *e3 = get(r3);
        ASSERT_TRUE(e3);
        EXPECT_TRUE(logged_containing("ERR ECMP: failed to set ecmp user"));
        // The line says why, not a status that reads as success.
        EXPECT_TRUE(logged_containing(" status = Internal error: host entry not programmed"));
        EXPECT_FALSE(logged_containing("status = Success"));
        EXPECT_EQ((calls_t{kNeighAdd, kNeighAdd, kCreate}), sdk_calls());
        EXPECT_FALSE(host_entry("10.1.0.9", a()));
        EXPECT_TRUE(has_user(host_entry("10.2.0.9", b()), e3->ecmp_id.hal_id));
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r3.get(), e3));
        EXPECT_EQ((calls_t{kDestroy, kNeighDel}), sdk_calls());
    });
}

// A neighbour the chip refuses to remove when its last container goes stays
// in the host cache as in the chip: the next container over it takes it over
// without a second add, and releases it with itself.
TEST_F(route_ecmp, ANeighbourTheChipKeepsStaysCachedForTheNextUser)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        const std::vector<std::string> bare = kq_sim_picture();
        droute r1("20.0.0.0"), r2("30.0.0.0");
        for (droute *r : {&r1, &r2})
            r->via("10.1.0.2", a()).via("10.2.0.2", b());
        hal_brx_ecmp *e = get(r1);
        ASSERT_TRUE(e);
        // The second neighbour delete is refused.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_neigh_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r1.get(), e));
        EXPECT_EQ(1u, kq_sim_object_count("rif_neigh"));
        hal_brx_host_cache_entry *kept = host_entry("10.2.0.2", b());
        ASSERT_TRUE(kept);
        EXPECT_EQ(0, hash_table_count(kept->ecmp_users_ht));

        kq_sim_calls_clear();
        e = get(r2);
        ASSERT_TRUE(e);
        EXPECT_EQ((calls_t{kNeighAdd, kCreate}), sdk_calls());
        EXPECT_TRUE(has_user(host_entry("10.2.0.2", b()), e->ecmp_id.hal_id));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r2.get(), e));
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

// A next-hop counter the chip would not destroy with its container is kept,
// not forgotten: the next next hop to count takes it over (cleared) instead
// of making another, and nothing is left once that one goes; the switch's off
// destroys a kept one.
TEST_F(route_ecmp, ANextHopCounterTheChipKeepsIsTakenOverByTheNext)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        ASSERT_EQ(1, hal_brx_stats_ecmp_enabled);
        const std::vector<std::string> bare = kq_sim_picture();
        droute r1("20.0.0.0"), r2("30.0.0.0");
        r1.via("10.1.0.2", a()).via("10.2.0.2", b());
        r2.via("10.1.0.3", a()).via("10.2.0.3", b());
        hal_brx_ecmp *e = get(r1);
        ASSERT_TRUE(e);
        EXPECT_EQ(2u, kq_sim_object_count("flow_counter"));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r1.get(), e));
        EXPECT_EQ(1u, kq_sim_object_count("flow_counter"));

        kq_sim_calls_clear();
        e = get(r2);
        ASSERT_TRUE(e);
        EXPECT_EQ(2u, kq_sim_object_count("flow_counter"));
        EXPECT_EQ(1u, calls_of("kq_api_flow_counter_set").size());
        EXPECT_EQ(1u, calls_of("kq_api_flow_counter_clear_set").size());
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r2.get(), e));
        EXPECT_EQ(bare, kq_sim_picture());

        // Kept again, the counter goes when the ECMP statistics switch goes
        // off, which destroys what it keeps.
        e = get(r1);
        ASSERT_TRUE(e);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r1.get(), e));
        EXPECT_EQ(1u, kq_sim_object_count("flow_counter"));
        hal_brx_stats_ecmp_unset_all(handle_);
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

// The neighbours behind a container are programmed alike whether the
// evaluation's lines are on (each step evaluates its route again) or off
// (a quiet evaluation is not repeated); entries released with a container
// serve later neighbours from a clean start.
TEST_F(route_ecmp, NeighboursProgrammedAlikeWithAndWithoutEvaluationLines)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        auto neighbour_calls = [&] {
            droute r("20.0.0.0");
            r.via("10.1.0.3", a()).via("10.2.0.2", b()).via("10.1.0.2", a());
            kq_sim_calls_clear();
            std::vector<std::string> out;
            hal_brx_ecmp *e = get(r);
            EXPECT_TRUE(e);
            if (!e)
                return out;
            EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));
            for (const kq_sim_call_t &c : calls_of("kq_api_router_neigh_set"))
                out.push_back(c.args ? c.args : "");
            return out;
        };
        const std::vector<std::string> quiet = neighbour_calls();
        hal_brx_logging |= HAL_BRX_LOG_L3;
        kestd_log_clear();
        const std::vector<std::string> traced = neighbour_calls();
        hal_brx_logging &= ~HAL_BRX_LOG_L3;
        EXPECT_TRUE(logged_containing("if-key"));
        EXPECT_EQ(6u, quiet.size());  // three neighbours added and deleted
        EXPECT_EQ(quiet, traced);

        dhost host("10.1.0.9", a());
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, host.get(), nullptr));
        droute r("30.0.0.0");
        r.via("10.1.0.9", a()).via("10.2.0.9", b());
        hal_brx_ecmp *e = get(r);
        ASSERT_TRUE(e);
        for (auto [ip, key, daemon] : {std::tuple{"10.1.0.9", a(), 1}, std::tuple{"10.2.0.9", b(), 0}}) {
            hal_brx_host_cache_entry *h = host_entry(ip, key);
            ASSERT_TRUE(h) << ip;
            EXPECT_EQ(daemon, h->neigh_user) << ip;
            EXPECT_EQ(1, hash_table_count(h->ecmp_users_ht)) << ip;
            EXPECT_TRUE(has_user(h, e->ecmp_id.hal_id)) << ip;
        }
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));
        EXPECT_EQ(0, hash_table_count(host_entry("10.1.0.9", a())->ecmp_users_ht));
        EXPECT_FALSE(host_entry("10.2.0.9", b()));
    });
}

// More neighbours come and go than the spares released entries wait in:
// those beyond the spares are freed (the child's leak check), spares serve
// the next containers' neighbours, and nothing stays programmed.
TEST_F(route_ecmp, ReleasedNeighboursBeyondTheSparesAreFreed)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        auto container_of = [&](const char *prefix, int first, int n) {
            auto r = std::make_unique<droute>(prefix);
            std::vector<std::string> gws;
            for (int i = 0; i < n; ++i)
                gws.push_back("10.1.0." + std::to_string(first + i));
            for (const std::string &gw : gws)
                r->via(gw.c_str(), a());
            return r;
        };
        std::vector<std::pair<std::unique_ptr<droute>, hal_brx_ecmp *>> held;
        for (int c = 0; c < 3; ++c) {
            auto r = container_of(("2" + std::to_string(c) + ".0.0.0").c_str(), 10 + 32 * c, 32);
            hal_brx_ecmp *e = get(*r);
            ASSERT_TRUE(e);
            held.emplace_back(std::move(r), e);
        }
        EXPECT_EQ(96u, kq_sim_object_count("rif_neigh"));
        for (auto &[r, e] : held)
            EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r->get(), e));
        EXPECT_EQ(0u, kq_sim_object_count("rif_neigh"));

        auto again = container_of("30.0.0.0", 150, 40);
        hal_brx_ecmp *e = get(*again);
        ASSERT_TRUE(e);
        EXPECT_EQ(40u, kq_sim_object_count("rif_neigh"));
        hal_brx_host_cache_entry *h = host_entry("10.1.0.150", a());
        ASSERT_TRUE(h);
        EXPECT_EQ(0, h->neigh_user);
        EXPECT_EQ(1, hash_table_count(h->ecmp_users_ht));
        EXPECT_TRUE(has_user(h, e->ecmp_id.hal_id));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, again->get(), e));
        EXPECT_EQ(0u, kq_sim_object_count("rif_neigh"));
        EXPECT_FALSE(host_entry("10.1.0.150", a()));
    });
}

// A route's container rewritten in place: the neighbour that left is
// released before the new one is taken; a refused SDK set puts the
// container, and its neighbours, back as they were.
TEST_F(route_ecmp, InPlaceUpdateMovesTheNeighbours)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        droute r("20.0.0.0");
        r.via("10.1.0.2", a()).via("10.2.0.2", b());
        hal_brx_ecmp *e = get(r);
        ASSERT_TRUE(e);
        const hal_brx_ecmp_id id = e->ecmp_id;
        hal_brx_route_ecmp_user key{};
        key.user_type = HAL_BRX_ECMP_USER_ROUTE;
        hal_ip_prefix_to_hw(HAL_AF_INET, r.route.dst.addr, 24, &key.prefix);
        key.vrid = hal_brx_default_vrid(handle_);
        droute next("20.0.0.0");
        next.via("10.2.0.2", b()).via("10.3.0.2", a());
        hal_brx_route_ecmp_ctx ctx{next.get(), nullptr};
        hal_brx_ecmp_user user{&key, &ctx};

        kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        kq_sim_calls_clear();
        EXPECT_EQ(0, hal_brx_ecmp_update(handle_, &user, e));
        EXPECT_EQ((calls_t{kNeighDel, kNeighAdd, kSet, kNeighDel, kNeighAdd}), sdk_calls());
        EXPECT_TRUE(has_user(host_entry("10.1.0.2", a()), id.hal_id));
        EXPECT_FALSE(host_entry("10.3.0.2", a()));
        EXPECT_EQ(e, hal_brx_ecmp_find_by_sdk_id(handle_, id));

        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_ecmp_update(handle_, &user, e));
        EXPECT_EQ((calls_t{kNeighDel, kNeighAdd, kSet}), sdk_calls());
        EXPECT_EQ(id.sdk_id, e->ecmp_id.sdk_id);
        EXPECT_FALSE(host_entry("10.1.0.2", a()));
        EXPECT_TRUE(has_user(host_entry("10.3.0.2", a()), id.hal_id));
        EXPECT_TRUE(has_user(host_entry("10.2.0.2", b()), id.hal_id));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, next.get(), e));
    });
}

// A destroy the chip refuses (something still names the container) leaves
// it registered without users for a later put; a deferred destroy waits in
// the job list, is skipped by sharing and retried until the chip lets go.
TEST_F(route_ecmp, RefusedAndDeferredDestroys)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        hal_brx_nexthop_module_data *nh = hal_brx_nexthop_module_data_get(handle_);
        droute r1("20.0.0.0"), r2("30.0.0.0");
        for (droute *r : {&r1, &r2})
            r->via("10.1.0.2", a()).via("10.2.0.2", b());
        hal_brx_ecmp *e = get(r1);
        ASSERT_TRUE(e);
        const hal_brx_ecmp_id id = e->ecmp_id;
        ASSERT_EQ(0, kq_sim_ecmp_use_set(id.sdk_id, 1));
        EXPECT_EQ(0, hal_brx_route_ecmp_put(handle_, r1.get(), e));
        EXPECT_TRUE(logged_containing("ERR ECMP: failed releasing ecmp for route"));
        ASSERT_EQ(e, hal_brx_ecmp_find_by_sdk_id(handle_, id));
        EXPECT_EQ(0, users(e));
        EXPECT_TRUE(has_user(host_entry("10.1.0.2", a()), id.hal_id));

        // The same container queued for a deferred destroy.
        dll_init(&nh->pending_del_list);
        ASSERT_EQ(1, hal_brx_ecmp_del_pending_set(handle_, e));
        hal_brx_ecmp *other = get(r2);
        ASSERT_TRUE(other);
        EXPECT_NE(e, other);
        hal_brx_ecmp_poll_pending_del_job(nullptr);  // still named: kept
        EXPECT_TRUE(logged_containing("ERR ECMP: failed to release ecmp"));
        ASSERT_EQ(e, hal_brx_ecmp_find_by_sdk_id(handle_, id));
        EXPECT_EQ(1u, nh->pending_del_list.count);
        ASSERT_EQ(0, kq_sim_ecmp_use_set(id.sdk_id, 0));
        hal_brx_ecmp_poll_pending_del_job(nullptr);
        EXPECT_EQ(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, id));
        EXPECT_EQ(0u, nh->pending_del_list.count);
        EXPECT_FALSE(has_user(host_entry("10.1.0.2", a()), id.hal_id));
        EXPECT_TRUE(has_user(host_entry("10.1.0.2", a()), other->ecmp_id.hal_id));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r2.get(), other));
    });
}

// From a container back to a route; the texts of users and keys.
TEST_F(route_ecmp, ContainerBackToRouteAndTexts)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        droute r("20.0.0.0", 24, 0x20);
        r.via("10.2.0.2", b(), 3).via("10.1.0.2", a());
        hal_brx_ecmp *e = get(r);
        ASSERT_TRUE(e);
        hal_route back{};
        hal_route_init(&back, 0);
        EXPECT_EQ(1, hal_brx_route_ecmp_to_hal_route(handle_, e, 1001, &back));
        EXPECT_EQ(1001u, back.tableid);
        EXPECT_EQ(0x20u, back.flags & 0x30u);
        ASSERT_EQ(2u, back.num_next_hops);
        char gw[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, back.next_hops[0].gw, gw, sizeof gw);
        EXPECT_STREQ("10.1.0.2", gw);  // sorted
        EXPECT_EQ(0, std::memcmp(&back.next_hops[1].ifkey, &r.paths[0].ifkey, sizeof(hal_if_key)));
        EXPECT_EQ(3, back.next_hops[1].weight);
        EXPECT_EQ(0, std::memcmp(back.next_hops[1].mac, r.paths[0].mac, 6));
        hal_route_uninit(&back);

        // A route user with no cache entry is a record of its own, the
        // entry's value, keyed by the route's cache key inside it.
        hal_brx_route_ecmp_user stored{};
        const hal_brx_route_ecmp_user *u = nullptr;
        hash_table_foreach_key(
            e->ecmp_users_ht,
            [](const void *key, size_t len, void *value, void *arg) {
                EXPECT_EQ(sizeof(hal_brx_route_cache_key), len);
                EXPECT_NE(nullptr, value);
                if (!value)
                    return HASH_TABLE_WALK_STOP;
                EXPECT_EQ(static_cast<const char *>(value) + offsetof(hal_brx_route_ecmp_user, vrid), key);
                std::memcpy(arg, value, sizeof(hal_brx_route_ecmp_user));
                return HASH_TABLE_WALK_STOP;
            },
            &stored);
        if (stored.user_type == HAL_BRX_ECMP_USER_ROUTE)
            u = &stored;
        ASSERT_TRUE(u);
        const char *t1 = hal_brx_route_ecmp_user_to_string(u);
        EXPECT_EQ(std::string("vrid ") + std::to_string(u->vrid) + ", prefix 20.0.0.0/24", t1);
        EXPECT_EQ(t1, hal_brx_route_ecmp_user_to_string(u));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));

        // An MPLS key with a count past the stack prints the six it holds.
        hal_brx_ecmp_nh_key k{};
        k.hw_key.type = HAL_BRX_NH_KEY_MPLS;
        hal_brx_nh_key_mpls m{};
        m.num_labels = 40;
        for (uint32_t i = 0; i < HAL_BRX_NH_KEY_LABELS; ++i)
            m.labels[i].label = 100 + i;
        m.ip.version = KQ_IP_VERSION_IPV4;
        m.rif = 3;
        std::memcpy(k.hw_key.next_hop_key_entry.raw, &m, sizeof m);
        char *text = hal_brx_ecmp_nh_key_to_str(&k);
        EXPECT_NE(nullptr, std::strstr(text, "label_cnt 40 labels: label 0: 100 "));
        EXPECT_NE(nullptr, std::strstr(text, "label 5: 105 "));
        EXPECT_EQ(nullptr, std::strstr(text, "label 6:"));
        std::free(text);
    });
}

// Labelled paths make an MPLS container; a GRE path an encapsulation key;
// both keep weight 1.
TEST_F(route_ecmp, LabelledAndTunnelPaths)
{
    isolated([&] {
        ASSERT_TRUE(up_routed());
        droute r("20.0.0.0");
        r.via("10.1.0.2", a(), 7).via("10.2.0.2", b(), 7);
        for (auto &p : r.paths) {
            p.via_family = HAL_AF_MPLS;
            p.num_labels = 8;  // more than the key's stack
            for (uint32_t i = 0; i < 8; ++i)
                p.labels[i] = 500 + i;
        }
        hal_brx_ecmp *e = get(r);
        ASSERT_TRUE(e);
        EXPECT_EQ(KQ_ECMP_CONTAINER_TYPE_MPLS, e->ecmp_data.container_type);
        hal_brx_nh_key_mpls m;
        std::memcpy(&m, e->ecmp_data.nh_key[0].hw_key.next_hop_key_entry.raw, sizeof m);
        EXPECT_EQ(HAL_BRX_NH_KEY_MPLS, e->ecmp_data.nh_key[0].hw_key.type);
        EXPECT_EQ(8u, m.num_labels);
        EXPECT_EQ(505u, m.labels[5].label);
        EXPECT_EQ(1u, m.word0);
        EXPECT_EQ(1u, m.word1);
        EXPECT_EQ(1, e->ecmp_data.nh_key[0].hw_weight);
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, r.get(), e));

        // A path through a GRE overlay interface.
        hal_if_key gre{};
        gre.type = 3;
        reinterpret_cast<uint8_t *>(&gre)[4] = 3;
        const int32_t ifindex = 44;
        std::memcpy(gre.rest, &ifindex, sizeof ifindex);
        // The interface's overlay RIF exists, its GRE tunnel not yet.
        hal_tunnel tunnel{};
        tunnel.key.type = 3;
        tunnel.key.tunnel_type = 3;
        tunnel.ifindex = ifindex;
        tunnel.key.local_ip = htonl(0x0a000001u);
        tunnel.key.remote_ip = htonl(0xc0a80001u);
        tunnel.ttl = 64;
        tunnel.mtu = 1500;
        const hal_brx_logical_gre_key gkey{1, static_cast<uint32_t>(ifindex)};
        ASSERT_NE(nullptr, hal_brx_find_and_create_overlay_rif(handle_, &tunnel, &gkey));
        droute t("21.0.0.0");
        t.via("10.1.0.2", gre, 9);
        hal_brx_ecmp *ge = nullptr;
        EXPECT_EQ(0, hal_brx_route_ecmp_get(handle_, t.get(), nullptr, &ge));
        EXPECT_TRUE(logged("ERR ECMP: unable to find gre entry for tunnel"));
        ASSERT_TRUE(hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &tunnel, 1));
        const hal_brx_gre_tunnel_entry *gre_entry = hal_brx_logical_gre_find_by_key(handle_, &gkey);
        ASSERT_NE(nullptr, gre_entry);
        ASSERT_EQ(1, hal_brx_route_ecmp_get(handle_, t.get(), nullptr, &ge));
        ASSERT_TRUE(ge);
        hal_brx_nh_key_tunnel tk;
        std::memcpy(&tk, ge->ecmp_data.nh_key[0].hw_key.next_hop_key_entry.raw, sizeof tk);
        EXPECT_EQ(HAL_BRX_NH_KEY_TUNNEL, ge->ecmp_data.nh_key[0].hw_key.type);
        EXPECT_EQ(gre_entry->tunnel_id, tk.tunnel_id);
        EXPECT_EQ(0xc0a80001u, tk.underlay_ip.addr.ipv4.s_addr);
        EXPECT_EQ(1, ge->ecmp_data.nh_key[0].hw_weight);
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, t.get(), ge));
    });
}

} // namespace
} // namespace ecmp
