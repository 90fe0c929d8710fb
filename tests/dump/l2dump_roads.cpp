// Roads of the layer-2 and overlay dumps: after a cold start, two bridges
// with vports and MACs and an NVE tunnel with a map entry (not swept), the
// bridge and tunnel show nodes are read.  A run ends failed when either dump
// printed an error line: a dump reports a failed read in its own output, not
// in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <kestd_test.h>
#include <kq_api_fdb.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_port_vport.h>
#include <kq_api_tunnel.h>

#include "core/hal_brx_backend.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

// Gives the show nodes real entries to walk, then reads them while the sweep makes the SDK calls
// named in the table fail. world() needs the handle the cold start sets up and builds in order of
// need: bridges, vport, MACs, tunnel, map entry, giving up at the first call that does not
// succeed. l2_dumps() runs it once, switches the nodes on and keeps just the two reads inside
// road_steps. An error line in either text makes the result false, which the table expects as a
// failed end.
bool world(hal_brx_backend *h)
{
    // Bridge a gets the vport, both MACs and the tunnel map entry; b stays bare, so the scenario
    // also has a bridge without entries.
    kq_bridge_id_t a = 0, b = 0;
    if (kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a) != KQ_STATUS_SUCCESS ||
        kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &b) != KQ_STATUS_SUCCESS)
        return false;
    (void)h;
    // The chip's first port, as device bring-up maps it.
    const uint32_t lid = 0x10100;
    uint32_t vport = 0;
    if (kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, 300, &vport) != KQ_STATUS_SUCCESS ||
        kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, a, vport) != KQ_STATUS_SUCCESS)
        return false;
    // The bridge id goes in the FID field, which ties the entry to bridge a.
    kq_fdb_uc_mac_addr_params_t mac{};
    mac.fid_vid = a;
    mac.mac_addr[5] = 1;
    mac.log_port = lid;
    uint32_t count = 1;
    if (kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &mac, &count) != KQ_STATUS_SUCCESS)
        return false;
    // The group is created without ports; a second call with the same key then adds the port.
    kq_mac_addr_t mc{{0x01, 0x00, 0x5e, 0, 0, 1}};
    if (kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, a, mc, nullptr, 0) != KQ_STATUS_SUCCESS ||
        kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD_PORTS, 0, a, mc, &lid, 1) != KQ_STATUS_SUCCESS)
        return false;
    kq_tunnel_general_params_t params{};
    // A tunnel module that is already initialised is fine here, so only other errors end the
    // setup.
    const kq_status_t st = kq_api_tunnel_init_set(brx_handle, &params);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ALREADY_INITIALIZED)
        return false;
    kq_tunnel_attribute_t attr{};
    attr.type = KQ_TUNNEL_TYPE_NVE_VXLAN;
    attr.direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
    kq_tunnel_id_t id = 0;
    if (kq_api_tunnel_set(brx_handle, KQ_ACCESS_CMD_CREATE, &attr, &id) != KQ_STATUS_SUCCESS)
        return false;
    kq_tunnel_map_entry_t map{KQ_TUNNEL_TYPE_NVE_VXLAN, a, 0, 100, 0};
    return kq_api_tunnel_map_set(brx_handle, KQ_ACCESS_CMD_ADD, id, &map, 1) == KQ_STATUS_SUCCESS;
}

bool l2_dumps()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h) || !world(h))
        return false;
    if (kestd::zof_write("/ctrl/hw/enable", "1") != 0 || kestd::zof_write("/ctrl/hw/bridge", "1") != 0 ||
        kestd::zof_write("/ctrl/hw/tunnel", "1") != 0)
        return false;
    return road_steps([&] {
        const std::string bridges = kestd::zof_read("/run/hw/bridge/all");
        const std::string tunnels = kestd::zof_read("/run/hw/tunnel/all");
        // A node that printed nothing would hold no ERROR either, so a known line from each text
        // has to be there before the absence of ERROR counts as success.
        return bridges.find(" hw-bridge-fdb-multicast-entries:\n") != std::string::npos &&
               tunnels.find(" hw-tunnel-map-entry 0:\n") != std::string::npos &&
               bridges.find("ERROR") == std::string::npos && tunnels.find("ERROR") == std::string::npos;
    });
}

// Rows differ only in the function name. A failing read ends the run as failed because l2_dumps()
// looks for the error line; the text in the row records why the log stays silent.
#define DUMP_READ(fn)                                                                                       \
    {                                                                                                       \
        fn, times::every, end::failed, 0, false,                                                            \
            "a dump prints a failed read as its error line in the node's output; nothing is logged"       \
    }

// One road covers both nodes, with the bridge, port and FDB reads listed ahead of the tunnel
// reads. Reads of single entries, such as kq_api_tunnel_map_get, rely on world() having made an
// entry.
const road kL2dumpRoads[] = {
    {"corvane2_l2dump_bridge_and_tunnel_nodes",
     "corvane2",
     nullptr,
     l2_dumps,
     {
         DUMP_READ("kq_api_bridge_iter_get"),
         DUMP_READ("kq_api_bridge_vport_get"),
         DUMP_READ("kq_api_port_vport_base_get"),
         DUMP_READ("kq_api_port_swid_list_get"),
         DUMP_READ("kq_api_fdb_src_miss_protect_drop_cntr_get"),
         DUMP_READ("kq_api_fdb_age_time_get"),
         DUMP_READ("kq_api_fdb_polling_interval_get"),
         DUMP_READ("kq_api_fdb_uc_count_get"),
         DUMP_READ("kq_api_fdb_global_params_get"),
         DUMP_READ("kq_api_fdb_learn_mode_get"),
         DUMP_READ("kq_api_fdb_notify_params_get"),
         DUMP_READ("kq_api_fdb_uc_fid_count_get"),
         DUMP_READ("kq_api_fdb_uc_limit_fid_get"),
         DUMP_READ("kq_api_fdb_fid_learn_mode_get"),
         DUMP_READ("kq_api_fdb_uc_mac_addr_get"),
         DUMP_READ("kq_api_fdb_flood_control_get"),
         DUMP_READ("kq_api_fdb_flood_get"),
         DUMP_READ("kq_api_fdb_mc_mac_addr_iter_get"),
         DUMP_READ("kq_api_fdb_mc_mac_addr_group_get"),
         DUMP_READ("kq_api_fdb_mc_mac_addr_get"),
         DUMP_READ("kq_api_tunnel_iter_get"),
         DUMP_READ("kq_api_tunnel_get"),
         DUMP_READ("kq_api_tunnel_counter_get"),
         DUMP_READ("kq_api_tunnel_map_get"),
         DUMP_READ("kq_api_tunnel_ttl_get"),
         DUMP_READ("kq_api_tunnel_hash_get"),
         DUMP_READ("kq_api_tunnel_cos_get"),
     }},
};
#undef DUMP_READ

// Takes the whole table, so a road added there runs with no change here.
SWEEP_ROADS(l2dump_roads, l2dump_sweep, ::testing::ValuesIn(kL2dumpRoads));

} // namespace
} // namespace sweep
