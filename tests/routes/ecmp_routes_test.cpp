// Multipath routes over shared ECMP containers: the container a route gets,
// shares and gives back, updates between containers, unresolved next hops,
// and the pre-sync of routes whose next hops leave through a RIF waiting
// for deletion.
#include <functional>

#include <hal_qos.h>
#include <kq_sim_objects.h>

#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

namespace routes {
namespace {

class ecmp_routes : public routes_switch {
protected:
    static constexpr uint32_t kVlanB = 11;

    void up_two_svis()
    {
        up_with_svi();
        ASSERT_EQ(1, svi_add(kBridge, kVlanB));
    }
    // A two-path route: gw_a through the SVI of VLAN 10, gw_b through VLAN 11.
    hal_route &multipath(const char *prefix, const char *gw_a, const char *gw_b, uint32_t table = 0)
    {
        hal_route &r = route(prefix, 24, table);
        via_svi(r, gw_a);
        if (gw_b)
            via_svi(r, gw_b, 0, kVlanB);
        return r;
    }
    hal_brx_ecmp *container(uint32_t sdk_id)
    {
        hal_brx_ecmp_id id{};
        id.sdk_id = sdk_id;
        return hal_brx_ecmp_find_by_sdk_id(handle_, id);
    }
    static bool chip_has_ecmp(uint32_t sdk_id)
    {
        uint32_t count = 0;
        kq_ecmp_id_t id = sdk_id;
        return kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &id, nullptr, &count) == KQ_STATUS_SUCCESS;
    }
    static int users(const hal_brx_ecmp *e) { return e ? hash_table_count(e->ecmp_users_ht) : -1; }
    // Resilient hashing switched as the daemon's settings change it.
    void resilient(bool on)
    {
        hal_ecmp_settings s{on, 64, 0};
        ASSERT_EQ(0u, _hal_brx_resilient_hash_set(handle_, &s));
    }
    // A route over 10.1.0.5 and 10.2.0.5, and 10.1.0.6 when three.
    hal_route &over(const char *prefix, bool three)
    {
        hal_route &r = multipath(prefix, "10.1.0.5", "10.2.0.5");
        if (three)
            via_svi(r, "10.1.0.6");
        return r;
    }
};

TEST_F(ecmp_routes, MultipathRoutesShareOneContainerUntilTheLastGoes)
{
    isolated([&] {
        up_two_svis();
        hal_route &r1 = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(r1));
        // The neighbours behind the next hops come before the container.
        const long neigh = kq_sim_call_find("kq_api_router_neigh_set", 0);
        const long create = kq_sim_call_find("kq_api_router_ecmp_set", 0);
        ASSERT_GE(neigh, 0);
        EXPECT_LT(neigh, create);
        const auto sets = calls_of("kq_api_router_uc_route_set");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(KQ_UC_ROUTE_TYPE_NEXT_HOP, call_arg_num(sets[0], "type"));
        EXPECT_EQ(KQ_ROUTER_ACTION_FORWARD, call_arg_num(sets[0], "action"));
        hal_brx_route_cache_entry *e = entry(r1);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(e, r1.backend_data);
        const uint32_t id = e->param;
        EXPECT_EQ(id, call_arg_num(sets[0], "param"));
        EXPECT_EQ(2u, e->nh_count);
        EXPECT_EQ(1, users(container(id)));

        hal_route &r2 = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        const size_t creates = kq_sim_call_count_of("kq_api_router_ecmp_set");
        ASSERT_EQ(1, add(r2));
        EXPECT_EQ(creates, kq_sim_call_count_of("kq_api_router_ecmp_set"));
        EXPECT_EQ(id, entry(r2)->param);
        EXPECT_EQ(2, users(container(id)));

        ASSERT_EQ(1, remove(r1));
        EXPECT_EQ(1, users(container(id)));
        EXPECT_TRUE(chip_has_ecmp(id));
        ASSERT_EQ(1, remove(r2));
        EXPECT_EQ(nullptr, container(id));
        EXPECT_FALSE(chip_has_ecmp(id));
    });
}

