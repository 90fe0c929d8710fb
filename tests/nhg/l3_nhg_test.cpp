// Layer-3 next-hop groups: weights mapped onto the hardware budget, pruning
// of down ports and link reduction, and the group's life (add, update in
// place / onto another container with its routes, deferred delete).
#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/nexthop/hal_brx_nexthop.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "tests/nhg/nhg_fixture.h"

namespace slot = hal_brx::slot;

namespace nhg {
namespace {

class l3_nhg : public nhg_switch {};

// Member weights to hardware weights, normalisation on or off.
TEST_F(l3_nhg, WeightsFollowTheHardwareBudget)
{
    struct row {
        bool normalise;
        std::vector<uint16_t> weights;
        std::vector<uint32_t> hw;
    };
    const std::vector<row> rows = {
        {true, {255, 128}, {2, 1}},    {true, {255, 85}, {24, 8}},   {true, {1, 255}, {1, 1}},
        {true, {10, 20, 30}, {1, 2, 3}}, {false, {255, 128}, {21, 11}}, {true, {77}, {77}},
    };
    isolated([&] {
        up_svis();
        uint32_t id = 100;
        for (const row &r : rows) {
            weights_mode(r.normalise, 32);
            std::vector<hal_next_hop> m;
            for (size_t i = 0; i < r.weights.size(); ++i) {
                const std::string gw = "10.1.0." + std::to_string(id % 100 * 4 + i + 2);
                m.push_back(member(10, gw.c_str(), r.weights[i]));
            }
            hal_l3_nhg *g = group(++id, m);
            ASSERT_EQ(1, nhg_add(g)) << id;
            EXPECT_EQ(r.hw, hw_weights(container_of(g))) << "group " << id;
        }
    });
}

// A member of weight 0 weighs as one of weight 1: in the total the weights
// are scaled against (normalisation off), and in the links link reduction
// prunes towards a lighter neighbour (normalisation on or off).
TEST_F(l3_nhg, MemberOfWeightZeroCountsAsOne)
{
    struct row {
        const char *name;
        bool normalise;
        bool link_reduction;  // adaptive routing with two heavy links, then the listed ones
        std::vector<uint16_t> weights;
        std::vector<uint32_t> hw;
        uint32_t pruned;
    };
    const row rows[] = {
        {"normalisation off, over the budget", false, false, {0, 31, 2}, {1, 29, 2}, 0},
        {"normalisation on", true, false, {0, 255}, {1, 1}, 0},
        {"normalisation on, link reduction", true, true, {0, 0, 0, 0}, {1, 1, 1, 1}, 2},
        {"normalisation off, link reduction", false, true, {0, 0, 0, 0}, {1, 1, 1, 1}, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            up_svis(6);
            weights_mode(r.normalise, 32);
            std::vector<hal_next_hop> m;
            if (r.link_reduction) {
                for (uint32_t v = 1; v <= 6; ++v)
                    svi(kBridge, 10 * v)->ar_enabled = 1;
                ar_config.enabled = 1;
                reinterpret_cast<uint8_t *>(&ar_config)[2] = 1;
                m = {member(10, "10.1.0.2", 2, 1), member(20, "10.2.0.2", 2, 1)};
            }
            for (size_t i = 0; i < r.weights.size(); ++i) {
                const uint32_t vlan = 10 * static_cast<uint32_t>(m.size() + 1);
                const std::string gw = "10." + std::to_string(vlan / 10) + ".0.3";
                m.push_back(member(vlan, gw.c_str(), r.weights[i], 2));
            }
            hal_l3_nhg *g = group(1, m);
            ASSERT_EQ(1, nhg_add(g));
            hal_brx_ecmp *e = container_of(g);
            ASSERT_TRUE(e);
            EXPECT_EQ(r.pruned, e->ecmp_data.num_pruned);
            std::vector<uint32_t> hw = hw_weights(e);
            if (r.link_reduction)
                hw.erase(hw.begin(), hw.begin() + 2);  // the heavy links' own
            EXPECT_EQ(std::vector<uint32_t>(r.hw.begin(), r.hw.end() - r.pruned), hw);
        });
    }
}

// A member on a port without carrier is dropped and counted, unless every
// member would be.
TEST_F(l3_nhg, MembersOnDownPortsArePruned)
{
    isolated([&] {
        up_svis();
        // Ports 0 and 1 as the port layer registers ports in service, both
        // without carrier.
        static hal_brx_port_info_entry records[2];
        const std::vector<uint32_t> ports = {0, 1};
        for (uint32_t p : ports) {
            records[p] = hal_brx_port_info_entry{};
            records[p].bond_id = -1;
            records[p].carrier = 0;
            hal_brx_port_engine_port_add(handle_, &records[p], p);
            ASSERT_EQ(&records[p], hal_brx_port_get(handle_, p));
        }
        hal_next_hop down1 = member(10, "10.1.0.9");
        down1.ifkey = hal_if_key{};
        down1.ifkey.type = HAL_IF_TYPE_PORT;
        down1.ifkey.id = ports[0];
        hal_next_hop down2 = down1;
        down2.ifkey.id = ports[1];
        hal_l3_nhg *g = group(1, {member(10, "10.1.0.2"), down1, member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        hal_brx_ecmp *e = container_of(g);
        ASSERT_TRUE(e);
        EXPECT_EQ(2, e->ecmp_data.num_next_hops);
        EXPECT_EQ(1, e->ecmp_data.num_pruned);
        EXPECT_TRUE(logged_containing("port " + std::to_string(ports[0]) + " carrier down/inactive; ignore nexthop"));

        // Every member down: none is pruned for it (the ports have no
        // neighbours to forward to, so the group resolves nothing).
        const size_t pruned = log_count("carrier down/inactive");
        hal_l3_nhg *all_down = group(2, {down1, down2});
        EXPECT_EQ(0, nhg_add(all_down));
        EXPECT_EQ(pruned, log_count("carrier down/inactive"));
        EXPECT_EQ(nullptr, all_down->backend);
    });
}

// Adaptive routing with weighted link reduction: weights become pruned
// links towards each neighbour; one interface without adaptive routing
// turns it off before any weight is written.
TEST_F(l3_nhg, LinkReductionPrunesLinksTowardsLighterNeighbours)
{
    struct row {
        uint32_t light_links;  // links of weight 1 towards neighbour 2
        uint32_t pruned;
    };
    for (const row r : {row{4, 2}, row{3, 1}}) {
        isolated([&] {
            up_svis(6);
            for (uint32_t v = 1; v <= 6; ++v)
                svi(kBridge, 10 * v)->ar_enabled = 1;
            ar_config.enabled = 1;
            reinterpret_cast<uint8_t *>(&ar_config)[2] = 1;
            weights_mode(true, 32);
            // Neighbour 1: two links of weight 2 (the heaviest); neighbour 2:
            // four links of weight 1 at most, so V is 4.
            std::vector<hal_next_hop> m = {member(10, "10.1.0.2", 2, 1), member(20, "10.2.0.2", 2, 1)};
            for (uint32_t i = 0; i < r.light_links; ++i) {
                const uint32_t vlan = 30 + 10 * i;
                const std::string gw = "10." + std::to_string(vlan / 10) + ".0.3";
                m.push_back(member(vlan, gw.c_str(), 1, 2));
            }
            hal_l3_nhg *g = group(1, m);
            ASSERT_EQ(1, nhg_add(g));
            hal_brx_ecmp *e = container_of(g);
            ASSERT_TRUE(e);
            EXPECT_EQ(r.pruned, e->ecmp_data.num_pruned);
            EXPECT_EQ(m.size() - r.pruned, e->ecmp_data.num_next_hops);
            EXPECT_EQ(std::vector<uint32_t>(m.size() - r.pruned, 1u), hw_weights(e));
            EXPECT_TRUE(g->flags & HAL_L3_NHG_FLAG_ADAPTIVE);
            EXPECT_EQ(KQ_ECMP_TYPE_ADAPTIVE, e->ecmp_type);
            ASSERT_TRUE(e->pruned_intf_ht);
            EXPECT_EQ(static_cast<int>(r.pruned), hash_table_count(e->pruned_intf_ht));
            // The last members towards neighbour 2 are the pruned ones.
            for (uint32_t i = 0; i < r.light_links; ++i) {
                const hal_if_key k = svi_key(kBridge, 30 + 10 * i);
                const uint32_t want = i >= r.light_links - r.pruned ? 1 : 0;
                EXPECT_EQ(want, hal_brx::backend_slot<slot::get_ecmp_intf_prune_count>(handle_)(handle_, &k))
                    << "link " << i;
            }
        });
    }
    isolated([&] {
        up_svis(3);
        svi(kBridge, 10)->ar_enabled = 1;
        svi(kBridge, 20)->ar_enabled = 1;
        ar_config.enabled = 1;
        weights_mode(false, 32);
        hal_l3_nhg *g = group(1, {member(10, "10.1.0.2", 3), member(20, "10.2.0.2", 2), member(30, "10.3.0.2", 1)});
        ASSERT_EQ(1, nhg_add(g));
        hal_brx_ecmp *e = container_of(g);
        EXPECT_EQ((std::vector<uint32_t>{3, 2, 1}), hw_weights(e));
        EXPECT_FALSE(g->flags & HAL_L3_NHG_FLAG_ADAPTIVE);
        EXPECT_EQ(KQ_ECMP_TYPE_STATIC, e->ecmp_type);
    });
}

// Add: one container, the group its user; a second add makes nothing; a
// group without members makes nothing; routes over the group point at it.
// With resilient hashing on, a group of several next hops gets a resilient
// container; a group of one has nothing to rebalance and stays static.
TEST_F(l3_nhg, ResilientHashingNeedsMoreThanOneNextHop)
{
    struct Case {
        const char *name;
        std::vector<const char *> gateways;
        uint32_t type;
    };
    const Case cases[] = {{"one next hop", {"10.1.0.2"}, KQ_ECMP_TYPE_STATIC},
                          {"two next hops", {"10.1.0.2", "10.2.0.2"}, KQ_ECMP_TYPE_RESILIENT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_svis();
            hal_brx_datapath_resilient_hash_info(handle_)->enabled = 1;
            std::vector<hal_next_hop> m;
            for (size_t i = 0; i < c.gateways.size(); ++i)
                m.push_back(member(i ? 20 : 10, c.gateways[i]));
            hal_l3_nhg *g = group(7, m);
            ASSERT_EQ(1, nhg_add(g));
            hal_brx_ecmp *e = container_of(g);
            ASSERT_TRUE(e);
            EXPECT_EQ(c.type, e->ecmp_type);
            kq_ecmp_attributes_t attr{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_ecmp_attributes_get(brx_handle, e->ecmp_id.sdk_id, &attr));
            EXPECT_EQ(c.type, attr.ecmp_type) << "in the chip";
        });
    }
}

TEST_F(l3_nhg, AddMakesOneContainerThatRoutesUse)
{
    isolated([&] {
        up_svis();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        size_t before = kq_sim_call_count();
        ASSERT_EQ(1, nhg_add(g));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_CREATE, before));
        hal_brx_ecmp *e = container_of(g);
        ASSERT_TRUE(e);
        const hal_brx_l3_nhg_ecmp_user key{HAL_BRX_ECMP_USER_L3_NHG, HAL_AF_INET, 7};
        EXPECT_TRUE(hash_table_find(e->ecmp_users_ht, &key, sizeof key, nullptr));
        EXPECT_EQ(1, hash_table_count(e->ecmp_users_ht));
        before = kq_sim_call_count();
        EXPECT_EQ(1, nhg_add(g));
        EXPECT_EQ(before, kq_sim_call_count());

        hal_l3_nhg *empty = group(8, {});
        EXPECT_EQ(1, nhg_add(empty));
        EXPECT_EQ(nullptr, empty->backend);
        EXPECT_EQ(before, kq_sim_call_count());

        hal_route &r = route_over("20.1.0.0", 7);
        before = kq_sim_call_count();
        ASSERT_EQ(1, add(r));
        const auto sets = route_calls(before);
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(e->ecmp_id.sdk_id, call_arg_num(sets[0], "param"));
        EXPECT_EQ(1, hash_table_count(static_cast<hal_brx_l3_nhg_backend_info *>(g->backend)->l3_nhg_user_ht));
    });
}

