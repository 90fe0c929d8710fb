// Road of the fault sweep through a router interface's statistics: after a
// cold start and a VLAN-aware bridge (not swept), the SVI of its VLAN 10 is
// made (its router counter bound, its device registered with the daemon),
// the periodic poll reads it, operation 15 answers it, and the SVI goes with
// its counter.  A run ends failed when the counter is missing, the read is
// refused or a counter is left in the chip.
#include <gtest/gtest.h>

#include <hal_acl.h>
#include <kq_api_counter.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "stats/hal_brx_backend_slots_stat.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_data.h"
#include "tests/fault_sweep/sweep.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

bool rif_stats()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    // The bridge has to exist first, because the SVI below names it through ext_vlan 5. A refusal
    // here ends the run before road_steps is entered, so the steps further down can rely on the
    // bridge.
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br5", 5, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI_BR;
    svi.id = 10;
    svi.ext_vlan = 5;
    // The daemon has to know the SVI under ifindex 700 before the SVI is added: the statistics
    // device is registered by ifindex, and operation 15 is later asked for the same number.
    kestd_ifindex_add("vlan10", 700, &svi);
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        // An answer of 1 from the slot does not prove that a counter was bound, so the step also
        // wants exactly one entry in the router interface table.
        const bool added = send([&] {
            return hal_brx::backend_slot<slot::svi_add_update>(h)(h, &svi, 5, 3, 0, 1500, mac, 0x6000, 7) == 1 &&
                   hash_table_count(hal_brx_stat_module_data_get(h)->rif_ht) == 1;
        });
        // The step stands on the left of && so that it runs even when the SVI add failed. Writing
        // added first would skip the poll and change which chip calls the run makes.
        bool ok = send([&] {
            hal_brx::backend_slot<slot::stat_poll>(h)(h);
            hal_brx_stats_counter_set set{};
            return hal_brx::backend_slot<slot::virt_port_stats_get>(h)(h, 700, &set) == 0;
        }) && added;
        // The delete likewise runs whatever came before it, so a run that went wrong earlier still
        // removes the SVI and the counter check after it has something to tell.
        ok = send([&] { return hal_brx::backend_slot<slot::svi_del>(h)(h, &svi, 5) == 1; }) && ok;
        // This is the count of the whole chip, not a difference, so it holds only while nothing
        // else on the road owns a router counter.
        return ok && kq_sim_object_count("router_counter") == 0;
    });
}

// Gives the accepted outcome for refused chip calls. One call can need two rows: the first
// kq_api_router_interface_mac_set belongs to the SVI add and its refusal fails the run, while
// later ones belong to the removal, which carries on.
std::vector<rule> rif_stats_rules()
{
    return {
        {"kq_api_router_interface_counter_bind_set", times::after_first, end::succeeded, 0, true,
         "the SVI delete logs a counter unbind the chip refuses; the counter is kept and destroyed once the RIF is "
         "gone"},
        {"kq_api_router_counter_extended_set", times::after_first, end::succeeded, 0, true,
         "the SVI delete logs a counter the chip refuses to destroy; it is kept and destroyed once the RIF is gone"},
        {"kq_api_router_counter_extended_get", times::every, end::succeeded, 0, true,
         "a refused poll read is logged and the device keeps its last values, which operation 15 answers"},
        {"kq_api_router_interface_mac_set", times::first, end::failed, 0, true,
         "slot 69 answers 0 when the chip refuses the new SVI's router MAC; the RIF made for it goes again"},
        {"kq_api_router_interface_mac_set", times::after_first, end::succeeded, 0, true,
         "the SVI delete logs a router MAC the chip refuses to remove; the RIF and its counter go all the same"},
        {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
         "the neighbour flush before the RIF delete is logged when refused; the delete goes on"},
        {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
         "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
        differing({"kq_api_bridge_set", times::last, end::succeeded, 0, false,
                   "the SVI is gone before its bridge VLAN is freed: the SVI's removal does not answer for the VLAN"},
                  "the chip keeps the refused forwarding domain; the VLAN code keeps it too and destroys it before "
                  "the next domain is made or destroyed"),
        {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
         "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
        {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
         "the freed bridge VLAN's MAC flush is best effort and not an error of the SVI's removal"},
        {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
         "the freed bridge VLAN's MAC walk logs a refused read and deletes what it found"},
    };
}

// The rules are built when this table is initialised, so rif_stats_rules must not need a switch
// that is up; rif_stats is stored without being called.
const road kStatsRoads[] = {
    {"corvane2_rif_stats", "corvane2", nullptr, rif_stats, rif_stats_rules()},
};

SWEEP_ROADS(stats_roads, stats_fault_sweep, ::testing::ValuesIn(kStatsRoads));

} // namespace
} // namespace sweep