TEST_F(ecmp_routes, UpdatesMoveRoutesBetweenContainers)
{
    isolated([&] {
        up_two_svis();
        // Container to container: a set, and the old container's user goes.
        hal_route &r = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(r));
        const uint32_t old_id = entry(r)->param;
        size_t before = kq_sim_call_count();
        hal_route &moved = multipath("20.1.0.0", "10.1.0.6", "10.2.0.6");
        ASSERT_EQ(1, update(moved, r));
        auto sets = route_calls(before);
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_SET, call_arg_num(sets[0], "cmd"));
        const uint32_t new_id = entry(moved)->param;
        EXPECT_NE(old_id, new_id);
        EXPECT_EQ(new_id, call_arg_num(sets[0], "param"));
        EXPECT_EQ(nullptr, container(old_id));
        EXPECT_EQ(1, users(container(new_id)));

        // The same next hops again: no SDK call at all.
        before = kq_sim_call_count();
        hal_route &same = multipath("20.1.0.0", "10.1.0.6", "10.2.0.6");
        ASSERT_EQ(1, update(same, moved));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(1, users(container(new_id)));

        // Local to multipath: the local route goes first, then the add.
        hal_route &local = connected("10.1.0.0", 24);
        ASSERT_EQ(1, add(local));
        before = kq_sim_call_count();
        hal_route &wide = multipath("10.1.0.0", "10.1.0.6", "10.2.0.6");
        ASSERT_EQ(1, update(wide, local));
        sets = route_calls(before);
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(new_id, entry(wide)->param);
        EXPECT_EQ(2, users(container(new_id)));

        // Multipath to no active next hop: a drop route, and the user goes.
        hal_route &dead = multipath("10.1.0.0", "10.1.0.6", "10.2.0.6");
        for (uint32_t i = 0; i < dead.num_next_hops; ++i)
            dead.next_hops[i].flags |= HAL_NH_FLAG_INACTIVE;
        ASSERT_EQ(1, update(dead, wide));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, entry(dead)->action);
        EXPECT_EQ(1, users(container(new_id)));
    });
}

// A container made from a route whose duplicate path was dropped holds
// exactly its distinct next hops: a route listing them once shares it, and an
// unchanged update of either adds no user and makes no SDK call.
TEST_F(ecmp_routes, ContainerFromDeduplicatedPathsIsSharedAndUnchangedUpdatesAddNoUser)
{
    isolated([&] {
        up_two_svis();
        hal_route &dup = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        via_svi(dup, "10.1.0.5");
        ASSERT_EQ(1, add(dup));
        const uint32_t id = entry(dup)->param;
        ASSERT_NE(nullptr, container(id));
        EXPECT_EQ(2u, container(id)->ecmp_data.num_next_hops);
        EXPECT_EQ(2u, entry(dup)->nh_count);
        const size_t ecmp_calls = kq_sim_call_count_of("kq_api_router_ecmp_set");

        hal_route &once = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(once));
        EXPECT_EQ(id, entry(once)->param);
        EXPECT_EQ(ecmp_calls, kq_sim_call_count_of("kq_api_router_ecmp_set"));
        EXPECT_EQ(2, users(container(id)));

        const size_t before = kq_sim_call_count();
        hal_route &dup_again = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        via_svi(dup_again, "10.1.0.5");
        ASSERT_EQ(1, update(dup_again, dup));
        hal_route &once_again = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, update(once_again, once));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(2, users(container(id)));

        ASSERT_EQ(1, remove(dup_again));
        EXPECT_EQ(1, users(container(id)));
        ASSERT_EQ(1, remove(once_again));
        EXPECT_EQ(nullptr, container(id));
        EXPECT_FALSE(chip_has_ecmp(id));
    });
}

