// Roads of the fault sweep through next-hop groups: after a cold start, a
// bridge and two SVIs (not swept), a layer-3 group's add, a route over it,
// the group's update and, once the route is gone, its delete; a group that
// shares its container (or, with update sharing, moves onto another's)
// updated under its route, which then moves to the other group; a route
// whose removal the chip may refuse added again over another group; a
// group's update in place dropping the member of a neighbour the daemon
// gave a MAC of its own; and a layer-2 group's add over two remote VTEPs.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>

#include <hal_l2_nexthop.h>
#include <hal_nexthop.h>
#include <hal_route.h>
#include <hal_route_table.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "tests/fault_sweep/sweep.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

hal_if_key svi_key(uint32_t vlan)
{
    hal_if_key k{};
    k.type = HAL_IF_TYPE_SVI_BR;
    k.id = vlan;
    k.ext_vlan = 5;
    return k;
}

hal_next_hop member(uint32_t vlan, const char *gw)
{
    hal_next_hop nh{};
    nh.ifkey = svi_key(vlan);
    nh.family = HAL_AF_INET;
    inet_pton(AF_INET, gw, nh.gw);
    nh.weight = 1;
    return nh;
}

bool routed(hal_brx_backend **h)
{
    if (!cold_bring_up(h))
        return false;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    if (hal_brx::backend_slot<slot::bridge_set>(*h)(*h, "br5", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                    nullptr) != 1)
        return false;
    for (uint32_t vlan : {10u, 20u}) {
        const hal_if_key k = svi_key(vlan);
        if (hal_brx::backend_slot<slot::svi_add_update>(*h)(*h, &k, 5, 3, 0, 9000, mac, 0x6000, 7) != 1)
            return false;
    }
    return true;
}

bool l3_group_life()
{
    hal_brx_backend *h = nullptr;
    if (!routed(&h))
        return false;
    const hal_next_hop first[] = {member(10, "10.1.0.2"), member(20, "10.2.0.2")};
    kestd_l3_nhg_add(7, first, 2);
    hal_l3_nhg *g = hal_l3_nhg_table_find(7);
    static hal_route r{};
    r = hal_route{};
    r.dst.family = HAL_AF_INET;
    r.dst.prefixlen = 24;
    inet_pton(AF_INET, "20.1.0.0", r.dst.addr);
    r.nhg = 1;
    r.nhg_id = 7;
    hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r);
    return road_steps([&] {
        if (hal_brx::backend_slot<slot::l3_nhg_add>(h)(h, g) != 1 || hal_brx::backend_slot<slot::route_add>(h)(h, &r) != 1)
            return false;
        const hal_next_hop second[] = {member(10, "10.1.0.3"), member(20, "10.2.0.3")};
        kestd_l3_nhg_add(7, second, 2);
        const bool updated = hal_brx::backend_slot<slot::l3_nhg_update>(h)(h, g) == 1;
        const bool removed = hal_brx::backend_slot<slot::route_remove>(h)(h, &r) == 1;
        const bool deleted = hal_brx::backend_slot<slot::l3_nhg_delete>(h)(h, g) == 1;
        return updated && removed && deleted && !g->backend;
    });
}

// The daemon's route 20.1.0.0/24 over group id, as its route table holds it.
hal_route &group_route(hal_route &r, uint32_t id)
{
    r = hal_route{};
    r.dst.family = HAL_AF_INET;
    r.dst.prefixlen = 24;
    inet_pton(AF_INET, "20.1.0.0", r.dst.addr);
    r.nhg = 1;
    r.nhg_id = id;
    return r;
}

void route_table_holds(hal_route &r)
{
    if (!hash_table_replace(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r))
        hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r);
}

bool group_delete(hal_brx_backend *h, hal_l3_nhg *g)
{
    return hal_brx::backend_slot<slot::l3_nhg_delete>(h)(h, g) == 1 && !g->backend;
}

const hal_next_hop kFirst[] = {member(10, "10.1.0.2"), member(20, "10.2.0.2")};
const hal_next_hop kSecond[] = {member(10, "10.1.0.3"), member(20, "10.2.0.3")};

