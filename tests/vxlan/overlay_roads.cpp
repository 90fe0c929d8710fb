// Roads of the fault sweep through overlay flooding and GRE.  After a cold
// start, a bridge with VLAN 10 and VNI 100 on it (not swept):
//  - flood: two remote VTEPs that replicate (slot 158, hardware at once),
//    then both removed again (slot 160), the last taking the flood group;
//  - GRE: a GRE tunnel set (slot 158: overlay RIF, IP-in-IP tunnel, TTL,
//    decapsulation rule and counter) and unset (slot 160); a retry sends
//    again the operation that failed and those after it, as the daemon does;
//  - GRE set after a stopped unset: with a GRE tunnel whose unset the chip
//    stopped at the overlay RIF's delete (not swept), the tunnel set again
//    (made again over the RIF it kept) and unset;
//  - underlay multicast: an underlay multicast group as the VNI's tunnel
//    (slot 158: flood group and underlay tunnel record) and unset (slot 160);
//  - source move: with two remote VTEPs in place (not swept), the VNI's
//    local address moved (slot 156), then the remotes unset (slot 160);
//  - source move with the remotes again: the same remotes in place (not
//    swept), the local address moved (slot 156), then each remote unset
//    from the old address (slot 160) and set at the new one (slot 158);
//  - oper down and up: with a replicating remote VTEP in place (not swept),
//    the VNI's operational state down and up again (slot 155), its flood
//    group bound;
//  - batch push: with two replicating remotes set without hardware update
//    (not swept), slot 157 alone;
//  - listing: with VNI 200 beside it (not swept), a remote VTEP for each VNI
//    (slot 158) and the listing (slot 162), which must give each VNI its own
//    remote only;
//  - decapsulation mode: a remote VTEP set (slot 158), the relaxed
//    decapsulation mode written off, the remote unset (slot 160);
//  - tunnel CoS: the VNI's DSCP settings changed by its state update (slot
//    155);
//  - replicating unset: with two replicating remote VTEPs in place and VNI
//    200 on VLAN 20 sharing the flood container of one of them (not swept),
//    VNI 100 unset (slot 153) with its remotes still set;
//  - VNI statistics: with the VNI statistics on (not swept), VNI 300 made
//    with its map's counters (slot 152) and a replicating remote VTEP for it
//    (slot 158);
//  - VNI statistics unset: the same VNI and remote in place (not swept), the
//    VNI unset (slot 153), its map's counters unbound and destroyed.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <kestd_test.h>
#include <kq_sim.h>

#include <hal_ln.h>
#include <hal_route.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "tests/fault_sweep/sweep.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

const uint32_t kLocal = inet_addr("10.0.0.1");

hal_logical_network vni100()
{
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = 100;
    ln.bridge_id = 5;
    ln.af = 2;
    std::memcpy(ln.local_ip, &kLocal, sizeof kLocal);
    ln.learn_en = ln.oper = 1;
    ln.ttl = 64;
    ln.vlan = 10;
    ln.vlan_proto = 0x8100;
    return ln;
}

bool bridge_up(hal_brx_backend **h)
{
    if (!cold_bring_up(h))
        return false;
    auto bridge_set = hal_brx::backend_slot<slot::bridge_set>(*h);
    return bridge_set && bridge_set(*h, "br0", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) == 1 &&
           hal_brx_vlan_alloc(*h, 1, 0, 10, 5, 0, 0, nullptr);
}

bool ln_set(hal_brx_backend *h, hal_logical_network *ln)
{
    uint32_t status = 0;
    return hal_brx::backend_slot<slot::logical_network_set>(h)(h, ln, &status);
}

// A bridge with VLAN 10 and VNI 100 on it.
bool vni100_up(hal_brx_backend **h, hal_logical_network *ln)
{
    *ln = vni100();
    return bridge_up(h) && ln_set(*h, ln);
}

// A tunnel of VNI 100 from kLocal: a remote VTEP reached through a front
// port, or an underlay multicast group.
hal_tunnel remote_vtep(const char *ip, bool repl, bool ul_mcast = false)
{
    static hal_next_hop path{};
    path.ifkey.type = HAL_IF_TYPE_PORT;
    hal_route route{};
    route.num_next_hops = 1;
    route.next_hops = &path;
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
    t.key.key = 100;
    t.key.local_ip = kLocal;
    t.key.remote_ip = inet_addr(ip);
    t.ttl = 64;
    t.is_repl_node = repl ? 1 : 0;
    t.ul_mcast = ul_mcast ? 1 : 0;
    if (!ul_mcast)
        std::memcpy(t.route, &route, sizeof route);
    return t;
}

