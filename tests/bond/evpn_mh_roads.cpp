// Roads of the fault sweep through EVPN multihoming: after a cold start (four
// ports in service with their default set-up for the bond), br0
// mapped to a VNI whose network is up, a segment bond of two ports in br0, a
// layer-2 next-hop group over two remote VTEPs and three MACs of the bond in
// the layer-2 MAC table (not swept), the bond's carrier going down (its MACs move to the group's
// container) and up again (back on the bond), also with a carrier event that
// failed reported once more; a MAC behind the group added through slot 58;
// and the bond's members leaving it with their multihoming filters.
#include <gtest/gtest.h>

#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <kq_sim_fdb.h>
#include <kq_sim_objects.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "nexthop/hal_brx_l2_nexthop.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if_mh.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "overlay/hal_brx_vpn.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

constexpr uint32_t kEvpnMhBr0 = 1;
constexpr uint32_t kEvpnMhVni = 1000;
constexpr uint32_t kEvpnMhGroup = 0x50;

struct evpn_mh_segment {
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *bond = nullptr;
    uint32_t bond_id = 0;
    uint16_t vlan = 0;
};

hal_brmac mac_to(const hal_if_key &dest, uint8_t n, uint16_t vlan)
{
    hal_brmac m{};
    m.mac[0] = 0x02;
    m.mac[5] = n;
    m.bridge_id = kEvpnMhBr0;
    m.vlan = vlan;
    m.key = dest;
    m.type = HAL_BRMAC_TYPE_STATIC;
    return m;
}

// br0 on a VNI that is up, and the group; the bond only when two ports are
// in service (in_service: the ports' default set-up without the bond).
bool evpn_mh_segment_up(evpn_mh_segment *s, bool with_bond, bool in_service = false)
{
    if (!(with_bond || in_service ? road_default_ports(&s->h) : cold_bring_up(&s->h)))
        return false;
    hal_brx_backend *h = s->h;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", kEvpnMhBr0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                   300, nullptr) != 1)
        return false;
    s->vlan = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(h, kEvpnMhBr0, nullptr));
    hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(h, kEvpnMhBr0, s->vlan);
    if (!bv)
        return false;
    bv->vni = kEvpnMhVni;
    hal_logical_network ln{};
    ln.ln_type = 1;
    ln.ln_key = kEvpnMhVni;
    ln.oper = 1;
    kestd_logical_network_add(&ln);
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    kestd_l2_nexthop_add(2, 0xc0000202u, 7);
    const uint32_t members[] = {1, 2};
    kestd_l2_nhg_add(kEvpnMhGroup, members, 2);
    if (hal_brx::backend_slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(kEvpnMhGroup)) != 1)
        return false;
    if (!with_bond)
        return true;
    // Front-panel ports 0 and 4 of corvane2.
    const uint32_t ports[] = {0, 4};
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &s->bond_id, 40, 1500, mac, false, 0) != 1)
        return false;
    for (uint32_t hp : ports)
        if (hal_brx::backend_slot<slot::bond_member_add>(h)(h, s->bond_id, nullptr, hp, 1, 0, nullptr, nullptr,
                                                            nullptr) != 1)
            return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(s->bond_id, 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
            h, &key, 0x10, mac, kEvpnMhBr0, static_cast<int32_t>(s->bond_id), 1500, 3, nullptr, nullptr, 0x8100, 0,
            static_cast<int32_t>(s->bond_id), 0, 0, nullptr, &error) != 1)
        return false;
    s->bond = hal_brx_ifp_get(h, &key);
    if (!s->bond)
        return false;
    s->bond->hal_if.flags |= 0x80000u;
    s->bond->hal_if.backup_nhid = kEvpnMhGroup;
    for (uint8_t n = 1; n <= 3; ++n) {
        hal_brmac m = mac_to(key, n, s->vlan);
        if (hal_brx_l2_mac_process(h, &m, 0) != 1)
            return false;
    }
    return true;
}