// The daemon's first state of a pass: group 7 over kFirst, group 8 over
// eight (two members), both added, and r7 over group 7 added.
bool groups_and_route(hal_brx_backend *h, const hal_next_hop *eight, hal_l3_nhg **g7, hal_l3_nhg **g8, hal_route &r7)
{
    kestd_l3_nhg_add(7, kFirst, 2);
    kestd_l3_nhg_add(8, eight, 2);
    *g7 = hal_l3_nhg_table_find(7);
    *g8 = hal_l3_nhg_table_find(8);
    route_table_holds(group_route(r7, 7));
    return hal_brx::backend_slot<slot::l3_nhg_add>(h)(h, *g7) == 1 &&
           hal_brx::backend_slot<slot::l3_nhg_add>(h)(h, *g8) == 1 &&
           hal_brx::backend_slot<slot::route_add>(h)(h, &r7) == 1;
}

// Groups 7 and 8, a route over 7; group 7 takes new next hops: with update
// sharing off both groups share one container, so group 7 moves to a new one
// with its route; with it on, group 8 already holds the new next hops and
// group 7 joins its container.  The route then moves to group 8, goes, and
// both groups go.  Every pass starts from the daemon's first state.
bool shared_group_update(bool sharing)
{
    hal_brx_backend *h = nullptr;
    if (!routed(&h))
        return false;
    nhg_update_ecmp_sharing_enable = sharing ? 1 : 0;
    static hal_route r7, r8;
    return road_steps([&] {
        hal_l3_nhg *g7 = nullptr, *g8 = nullptr;
        if (!groups_and_route(h, sharing ? kSecond : kFirst, &g7, &g8, r7))
            return false;
        kestd_l3_nhg_add(7, kSecond, 2);
        const bool updated = hal_brx::backend_slot<slot::l3_nhg_update>(h)(h, g7) == 1;
        const bool moved = hal_brx::backend_slot<slot::route_update>(h)(h, &group_route(r8, 8), &r7) == 1;
        hal_route &now = moved ? r8 : r7;
        route_table_holds(now);
        const bool removed = hal_brx::backend_slot<slot::route_remove>(h)(h, &now) == 1;
        const bool deleted = group_delete(h, g7) && group_delete(h, g8);
        return updated && moved && removed && deleted;
    });
}

bool shared_group_update_no_sharing()
{
    return shared_group_update(false);
}

bool shared_group_update_sharing()
{
    return shared_group_update(true);
}

// A route over group 7 removed, added again over group 8 and removed: a
// removal the chip refused leaves the route programmed, and the add takes
// it over from group 7.
bool group_route_remove_add_again()
{
    hal_brx_backend *h = nullptr;
    if (!routed(&h))
        return false;
    static hal_route r7, r8;
    return road_steps([&] {
        hal_l3_nhg *g7 = nullptr, *g8 = nullptr;
        if (!groups_and_route(h, kSecond, &g7, &g8, r7))
            return false;
        const bool removed = hal_brx::backend_slot<slot::route_remove>(h)(h, &r7) == 1;
        route_table_holds(group_route(r8, 8));
        const bool added = hal_brx::backend_slot<slot::route_add>(h)(h, &r8) == 1;
        const bool gone = hal_brx::backend_slot<slot::route_remove>(h)(h, &r8) == 1;
        const bool deleted = group_delete(h, g7) && group_delete(h, g8);
        return removed && added && gone && deleted;
    });
}

