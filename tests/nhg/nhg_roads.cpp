// Roads of the fault sweep through next-hop groups: after a cold start, a
// bridge and two SVIs (not swept), a layer-3 group's add, a route over it,
// the group's update and, once the route is gone, its delete; and a
// layer-2 group's add over two remote VTEPs.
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

const road kNhgRoads[] = {
    {"corvane2_l3_nhg_add_update_delete",
     "corvane2",
     nullptr,
     l3_group_life,
     {differing({"kq_api_flow_counter_set", times::last, end::succeeded, 0, true,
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
       "a refused next-hop counter bind or unbind is logged; the container is made or released all the same"}}},
    {"corvane2_l2_nhg_add", "corvane2", nullptr, l2_group_add, {}},
};

SWEEP_ROADS(nhg_roads, nhg_fault_sweep, ::testing::ValuesIn(kNhgRoads));

} // namespace
} // namespace sweep