// Update: in place for the only user of a static container; onto another
// container (its routes re-programmed) when shared; nothing when the same
// container is found; joining a container with the new set when update
// sharing is on.
TEST_F(l3_nhg, UpdateRewritesInPlaceOrMovesTheRoutes)
{
    isolated([&] {
        up_svis();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        hal_route &r1 = route_over("20.1.0.0", 7);
        hal_route &r2 = route_over("20.2.0.0", 7);
        ASSERT_EQ(1, add(r1));
        ASSERT_EQ(1, add(r2));
        const uint32_t first = sdk_id_of(g);

        // The only user: the container is rewritten, the routes stay.
        group(7, {member(10, "10.1.0.3"), member(20, "10.2.0.3")});
        size_t before = kq_sim_call_count();
        ASSERT_EQ(1, nhg_update(g));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_SET, before));
        EXPECT_EQ(0u, ecmp_calls(KQ_ACCESS_CMD_CREATE, before));
        EXPECT_EQ(first, sdk_id_of(g));
        EXPECT_TRUE(route_calls(before).empty());

        // A second group shares the container: an update moves group 7 and
        // every route of it to a container of its own.
        hal_l3_nhg *twin = group(8, {member(10, "10.1.0.3"), member(20, "10.2.0.3")});
        ASSERT_EQ(1, nhg_add(twin));
        ASSERT_EQ(first, sdk_id_of(twin));
        // An update to the next hops it has: the shared container is found
        // again, nothing moves.
        before = kq_sim_call_count();
        ASSERT_EQ(1, nhg_update(twin));
        EXPECT_TRUE(logged_containing("NH: no change in nexthops for l3 nhg"));
        EXPECT_EQ(first, sdk_id_of(twin));
        EXPECT_EQ(before, kq_sim_call_count());
        group(7, {member(10, "10.1.0.4"), member(20, "10.2.0.4")});
        before = kq_sim_call_count();
        ASSERT_EQ(1, nhg_update(g));
        const uint32_t second = sdk_id_of(g);
        EXPECT_NE(first, second);
        const auto moved = route_calls(before);
        ASSERT_EQ(2u, moved.size());
        for (const auto &c : moved) {
            EXPECT_EQ(KQ_ACCESS_CMD_SET, call_arg_num(c, "cmd"));
            EXPECT_EQ(second, call_arg_num(c, "param"));
        }
        EXPECT_EQ(second, entry(r1)->param);
        hal_brx_ecmp_id old_id{};
        old_id.sdk_id = first;
        hal_brx_ecmp *old = hal_brx_ecmp_find_by_sdk_id(handle_, old_id);
        ASSERT_TRUE(old);
        EXPECT_EQ(1, hash_table_count(old->ecmp_users_ht));  // group 8's alone

        // Update sharing: group 9 is the only user of its container and
        // takes group 7's next hops: it joins that container, routes follow.
        hal_l3_nhg *third = group(9, {member(10, "10.1.0.6"), member(20, "10.2.0.6")});
        ASSERT_EQ(1, nhg_add(third));
        hal_route &r3 = route_over("20.3.0.0", 9);
        ASSERT_EQ(1, add(r3));
        const uint32_t own = sdk_id_of(third);
        nhg_update_ecmp_sharing_enable = 1;
        group(9, {member(10, "10.1.0.4"), member(20, "10.2.0.4")});
        before = kq_sim_call_count();
        ASSERT_EQ(1, nhg_update(third));
        EXPECT_EQ(sdk_id_of(g), sdk_id_of(third));
        EXPECT_EQ(sdk_id_of(g), entry(r3)->param);
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_DESTROY, before));
        hal_brx_ecmp_id own_id{};
        own_id.sdk_id = own;
        EXPECT_EQ(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, own_id));
    });
}