bool bond_redirect_restore()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, true))
        return false;
    return road_steps([&] {
        const bool down = hal_brx_if_carrier_event_process(s.h, s.bond, 0) == 1;
        const bool up = hal_brx_if_carrier_event_process(s.h, s.bond, 1) == 1;
        return down && up && !hal_brx_if_backup_nexthop_is_active(s.h, s.bond);
    });
}

// Whether the chip sends each of the bond's three MACs to the group's
// container.
bool evpn_mh_macs_redirected(const evpn_mh_segment &s)
{
    const kq_fid_t vfid = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(s.h, kEvpnMhBr0, s.vlan));
    for (uint8_t n = 1; n <= 3; ++n) {
        const hal_brmac m = mac_to(hal_if_key{}, n, s.vlan);
        kq_fdb_uc_mac_addr_params_t e{};
        if (kq_sim_fdb_entry_get(0, vfid, m.mac, &e) != 0 || e.dest_type != KQ_FDB_DEST_ECMP)
            return false;
    }
    return true;
}

// A carrier event whose redirect or restore failed leaves the bond marked
// active; the event reported again must still move the MACs.
bool bond_redirect_retried_restore()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, true))
        return false;
    return road_steps([&] {
        bool down = hal_brx_if_carrier_event_process(s.h, s.bond, 0) == 1;
        if (!down)
            down = hal_brx_if_carrier_event_process(s.h, s.bond, 0) == 1;
        const bool moved = down && evpn_mh_macs_redirected(s);
        bool up = hal_brx_if_carrier_event_process(s.h, s.bond, 1) == 1;
        if (!up)
            up = hal_brx_if_carrier_event_process(s.h, s.bond, 1) == 1;
        return moved && up && !hal_brx_if_backup_nexthop_is_active(s.h, s.bond);
    });
}

bool group_mac_add()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, false))
        return false;
    return road_steps([&] {
        hal_brmac m = mac_to(hal_if_key{}, 9, s.vlan);
        const uint32_t tunnel[6] = {3, 1, kEvpnMhVni, 0xc0000201u, 0, 0};
        std::memcpy(&m.key, tunnel, sizeof tunnel);
        m.flags = HAL_BRMAC_FLAG_L2_NHG;
        m.l2_nhg_id = kEvpnMhGroup;
        return hal_brx::backend_slot<slot::add_brmac>(s.h)(s.h, &m) == 1;
    });
}

// A segment bond of two ports in a VLAN-aware bridge (id 2) with VLANs 10
// and 20, a vport each, and its backup group over two remote VTEPs (not
// swept); then the bond's MACs are sent to the backup with fast local
// protection (two rules a vport) and given back with the protection switched
// off, once by an unset and once by a clear: each undoes what its set did.
bool flp_switched_set_unset_clear()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, false, true))
        return false;
    hal_brx_backend *h = s.h;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "vab", 2, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    const uint32_t ports[] = {0, 4};
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x33};
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &s.bond_id, 42, 1500, mac, false, 0) != 1)
        return false;
    for (uint32_t hp : ports)
        if (hal_brx::backend_slot<slot::bond_member_add>(h)(h, s.bond_id, nullptr, hp, 1, 0, nullptr, nullptr,
                                                            nullptr) != 1)
            return false;
    hal_bridge_vlan_info vlans{};
    for (uint32_t v : {10u, 20u})
        vlans.vlans[v / 64] |= uint64_t{1} << (v % 64);
    hal_if_key key;
    hal_brx_bond_if_key_make(s.bond_id, 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
            h, &key, 0x10, mac, 2, static_cast<int32_t>(s.bond_id), 1500, 3, &vlans, nullptr, 0x8100, 0,
            static_cast<int32_t>(s.bond_id), 0, 0, nullptr, &error) != 1)
        return false;
    s.bond = hal_brx_ifp_get(h, &key);
    if (!s.bond || hash_table_count(s.bond->ext_vlan_vport_ht) != 2)
        return false;
    s.bond->hal_if.flags |= 0x80000u;
    s.bond->hal_if.backup_nhid = kEvpnMhGroup;
    daemon_ops send;
    const auto redirect = [&](int flp, uint32_t op) {
        return send([&] {
            kestd_settings_set_evpn_mh_fast_local_protect(flp);
            return hal_brx_if_mac_user_db_process(h, s.bond, 0, kEvpnMhGroup, op) == 1;
        });
    };
    return road_steps([&] {
        send.begin();
        return redirect(1, HAL_BRX_IF_MAC_DB_SET) && redirect(0, HAL_BRX_IF_MAC_DB_UNSET) &&
               redirect(1, HAL_BRX_IF_MAC_DB_SET) && redirect(0, HAL_BRX_IF_MAC_DB_CLEAR) &&
               !hal_brx_if_backup_nexthop_is_active(h, s.bond) && kq_sim_object_count("fdb_protect") == 0;
    });
}