bool flood_life()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!vni100_up(&h, &ln))
        return false;
    return road_steps([&] {
        hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", true)};
        bool ok = true;
        for (hal_tunnel &t : remotes)
            ok = hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1) && ok;
        ok = hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &remotes[1], 1) && ok;
        return hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &remotes[0], 1) && ok;
    });
}

bool underlay_mcast_life()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!vni100_up(&h, &ln))
        return false;
    return road_steps([&] {
        hal_tunnel g = remote_vtep("239.0.0.10", true, true);
        const bool set = hal_brx::backend_slot<slot::tunnel_set>(h)(h, &g, 1);
        const bool unset = hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &g, 1);
        return set && unset;
    });
}

// Sets the remote VTEPs of the road's set-up.
template <size_t N>
bool remotes_set(hal_brx_backend *h, hal_tunnel (&remotes)[N], uint8_t update_hw)
{
    for (hal_tunnel &t : remotes)
        if (!hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, update_hw))
            return false;
    return true;
}

// A replicating remote out of its VNI's flood list and back in (slots 168
// and 166), the other remote staying listed.
bool flood_member_out_in()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", true)};
    if (!vni100_up(&h, &ln) || !remotes_set(h, remotes, 1))
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        const bool out = send([&] {
            return hal_brx::backend_slot<slot::tunnel_flood_group_unset>(h)(h, &remotes[0], 1) == 1;
        });
        const bool in =
            send([&] { return hal_brx::backend_slot<slot::tunnel_flood_group_set>(h)(h, &remotes[0], 1); });
        return out && in;
    });
}

// The VNI's local address moved (slot 156), then each remote unset from
// the old address.  As the daemon sends it (`set_again`), each is set again
// at the new one, the move stopping at the first set that fails and sent
// again whole (an unset that fails fails the move too, whose retry finishes
// what the unset left).
bool source_move(bool set_again)
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", false)};
    if (!vni100_up(&h, &ln) || !remotes_set(h, remotes, 1))
        return false;
    return road_steps([&] {
        const uint32_t moved = inet_addr("10.0.0.7");
        std::memcpy(ln.local_ip, &moved, sizeof moved);
        bool ok = hal_brx::backend_slot<slot::logical_network_localip_update>(h)(h, &ln);
        if (set_again && !ok)
            return false;
        for (hal_tunnel &t : remotes) {
            t.key.local_ip = kLocal;
            ok = hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 1) && ok;
            t.key.local_ip = moved;
            if (set_again && !hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1))
                return false;
        }
        return ok;
    });
}

bool source_move_life()
{
    return source_move(false);
}

bool source_move_remotes_again()
{
    return source_move(true);
}

bool oper_down_up()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[1] = {remote_vtep("10.0.2.1", true)};
    if (!vni100_up(&h, &ln) || !remotes_set(h, remotes, 1))
        return false;
    auto update = hal_brx::backend_slot<slot::logical_network_state_update>(h);
    return road_steps([&] {
        ln.oper = 0;
        const bool down = update(h, &ln);
        ln.oper = 1;
        const bool up = update(h, &ln);
        return down && up;
    });
}

bool batch_push()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", true)};
    if (!vni100_up(&h, &ln) || !remotes_set(h, remotes, 0))
        return false;
    return road_steps([&] {
        const hal_ln_key key{HAL_LN_TYPE_VXLAN, 100};
        return hal_brx::backend_slot<slot::logical_network_flood_group_update>(h)(h, &key) == 1;
    });
}

bool two_vnis_listed()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!vni100_up(&h, &ln))
        return false;
    hal_logical_network other = vni100();
    other.ln_key = 200;
    other.vlan = 0;
    if (!ln_set(h, &other))
        return false;
    return road_steps([&] {
        hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", true)};
        remotes[1].key.key = 200;
        bool ok = true;
        for (hal_tunnel &t : remotes)
            ok = hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1) && ok;
        hash_table_t *tunnels = hash_table_alloc(64);
        hash_table_t *networks = hal_brx::backend_slot<slot::logical_network_get_all>(h)(h, tunnels, nullptr);
        ok = ok && networks && hash_table_count(tunnels) == 2;
        for (const hal_tunnel &t : remotes)
            ok = ok && hash_table_find(tunnels, &t.key, sizeof t.key, nullptr);
        for (hash_table_t *ht : {tunnels, networks}) {
            if (!ht)
                continue;
            hash_table_foreach(ht, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
            hash_table_free(ht);
        }
        return ok;
    });
}