// Group 7 over kFirst and the daemon's neighbour at 10.1.0.2, given a MAC
// the group's member does not carry (not swept); the group then drops
// 10.1.0.2 for 10.1.0.3 in place.  The neighbour stays the daemon's as it
// gave it, whatever the update's refusal and retry.
bool group_update_past_daemon_neighbour()
{
    hal_brx_backend *h = nullptr;
    if (!routed(&h))
        return false;
    kestd_l3_nhg_add(7, kFirst, 2);
    hal_l3_nhg *g = hal_l3_nhg_table_find(7);
    static hal_route host;
    static hal_next_hop path;
    host = hal_route{};
    host.dst.family = HAL_AF_INET;
    host.dst.prefixlen = 32;
    inet_pton(AF_INET, "10.1.0.2", host.dst.addr);
    host.flags = HAL_ROUTE_FLAG_HOST;
    path = member(10, "10.1.0.2");
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x01, 0x01};
    std::memcpy(path.mac, mac, sizeof mac);
    host.next_hops = &path;
    host.num_next_hops = 1;
    route_table_holds(host);
    if (hal_brx::backend_slot<slot::l3_nhg_add>(h)(h, g) != 1 || hal_brx::backend_slot<slot::route_add>(h)(h, &host) != 1)
        return false;
    return road_steps([&] {
        const hal_next_hop next[] = {member(10, "10.1.0.3"), member(20, "10.2.0.2")};
        kestd_l3_nhg_add(7, next, 2);
        return hal_brx::backend_slot<slot::l3_nhg_update>(h)(h, g) == 1;
    });
}

bool l2_group_add()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    kestd_l2_nexthop_add(2, 0xc0000202u, 7);
    const uint32_t members[] = {1, 2};
    kestd_l2_nhg_add(1, members, 2);
    return road_steps([&] {
        return hal_brx::backend_slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(1)) == 1;
    });
}

// The layer-3 group roads' calls whose failure the group code logs and
// goes on from.
const std::vector<rule> kL3GroupRules = {
    differing({"kq_api_flow_counter_set", times::last, end::succeeded, 0, true,
               "the last next-hop counter destroy, refused, is logged; the group's container is released all the "
               "same"},
              "the counter the chip would not destroy is kept by the statistics module: the next next hop to count "
              "takes it over, and the ECMP statistics switch's off destroys it again"),
    differing({"kq_api_router_neigh_set", times::last, end::succeeded, 0, true,
               "the last neighbour delete, refused, is logged; the group's container is released all the same"},
              "the neighbour the chip would not remove stays in the host cache as in the chip: the next next hop "
              "over it takes it over, and its RIF's removal flushes it"),
    {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
     "a neighbour behind a member that cannot be added or removed is logged; the group's container is made, "
     "rewritten and released without it"},
    {"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
     "next-hop counters are statistics: a container is made without one, or released without freeing one, each "
     "failure logged"},
    {"kq_api_router_ecmp_counter_bind_set", times::every, end::succeeded, 0, true,
     "a refused next-hop counter bind or unbind is logged; the container is made, rewritten or released all the "
     "same"},
};

// An update the group answers as done although a neighbour or counter of a
// new member is missing: with nothing removed after it, the chip shows what
// is missing.
const std::vector<rule> kPastNeighbourRules = {
    differing({"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
               "a neighbour behind a new member that cannot be added is logged; the container is rewritten "
               "without it"},
              "the update answered success, so nothing is sent again: the member's neighbour stays out of the chip "
              "until it is set again (the daemon's own neighbour, or another container over it)"),
    differing({"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
               "next-hop counters are statistics: the container is rewritten without the new member's counter, "
               "the failure logged"},
              "the rewritten container counts one next hop less until it is rewritten again"),
    kL3GroupRules.back(),
};

const road kNhgRoads[] = {
    {"corvane2_l3_nhg_add_update_delete", "corvane2", nullptr, l3_group_life, kL3GroupRules},
    {"corvane2_l3_nhg_shared_update_route_move", "corvane2", nullptr, shared_group_update_no_sharing,
     kL3GroupRules},
    {"corvane2_l3_nhg_sharing_update_route_move", "corvane2", nullptr, shared_group_update_sharing, kL3GroupRules},
    {"corvane2_l3_nhg_route_remove_add_again", "corvane2", nullptr, group_route_remove_add_again, kL3GroupRules},
    {"corvane2_l3_nhg_update_past_daemon_neighbour", "corvane2", nullptr, group_update_past_daemon_neighbour,
     kPastNeighbourRules},
    {"corvane2_l2_nhg_add", "corvane2", nullptr, l2_group_add, {}},
};

SWEEP_ROADS(nhg_roads, nhg_fault_sweep, ::testing::ValuesIn(kNhgRoads));

} // namespace
} // namespace sweep