TEST_F(ecmp_routes, UnresolvedNextHopsAreListedAndKeepNoContainer)
{
    isolated([&] {
        up_two_svis();
        // A path whose interface the backend does not know traps (on-link).
        hal_route &r = route("20.9.0.0", 24, 0, HAL_ROUTE_FLAG_ONLINK);
        hal_if_key nowhere{};
        nowhere.type = HAL_IF_TYPE_PORT;
        nowhere.id = 999;
        via_key(r, nowhere, "10.9.0.1");
        ASSERT_EQ(1, add(r));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_ecmp_set"));
        kq_uc_route_data_t d{};
        ASSERT_TRUE(in_chip(r, &d));
        EXPECT_EQ(KQ_ROUTER_ACTION_TRAP, d.action);
        ASSERT_EQ(1u, d.next_hop_cnt);
        EXPECT_EQ(0x0a090001u, d.next_hop_list[0].addr.ipv4.s_addr);
        hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
        EXPECT_EQ(0, hash_table_count(nh->ecmp_sdk_id_ht));
        ASSERT_EQ(1, remove(r));
    });
}

TEST_F(ecmp_routes, FailedSetTakesNoReference)
{
    isolated([&] {
        up_two_svis();
        hal_route &r1 = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(r1));
        const uint32_t id = entry(r1)->param;
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &r2 = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        EXPECT_EQ(0, add(r2));
        EXPECT_TRUE(logged_containing("ERR route cmd ADD failed for vrid 0: "));
        EXPECT_EQ(nullptr, entry(r2));
        EXPECT_EQ(1, users(container(id)));
        // A route over a set of its own: its new container goes with it.
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &r3 = multipath("20.3.0.0", "10.1.0.7", "10.2.0.7");
        EXPECT_EQ(0, add(r3));
        hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
        EXPECT_EQ(1, hash_table_count(nh->ecmp_sdk_id_ht));
        // An update whose set fails keeps the old container and its user.
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &moved = multipath("20.1.0.0", "10.1.0.8", "10.2.0.8");
        EXPECT_EQ(0, update(moved, r1));
        EXPECT_EQ(id, entry(r1)->param);
        EXPECT_EQ(1, users(container(id)));
        EXPECT_EQ(1, hash_table_count(nh->ecmp_sdk_id_ht));
    });
}

// A container the chip will not destroy as its last route lets go is not
// forgotten: the operation answers failure, and the daemon's retry (or any
// later route operation) destroys it with the neighbours behind it.
TEST_F(ecmp_routes, AContainerTheChipKeepsIsDestroyedByTheNextRouteOperation)
{
    struct kept_case {
        const char *name;
        bool update;      // the refused destroy is an update's, else a removal's
        bool send_again;  // the daemon sends the operation again, else adds another route
    };
    const kept_case cases[] = {
        {"removal sent again", false, true},
        {"update sent again", true, true},
        {"removal, then another route's add", false, false},
    };
    for (const kept_case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_two_svis();
            hal_route &r = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
            ASSERT_EQ(1, add(r));
            const uint32_t id = entry(r)->param;
            ASSERT_EQ(2u, kq_sim_object_count("rif_neigh"));
            hal_route &moved = multipath("20.1.0.0", "10.1.0.6", "10.2.0.6");
            const auto send = [&] { return c.update ? update(moved, r) : remove(r); };
            // The old container's destroy: a removal's first container call, an
            // update's second (after the new container's create).
            const size_t from = kq_sim_call_count();
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                          c.update ? 2 : 1));
            EXPECT_EQ(0, send());
            kq_sim_fault_clear(nullptr);
            std::vector<kq_sim_call_t> refused;
            for (const kq_sim_call_t &call : calls(from))
                if (call.status != KQ_STATUS_SUCCESS)
                    refused.push_back(call);
            ASSERT_EQ(1u, refused.size());
            EXPECT_STREQ("kq_api_router_ecmp_set", refused[0].func);
            EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, call_arg_num(refused[0], "cmd"));
            EXPECT_TRUE(logged_containing("ERR route operation left an ECMP container the chip keeps"));
            EXPECT_TRUE(chip_has_ecmp(id));
            EXPECT_EQ(0, users(container(id)));

            EXPECT_EQ(1, c.send_again ? send() : add(connected("10.1.0.0", 24)));
            EXPECT_FALSE(chip_has_ecmp(id));
            EXPECT_EQ(nullptr, container(id));
            if (c.update) {
                const uint32_t now = entry(moved)->param;
                EXPECT_NE(id, now);
                EXPECT_TRUE(chip_has_ecmp(now));
                EXPECT_EQ(1, users(container(now)));
                EXPECT_EQ(1u, kq_sim_object_count("ecmp"));
                EXPECT_EQ(2u, kq_sim_object_count("rif_neigh"));
            } else {
                EXPECT_EQ(nullptr, entry(r));
                EXPECT_EQ(0u, kq_sim_object_count("ecmp"));
                EXPECT_EQ(0u, kq_sim_object_count("rif_neigh"));
            }
        });
    }
}

