// Road of the fault sweep through the ERSPAN re-sync (slot 233): after a cold
// start with four ports in service and their default set-up, an ERSPAN
// session mirrors the first two ports (slot 228) towards a collector behind
// the fourth; its neighbour then answers with another MAC, and the re-sync
// deletes the session and builds it again with both sources.  A run ends
// failed when the re-sync answers 0 or the chip does not hold the rebuilt
// session with both sources; sent again, the re-sync builds what is left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal_acl.h>
#include <hal_netif.h>
#include <hal_portsec.h>
#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_backend.h"
#include "host_ifc/hal_brx_backend_slots_span.h"
#include "host_ifc/hal_brx_mirror.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// 20.0.0.0/24 through the port, its neighbour at mac, and the port's MAC.
void erspan_resync_route(uint32_t hp, uint8_t last)
{
    hal_nh_path path{};
    path.ifkey.type = HAL_IF_TYPE_PORT;
    path.ifkey.id = hp;
    path.vlan = 30;
    const uint8_t mac[6] = {0x0a, 0, 0, 0, 0, last}, own[6] = {0x02, 0, 0, 0, 0, 0x77};
    std::memcpy(path.mac, mac, 6);
    kestd_acl_route_add(0x14000000, 24, &path);
    kestd_interface_mac_set(KESTD_PORT_IFINDEX_BASE + static_cast<int>(hp), own);
}

bool erspan_resync()
{
    if (!default_ports())
        return false;
    hal_brx_backend *h = g_handle;
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            ports.push_back(hp);
    if (ports.size() < 4)
        return false;
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::string name = "swp" + std::to_string(i + 1);
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = ports[i];
        kestd_ifindex_add(name.c_str(), KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports[i]), &key);
        kestd_sw_port_add(name.c_str());
        kestd_port_state_set(ports[i], HAL_PORT_STATE_ACTIVE);
    }
    hal_ip_addr_t src{}, dst{};
    const uint8_t s[4] = {10, 0, 0, 1}, d[4] = {20, 0, 0, 9};
    std::memcpy(src.addr, s, 4);
    std::memcpy(dst.addr, d, 4);
    erspan_resync_route(ports[3], 1);
    for (const char *name : {"swp1", "swp2"})
        if (hal_brx::backend_slot<slot::port_mirror_add>(h)(h, 2, name, nullptr, &src, &dst, 1, 4, 1, 128) != 0)
            return false;
    erspan_resync_route(ports[3], 2);
    return road_steps([h] {
        const uint8_t rc = hal_brx::backend_slot<slot::sync_erspan_mirror_sessions>(h)(h);
        const hal_brx_mirror_session *rec = session_info[4];
        return rc == 1 && rec && rec->sdk_id != HAL_BRX_MIRROR_SDK_ID_NONE && rec->port_cnt == 2 && !rec->err &&
               kq_sim_object_count("span_session") == 1 && kq_sim_object_count("span_mirror") == 2;
    });
}

const std::vector<rule> kErspanResyncRules = {
    {"kq_api_span_mirror_set", times::last, end::succeeded, 0, true,
     "the last source add is the second name's, which the first name's add brings along: refused there, it is "
     "logged and the second name's own add programs it in the same re-sync"},
};

const road kErspanResyncRoads[] = {
    {"corvane2_erspan_resync", "corvane2", with_four_ports, erspan_resync, kErspanResyncRules},
};

SWEEP_ROADS(erspan_resync_roads, erspan_resync_fault_sweep, ::testing::ValuesIn(kErspanResyncRoads));

}  // namespace
}  // namespace sweep
