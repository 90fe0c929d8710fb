// Road of ARP suppression switched per VNI at run time (slot 155): after a
// cold start, a bridge with VLAN 10 and VNI 100 on it (not swept: the VXLAN
// life road sweeps them), the VNI's state update turns ARP suppression on
// (the switch's ARP and neighbour traps move to suppression) and off again
// (they revert).  A run ends failed when a state update answers false; a run
// that failed sends both updates again, as the daemon would, and the chip
// must then hold the traps as the fault-free run leaves them.
#include <arpa/inet.h>

#include <cstring>

#include <gtest/gtest.h>

#include <hal_ln.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_l2_vlan.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

bool arp_suppress_toggle()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    auto bridge_set = hal_brx::backend_slot<slot::bridge_set>(h);
    if (!bridge_set || bridge_set(h, "br0", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
        return false;
    if (!hal_brx_vlan_alloc(h, 1, 0, 10, 5, 0, 0, nullptr))
        return false;
    static hal_logical_network ln{};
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
    if (!hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status))
        return false;
    return road_steps([&] {
        auto update = hal_brx::backend_slot<slot::logical_network_state_update>(h);
        ln.arp_suppress = 1;
        if (!update(h, &ln))
            return false;
        ln.arp_suppress = 0;
        return update(h, &ln);
    });
}

const road kArpSuppressRoads[] = {
    {"corvane2_vni_arp_suppress_toggle", "corvane2", nullptr, arp_suppress_toggle,
     with(
         {
             {"kq_api_host_ifc_trap_id_ext_set", times::last, end::failed, 0, true,
              "a trap the chip refuses as suppression reverts fails the update; the VNI stays suppressing and the "
              "retry reverts"},
         },
         kBringUpRules)},
};

SWEEP_ROADS(arp_suppress_roads, arp_suppress_sweep, ::testing::ValuesIn(kArpSuppressRoads));

} // namespace
} // namespace sweep
