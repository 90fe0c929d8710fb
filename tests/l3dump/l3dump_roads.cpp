// Roads of the layer-3 dumps: after a cold start and the chip's own router
// objects (not swept), the router dump (virtual routers, a RIF with a MAC and
// an active neighbour) and the unicast dump (a local route, and a multicast
// route with its container, which the unicast dump prints per router).  A
// run ends failed when the dump printed an error line or left out what the
// chip holds; a dump reports a failed read in its own output, not the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <kq_api_mc.h>
#include <kq_api_router.h>
#include <kq_sim_router.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_sdk_handle.h"
#include "show/hal_brx_hw_route_print.h"
#include "show/hal_brx_hw_router_print.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/support/captured.h"

namespace sweep {
namespace {

// A virtual router of the chip's own with a VLAN RIF; 0 when refused.
kq_router_interface_t chip_router(kq_router_id_t *vrid)
{
    kq_router_attributes_t a{};
    a.ipv4_enable = 1;
    // The router id goes back through vrid. If the RIF is refused afterwards, the result is 0
    // although the router already exists.
    if (kq_api_router_set(brx_handle, KQ_ACCESS_CMD_ADD, &a, vrid) != KQ_STATUS_SUCCESS)
        return 0;
    kq_router_interface_param_t p{};
    p.type = KQ_ROUTER_IF_TYPE_VLAN;
    p.ifc.vlan.vlan = 20;
    kq_interface_attributes_t attrs{};
    kq_router_interface_t rif = 0;
    if (kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, *vrid, &p, &attrs, &rif) != KQ_STATUS_SUCCESS)
        return 0;
    return rif;
}

// True only when the text has no error line and contains all the given pieces. They are searched
// as substrings, so neither their order nor their indentation counts.
bool complete(const std::string &text, std::initializer_list<const char *> must)
{
    if (text.find("ERROR_") != std::string::npos)
        return false;
    for (const char *m : must)
        if (text.find(m) == std::string::npos)
            return false;
    return true;
}

// Sets up a router, a RIF with one MAC and an active neighbour, then dumps them. A refused setup
// call ends the road as failed before the dump starts.
bool router_dump()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    kq_router_id_t vrid = 0;
    const kq_router_interface_t rif = chip_router(&vrid);
    const uint8_t mac[6] = {0, 2, 0, 0, 0, 0xa};
    kq_ip_addr_t ip{};
    ip.version = KQ_IP_VERSION_IPV4;
    ip.addr.ipv4.s_addr = 0x0a000001;
    kq_neigh_data_t n{};
    n.action = KQ_ROUTER_ACTION_FORWARD;
    n.rif = rif;
    // A RIF of 0 means refused. It is tested first, so the short circuit keeps the later calls
    // from using it.
    if (!rif || kq_api_router_interface_mac_set(brx_handle, KQ_ACCESS_CMD_ADD, rif, mac, 1) != KQ_STATUS_SUCCESS ||
        kq_api_router_neigh_set(brx_handle, KQ_ACCESS_CMD_ADD, rif, &ip, &n) != KQ_STATUS_SUCCESS ||
        kq_sim_router_neigh_activity_set(rif, &ip) != 0)
        return false;
    // Only the dump and its check run as road steps; the objects it reads are in place by then.
    return road_steps([&] {
        const std::string text = testsupport::printed_by([](FILE *out) { hal_brx_hw_router_object_print(out, 0); });
        // No IPv6 neighbour exists, but its heading is printed after the IPv4 ones, so finding it
        // shows that the dump got past them.
        return complete(text, {"unicast-default-rule-counter", "router-interface-mac-list:", "ip-addr : 10.0.0.1",
                               "neighbor-active : yes", "ipv6-neighbors:"});
    });
}

// Puts a unicast and a multicast route on one virtual router and expects the unicast dump to show
// both.
bool unicast_dump()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    kq_router_id_t vrid = 0;
    const kq_router_interface_t rif = chip_router(&vrid);
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = 0x0a010000;
    p.prefix.ipv4.mask.s_addr = 0xffff0000;
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_FORWARD;
    d.type = KQ_UC_ROUTE_TYPE_LOCAL;
    d.uc_route_param.erif = rif;
    kq_mc_next_hop_t nh{};
    nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
    // The dump shows the port in both bases, so 10 is expected as "10(0xa)".
    nh.data.log_port = 10;
    kq_mc_container_attributes_t attrs{};
    attrs.type = KQ_MC_CONTAINER_TYPE_ERIF;
    kq_mc_container_id_t id = 0;
    kq_mc_route_key_t key{};
    key.source_addr.version = KQ_IP_VERSION_IPV4;
    key.mc_group_addr.version = KQ_IP_VERSION_IPV4;
    key.mc_group_addr.prefix.ipv4.addr.s_addr = 0xef010101;
    key.mc_group_addr.prefix.ipv4.mask.s_addr = 0xffffffff;
    kq_mc_route_attributes_t ma{};
    static kq_mc_route_data_t md;
    // The route data has static storage and keeps its contents between calls, so it is cleared
    // each time before use.
    md = kq_mc_route_data_t{};
    md.action = KQ_ROUTER_ACTION_FORWARD;
    if (!rif || kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, vrid, &p, &d) != KQ_STATUS_SUCCESS ||
        kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id, &nh, 1, &attrs) != KQ_STATUS_SUCCESS)
        return false;
    // The container's id is known only after its creation, so the multicast route has to be added
    // last.
    md.egress_container_id = id;
    if (kq_api_router_mc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, vrid, &key, &ma, &md) != KQ_STATUS_SUCCESS)
        return false;
    return road_steps([&] {
        const std::string text = testsupport::printed_by([](FILE *out) { hal_brx_hw_unicast_object_print(out, 0); });
        // Nothing marked the multicast route as active, hence "is-active no".
        return complete(text, {"ip-address 10.1.0.0/16", "local-egress-rif", "group-address 239.1.1.1/32",
                               "logical-port-id 10(0xa)", "is-active no"});
    });
}

const char *const kWhy = "a dump prints a failed read as its error line in the node's output; nothing is logged";

// Each road lists the chip reads that are made to fail during its dump. The expected end is a
// failed run, because complete() returns false once an error line appears or an expected piece is
// missing.
const road kL3dumpRoads[] = {
    {"corvane2_router_dump",
     "corvane2",
     nullptr,
     router_dump,
     {
         {"kq_api_router_vrid_iter_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_interface_iter_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_interface_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_interface_state_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_interface_mac_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_neigh_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_neigh_activity_get", times::every, end::failed, 0, false, kWhy},
     }},
    {"corvane2_unicast_dump",
     "corvane2",
     nullptr,
     unicast_dump,
     {
         {"kq_api_router_vrid_iter_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_uc_route_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_mc_route_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_mc_container_get", times::every, end::failed, 0, false, kWhy},
         {"kq_api_router_mc_route_activity_get", times::every, end::failed, 0, false, kWhy},
     }},
};

// Makes each entry of the table a test parameter, so the two roads run separately.
SWEEP_ROADS(l3dump_roads, l3dump_sweep, ::testing::ValuesIn(kL3dumpRoads));

} // namespace
} // namespace sweep