// A container's users table finds each route user by the route's key where
// that key lives (the route's cache entry, or a record of the user's own):
// through adds, updates within and across containers, a local route turned
// multipath, a drop, failed sets and an update that programs nothing, every
// user listed is printed from a live key, and the containers go with their
// last routes.
TEST_F(ecmp_routes, RouteUsersAreFoundByTheirKeysThroughEveryKindOfSet)
{
    isolated([&] {
        up_two_svis();
        auto users_dump = [] { return kestd::zof_read("/run/hal/tables/Backend_ECMP_Nexthops_Table"); };
        auto listed = [&](const char *prefix) {
            const std::string text = users_dump();
            const std::string line = std::string("ip-prefix ") + prefix + "\n";
            size_t n = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
                ++n;
            return n;
        };
        hal_route &a = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &b = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(a));
        ASSERT_EQ(1, add(b));
        const uint32_t first = entry(a)->param;
        hal_route &a_same = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, update(a_same, a));  // identical: nothing programmed
        EXPECT_EQ(1u, listed("20.1.0.0/24"));

        // Across containers and back: the entry that replaces the old one
        // takes its user over.
        hal_route &a_moved = multipath("20.1.0.0", "10.1.0.6", "10.2.0.6");
        ASSERT_EQ(1, update(a_moved, a_same));
        const uint32_t second = entry(a_moved)->param;
        EXPECT_NE(first, second);
        hal_route &a_back = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, update(a_back, a_moved));
        EXPECT_EQ(nullptr, container(second));
        EXPECT_EQ(2, users(container(first)));
        EXPECT_EQ(1u, listed("20.1.0.0/24"));
        EXPECT_EQ(1u, listed("20.2.0.0/24"));
        // A route kept in the cache only (a multicast prefix) added again
        // as new: its new entry takes the user over from the old one.
        hal_route &mc = multipath("224.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(mc));
        void *const old_entry = mc.backend_data;
        ASSERT_EQ(1, add(mc));
        EXPECT_NE(old_entry, mc.backend_data);
        EXPECT_EQ(3, users(container(first)));
        EXPECT_EQ(1u, listed("224.1.0.0/24"));
        ASSERT_EQ(1, remove(mc));
        EXPECT_EQ(0u, listed("224.1.0.0/24"));
        EXPECT_EQ(2, users(container(first)));

        // A local route made multipath: its old entry goes before the new
        // one is kept.
        hal_route &local = connected("10.1.0.0", 24);
        ASSERT_EQ(1, add(local));
        hal_route &wide = multipath("10.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, update(wide, local));
        EXPECT_EQ(3, users(container(first)));
        EXPECT_EQ(1u, listed("10.1.0.0/24"));

        // Failed sets: an add leaves neither entry nor user, an update to
        // another container keeps the old one's.
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &c = multipath("20.3.0.0", "10.1.0.5", "10.2.0.5");
        EXPECT_EQ(0, add(c));
        EXPECT_EQ(0u, listed("20.3.0.0/24"));
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_route &b_moved = multipath("20.2.0.0", "10.1.0.7", "10.2.0.7");
        EXPECT_EQ(0, update(b_moved, b));
        EXPECT_EQ(1u, listed("20.2.0.0/24"));
        EXPECT_EQ(3, users(container(first)));

        // An update onto another prefix with the same data programs
        // nothing and keeps no entry for it: its user is a record of its own.
        hal_route &other_key = multipath("20.4.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, update(other_key, b));
        EXPECT_EQ(nullptr, entry(other_key));
        EXPECT_EQ(1u, listed("20.4.0.0/24"));
        EXPECT_EQ(4, users(container(first)));

        // No active next hop: a drop route, its user goes.
        hal_route &dead = multipath("10.1.0.0", "10.1.0.5", "10.2.0.5");
        for (uint32_t i = 0; i < dead.num_next_hops; ++i)
            dead.next_hops[i].flags |= HAL_NH_FLAG_INACTIVE;
        ASSERT_EQ(1, update(dead, wide));
        EXPECT_EQ(0u, listed("10.1.0.0/24"));

        ASSERT_EQ(1, remove(a_back));
        ASSERT_EQ(1, remove(b));
        EXPECT_EQ(0u, listed("20.1.0.0/24"));
        EXPECT_EQ(1u, listed("20.4.0.0/24"));
        EXPECT_EQ(1, hal_brx_route_ecmp_put(handle_, &other_key, container(first)));
        EXPECT_EQ(nullptr, container(first));
        EXPECT_FALSE(chip_has_ecmp(first));
        ASSERT_EQ(1, remove(dead));
    });
}

