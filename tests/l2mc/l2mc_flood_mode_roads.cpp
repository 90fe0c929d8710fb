// Road of the layer-2 multicast flood modes changed at run time (slot 174):
// after a cold start with four ports in service, the unregistered-multicast
// switch on and br0 holding two of them (not swept), the daemon turns
// pruning of unregistered IPv4 and IPv6 multicast on and has every bridge
// vFID follow, then turns it off and has them follow again.  A run ends
// failed when the slot answers 0; a run that failed sends both changes
// again, as the daemon would, and the chip must then hold the flood modes'
// containers as the fault-free run leaves them.
#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_if.h>
#include <kestd_test.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_kestd_conf.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "interface/hal_brx_vlan_util.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

int flood_mode_prepare()
{
    if (road_four_ports() != prepare_done)
        return prepare_failed;
    return kestd_sim::write_file(kestd_root_get(), HAL_BRX_KESTD_CONF, "bridge/unreg_mcast_init = 1\n")
               ? prepare_done
               : prepare_failed;
}

bool flood_mode_change()
{
    kestd_settings_set_mc_snoop(1);
    hal_brx_backend *h = nullptr;
    if (!road_default_ports(&h))
        return false;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x11};
    for (uint32_t p : {0u, 4u}) {
        hal_if_key k;
        hal_brx_port_if_key_init(p, 0, 0, &k);
        uint32_t error = 0;
        if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(h, &k, 0x30, mac, 1, -1, 1500, 3, nullptr,
                                                                      nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                                                                      &error) != 1)
            return false;
    }
    return road_steps([&] {
        auto update = hal_brx::backend_slot<slot::l2mc_update_flood_mode>(h);
        kestd_settings_set_unreg_v4_mc_prune(1);
        kestd_settings_set_unreg_v6_mc_prune(1);
        const bool pruned = update(h, 0) == 1;
        kestd_settings_set_unreg_v4_mc_prune(0);
        kestd_settings_set_unreg_v6_mc_prune(0);
        return update(h, 0) == 1 && pruned;
    });
}

const road kL2mcFloodModeRoads[] = {
    {"corvane2_l2mc_flood_mode_change", "corvane2", flood_mode_prepare, flood_mode_change,
     with(
         {
             {"kq_api_fdb_unreg_mc_flood_mode_ext_get", times::every, end::succeeded, 0, false,
              "a mode the chip cannot tell is set as if it differed (a debug line); the vFID follows all the same"},
             {"kq_api_fdb_unreg_mc_flood_mode_ext_set", times::every, end::succeeded, 0, true,
              "slot 174 logs a vFID whose flood mode the chip refuses and goes on to the others; the next flood "
              "mode change reads the mode in force and sets it"},
             differing({"kq_api_mc_container_set", times::after_first, end::succeeded, 0, true,
                        "the prune container's destroy as the vFIDs go back to flooding is logged; the modes stand"},
                       "the prune container the chip would not destroy keeps its record, held by no one: the next "
                       "container of the same ports takes it over"),
             {"kq_api_mc_container_set", times::every, end::succeeded, 0, true,
              "a prune container the chip refuses fails that vFID's mode, which slot 174 logs; the next flood mode "
              "change reads the mode in force and sets it"},
         },
         kDefaultPortRules)},
};

SWEEP_ROADS(l2mc_flood_mode_roads, l2mc_flood_mode_sweep, ::testing::ValuesIn(kL2mcFloodModeRoads));

} // namespace
} // namespace sweep
