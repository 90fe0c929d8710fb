// Unicast routes through slots 47 to 49 and the route cache: what reaches
// the simulated chip, what the cache and the route's backend slot name, and
// the failures that must leave both as they were.
#include <vector>
#include <kq_sim_objects.h>
#include <kq_sim_router.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/l3/hal_brx_l3mc.h"
#include "backend/brx/l3/hal_brx_mpls.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/stats/hal_brx_stat_data.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

namespace routes {
namespace {

using route_cache = routes_switch;

TEST_F(route_cache, ConnectedRouteIsLocalThroughItsRifAndRemovedAgain)
{
    isolated([&] {
        up_with_svi();
        hal_route &r = connected("10.1.0.0", 24);
        ASSERT_EQ(1, add(r));
        const auto sets = calls_of("kq_api_router_uc_route_set");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(KQ_UC_ROUTE_TYPE_LOCAL, call_arg_num(sets[0], "type"));
        EXPECT_EQ(KQ_ROUTER_ACTION_FORWARD, call_arg_num(sets[0], "action"));
        EXPECT_EQ(svi_rif(), call_arg_num(sets[0], "param"));
        hal_brx_route_cache_entry *e = entry(r);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(e, r.backend_data);
        EXPECT_EQ(KQ_UC_ROUTE_TYPE_LOCAL, e->type);
        EXPECT_EQ(svi_rif(), e->param);
        EXPECT_EQ(HAL_BRX_L3_ASYNC_MODE_SYNC, e->last_op_mode);
        // Outside the asynchronous mode every route is installed at once.
        EXPECT_TRUE(hal_brx::backend_slot<slot::l3_route_hw_installed>(handle_)(handle_, &r));

        ASSERT_EQ(1, remove(r));
        const auto after = calls_of("kq_api_router_uc_route_set");
        ASSERT_EQ(2u, after.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(after[1], "cmd"));
        EXPECT_EQ(nullptr, entry(r));
        EXPECT_EQ(nullptr, r.backend_data);
        EXPECT_FALSE(in_chip(r));
        // Removing a route the chip never had is answered 21 and counts as done.
        EXPECT_EQ(1, remove(r));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, calls_of("kq_api_router_uc_route_set").back().status);
    });
}

TEST_F(route_cache, TablesAndPrefixesDecideWhatIsProgrammed)
{
    isolated([&] {
        up_with_svi();
        const uint32_t policy_table = 1001 + data()->vrf_capacity;
        struct row {
            const char *prefix;
            uint8_t len;
            uint32_t table;
            uint8_t result;
            size_t sdk_calls;
            bool cached;
        };
        for (const row &c : {
                 row{"10.2.0.0", 16, 254, 0, 0, false},          // kernel tables 1..1000 have no router
                 row{"224.0.0.5", 32, 0, 1, 0, true},            // multicast: cached only
                 row{"ff02::1", 128, 0, 1, 0, true},
                 row{"255.255.255.255", 32, 0, 1, 1, true},      // broadcast is programmed
                 row{"10.3.0.0", 16, policy_table, 1, 0, true},  // a policy table's route is faked
                 row{"10.5.0.0", 16, 65537, 1, 0, true},         // also past 16 bits (not table 1001's router)
             }) {
            SCOPED_TRACE(c.prefix);
            const size_t before = route_sets();
            hal_route &r = route(c.prefix, c.len, c.table);
            EXPECT_EQ(c.result, add(r));
            EXPECT_EQ(c.sdk_calls, route_sets() - before);
            EXPECT_EQ(c.cached, entry(r) != nullptr);
            EXPECT_EQ(c.cached, r.backend_data != nullptr);
        }
        EXPECT_TRUE(logged("ERR Failed to get vrid for table 254"));
        ASSERT_NE(nullptr, entry(routes_[5]));
        EXPECT_EQ(65537u, entry(routes_[5])->key.vrid);
        // A route without active next hops drops.
        kq_uc_route_data_t d{};
        ASSERT_TRUE(in_chip(routes_[3], &d));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, d.action);
        EXPECT_EQ(KQ_UC_ROUTE_TYPE_NEXT_HOP, d.type);
    });
}

TEST_F(route_cache, OnlyTheDefaultRouteBindsACounter)
{
    isolated([&] {
        up_with_svi();
        hal_brx_stats_route_enabled = 1;
        hash_table_t *bound = hal_brx_stat_module_data_get(handle_)->route_ht;
        hal_route &dflt = route("0.0.0.0", 0);
        hal_route &other = route("10.0.0.0", 8);
        ASSERT_EQ(1, add(dflt));
        ASSERT_EQ(1, add(other));
        EXPECT_EQ(1, hash_table_count(bound));
        ASSERT_EQ(1, remove(other));
        EXPECT_EQ(1, hash_table_count(bound));
        ASSERT_EQ(1, remove(dflt));
        EXPECT_EQ(0, hash_table_count(bound));
    });
}

