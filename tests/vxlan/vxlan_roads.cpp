// Road of the fault sweep through a VXLAN logical network's life: after a
// cold start and a bridge with VLAN 10 (not swept), slot 152 for VNI 100 on it (the SDK tunnel
// module, the NVE tunnel and the VNI map), slot 158 for a remote VTEP (its
// decapsulation rule and TTL), then slots 160 and 153 taking it all down.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <hal_ln.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "tests/fault_sweep/sweep.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// Takes one VXLAN network with a remote VTEP up and down again, as a road whose SDK calls can be
// made to fail. The bring-up, bridge and VLAN come first and stay outside road_steps; the lambda
// passed to it holds the steps under test. The rules below state how the road should end when a
// given call is refused, and the table joins both for the test registration at the end.
bool vxlan_life()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    auto bridge_set = hal_brx::backend_slot<slot::bridge_set>(h);
    if (!bridge_set || bridge_set(h, "br0", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    if (!hal_brx_vlan_alloc(h, 1, 0, 10, 5, 0, 0, nullptr))
        return false;
    return road_steps([&] {
        hal_logical_network ln{};
        ln.ln_type = HAL_LN_TYPE_VXLAN;
        ln.ln_key = 100;
        ln.bridge_id = 5;
        ln.af = 2;
        const uint32_t local = inet_addr("10.0.0.1");
        std::memcpy(ln.local_ip, &local, sizeof local);
        ln.learn_en = ln.oper = 1;
        ln.ttl = 64;
        ln.vlan = 10;
        ln.vlan_proto = 0x8100;
        uint32_t status = 0;
        // Nothing further is tried without the network, so a refusal here ends the road at once.
        if (!hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status))
            return false;
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
        t.key.key = 100;
        // Shares the network's VNI and local address, but its TTL of 128 differs from the
        // network's 64.
        t.key.local_ip = local;
        t.key.remote_ip = inet_addr("10.0.0.9");
        t.ttl = 128;
        // The three results are kept and joined only at the end, so a refused tunnel_set does not
        // skip the teardown: both unset slots still run, the tunnel before its network. Returning
        // early would leave the removal path unexercised in that case.
        const bool remote = hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 0);
        const bool removed = hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 0);
        const bool unset = hal_brx::backend_slot<slot::logical_network_unset>(h)(h, &ln);
        return remote && removed && unset;
    });
}

// Each row names an SDK call, the ending expected of the road when it is refused, and the reason.
// Only the tunnel module's row expects failure. The bool is true in the rows whose refusal is
// logged and false in the three flush rows, which answer nothing.
std::vector<rule> vxlan_rules()
{
    return {
            {"kq_api_tunnel_init_set", times::every, end::failed, 0, true,
             "a refused tunnel module is logged and the steps go on; the tunnel create then fails slot 152"},
            {"kq_api_port_parser_attr_set", times::every, end::succeeded, 0, true,
             "a refused parsing-depth revert after the last VNI is logged; the VNI still goes"},
            {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
             "the MAC table's flush of the NVE port in the unmapped VLAN answers nothing; the unmap goes on"},
            {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
             "the MAC table's flush of the NVE port in the unmapped VLAN answers nothing; the unmap goes on"},
            {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
             "the MAC table's flush of the NVE port in the unmapped VLAN answers nothing; the unmap goes on"},
            {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
             "the MAC flush reads the VLAN's learned MACs; a refused read is logged, the unmap goes on"},
            {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
             "the resource manager's utilisation read is logged when refused; nothing of the overlay depends on it"},
    };
}

// ValuesIn turns each entry into one test parameter, so another road of this kind is added as a
// new entry with its own steps and rules.
const road kVxlanRoads[] = {
    {"corvane2_vxlan_logical_network", "corvane2", nullptr, vxlan_life, vxlan_rules()},
};

SWEEP_ROADS(vxlan_roads, vxlan_fault_sweep, ::testing::ValuesIn(kVxlanRoads));

} // namespace
} // namespace sweep
