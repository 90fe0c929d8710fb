// Roads of the fault sweep through the router wrappers the daemon calls at
// high rates: a neighbour added and deleted, and a static ECMP container of
// four next hops created and destroyed (an overlay container: the neighbours
// behind IP next hops need the layer-3 module, which the route ECMP road of
// the bring-up roads has; an overlay container counts nothing, even with
// next-hop statistics on, so that road also sweeps the counters).
#include <gtest/gtest.h>

#include <kq_api_router.h>

#include "core/hal_brx_sdk_handle.h"
#include "stats/hal_brx_stat.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

// The SDK handle and the RIF the neighbours live on are the road's own
// set-up, made without the library.
bool router_sdk_open() { return kq_api_open(nullptr, &brx_handle) == KQ_STATUS_SUCCESS; }

bool neighbour()
{
    if (!router_sdk_open())
        return false;
    kq_router_interface_param_t p{};
    p.type = KQ_ROUTER_IF_TYPE_BRIDGE;
    p.ifc.bridge.bridge = 4096;
    kq_interface_attributes_t a{};
    kq_router_interface_t rif = 0;
    if (kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &a, &rif) != KQ_STATUS_SUCCESS)
        return false;
    hal_brx_l3_neigh_t n{};
    n.ip_addr.version = KQ_IP_VERSION_IPV4;
    n.ip_addr.addr.ipv4.s_addr = 0x0a000001;
    n.neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
    n.neigh_data.rif = rif;
    n.rif = rif;
    return hal_brx_hw_router_neigh_set(nullptr, KQ_ACCESS_CMD_ADD, &n) == KQ_STATUS_SUCCESS &&
           hal_brx_hw_router_neigh_set(nullptr, KQ_ACCESS_CMD_DELETE, &n) == KQ_STATUS_SUCCESS;
}

bool ecmp()
{
    if (!router_sdk_open())
        return false;
    hal_brx_stats_ecmp_enabled = 1;
    hal_brx_ecmp_nh_key keys[4]{};
    hal_brx_ecmp_nh_data data[4]{};
    for (uint32_t i = 0; i < 4; ++i) {
        keys[i].hw_key.type = 1;
        keys[i].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
        keys[i].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0a000001u + i;
        data[i].nh_data.action = KQ_ROUTER_ACTION_FORWARD;
    }
    hal_brx_ecmp e{};
    e.ecmp_id.hal_id = 1;
    e.ecmp_data.container_type = KQ_ECMP_CONTAINER_TYPE_NVE;
    e.ecmp_data.num_next_hops = 4;
    e.ecmp_data.nh_key = keys;
    e.ecmp_data.nh_data = data;
    return hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &e) == KQ_STATUS_SUCCESS &&
           hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &e) == KQ_STATUS_SUCCESS;
}

const rule kRouterSetUp[] = {
    {"kq_api_open", times::every, end::failed, 0, false, "the road opens the SDK itself, without the library"},
    {"kq_api_router_interface_set", times::every, end::failed, 0, false,
     "the road makes the neighbours' RIF itself, without the library"},
};

const road kRouterRoads[] = {
    {"corvane2_neighbour_add_delete", "corvane2", nullptr, neighbour, {kRouterSetUp[0], kRouterSetUp[1]}, nullptr,
     kNoRetryWrappers},
    {"corvane2_ecmp_static_create_destroy",
     "corvane2",
     nullptr,
     ecmp,
     {kRouterSetUp[0]},
     nullptr,
     kNoRetryWrappers},
};

SWEEP_ROADS(router_roads, router_fault_sweep, ::testing::ValuesIn(kRouterRoads));

} // namespace
} // namespace sweep