bool decap_mode_between()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!vni100_up(&h, &ln))
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        hal_tunnel t = remote_vtep("10.0.2.1", true);
        const bool set = send([&] { return hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1); });
        const bool mode =
            send([&] { return kestd::zof_write("/config/hal/brx/relaxed_nve_decap_mode", "0") == 0; });
        const bool unset = send([&] { return hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 1); });
        return set && mode && unset;
    });
}

bool tunnel_cos()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!vni100_up(&h, &ln))
        return false;
    return road_steps([&] {
        ln.dscp = {2, 1, 46, 0, {}};
        return hal_brx::backend_slot<slot::logical_network_state_update>(h)(h, &ln);
    });
}

bool gre_life()
{
    hal_brx_backend *h = nullptr;
    if (!bridge_up(&h))
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        t.key.local_ip = kLocal;
        t.key.remote_ip = inet_addr("10.0.3.1");
        t.ifindex = 300;
        t.ttl = 64;
        t.mtu = 1476;
        const bool set = send([&] { return hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1); });
        const bool unset = send([&] { return hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 1); });
        return set && unset;
    });
}

// With a GRE tunnel whose unset stopped at its overlay RIF's delete (not
// swept: the SDK tunnel and the rule went, the RIF and the entry stayed), the
// daemon's set of the tunnel again and its unset.
bool gre_set_after_stopped_unset()
{
    hal_brx_backend *h = nullptr;
    if (!bridge_up(&h))
        return false;
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
    t.key.local_ip = kLocal;
    t.key.remote_ip = inet_addr("10.0.3.1");
    t.ifindex = 300;
    t.ttl = 64;
    t.mtu = 1476;
    auto set = [&] { return hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1); };
    auto unset = [&] { return hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 1); };
    if (!set() || kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0) != 0)
        return false;
    const bool stopped = !unset();
    kq_sim_fault_clear(nullptr);
    if (!stopped)
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        const bool again = send(set);
        const bool gone = send(unset);
        return again && gone;
    });
}

bool replicating_unset()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[2] = {remote_vtep("10.0.2.1", true), remote_vtep("10.0.2.2", true)};
    if (!vni100_up(&h, &ln) || !remotes_set(h, remotes, 1) || !hal_brx_vlan_alloc(h, 1, 0, 20, 5, 0, 0, nullptr))
        return false;
    hal_logical_network other = vni100();
    other.ln_key = 200;
    other.vlan = 20;
    hal_tunnel shared[1] = {remote_vtep("10.0.2.1", true)};
    shared[0].key.key = 200;
    if (!ln_set(h, &other) || !remotes_set(h, shared, 1))
        return false;
    return road_steps([&] { return hal_brx::backend_slot<slot::logical_network_unset>(h)(h, &ln); });
}

constexpr uint32_t kStatsIfindex = 4300;

// The VNI statistics on, and VNI 300 with them on VLAN 10 of the bridge.
bool stats_vni_up(hal_brx_backend **h, hal_logical_network *ln)
{
    if (!bridge_up(h) || kestd::zof_write("/ctrl/hal/brx/stats/vni/enable", "1") != 0)
        return false;
    kestd_svd_ifindex_set(kStatsIfindex);
    *ln = vni100();
    ln->ln_key = 300;
    ln->ifindex = kStatsIfindex;
    return true;
}

hal_tunnel stats_remote()
{
    hal_tunnel t = remote_vtep("10.0.2.1", true);
    t.key.key = 300;
    return t;
}

bool vni_statistics()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    if (!stats_vni_up(&h, &ln))
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        hal_tunnel t = stats_remote();
        const bool set = send([&] { return ln_set(h, &ln); });
        const bool remote = send([&] { return hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 1); });
        return set && remote;
    });
}

bool vni_statistics_unset()
{
    hal_brx_backend *h = nullptr;
    hal_logical_network ln;
    hal_tunnel remotes[1] = {stats_remote()};
    if (!stats_vni_up(&h, &ln) || !ln_set(h, &ln) || !remotes_set(h, remotes, 1))
        return false;
    return road_steps([&] { return hal_brx::backend_slot<slot::logical_network_unset>(h)(h, &ln); });
}

