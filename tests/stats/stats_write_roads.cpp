// Roads of the operator's statistics writes under /ctrl/hal/brx/stats/.
// After a cold start with the default ports (not swept), whose routed ports
// carry router interfaces and vports: switches, each switch written away
// from its start value and back, after which the chip must hold what it held
// before the writes (a write answered done whose chip did not follow fails
// the run); clears, each clear node written once.  A run that failed sends
// the writes again, as the operator would: the second write of the same
// values must take effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_sim_objects.h>

#include <hal_core.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_ecmp.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "interface/hal_brx_vlan_util.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// A bridge with two SVIs and a route over a gateway on each, holding one
// static ECMP container (not swept: the ECMP roads sweep it), so the ECMP
// switch has next-hop counters to take and give back.
bool stats_write_ecmp(hal_brx_backend *h)
{
    return two_svi_route_ecmp(h) != nullptr;
}

// A switch node and the value it starts with.
struct stats_switch {
    const char *path;
    const char *start;  // written back after other (nullptr: a later row does)
    const char *other;
    bool changes;       // with the road's set-up, the chip follows the write of other
};

const stats_switch kStatsSwitches[] = {
    {"/ctrl/hal/brx/stats/router/enable", "1", "0", true},  {"/ctrl/hal/brx/stats/router/enhanced", "0", "1", false},
    {"/ctrl/hal/brx/stats/ecmp/enable", "1", "0", true},    {"/ctrl/hal/brx/stats/route/enable", "0", "1", false},
    {"/ctrl/hal/brx/stats/bond/enable", "0", "1", false},   {"/ctrl/hal/brx/stats/port/enable", "0", "1", false},
    {"/ctrl/hal/brx/stats/vxlan/enable", "0", "1", false},  {"/ctrl/hal/brx/stats/rm/enable", "0", "1", false},
    {"/ctrl/hal/brx/stats/vni/enable", "0", "1", false},
};

// The VLAN, vport and bridge switches exclude one another: VLAN statistics
// off, then vport on and off, then bridge on and off, then VLAN on again.
const stats_switch kStatsLayer2Steps[] = {
    {"/ctrl/hal/brx/stats/vlan/enable", nullptr, "0", false},   {"/ctrl/hal/brx/stats/vport/enable", nullptr, "1", false},
    {"/ctrl/hal/brx/stats/vport/enable", nullptr, "0", false},  {"/ctrl/hal/brx/stats/bridge/enable", nullptr, "1", false},
    {"/ctrl/hal/brx/stats/bridge/enable", nullptr, "0", false}, {"/ctrl/hal/brx/stats/vlan/enable", nullptr, "1", false},
};

const char *const kStatsClears[] = {
    "/ctrl/hal/brx/stats/router/clear", "/ctrl/hal/brx/stats/ecmp/clear",   "/ctrl/hal/brx/stats/route/clear",
    "/ctrl/hal/brx/stats/bond/clear",   "/ctrl/hal/brx/stats/bridge/clear", "/ctrl/hal/brx/stats/vport/clear",
    "/ctrl/hal/brx/stats/vlan/clear",   "/ctrl/hal/brx/stats/vxlan/clear",  "/ctrl/hal/brx/stats/vni/clear",
    "/ctrl/hal/brx/stats/port/clear",   "/ctrl/hal/brx/stats/port/swp1/clear",
};

// Writes the node; false when the write answered an error.
bool stats_write(const char *path, const char *value)
{
    return kestd::zof_write(path, value) == 0;
}

// The first port in service joins an 802.1D bridge (not swept: the bridge
// join roads sweep it), so the layer-2 switches have a vport to count.
bool stats_write_bridge_member(hal_brx_backend *h)
{
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
            continue;
        hal_if_key key;
        hal_brx_port_if_key_init(hp, 0, 0, &key);
        static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21};
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(h, &key, 0x10, mac, 1, -1, 1500, 3, nullptr,
                                                                         nullptr, 0x8100, 0, -1, 0, 0, nullptr,
                                                                         &error) == 1;
    }
    return false;
}