// A route whose own container a group then shares moves onto the group:
// the same SDK route, so nothing is programmed and its cache entry (with the
// route user it holds) stays until the route goes; then the group's delete
// destroys the container.
TEST_F(l3_nhg, RouteMovingOntoAGroupSharingItsContainerKeepsItsEntryUntilRemoved)
{
    isolated([&] {
        up_svis();
        const std::vector<hal_next_hop> members{member(10, "10.1.0.2"), member(20, "10.2.0.2")};
        hal_route &own = route("20.1.0.0", 24);
        own.next_hops = const_cast<hal_next_hop *>(members.data());
        own.num_next_hops = static_cast<uint32_t>(members.size());
        ASSERT_EQ(1, add(own));
        const uint32_t id = entry(own)->param;
        hal_l3_nhg *g = group(7, members);
        ASSERT_EQ(1, nhg_add(g));
        ASSERT_EQ(id, sdk_id_of(g));
        hal_brx_ecmp *e = container_of(g);
        ASSERT_TRUE(e);
        EXPECT_EQ(2, hash_table_count(e->ecmp_users_ht));

        hal_route &over = route_over("20.1.0.0", 7);
        size_t before = kq_sim_call_count();
        ASSERT_EQ(1, update(over, own));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(0u, entry(over)->nhg_user);
        EXPECT_EQ(2, hash_table_count(e->ecmp_users_ht));
        EXPECT_NE(std::string::npos,
                  kestd::zof_read("/run/hal/tables/Backend_ECMP_Nexthops_Table").find("ip-prefix 20.1.0.0/24"));
        ASSERT_EQ(1, remove(over));
        EXPECT_EQ(1, hash_table_count(e->ecmp_users_ht));  // the group alone
        before = kq_sim_call_count();
        EXPECT_EQ(1, nhg_delete(g));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_DESTROY, before));
        EXPECT_EQ(0u, kq_sim_object_count("ecmp"));
    });
}