TEST_F(route_cache, UpdatesProgramOnlyTheDifference)
{
    isolated([&] {
        up_with_svi();
        const kq_router_interface_t rif = svi_rif();
        hal_route &local = connected("10.1.0.0", 24);
        ASSERT_EQ(1, add(local));
        hal_brx_route_cache_entry *first = entry(local);

        // The same route again: neither the chip nor the cache is touched.
        size_t before = kq_sim_call_count();
        hal_route &same = connected("10.1.0.0", 24);
        EXPECT_EQ(1, update(same, local));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(first, entry(local));

        // Local to a drop route: a local route cannot be replaced in place.
        before = kq_sim_call_count();
        hal_route &drop = route("10.1.0.0", 24);
        ASSERT_EQ(1, update(drop, same));
        auto sets = route_calls(before);
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, call_arg_num(sets[1], "action"));
        ASSERT_NE(nullptr, entry(drop));
        EXPECT_EQ(KQ_UC_ROUTE_TYPE_NEXT_HOP, entry(drop)->type);

        // A refused set answers 0 and the cache keeps what the chip holds.
        hal_brx_route_cache_entry *kept = entry(drop);
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &refused = connected("10.1.0.0", 24);
        EXPECT_EQ(0, update(refused, drop));
        EXPECT_TRUE(logged_containing("ERR route cmd SET failed for vrid 0: "));
        EXPECT_EQ(kept, entry(drop));
        kq_uc_route_data_t d{};
        ASSERT_TRUE(in_chip(drop, &d));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, d.action);

        // And again: a next-hop route is replaced in place by a set.
        before = kq_sim_call_count();
        hal_route &back = connected("10.1.0.0", 24);
        ASSERT_EQ(1, update(back, drop));
        sets = route_calls(before);
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_SET, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(rif, entry(back)->param);
        EXPECT_EQ(entry(back), back.backend_data);
    });
}

// A local route replaced by another local route: on the same egress RIF it
// stays in place (nothing deleted, the same cache entry); on another RIF it
// is deleted and added again; a suppressed old route, which the chip never
// held, is replaced by an ADD.
TEST_F(route_cache, LocalRouteReplacementsByEgressRif)
{
    four_ports();
    isolated([&] {
        up_with_svi();
        ASSERT_EQ(1, svi_add(kBridge, 11));
        const kq_router_interface_t rif10 = svi_rif(), rif11 = svi(kBridge, 11)->l3_intf_id;
        // A routed port's record without a RIF: a path that needs one is
        // suppressed.
        hal_if_key bare{};
        hal_brx_port_if_key_init(0, 0, 0, &bare);
        ASSERT_NE(nullptr, hal_brx_vlan_if_add(handle_, &bare, 0, 0));
        auto local = [&](const char *prefix, const hal_if_key &key, uint32_t nh_flags = 0) -> hal_route & {
            hal_route &r = route(prefix, 24, 0, HAL_ROUTE_FLAG_CONNECTED);
            via_key(r, key, nullptr, nh_flags);
            return r;
        };
        struct row {
            const char *what;
            const char *prefix;
            hal_if_key old_key;
            uint32_t old_nh_flags;
            hal_if_key new_key;
            std::vector<unsigned long long> cmds;
            kq_router_interface_t erif;
        } const rows[] = {
            {"same rif", "10.1.0.0", svi_key(kBridge, kVlan), 0, svi_key(kBridge, kVlan), {}, rif10},
            {"another rif", "10.2.0.0", svi_key(kBridge, kVlan), 0, svi_key(kBridge, 11),
             {KQ_ACCESS_CMD_DELETE, KQ_ACCESS_CMD_ADD}, rif11},
            {"suppressed old route", "10.3.0.0", bare, HAL_NH_FLAG_NEEDS_IF, svi_key(kBridge, 11), {KQ_ACCESS_CMD_ADD},
             rif11},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            hal_route &old_route = local(c.prefix, c.old_key, c.old_nh_flags);
            ASSERT_EQ(1, add(old_route)) << log_text();
            const hal_brx_route_cache_entry *before_entry = entry(old_route);
            hal_route &new_route = local(c.prefix, c.new_key);
            const size_t before = kq_sim_call_count();
            ASSERT_EQ(1, update(new_route, old_route)) << log_text();
            std::vector<unsigned long long> cmds;
            for (const kq_sim_call_t &call : route_calls(before))
                cmds.push_back(call_arg_num(call, "cmd").value_or(~0ull));
            EXPECT_EQ(c.cmds, cmds);
            kq_uc_route_data_t d{};
            ASSERT_TRUE(in_chip(new_route, &d));
            EXPECT_EQ(KQ_UC_ROUTE_TYPE_LOCAL, d.type);
            EXPECT_EQ(c.erif, d.uc_route_param.erif);
            ASSERT_NE(nullptr, entry(new_route));
            EXPECT_EQ(c.erif, entry(new_route)->param);
            if (c.cmds.empty()) {
                EXPECT_EQ(before_entry, entry(new_route));
            }
        }
    });
}

