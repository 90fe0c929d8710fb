// The bring-up every road of a switch starts from, and what the other road
// files reach of it through sweep.h.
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
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_backend_slots_l3.h"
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
#include "sweep.h"
#include "switch_roads.h"
#include "tests/acl/flx_fixture.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace sweep {

// Brings up the one simulated backend in a chosen start mode, retries it, and supplies ports,
// routes and rule sets to other tests. Each bring-up goes through bring_up, which records the
// mode, host argument, handle and outcome in file-level state. bring_up_again reads that state to
// decide how much to repeat, and ports_in_service reads the handle, so a bring-up has to come
// before either. The functions at the end pass the same pieces on to callers, through an
// out-parameter where a handle is needed.
hal_brx_backend *g_handle;

namespace {
// The host argument of the last bring-up, and whether it came up, for its
// retry.
int32_t g_host_arg;
bool g_up;
}  // namespace

// Clears the handle and the outcome before enumerating, so a failed enumeration can't leave the
// previous run's backend behind. When only the initialisation fails the handle stays set, and that
// is how bring_up_again tells the two failures apart.
bool bring_up(uint32_t mode, int32_t host_arg)
{
    my_mode = mode;
    g_host_arg = host_arg;
    g_handle = nullptr;
    g_up = false;
    // Starts at -1 so an enumeration that never writes the count fails the check for exactly one
    // backend.
    int32_t found = -1;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
    const uint8_t enumerated = hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
    // Freed before the result is checked, so the early return doesn't leak the array; free accepts
    // the null it starts as.
    std::free(ports);
    if (enumerated != 1 || found != 1 || !handle)
        return false;
    g_handle = handle;
    kestd_backend_set(handle);
    g_up = hal_brx_backend_init(handle, host_arg) == 1;
    return g_up;
}

bool bring_up_again()
{
    // A backend the enumeration gave runs slot 0 again, as the daemon does
    // after a bring-up that failed; a failed enumeration is made again; a
    // switch that came up has nothing to send again.
    if (g_up)
        return true;
    if (!g_handle)
        return bring_up(my_mode, g_host_arg);
    g_up = hal_brx_backend_init(g_handle, g_host_arg) == 1;
    return g_up;
}

bool cold()
{
    return bring_up(KESTD_MODE_COLD);
}

bool warm()
{
    return bring_up(KESTD_MODE_WARM);
}

// The daemon's port layout: four front-panel ports in service, whose kernel
// devices have no address yet.
int with_four_ports()
{
    const std::string root = kestd_root_get();
    std::string conf = "1=1x\n2=1x\n3=1x\n4=1x\n";
    for (int label = 5; label <= 32; ++label)
        conf += std::to_string(label) + "=disabled\n";
    bool ok = kestd_sim::write_file(root, "/etc/velorin/ports.conf", conf);
    for (int label = 1; label <= 4; ++label)
        ok = ok && kestd_sim::write_file(root, "/sys/class/net/swp" + std::to_string(label) + "/address",
                                         "00:00:00:00:00:00\n");
    return ok ? prepare_done : prepare_failed;
}

// A cold start whose second pass gives every port its default layer-2
// set-up (the daemon's host argument 1).
bool default_ports()
{
    // The 1 is also stored in g_host_arg, so a retry asks for the default set-up again.
    return bring_up(KESTD_MODE_COLD, 1);
}

std::vector<uint32_t> ports_in_service(size_t n)
{
    std::vector<uint32_t> ports;
    // Ascending port order, stopping once n are found. A port must be both mapped and known to the
    // backend of the last bring-up.
    for (uint32_t hp = 0; hp < hal_num_ports_max && ports.size() < n; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(g_handle, hp))
            ports.push_back(hp);
    return ports;
}

hal_brx_ecmp *two_svi_route_ecmp(hal_brx_backend *h)
{
    if (hal_brx::backend_slot<hal_brx::slot::bridge_set>(h)(h, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return nullptr;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    // Static, so route.next_hops still points at live storage after the return. The fields are
    // rewritten with the same values on each call.
    static hal_next_hop nh[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
        hal_if_key &svi = nh[i].ifkey;
        svi.type = HAL_IF_TYPE_SVI_BR;
        svi.id = 10 + 10 * i;
        svi.ext_vlan = 5;
        if (hal_brx::backend_slot<hal_brx::slot::svi_add_update>(h)(h, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) != 1)
            return nullptr;
        nh[i].family = HAL_AF_INET;
        nh[i].gw[0] = 10;
        nh[i].gw[1] = static_cast<uint8_t>(1 + i);
        nh[i].gw[3] = 2;
    }
    static hal_route route{};
    route.dst.family = HAL_AF_INET;
    route.dst.prefixlen = 24;
    route.dst.addr[0] = 20;
    route.num_next_hops = 2;
    route.next_hops = nh;
    hal_brx_ecmp *e = nullptr;
    // Early returns here and above undo nothing: the bridge and any SVI already made stay on the
    // backend.
    if (!hal_brx_route_ecmp_get(h, &route, nullptr, &e) || !hal_brx_ecmp_is_resolved(e))
        return nullptr;
    return e;
}

bool local_route_add_update_delete(hal_brx_backend *h, hal_next_hop *nh)
{
    hal_route local{};
    local.dst.family = HAL_AF_INET;
    local.dst.prefixlen = 24;
    local.dst.addr[0] = 10;
    local.dst.addr[1] = 1;
    local.flags = HAL_ROUTE_FLAG_CONNECTED;
    local.num_next_hops = 1;
    local.next_hops = nh;
    // drop and back are copied before any slot runs, so they carry nothing a call might write into
    // local; back still shares the caller's nh.
    hal_route drop = local;
    drop.flags = 0;
    drop.num_next_hops = 0;
    drop.next_hops = nullptr;
    hal_route back = local;
    const hal_brx_l3_module_data *l3 = hal_brx_l3_data(h);
    // The && chain fixes the order and stops at the first refusal, leaving the route as the last
    // successful step put it. route_update takes the new route first and the old one second. The
    // count covers the whole route table and is read last, so the result is true only if no other
    // route is present.
    return hal_brx::backend_slot<hal_brx::slot::route_add>(h)(h, &local) == 1 &&
           hal_brx::backend_slot<hal_brx::slot::route_update>(h)(h, &drop, &local) == 1 &&
           hal_brx::backend_slot<hal_brx::slot::route_update>(h)(h, &back, &drop) == 1 &&
           hal_brx::backend_slot<hal_brx::slot::route_remove>(h)(h, &back) == 1 && l3 &&
           hash_table_count(l3->route_ht) == 0;
}

bool cold_bring_up(hal_brx_backend **handle)
{
    // Runs before the handle is copied, because the bring-up replaces g_handle. The caller's
    // pointer is written on failure too: null if enumeration failed, the enumerated backend if
    // initialisation did.
    const bool up = cold();
    *handle = g_handle;
    return up;
}

bool road_default_ports(hal_brx_backend **handle)
{
    const bool ok = default_ports();
    *handle = g_handle;
    return ok;
}
int road_four_ports()
{
    return with_four_ports();
}
const std::vector<rule> &road_default_port_rules()
{
    // Refers to the single program-wide inline object, so callers may keep the reference.
    return kDefaultPortRules;
}
const std::vector<rule> &road_bond_join_rules()
{
    return kBondJoinRules;
}

}  // namespace sweep