// Delete waits for the group's routes; the 16th group operation tells the
// health checker; member slots answer 0, next-hop slots 1.
TEST_F(l3_nhg, DeleteIsDeferredWhileRoutesUseTheGroup)
{
    isolated([&] {
        up_svis();
        const size_t health = kestd_health_update_count();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));  // operation 1
        hal_route &r = route_over("20.1.0.0", 7);
        ASSERT_EQ(1, add(r));
        const uint32_t id = sdk_id_of(g);
        EXPECT_EQ(1, nhg_delete(g));  // 2
        EXPECT_TRUE(g->flags & HAL_L3_NHG_FLAG_DELETE_DEFERRED);
        EXPECT_EQ(id, sdk_id_of(g));
        EXPECT_TRUE(container_of(g));

        ASSERT_EQ(1, remove(r));
        size_t before = kq_sim_call_count();
        EXPECT_EQ(1, nhg_delete(g));  // 3
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_DESTROY, before));
        EXPECT_EQ(nullptr, g->backend);
        EXPECT_FALSE(g->flags & HAL_L3_NHG_FLAG_DELETE_DEFERRED);
        EXPECT_EQ(0, nhg_delete(g));  // 4: nothing known

        for (int i = 5; i <= 15; ++i)
            (void)nhg_update(group(20, {}));
        EXPECT_EQ(health, kestd_health_update_count());
        (void)nhg_update(group(20, {}));  // 16
        EXPECT_EQ(health + 1, kestd_health_update_count());

        hal_l3_nh nh{};
        for (uint8_t rc : {hal_brx::backend_slot<slot::l3_nexthop_add>(handle_)(handle_, &nh),
                           hal_brx::backend_slot<slot::l3_nexthop_delete>(handle_)(handle_, &nh),
                           hal_brx::backend_slot<slot::l3_nexthop_update>(handle_)(handle_, &nh),
                           hal_brx::backend_slot<slot::l3_nexthop_compare>(handle_)(handle_, &nh)})
            EXPECT_EQ(1, rc);
        for (uint8_t rc : {hal_brx::backend_slot<slot::l3_nhg_member_add>(handle_)(handle_, g, nullptr),
                           hal_brx::backend_slot<slot::l3_nhg_member_update>(handle_)(handle_, g, nullptr),
                           hal_brx::backend_slot<slot::l3_nhg_member_delete>(handle_)(handle_, g, nullptr)})
            EXPECT_EQ(0, rc);
    });
}