// Resilient hashing switched while containers exist: the sharing lookup
// meets containers of the other setting's kind, a resilient clone or a
// static container of several next hops, which the route may not share;
// it gets a container of its own kind instead.
TEST_F(ecmp_routes, ResilientHashingSwitchedWhileContainersExist)
{
    struct switch_case {
        const char *name;
        // Makes the containers, switches, and answers the route whose last
        // step is checked and the container it must not have taken.
        std::function<hal_route *(uint32_t &avoid)> run;
        uint32_t type;  // of the route's container
        int users;      // of that container
    };
    const switch_case cases[] = {
        {"off: a new route over the next hops of a clone",
         [this](uint32_t &avoid) -> hal_route * {
             resilient(true);
             hal_route &r1 = over("20.1.0.0", true);
             hal_route &r2 = over("20.2.0.0", true);
             EXPECT_EQ(1, add(r1));
             EXPECT_EQ(1, add(r2));
             hal_route &moved = over("20.1.0.0", false);
             EXPECT_EQ(1, update(moved, r1));
             avoid = entry(moved)->param;
             hal_brx_ecmp *clone = container(avoid);
             EXPECT_NE(0u, clone->ecmp_id.clone_id);
             // While hashing is on, a clone is shared as any container: the
             // plain lookup finds it, a new route over its next hops joins it.
             EXPECT_EQ(clone, hal_brx_ecmp_find_by_nhs(handle_, clone->ecmp_data.nh_key,
                                                       clone->ecmp_data.num_next_hops));
             hal_route &joins = over("20.7.0.0", false);
             EXPECT_EQ(1, add(joins));
             EXPECT_EQ(avoid, entry(joins)->param);
             resilient(false);
             hal_route &r3 = over("20.3.0.0", false);
             EXPECT_EQ(1, add(r3));
             // Later routes pass over the clone to the static container
             // rather than getting one each time the rotation meets it.
             for (const char *p : {"20.4.0.0", "20.5.0.0", "20.6.0.0"}) {
                 hal_route &more = over(p, false);
                 EXPECT_EQ(1, add(more));
                 EXPECT_EQ(entry(r3)->param, entry(more)->param);
             }
             return &r3;
         },
         KQ_ECMP_TYPE_STATIC, 4},
        {"on: a static route of two next hops moved to those of a resilient container",
         [this](uint32_t &avoid) -> hal_route * {
             hal_route &r1 = over("20.1.0.0", false);
             EXPECT_EQ(1, add(r1));
             EXPECT_EQ(static_cast<uint32_t>(KQ_ECMP_TYPE_STATIC), container(entry(r1)->param)->ecmp_type);
             resilient(true);
             hal_route &r2 = over("20.2.0.0", true);
             EXPECT_EQ(1, add(r2));
             avoid = entry(r2)->param;
             hal_route &moved = over("20.1.0.0", true);
             EXPECT_EQ(1, update(moved, r1));
             return &moved;
         },
         KQ_ECMP_TYPE_RESILIENT, 1},
    };
    for (const switch_case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_two_svis();
            uint32_t avoid = 0;
            hal_route *r = c.run(avoid);
            ASSERT_NE(nullptr, r);
            hal_brx_route_cache_entry *e = entry(*r);
            ASSERT_NE(nullptr, e);
            EXPECT_TRUE(in_chip(*r));
            EXPECT_NE(avoid, e->param);
            const hal_brx_ecmp *mine = container(e->param);
            ASSERT_NE(nullptr, mine);
            EXPECT_EQ(c.type, mine->ecmp_type);
            EXPECT_EQ(0u, mine->ecmp_id.clone_id);
            EXPECT_EQ(c.users, users(mine));
            EXPECT_TRUE(chip_has_ecmp(e->param));
        });
    }
}