// The segment bond's backup set and cleared as the daemon sends them,
// through the bond's membership: not forwarding with its segment flag and
// backup group (its MACs go to the group), then forwarding with neither
// (the redirect is cleared); a refused membership is sent again.
bool backup_set_clear_by_membership()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, true))
        return false;
    hal_brx_backend *h = s.h;
    hal_if_key key;
    hal_brx_bond_if_key_make(s.bond_id, 0, 0, &key);
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    const auto membership = [&](uint32_t flags, uint32_t backup, uint32_t fwd) {
        uint32_t error = 0;
        const int32_t bond = static_cast<int32_t>(s.bond_id);
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(h, &key, 0x10 | flags, mac, kEvpnMhBr0, bond,
                                                                         1500, fwd, nullptr, nullptr, 0x8100,
                                                                         kEvpnMhBr0, bond, 0, backup, nullptr,
                                                                         &error) == 1;
    };
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        return send([&] { return membership(0x80000u, kEvpnMhGroup, 4); }) &&
               send([&] { return membership(0, 0, 3); }) && !hal_brx_if_backup_nexthop_is_active(h, s.bond) &&
               hal_brx_l2_nhg_user_count(hal_l2_nhg_find(kEvpnMhGroup)) == 0;
    });
}

// The segment bond's membership of br0 sent with block-BUM and the
// split-horizon peers, as the daemon sets its members' filters.
bool mh_filters_send(const evpn_mh_segment &s, const uint32_t *peers)
{
    hal_if_key key;
    hal_brx_bond_if_key_make(s.bond_id, 0, 0, &key);
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    constexpr uint32_t kBlockBumSplitHorizon = 0x100000u | 0x200000u;
    uint32_t error = 0;
    const int32_t bond = static_cast<int32_t>(s.bond_id);
    return hal_brx::backend_slot<slot::vlan_if_membership_config>(s.h)(
               s.h, &key, 0x10 | kBlockBumSplitHorizon, mac, kEvpnMhBr0, bond, 1500, 3, nullptr, nullptr, 0x8100,
               kEvpnMhBr0, bond, 0, 0, peers, &error) == 1;
}

// The segment bond's members' filters as the daemon sets them, through the
// bond's membership with multihoming on: block-BUM and split-horizon peers
// A and B, then peers B and C; a refused membership is sent again.
bool filters_by_membership()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, true))
        return false;
    hal_brx_set_backend_multihoming_config(1);
    const uint32_t a = 0x1500000a, b = 0x1600000a, c = 0x1700000a;
    const uint32_t ab[HAL_IF_SPH_PEERS] = {a, b}, bc[HAL_IF_SPH_PEERS] = {b, c};
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        return send([&] { return mh_filters_send(s, ab); }) && send([&] { return mh_filters_send(s, bc); });
    });
}