// A delete whose container the chip refuses to destroy answers 0 and leaves
// the group as it was, its container's user record included: the daemon's
// retry (an update first, then the delete again) finds it and ends with
// nothing left in the chip.
TEST_F(l3_nhg, ARefusedContainerDestroyLeavesTheGroupForTheRetry)
{
    isolated([&] {
        up_svis();
        const std::vector<std::string> bare = kq_sim_picture();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, nhg_delete(g));
        hal_brx_ecmp *e = container_of(g);
        ASSERT_TRUE(e);
        EXPECT_EQ(1, hash_table_count(e->ecmp_users_ht));

        ASSERT_EQ(1, nhg_add(g));
        group(7, {member(10, "10.1.0.3"), member(20, "10.2.0.3")});
        ASSERT_EQ(1, nhg_update(g));
        ASSERT_EQ(1, nhg_delete(g));
        EXPECT_EQ(nullptr, g->backend);
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

// A route's user record is found by the route's key whatever its table's
// virtual router has become: the unset of a route whose VRF is gone or was
// given another router id forgets the user (so the group's deferred delete
// completes), and a set without VRF, or naming no group or one the backend
// never made, is refused without ending the daemon.
TEST_F(l3_nhg, RouteUsersFollowTheRouteKeyWhenTheVrfChanges)
{
    struct row {
        const char *what;
        bool remap;  // table 1001 gets another router id instead of none
    };
    for (const row c : {row{"vrf gone", false}, row{"vrf remapped", true}}) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            up_svis();
            hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
            ASSERT_EQ(1, nhg_add(g));
            constexpr uint32_t kTable = 1001;
            hal_route &r = route("20.1.0.0", 24, kTable);
            r.nhg = 1;
            r.nhg_id = 7;
            ASSERT_EQ(1, hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r));
            ASSERT_EQ(1, add(r)) << log_text();
            EXPECT_EQ(1, hal_brx_l3_nhg_route_user_set(handle_, &r)) << "already a user";
            hal_route &stray = route("20.3.0.0", 24, kTable);
            stray.nhg = 1;
            stray.nhg_id = 99;
            EXPECT_EQ(0, hal_brx_l3_nhg_route_user_set(handle_, &stray)) << "no such group";
            EXPECT_TRUE(logged_containing("ERR NH: failed to find l3nhg id 0x63"));
            EXPECT_EQ(1, hal_brx_l3_nhg_route_user_unset(handle_, &stray)) << "nothing to forget";
            group(8, {member(10, "10.1.0.2")});  // known to the daemon, never given to the backend
            stray.nhg_id = 8;
            EXPECT_EQ(0, hal_brx_l3_nhg_route_user_set(handle_, &stray)) << "a group the backend never made";
            EXPECT_TRUE(logged_containing("ERR NH: null backend info for l3 nhg"));
            EXPECT_EQ(1, nhg_delete(g));
            ASSERT_TRUE(g->flags & HAL_L3_NHG_FLAG_DELETE_DEFERRED);

            uint32_t key = kTable, vrid = 0;
            ASSERT_EQ(1, hal_brx_get_vrid(handle_, kTable, &vrid));
            ASSERT_EQ(1, hash_table_delete(data()->tableid_ht, &key, sizeof key, nullptr));
            if (c.remap) {
                hal_brx_add_vrid(handle_, 60000, kTable - 1000);  // a router id no VRF has
                uint32_t now = 0;
                ASSERT_EQ(1, hal_brx_get_vrid(handle_, kTable, &now)) << log_text();
                ASSERT_NE(vrid, now);
            } else {
                hal_route &other = route("20.2.0.0", 24, kTable);
                other.nhg = 1;
                other.nhg_id = 7;
                EXPECT_EQ(0, hal_brx_l3_nhg_route_user_set(handle_, &other));
                EXPECT_TRUE(logged_containing("ERR NH: failed to add route user route-user: [0]|20.2.0.0/24 to l3nhg"));
            }
            EXPECT_EQ(1, hal_brx_l3_nhg_route_user_unset(handle_, &r));
            const auto *info = static_cast<const hal_brx_l3_nhg_backend_info *>(g->backend);
            ASSERT_NE(nullptr, info);
            EXPECT_EQ(0, hash_table_count(info->l3_nhg_user_ht)) << "no route user is left to defer the delete";
        });
    }
}