TEST_F(ecmp_routes, PreSyncMovesRoutesOffAWaitingRif)
{
    isolated([&] {
        up_two_svis();
        const kq_router_interface_t r1 = svi_rif();
        hal_route &both = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &only_a = route("20.2.0.0", 24);
        via_svi(only_a, "10.1.0.5");
        via_svi(only_a, "10.1.0.6");
        for (hal_route *r : {&both, &only_a}) {
            ASSERT_EQ(1, add(*r));
            ASSERT_EQ(1, hash_table_add(hal_routes, r, HAL_ROUTE_KEY_LEN, r));
        }
        const uint32_t old_id = entry(both)->param;
        // The SVI of VLAN 10 goes; its RIF waits while next hops name it.
        const hal_if_key key = svi_key(kBridge, kVlan);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, kBridge));
        ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, r1));

        const size_t before = kq_sim_call_count();
        const uint32_t dirty = kestd_krib_route_dirty_count();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::routes_pre_sync>(handle_)(handle_));
        size_t moved_sets = 0;
        for (const auto &c : route_calls(before))
            moved_sets += call_arg_num(c, "cmd") == KQ_ACCESS_CMD_SET;
        EXPECT_EQ(2u, moved_sets);
        // The two-path route now forwards over B alone.
        hal_brx_route_cache_entry *e = entry(both);
        ASSERT_NE(nullptr, e);
        EXPECT_NE(old_id, e->param);
        EXPECT_EQ(1u, e->nh_count);
        EXPECT_EQ(e, both.backend_data);
        // The route with every next hop through the waiting RIF drops.
        ASSERT_NE(nullptr, entry(only_a));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, entry(only_a)->action);
        EXPECT_EQ(entry(only_a), only_a.backend_data);
        for (hal_route *r : {&both, &only_a})
            EXPECT_TRUE(r->flags & HAL_ROUTE_FLAG_PRESYNC_UPDATED);
        EXPECT_EQ(dirty + 2, kestd_krib_route_dirty_count());
        EXPECT_EQ(nullptr, container(old_id));
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, r1));
    });
}