// The daemon sends an add again after a removal (or a replacing update) the
// chip refused: the route it finds still programmed and cached is taken over,
// and the removal after it leaves neither the route nor what it held.
TEST_F(route_cache, AnAddAfterARefusedRemovalTakesOverTheRouteLeft)
{
    struct refusal {
        const char *name;
        const char *gateway;  // nullptr: the SVI's connected route
        bool by_update;       // refused in an update to a drop route
    };
    const refusal cases[] = {
        {"connected route, refused remove", nullptr, false},
        {"connected route, refused delete of an update", nullptr, true},
        {"gateway route, refused remove", "10.1.0.2", false},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_with_svi();
            const std::vector<std::string> bare = kq_sim_picture();
            hal_route &r = c.gateway ? route("20.1.0.0", 24) : connected("10.1.0.0", 24);
            if (c.gateway)
                via_svi(r, c.gateway);
            ASSERT_EQ(1, add(r));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            if (c.by_update) {
                hal_route &drop = route("10.1.0.0", 24);
                EXPECT_EQ(0, update(drop, r));
            } else {
                EXPECT_EQ(0, remove(r));
            }
            EXPECT_TRUE(in_chip(r));
            ASSERT_EQ(1, add(r));
            EXPECT_TRUE(in_chip(r));
            ASSERT_EQ(1, remove(r));
            EXPECT_FALSE(in_chip(r));
            EXPECT_EQ(nullptr, entry(r));
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

TEST_F(route_cache, HostRouteIsANeighbour)
{
    isolated([&] {
        up_with_svi();
        hal_route &host = route("10.1.0.5", 32, 0, HAL_ROUTE_FLAG_HOST);
        via_svi(host, "10.1.0.5");
        ASSERT_EQ(1, add(host));
        EXPECT_EQ(0u, route_sets());
        EXPECT_EQ(1u, kq_sim_object_record<kq_sim_rif_t>("rif", svi_rif()).neighbours);
        ASSERT_EQ(1, remove(host));
        EXPECT_EQ(0u, kq_sim_object_record<kq_sim_rif_t>("rif", svi_rif()).neighbours);
        EXPECT_EQ(0, hash_table_count(data()->host_ht));

        // A delete the chip answers "not found" is done: the cache entry goes too.
        ASSERT_EQ(1, add(host));
        EXPECT_EQ(1, hash_table_count(data()->host_ht));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_neigh_set", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, remove(host));
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_EQ(0, hash_table_count(data()->host_ht));
    });
}

TEST_F(route_cache, EveryThirtySecondOperationNotifiesTheHealthChecker)
{
    isolated([&] {
        up_with_svi();
        const size_t start = kestd_health_update_count();
        hal_route &r = route("224.0.0.9", 32);  // cached only: cheap
        for (int i = 0; i < 31; ++i)
            ASSERT_EQ(1, i % 2 ? remove(r) : add(r));
        EXPECT_EQ(start, kestd_health_update_count());
        ASSERT_EQ(1, remove(r));
        ASSERT_EQ(start + 1, kestd_health_update_count());
        EXPECT_EQ(50, kestd_health_update_arg(start));
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(1, add(r));
        EXPECT_EQ(start + 2, kestd_health_update_count());
    });
}

TEST_F(route_cache, LimitsRecord)
{
    isolated([&] {
        up_with_svi();
        const hal_brx_l3_module_data *d = data();
        for (uint8_t multi : {0, 1}) {
            SCOPED_TRACE(multi);
            multiple_neigh_on_diff_intf = multi;
            hal_route_limits lim{};
            hal_brx::backend_slot<slot::route_max_get>(handle_)(handle_, &lim);
            EXPECT_EQ(d->ipv4_route_max, HAL_ROUTE_LIMIT(&lim, 1));
            EXPECT_EQ(d->ipv6_route_max, HAL_ROUTE_LIMIT(&lim, 2));
            EXPECT_EQ(d->ipv4_route_max + d->ipv6_route_max, HAL_ROUTE_LIMIT(&lim, 3));
            EXPECT_EQ(d->ipv4_neigh_max + d->ipv6_neigh_max, HAL_ROUTE_LIMIT(&lim, 4));
            EXPECT_EQ(128u, HAL_ROUTE_LIMIT(&lim, 5));
            EXPECT_EQ(d->ipv4_neigh_max, HAL_ROUTE_LIMIT(&lim, 6));
            EXPECT_EQ(d->ipv6_neigh_max, HAL_ROUTE_LIMIT(&lim, 7));
            EXPECT_NE(0u, HAL_ROUTE_LIMIT(&lim, 8));
            EXPECT_NE(0u, HAL_ROUTE_LIMIT(&lim, 9));
            EXPECT_EQ(hal_brx_mpls_label_max_get(handle_), HAL_ROUTE_LIMIT(&lim, 11));
            EXPECT_EQ(hal_brx_l3mc_route_max_get(handle_), HAL_ROUTE_LIMIT(&lim, 28));
            EXPECT_EQ(multi ? 0x1Fu : 0x1Bu, HAL_ROUTE_LIMIT(&lim, 33));
            EXPECT_EQ(2u, HAL_ROUTE_LIMIT(&lim, 36));
        }
    });
}

} // namespace
} // namespace routes