// Slots 166 and 168 keep a flood container the chip will not destroy with
// the overlay's other kept objects, which the next VXLAN operation destroys.
std::vector<rule> flood_member_rules()
{
    return {
            with_args(differing({"kq_api_mc_container_set", times::every, end::succeeded, 0, true,
                                 "the flood list's replaced container that the chip refuses to destroy is logged and "
                                 "kept; the new list stands"},
                                "the chip keeps the old container until the next VXLAN operation destroys it"),
                      "cmd=13"),
    };
}

// Going down flushes the NVE port's MACs in the unmapped VLAN.
std::vector<rule> oper_down_up_rules()
{
    return {
            {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
             "the MAC table's flush of the NVE port in the unmapped VLAN answers nothing; the unmap goes on"},
            {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
             "the MAC flush reads the VLAN's learned MACs; a refused read is logged, the unmap goes on"},
    };
}

// A VNI's unset flushes the NVE port's MACs in its VLAN and reads the
// resource manager's use of the tables it frees.
std::vector<rule> vni_unset_rules()
{
    std::vector<rule> rules = oper_down_up_rules();
    rules.push_back({"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
                     "the MAC table's flush of the unmapped VLAN answers nothing; the unmap goes on"});
    rules.push_back({"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
                     "the MAC table's flush of the unmapped VLAN answers nothing; the unmap goes on"});
    rules.push_back({"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
                     "the resource manager's utilisation read is logged when refused; nothing of the overlay "
                     "depends on it"});
    return rules;
}

// The last VNI's unset also puts the parsing depth back.
std::vector<rule> last_vni_unset_rules()
{
    std::vector<rule> rules = vni_unset_rules();
    rules.push_back({"kq_api_port_parser_attr_set", times::every, end::succeeded, 0, true,
                     "a refused parsing-depth revert after the last VNI is logged; the VNI still goes"});
    return rules;
}

std::vector<rule> gre_rules()
{
    return {
            {"kq_api_tunnel_ttl_set", times::every, end::succeeded, 0, true,
             "a refused TTL of a new GRE tunnel is logged and the creation goes on"},
            {"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
             "the overlay RIF's statistics counter is logged when refused (made or freed); the tunnel stands "
             "without it"},
            {"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
             "a refused statistics counter bind or unbind of the overlay RIF is logged; the tunnel stands without it"},
            {"kq_api_router_interface_state_set", times::after_first, end::succeeded, 0, true,
             "the overlay RIF is turned off before its tunnel goes; a refusal is logged and does not count"},
            {"kq_api_port_parser_attr_set", times::after_first, end::succeeded, 0, true,
             "a refused parsing-depth revert after the last tunnel is logged; the tunnel is gone"},
    };
}


const road kOverlayRoads[] = {
    {"corvane2_vni_flood_group", "corvane2", nullptr, flood_life, {}},
    {"corvane2_gre_tunnel", "corvane2", nullptr, gre_life, gre_rules()},
    {"corvane2_gre_set_after_stopped_unset", "corvane2", nullptr, gre_set_after_stopped_unset, gre_rules()},
    {"corvane2_vni_flood_member_out_in", "corvane2", nullptr, flood_member_out_in, flood_member_rules()},
    {"corvane2_vni_underlay_mcast_tunnel", "corvane2", nullptr, underlay_mcast_life, {}},
    {"corvane2_vni_source_move", "corvane2", nullptr, source_move_life, {}},
    {"corvane2_vni_source_move_remotes_again", "corvane2", nullptr, source_move_remotes_again, {}},
    {"corvane2_vni_oper_down_up", "corvane2", nullptr, oper_down_up, oper_down_up_rules()},
    {"corvane2_vni_flood_batch_push", "corvane2", nullptr, batch_push, {}},
    {"corvane2_vni_two_vnis_listed", "corvane2", nullptr, two_vnis_listed, {}},
    {"corvane2_vni_decap_mode_between", "corvane2", nullptr, decap_mode_between, {}},
    {"corvane2_vni_tunnel_cos", "corvane2", nullptr, tunnel_cos, {}},
    {"corvane2_vni_replicating_unset", "corvane2", nullptr, replicating_unset, vni_unset_rules()},
    {"corvane2_vni_statistics", "corvane2", nullptr, vni_statistics, {}},
    {"corvane2_vni_statistics_unset", "corvane2", nullptr, vni_statistics_unset, last_vni_unset_rules()},
};

SWEEP_ROADS(overlay_roads, overlay_fault_sweep, ::testing::ValuesIn(kOverlayRoads));

} // namespace
} // namespace sweep