// The pruned copy the pre-sync works from drops the forwarding next hops
// that leave through a RIF waiting for deletion, reading each key's RIF
// where its type keeps it: an MPLS key behind its label stack, and a tunnel
// key none at all, whatever its tunnel id.
TEST_F(ecmp_routes, PrunedCopyDropsNextHopsThroughAWaitingRifByKeyType)
{
    isolated([&] {
        up_two_svis();
        const kq_router_interface_t dying = svi_rif();
        const kq_router_interface_t live = svi(kBridge, kVlanB)->l3_intf_id;
        hal_route &r = multipath("20.1.0.0", "10.1.0.5", nullptr);
        ASSERT_EQ(1, add(r));
        const hal_if_key key = svi_key(kBridge, kVlan);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, kBridge));
        ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, dying));
        ASSERT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, live));

        auto ip = [](kq_router_interface_t rif) {
            kq_next_hop_key_t k{};
            k.type = HAL_BRX_NH_KEY_IP;
            k.next_hop_key_entry.ip.rif = rif;
            return k;
        };
        // Through rif, with a label whose bytes lie where an IP key has its RIF.
        auto mpls = [](kq_router_interface_t rif, uint32_t label) {
            kq_next_hop_key_t k{};
            hal_brx_nh_key_mpls m{};
            m.num_labels = 3;
            m.labels[2].label = label;
            m.rif = rif;
            k.type = HAL_BRX_NH_KEY_MPLS;
            std::memcpy(k.next_hop_key_entry.raw, &m, sizeof m);
            return k;
        };
        auto tunnel = [](uint32_t id) {
            kq_next_hop_key_t k{};
            hal_brx_nh_key_tunnel t{};
            t.tunnel_id = id;
            k.type = HAL_BRX_NH_KEY_TUNNEL;
            std::memcpy(k.next_hop_key_entry.raw, &t, sizeof t);
            return k;
        };
        struct prune_case {
            const char *name;
            kq_next_hop_key_t key;
            uint32_t action;
            bool kept;
        };
        const prune_case cases[] = {
            {"IP through the waiting RIF", ip(dying), KQ_ROUTER_ACTION_FORWARD, false},
            {"IP through a live RIF", ip(live), KQ_ROUTER_ACTION_FORWARD, true},
            {"IP through the waiting RIF that drops", ip(dying), KQ_ROUTER_ACTION_DROP, true},
            {"MPLS through the waiting RIF", mpls(dying, live), KQ_ROUTER_ACTION_FORWARD, false},
            {"MPLS through a live RIF", mpls(live, dying), KQ_ROUTER_ACTION_FORWARD, true},
            {"tunnel whose id is the waiting RIF's", tunnel(dying), KQ_ROUTER_ACTION_FORWARD, true},
        };
        // Each next hop alone, and all of them in one container.
        hal_brx_ecmp *all = hal_brx_ecmp_sw_alloc(handle_, std::size(cases));
        uint16_t all_kept = 0;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const prune_case &c = cases[i];
            SCOPED_TRACE(c.name);
            hal_brx_ecmp *one = hal_brx_ecmp_sw_alloc(handle_, 1);
            for (hal_brx_ecmp *e : {one, all}) {
                const uint32_t at = e == one ? 0 : i;
                e->ecmp_data.action = KQ_ROUTER_ACTION_FORWARD;
                e->ecmp_data.nh_key[at].hw_key = c.key;
                e->ecmp_data.nh_data[at].nh_data.action = c.action;
            }
            hal_brx_ecmp *copy = hal_brx_ecmp_sw_pruned_copy(handle_, one);
            ASSERT_NE(nullptr, copy);
            EXPECT_EQ(c.kept ? 1 : 0, copy->ecmp_data.num_next_hops);
            all_kept += c.kept;
            hal_brx_ecmp_sw_free(handle_, copy);
            hal_brx_ecmp_sw_free(handle_, one);
        }
        hal_brx_ecmp *copy = hal_brx_ecmp_sw_pruned_copy(handle_, all);
        ASSERT_NE(nullptr, copy);
        ASSERT_EQ(all_kept, copy->ecmp_data.num_next_hops);
        for (size_t i = 0, at = 0; i < std::size(cases); ++i) {
            if (!cases[i].kept)
                continue;
            EXPECT_EQ(0, std::memcmp(&cases[i].key, &copy->ecmp_data.nh_key[at++].hw_key, sizeof cases[i].key))
                << cases[i].name;
        }
        hal_brx_ecmp_sw_free(handle_, copy);
        hal_brx_ecmp_sw_free(handle_, all);
    });
}

// Slot 305 finds an interface's ECMP users by the RIF of each next hop; an
// MPLS next hop keeps its RIF behind its label stack, not where an IP next
// hop has it.
TEST_F(ecmp_routes, InterfaceUsersAreFoundByTheRifOfEachNextHopKind)
{
    isolated([&] {
        up_two_svis();
        auto in_use = [&](uint32_t vlan) {
            const hal_if_key k = svi_key(kBridge, vlan);
            return hal_brx::backend_slot<slot::ecmp_users_exists>(handle_)(handle_, &k);
        };
        EXPECT_FALSE(in_use(kVlan));
        hal_route &r = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(r));
        EXPECT_TRUE(in_use(kVlan));
        EXPECT_TRUE(in_use(kVlanB));

        // The same container as MPLS next hops, all through VLAN 10's RIF,
        // with a label whose bytes sit where an IP next hop's RIF would.
        hal_brx_ecmp *e = container(entry(r)->param);
        ASSERT_NE(nullptr, e);
        const uint32_t n = e->ecmp_data.num_next_hops;
        std::vector<kq_next_hop_key_t> kept(n);
        const kq_router_interface_t rif_a = svi(kBridge, kVlan)->l3_intf_id;
        const kq_router_interface_t rif_b = svi(kBridge, kVlanB)->l3_intf_id;
        for (uint32_t i = 0; i < n; ++i) {
            kq_next_hop_key_t &k = e->ecmp_data.nh_key[i].hw_key;
            kept[i] = k;
            hal_brx_nh_key_mpls m{};
            m.num_labels = 3;
            m.labels[2].label = rif_b;
            m.rif = rif_a;
            std::memset(&k, 0, sizeof k);
            k.type = HAL_BRX_NH_KEY_MPLS;
            std::memcpy(k.next_hop_key_entry.raw, &m, sizeof m);
        }
        EXPECT_TRUE(in_use(kVlan));
        EXPECT_FALSE(in_use(kVlanB));
        for (uint32_t i = 0; i < n; ++i)
            e->ecmp_data.nh_key[i].hw_key = kept[i];
    });
}

