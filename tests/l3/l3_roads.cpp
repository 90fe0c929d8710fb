// Roads of the fault sweep through layer 3: SVI host and unicast routes, ECMP routes,
// multicast routes and label routes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_link_settings.h>
#include <hal_swport.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <kq_api_ar.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_hash.h>
#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb.h>
#include <kq_sim_module.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "l3/hal_brx_backend_slots_l3mc.h"
#include "l3/hal_brx_backend_slots_mpls.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3mc.h"
#include "port/hal_brx_lane_cache.h"
#include "l3/hal_brx_mpls.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "l2/hal_brx_port_security.h"
#include "port/hal_brx_port_storm.h"
#include "port/hal_brx_port_swport.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_sfp.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// Layer 3: a cold start, a VLAN-aware bridge and the SVI of its VLAN 10
// (slot 69: a router interface with its router MAC and state), a host route
// (a neighbour) on it set and unset through the neighbour path, then the SVI
// deleted (slot 71).
bool svi_host_route()
{
    if (!cold())
        return false;
    return road_steps([&] {
        auto bridge = hal_brx::backend_slot<slot::bridge_set>(g_handle);
        if (bridge(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
            return false;
        hal_if_key svi{};
        svi.type = HAL_IF_TYPE_SVI_BR;
        svi.id = 10;
        svi.ext_vlan = 5;
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        if (hal_brx::backend_slot<slot::svi_add_update>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
            return false;
        hal_next_hop nh{};
        nh.ifkey = svi;
        nh.family = HAL_AF_INET;
        nh.mac[5] = 0x55;
        hal_route route{};
        route.dst.family = HAL_AF_INET;
        route.dst.prefixlen = 32;
        route.dst.addr[0] = 10;
        route.dst.addr[3] = 1;
        route.flags = HAL_ROUTE_FLAG_HOST;
        route.num_next_hops = 1;
        route.next_hops = &nh;
        return hal_brx_hw_host_set(g_handle, &route, nullptr) && hal_brx_hw_host_unset(g_handle, &route) &&
               hal_brx::backend_slot<slot::svi_del>(g_handle)(g_handle, &svi, 5) == 1 && !hal_brx_ifp_get(g_handle, &svi);
    });
}

// A counter the chip refuses to make or bind leaves no half of it behind (a
// refused bind frees the counter made for it): the RIF forwards without
// statistics, and the bind-all of the router statistics switch binds a
// counter to each RIF without one.
constexpr const char *kRifWithoutCounter =
    "the RIF forwards without its statistics counter, nothing half-made left: the router statistics switch's "
    "bind-all gives a counter to each RIF without one";

// The steps after the router interface is made only log their failures.
// The SVI roads and the mroute road share them, each making some (only the
// host route road deletes its SVI, with its neighbour flush and its bridge
// VLAN's free).
const std::vector<rule> kSviHostRouteRules =
    shared_rules(with(kBridgeRules,
         {
             differing({"kq_api_router_counter_extended_set", times::first, end::succeeded, 0, true,
                        "the RIF's statistics counter is logged when refused; the RIF is made all the same"},
                       kRifWithoutCounter),
             {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
              "the RIF's statistics counter is logged when refused (made or freed); the RIF is made and removed all "
              "the same"},
             differing({"kq_api_router_interface_counter_bind_set", times::first, end::succeeded, 0, true,
                        "a refused statistics counter bind is logged; the RIF is made all the same"},
                       kRifWithoutCounter),
             {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
              "a refused statistics counter bind or unbind is logged; the RIF is made and removed all the same"},
             {"kq_api_router_interface_mac_set", times::first, end::failed, 0, true,
              "slot 69 answers 0 when the chip refuses the new SVI's router MAC; the RIF made for it goes again"},
             {"kq_api_router_interface_mac_set", times::after_first, end::succeeded, 0, true,
              "the SVI delete logs a router MAC the chip refuses to remove; the RIF delete goes on"},
             {"kq_api_router_neigh_set", times::last, end::succeeded, 0, true,
              "the SVI delete's neighbour flush is logged when refused; the RIF delete goes on"},
             differing({"kq_api_bridge_set", times::last, end::succeeded, 0, false,
                        "the SVI is gone before its bridge VLAN is freed: a VLAN the chip keeps stays for a later "
                        "free"},
                       "the FID the chip would not destroy is kept by the VLAN code and destroyed again before the "
                       "next domain is made or destroyed"),
             {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
              "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
             {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
              "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
             {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
              "the freed bridge VLAN's MAC walk logs a refused read and deletes what it found"},
             {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
              "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
         }));

// ECMP: a cold start, two SVIs of a bridge, two routes over the same two
// gateways (one on each SVI) getting one shared container (its neighbours
// programmed first), then both routes releasing it.
bool route_ecmp()
{
    if (!cold())
        return false;
    return road_steps([&] {
        if (hal_brx::backend_slot<slot::bridge_set>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                              0, 300, nullptr) != 1)
            return false;
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        hal_next_hop nh[2]{};
        for (uint32_t i = 0; i < 2; ++i) {
            hal_if_key &svi = nh[i].ifkey;
            svi.type = HAL_IF_TYPE_SVI_BR;
            svi.id = 10 + 10 * i;
            svi.ext_vlan = 5;
            if (hal_brx::backend_slot<slot::svi_add_update>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
                return false;
            nh[i].family = HAL_AF_INET;
            nh[i].gw[0] = 10;
            nh[i].gw[1] = static_cast<uint8_t>(1 + i);
            nh[i].gw[3] = 2;
        }
        hal_route routes[2]{};
        for (uint32_t i = 0; i < 2; ++i) {
            routes[i].dst.family = HAL_AF_INET;
            routes[i].dst.prefixlen = 24;
            routes[i].dst.addr[0] = static_cast<uint8_t>(20 + i);
            routes[i].num_next_hops = 2;
            routes[i].next_hops = nh;
        }
        hal_brx_ecmp *e[2]{};
        for (uint32_t i = 0; i < 2; ++i)
            if (!hal_brx_route_ecmp_get(g_handle, &routes[i], nullptr, &e[i]) || !hal_brx_ecmp_is_resolved(e[i]))
                return false;
        return e[0] == e[1] && hal_brx_route_ecmp_put(g_handle, &routes[0], e[0]) &&
               hal_brx_route_ecmp_put(g_handle, &routes[1], e[1]);
    });
}

// A neighbour behind a released container that the chip would not remove.
constexpr const char *kNeighbourKept =
    "the neighbour the chip would not remove stays in the host cache as in the chip: the next next hop over it takes "
    "it over, and its RIF's removal flushes it";

// A next-hop counter of a released container that the chip would not destroy.
constexpr const char *kNextHopCounterKept =
    "the counter the chip would not destroy is kept by the statistics module: the next next hop to count takes it "
    "over, and the ECMP statistics switch's off destroys it again";

// The ECMP and label route roads share them (only the ECMP road's IP
// containers count their next hops).
const std::vector<rule> kRouteEcmpRules = shared_rules(with(
    kBridgeRules,
    {
        differing({"kq_api_flow_counter_set", times::last, end::succeeded, 0, true,
                   "the last next-hop counter destroy, refused, is logged; the container is released all the same"},
                  kNextHopCounterKept),
        differing({"kq_api_router_neigh_set", times::last, end::succeeded, 0, true,
                   "the last neighbour delete, refused, is logged; the container is released all the same"},
                  kNeighbourKept),
        // The roads make their SVIs' RIFs and remove none: each counter
        // call is a make or a bind.
        differing({"kq_api_router_counter_extended_set", times::first, end::succeeded, 0, true,
                   "the first SVI's RIF statistics counter is logged when refused; the RIF is made all the same"},
                  kRifWithoutCounter),
        differing({"kq_api_router_counter_extended_set", times::after_first, end::succeeded, 0, true,
                   "the second SVI's RIF statistics counter is logged when refused; the RIF is made all the same"},
                  kRifWithoutCounter),
        differing({"kq_api_router_interface_counter_bind_set", times::first, end::succeeded, 0, true,
                   "the first SVI's refused statistics counter bind is logged; the RIF is made all the same"},
                  kRifWithoutCounter),
        differing({"kq_api_router_interface_counter_bind_set", times::after_first, end::succeeded, 0, true,
                   "the second SVI's refused statistics counter bind is logged; the RIF is made all the same"},
                  kRifWithoutCounter),
        {"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
         "next-hop counters are statistics: a create goes on without one, a destroy without freeing one, each "
         "failure logged"},
        {"kq_api_router_ecmp_counter_bind_set", times::every, end::succeeded, 0, true,
         "a refused counter unbind before destroy is logged; the container still goes"},
        {"kq_api_router_interface_mac_set", times::every, end::failed, 0, true,
         "slot 69 answers 0 when the chip refuses an SVI's router MAC; the RIF made for it goes again"},
        {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
         "a neighbour behind a next hop that cannot be added or removed is logged; the container is made and released "
         "without it"},
    }));

// Unicast routes: the SVI of the layer-3 road, then a connected route over
// it added (slot 47), updated to a drop route (slot 49: delete and add, a
// local route cannot be replaced in place), updated back (a set) and
// removed (slot 48); the route cache is empty again at the end.
bool svi_route_add_update_delete()
{
    if (!cold())
        return false;
    return road_steps([&] {
        if (hal_brx::backend_slot<slot::bridge_set>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                              0, 300, nullptr) != 1)
            return false;
        hal_if_key svi{};
        svi.type = HAL_IF_TYPE_SVI_BR;
        svi.id = 10;
        svi.ext_vlan = 5;
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        if (hal_brx::backend_slot<slot::svi_add_update>(g_handle)(g_handle, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
            return false;
        hal_next_hop nh{};
        nh.ifkey = svi;
        nh.family = HAL_AF_INET;
        return local_route_add_update_delete(g_handle, &nh);
    });
}

// A cold start, br5 and the SVI of its VLAN 10 (slot 69), the router
// interface the roads below egress through.
bool svi10(hal_if_key *svi)
{
    if (!cold())
        return false;
    if (hal_brx::backend_slot<slot::bridge_set>(g_handle)(g_handle, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                          0, 300, nullptr) != 1)
        return false;
    *svi = hal_if_key{};
    svi->type = HAL_IF_TYPE_SVI_BR;
    svi->id = 10;
    svi->ext_vlan = 5;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    return hal_brx::backend_slot<slot::svi_add_update>(g_handle)(g_handle, svi, 5, 3, 0, 1500, mac, 0x6000, 7) == 1;
}

// An mroute from the CPU (flag 0x4) out of the SVI added (slot 192: its
// egress container, then the route) and deleted (slot 193); no container
// is left.
bool mroute_add_delete()
{
    hal_if_key svi{};
    if (!svi10(&svi))
        return false;
    // The daemon's route is its own: a retry sends the same route again.
    hal_mroute *m = kestd_mroute_add(nullptr, "232.1.1.1", 0, &HAL_CPU_IF_KEY);
    if (!m)
        return false;
    m->flags |= HAL_MROUTE_FLAG_CPU_IIF;
    kestd_mroute_oif_add(m, &svi, 0);
    return road_steps([&] {
        const hal_brx_mc_container_module_data *mcc = hal_brx_mc_container_module_data_get(g_handle);
        return hal_brx::backend_slot<slot::l3mc_group_add>(g_handle)(g_handle, m) && hal_brx_l3mc_is_hw_installed(m) &&
               hal_brx::backend_slot<slot::l3mc_group_del>(g_handle)(g_handle, m) && !m->backend_data && mcc &&
               hash_table_count(mcc->anchor_ht) == 0;
    });
}

// A refused destroy of the route's container fails its delete: the route
// keeps the container for the retry.
const std::vector<rule> &kMrouteRules = kSviHostRouteRules;

// MPLS switched on (module operation 5), a label route over a gateway of the
// SVI added (slot 205: its MPLS ECMP, then the in-segment) and removed (slot
// 206); no ECMP is left.
bool label_route_add_delete()
{
    hal_if_key svi{};
    if (!svi10(&svi))
        return false;
    // The daemon keeps its route (and what the backend hung on it) whatever
    // the removal answers: a retry sends the same route again.
    static hal_next_hop nh;
    static hal_route r;
    nh = hal_next_hop{};
    nh.ifkey = svi;
    nh.family = HAL_AF_INET;
    nh.gw[0] = 10;
    nh.gw[3] = 5;
    nh.via_family = HAL_AF_MPLS;
    nh.num_labels = 1;
    nh.labels[0] = 500;
    r = hal_route{};
    r.dst.family = HAL_AF_MPLS;
    r.dst.addr[1] = 100;  // label 25600
    r.dst.prefixlen = 20;
    r.nh_family = HAL_AF_INET;
    r.num_next_hops = 1;
    r.next_hops = &nh;
    return road_steps([&] {
        hal_brx_mpls_module_ops *ops = hal_brx_mpls_module_ops_get(g_handle);
        if (!ops || !ops->global_configuration || !ops->global_configuration(g_handle, 1))
            return false;
        hal_brx_mpls_module_data_get(g_handle)->mpls_enable = 1;
        const hal_brx_nexthop_module_data *nhd = hal_brx_nexthop_module_data_get(g_handle);
        return hal_brx::backend_slot<slot::add_mpls_switch>(g_handle)(g_handle, &r) && r.backend_data &&
               hal_brx::backend_slot<slot::del_mpls_switch>(g_handle)(g_handle, &r) && !r.backend_data && nhd &&
               hash_table_count(nhd->ecmp_sdk_id_ht) == 0;
    });
}

// The label route road's neighbour is set once and deleted once: its
// delete is the second call.
const std::vector<rule> kLabelRouteRules = with(
    {differing({"kq_api_router_neigh_set", times::after_first, end::succeeded, 0, true,
                "the neighbour delete, refused, is logged; the ECMP is released all the same"},
               kNeighbourKept)},
    kRouteEcmpRules);

const road kL3Roads[] = {
    {"corvane2_svi_host_route", "corvane2", nullptr, svi_host_route, kSviHostRouteRules},
    {"corvane2_svi_route_add_update_delete", "corvane2", nullptr, svi_route_add_update_delete, kSviHostRouteRules},
    {"corvane2_route_ecmp", "corvane2", nullptr, route_ecmp, kRouteEcmpRules},
    {"corvane2_mroute_add_delete", "corvane2", nullptr, mroute_add_delete, kMrouteRules},
    {"corvane2_label_route_add_delete", "corvane2", nullptr, label_route_add_delete, kLabelRouteRules},
};

SWEEP_ROADS(l3_roads, l3_fault_sweep, ::testing::ValuesIn(kL3Roads));

}  // namespace
}  // namespace sweep