// The segment bond's filters set through its membership with multihoming
// on, block-BUM and split-horizon peers A and B (not swept); then its members
// leave (slot 111), each taking its drop rules with it, the last also the
// markers and the filters' ACLs.
bool members_leave()
{
    evpn_mh_segment s;
    if (!evpn_mh_segment_up(&s, true))
        return false;
    hal_brx_set_backend_multihoming_config(1);
    const uint32_t ab[HAL_IF_SPH_PEERS] = {0x1500000a, 0x1600000a};
    if (!mh_filters_send(s, ab))
        return false;
    const auto leave = [&](uint32_t hp) {
        return hal_brx::backend_slot<slot::bond_member_del>(s.h)(s.h, s.bond_id, nullptr, hp, nullptr, nullptr,
                                                                 nullptr) == 1;
    };
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        return send([&] { return leave(4); }) && send([&] { return leave(0); });
    });
}

// A bond's membership sent last replays itself on the bond's members.
const std::vector<rule> kMemberReplayRules = {
    {"kq_api_vlan_port_qinq_mode_set", times::last, end::succeeded, 0, true,
     "the last membership's replay on the bond's members logs a member's refused QinQ mode and goes on"},
    {"kq_api_port_state_get", times::last, end::succeeded, 0, true,
     "the last membership's replay takes a member whose oper state the chip cannot tell as not forwarding"},
};

// The last filter ACL's, region's or key's destroy the chip refuses is kept
// by the ACL engine: the leave answers failure, and sent again destroys it.
const char *const kFilterDestroyAgain =
    "the last filter application's ACL, region or key is refused its destroy: the ACL engine keeps it, the member "
    "stays out of the LAG, slot 111 answers 0, and the leave sent again destroys it";

// The last member's leave takes the filters' last rule and ACL off the
// chip; the leave answers a refusal of either.
const std::vector<rule> kMembersLeaveRules = {
    {"kq_api_acl_flex_rules_set", times::last, end::failed, 0, true,
     "the last rule deleted is one of the last member's filters: refused, it stays recorded, the member stays out "
     "of the LAG, slot 111 answers 0, and the leave sent again deletes it"},
    {"kq_api_acl_group_set", times::last, end::failed, 0, true,
     "the last group write takes the last filter ACL out of its group: refused, the ACL stays with its empty "
     "table, the member stays out of the LAG, slot 111 answers 0, and the leave sent again finishes it"},
    {"kq_api_acl_set", times::last, end::failed, 0, true, kFilterDestroyAgain},
    {"kq_api_acl_region_set", times::last, end::failed, 0, true, kFilterDestroyAgain},
    {"kq_api_acl_flex_key_set", times::last, end::failed, 0, true, kFilterDestroyAgain},
};

const road kEvpnMhRoads[] = {
    {"corvane2_evpn_mh_bond_redirect_restore", "corvane2", road_four_ports, bond_redirect_restore, {}},
    {"corvane2_evpn_mh_bond_redirect_retried_restore",
     "corvane2",
     road_four_ports,
     bond_redirect_retried_restore,
     {{"kq_api_fdb_uc_mac_addr_set", times::every, end::succeeded, 0, true,
       "a refused carrier-down or carrier-up batch is logged and fails the event; the event again finds the bond "
       "still active and moves the MACs again (hal_brx_if_mac_user_db_process)"}}},
    {"corvane2_evpn_mh_group_mac_add", "corvane2", nullptr, group_mac_add, {}},
    {"corvane2_evpn_mh_flp_switched_set_unset_clear", "corvane2", road_four_ports, flp_switched_set_unset_clear, {}},
    {"corvane2_evpn_mh_backup_set_clear_by_membership",
     "corvane2",
     road_four_ports,
     backup_set_clear_by_membership,
     kMemberReplayRules},
    {"corvane2_evpn_mh_filters_by_membership",
     "corvane2",
     road_four_ports,
     filters_by_membership,
     kMemberReplayRules},
    {"corvane2_evpn_mh_members_leave",
     "corvane2",
     road_four_ports,
     members_leave,
     with(with(with(kMembersLeaveRules, kMemberLeaveRules), kMembershipRules), kDefaultPortRules)},
};

SWEEP_ROADS(evpn_mh_roads, evpn_mh_fault_sweep, ::testing::ValuesIn(kEvpnMhRoads));

} // namespace
} // namespace sweep