// A member that must leave through an interface but names the CPU is
// passed over with an error line; the group is made of the others.
TEST_F(l3_nhg, AMemberWithoutInterfaceIsPassedOver)
{
    isolated([&] {
        up_svis();
        hal_next_hop cpu = member(10, "10.9.0.2");
        cpu.flags |= HAL_NH_FLAG_NEEDS_IF;
        cpu.ifkey = HAL_CPU_IF_KEY;
        hal_l3_nhg *g = group(3, {member(10, "10.1.0.2"), cpu, member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        EXPECT_TRUE(logged_containing("ERR route_op 0 neighbor route must have a valid netdev:"));
        hal_brx_ecmp *e = container_of(g);
        ASSERT_TRUE(e);
        EXPECT_EQ(2u, e->ecmp_data.num_next_hops);
    });
}

// Groups the backend cannot build are refused without ending the daemon:
// more than 64 members, an MPLS member.
TEST_F(l3_nhg, UnbuildableGroupsAreRefused)
{
    isolated([&] {
        up_svis();
        std::vector<hal_next_hop> many;
        for (int i = 0; i < 65; ++i) {
            const std::string gw = "10.1.0." + std::to_string(i + 2);
            many.push_back(member(10, gw.c_str()));
        }
        hal_l3_nhg *big = group(1, many);
        size_t before = kq_sim_call_count();
        EXPECT_EQ(0, nhg_add(big));
        EXPECT_TRUE(logged_containing("has 65 members, more than 64"));
        EXPECT_EQ(nullptr, big->backend);
        EXPECT_EQ(before, kq_sim_call_count());

        hal_l3_nhg *g = group(2, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        const uint32_t id = sdk_id_of(g);
        group(2, many);
        EXPECT_EQ(0, nhg_update(g));
        EXPECT_EQ(id, sdk_id_of(g));

        hal_next_hop labelled = member(20, "10.2.0.9");
        labelled.via_family = HAL_AF_MPLS;
        hal_l3_nhg *mpls = group(3, {member(10, "10.1.0.9"), labelled});
        EXPECT_EQ(0, nhg_add(mpls));
        EXPECT_TRUE(logged_containing("MPLS member not supported"));
        EXPECT_EQ(nullptr, mpls->backend);
    });
}


// Routes over a group in a VRF other than the default (whose router id is
// not 0): the group's move to a container of its own re-programs them in
// their own VRF, nothing reaches the default one, and their removal and the
// groups' delete leave the chip as before the groups.
TEST_F(l3_nhg, RoutesOverAGroupInAnotherVrfMoveWithinIt)
{
    isolated([&] {
        up_svis();
        constexpr uint32_t kTable = 1001;
        uint32_t vrid = 0;
        ASSERT_EQ(1, hal_brx_get_vrid(handle_, kTable, &vrid));
        ASSERT_NE(0u, vrid);
        const std::vector<std::string> bare = kq_sim_picture();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        hal_l3_nhg *twin = group(8, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(twin));
        std::vector<hal_route *> rs;
        for (const char *prefix : {"20.1.0.0", "20.2.0.0"}) {
            hal_route &r = route(prefix, 24, kTable);
            r.nhg = 1;
            r.nhg_id = 7;
            ASSERT_EQ(1, hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r));
            ASSERT_EQ(1, add(r)) << log_text();
            rs.push_back(&r);
        }
        const uint32_t held = kq_sim_uc_route_count();
        const uint32_t shared = sdk_id_of(g);

        group(7, {member(10, "10.1.0.4"), member(20, "10.2.0.4")});
        ASSERT_EQ(1, nhg_update(g));
        ASSERT_NE(shared, sdk_id_of(g));
        for (hal_route *r : rs) {
            kq_uc_route_data_t d{};
            ASSERT_TRUE(in_chip(*r, &d));
            EXPECT_EQ(sdk_id_of(g), d.uc_route_param.ecmp_id);
            EXPECT_EQ(sdk_id_of(g), entry(*r)->param);
        }
        EXPECT_EQ(held, kq_sim_uc_route_count()) << "no route programmed in another VRF";

        for (hal_route *r : rs) {
            ASSERT_EQ(1, remove(*r));
            EXPECT_FALSE(in_chip(*r));
            EXPECT_EQ(1, hash_table_delete(hal_routes, r, HAL_ROUTE_KEY_LEN, nullptr));
        }
        EXPECT_EQ(1, nhg_delete(g));
        EXPECT_EQ(1, nhg_delete(twin));
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

} // namespace
} // namespace nhg