TEST_F(ecmp_routes, NextHopGroupRoutesAreReprogrammedFromTheCache)
{
    isolated([&] {
        up_two_svis();
        hal_route &r = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &other = multipath("20.2.0.0", "10.1.0.9", "10.2.0.9");
        ASSERT_EQ(1, add(r));
        ASSERT_EQ(1, add(other));
        const uint32_t id1 = entry(r)->param;
        const uint32_t id2 = entry(other)->param;
        // The daemon's route now uses group 7.
        r.nhg = 1;
        r.nhg_id = 7;
        ASSERT_EQ(1, hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r));
        hal_brx_l3_nhg_route_user u{};
        std::memcpy(u.route_key, &r, HAL_ROUTE_KEY_LEN);
        u.cache_key = entry(r)->key;
        auto process = [&](uint32_t op, const uint32_t *id, uint32_t nhg) {
            return hal_brx_hw_route_cache_process(handle_, &u, op, id, nhg);
        };

        size_t before = kq_sim_call_count();
        EXPECT_EQ(1, process(HAL_BRX_ROUTE_OP_SET, &id2, 8));  // another group's user: not this route
        r.flags |= HAL_ROUTE_FLAG_NO_NHG_REPROGRAM;
        EXPECT_EQ(1, process(HAL_BRX_ROUTE_OP_SET, &id2, 7));
        r.flags &= ~HAL_ROUTE_FLAG_NO_NHG_REPROGRAM;
        EXPECT_EQ(before, kq_sim_call_count());

        ASSERT_EQ(1, process(HAL_BRX_ROUTE_OP_SET, &id2, 7));
        auto sets = route_calls(before);
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_SET, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(id2, call_arg_num(sets[0], "param"));
        ASSERT_NE(nullptr, entry(r));
        EXPECT_EQ(id2, entry(r)->param);
        EXPECT_EQ(1u, entry(r)->nhg_user);
        EXPECT_EQ(entry(r), r.backend_data);
        EXPECT_EQ(0, process(5, &id2, 7));
        EXPECT_TRUE(logged("ERR invalid route op 5"));

        before = kq_sim_call_count();
        ASSERT_EQ(1, process(HAL_BRX_ROUTE_OP_UNSET, nullptr, 7));
        sets = route_calls(before);
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(nullptr, entry(r));
        EXPECT_EQ(nullptr, r.backend_data);

        // The route user the entry held before the group took it over stays
        // listed as it was.
        EXPECT_EQ(1, users(container(id1)));
        EXPECT_NE(std::string::npos,
                  kestd::zof_read("/run/hal/tables/Backend_ECMP_Nexthops_Table").find("ip-prefix 20.1.0.0/24"));

        // Without a cache entry an unset is done, a set is an error.
        EXPECT_EQ(1, process(HAL_BRX_ROUTE_OP_UNSET, nullptr, 7));
        EXPECT_EQ(0, process(HAL_BRX_ROUTE_OP_SET, &id2, 7));
        EXPECT_TRUE(logged_containing("ERR [set]: failed to find route cache entry for key vrid 0 | prefix "));
    });
}

} // namespace
} // namespace routes