bool stats_switch_writes(bool layer2)
{
    hal_brx_backend *h = nullptr;
    if (!road_default_ports(&h) || !stats_write_ecmp(h) || (layer2 && !stats_write_bridge_member(h)))
        return false;
    // The join leaves the member's vport without its VLAN counter although
    // VLAN statistics are on; the VLAN switch written off and on gives it one.
    // That is done once here, unswept, so the steps start and end on the same
    // chip (the join's own counter is the statistics switches' mend).
    if (layer2 && (!stats_write("/ctrl/hal/brx/stats/vlan/enable", "0") ||
                   !stats_write("/ctrl/hal/brx/stats/vlan/enable", "1")))
        return false;
    const std::vector<std::string> before = kq_sim_picture();
    return road_steps([&] {
        bool ok = true;
        const auto steps = layer2 ? std::vector<stats_switch>(std::begin(kStatsLayer2Steps), std::end(kStatsLayer2Steps))
                                  : std::vector<stats_switch>(std::begin(kStatsSwitches), std::end(kStatsSwitches));
        for (const stats_switch &s : steps) {
            ok = stats_write(s.path, s.other) && ok;
            // a refusal the write answered done, with the chip unchanged
            if (s.changes && kq_sim_picture() == before)
                ok = false;
            if (s.start)
                ok = stats_write(s.path, s.start) && ok;
        }
        // every switch stands as it started: so must the chip
        return ok && kq_sim_picture() == before;
    });
}

bool stats_switches()
{
    return stats_switch_writes(false);
}

bool stats_layer2_switches()
{
    return stats_switch_writes(true);
}

bool stats_clears()
{
    hal_brx_backend *h = nullptr;
    if (!road_default_ports(&h))
        return false;
    if (!stats_write("/ctrl/hal/brx/stats/port/enable", "1") || !stats_write("/ctrl/hal/brx/stats/bond/enable", "1"))
        return false;
    return road_steps([&] {
        bool ok = true;
        for (const char *path : kStatsClears)
            ok = stats_write(path, "1") && ok;
        return ok;
    });
}

// A port's counter groups are cleared by reading them with the clear flag.
constexpr const char *kStatsClearWhy =
    "a clear is no setting of the chip: a port counter group the chip refuses to read and clear is logged, the "
    "port's other groups and the other ports are cleared, and the next clear clears it";

// The writes' own calls come first: the set-up's rules cover the same calls
// made before the mark.
std::vector<rule> stats_write_rules(std::initializer_list<rule> own)
{
    return with(std::vector<rule>(own), kDefaultPortRules);
}

const road kStatsWriteRoads[] = {
    {"corvane2_stats_switches", "corvane2", with_four_ports, stats_switches,
     stats_write_rules({
         {"kq_api_router_counter_extended_set", times::last, end::failed, 0, true,
          "a router interface whose counter the switch cannot make is logged; the chip lacks it, which the road "
          "checks"},
         {"kq_api_router_interface_counter_bind_set", times::last, end::failed, 0, true,
          "a router interface whose counter the switch cannot bind is logged; the chip lacks it, which the road "
          "checks"},
     })},
    {"corvane2_stats_layer2_switches", "corvane2", with_four_ports, stats_layer2_switches,
     stats_write_rules({
         {"kq_api_bridge_counter_bind_set", times::last, end::failed, 0, true,
          "the bridge switch written off logs a bridge counter the chip would not unbind; it is kept bound, which "
          "the road checks, and let go before the next bind of its bridge"},
         {"kq_api_bridge_counter_bind_set", times::every, end::failed, 0, true,
          "a switch whose counter the chip refuses to bind takes back what it bound and fails the write; the "
          "operator's write sent again binds them all"},
     })},
    {"corvane2_stats_clears", "corvane2", with_four_ports, stats_clears,
     stats_write_rules({
         {"kq_api_router_counter_clear_set", times::every, end::succeeded, 0, true,
          "a clear is no setting of the chip: a counter the chip refuses to clear is logged, the others are "
          "cleared, and the next clear clears it"},
         {"kq_api_port_counter_buff_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_cli_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_discard_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_ieee_802_dot_3_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_perf_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_phy_layer_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_prio_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_rfc_2863_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_rfc_3635_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_counter_tc_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
         {"kq_api_port_discard_reason_get", times::every, end::succeeded, 0, true, kStatsClearWhy},
     })},
};

SWEEP_ROADS(stats_write_roads, stats_write_sweep, ::testing::ValuesIn(kStatsWriteRoads));

} // namespace
} // namespace sweep
