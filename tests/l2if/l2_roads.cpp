// Roads of the fault sweep through layer 2: bridge members and vports, the MAC table and
// FDB events, memberships, and bonds.
#include <arpa/inet.h>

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
#include <hal_ln.h>
#include <hal_swport.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <kq_api_ar.h>
#include <kq_sim_objects.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_hash.h>
#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb.h>
#include <kq_sim_module.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_brmac.h"
#include "l2/hal_brx_l2_member.h"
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
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// The interface record of a bridge member: the one a first send of the
// steps made, or a new one in the bridge's VLAN.
hal_brx_if_t *member_record(const hal_if_key &key, uint32_t bridge_vlan)
{
    if (hal_brx_if_t *ifp = hal_brx_ifp_get(g_handle, &key))
        return ifp;
    return hal_brx_vlan_if_add(g_handle, &key, static_cast<uint16_t>(bridge_vlan), 0);
}

// A cold start with ports in service, the daemon's first bridge, and the
// first port in service joining the bridge's internal VLAN untagged with it
// as PVID: the membership programming of a bridge member (vport, VLAN port,
// bridge binding, vport up, group, PVID).
bool bridge_member_add()
{
    if (!cold())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        auto set = hal_brx::backend_slot<slot::bridge_set>(h);
        if (!set || set(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
            return false;
        const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(h, 1, nullptr);
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
                continue;
            hal_if_key key;
            hal_brx_port_if_key_init(hp, 0, 0, &key);
            hal_brx_if_t *ifp = member_record(key, bridge_vlan);
            if (!ifp)
                return false;
            ifp->hal_if.bridge_id = 1;
            return hal_brx_vlan_membership_update(h, ifp, 0, 0, bridge_vlan, bridge_vlan, HAL_BRX_VLAN_UNTAGGED, 0, 0,
                                                  &ifp_vlan_member_notify_cb) == 1;
        }
        // a bring-up that left no port in service ends here (its own rules say how)
        return true;
    });
}

// A cold start with ports in service and the first port's vport in a bridge
// VLAN, bound by the road itself so that the chip refuses its deletion: the
// deletion is parked; once the road unbinds it, slot 45 retries it.
bool vport_retry()
{
    if (!cold())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        auto set = hal_brx::backend_slot<slot::bridge_set>(h);
        auto pre_sync = hal_brx::backend_slot<slot::bridges_pre_sync>(h);
        if (!set || !pre_sync || set(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
            return false;
        const uint32_t bridge_vlan = hal_brx_bridge_id_to_vlan(h, 1, nullptr);
        const uint16_t vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(h, 1, static_cast<uint16_t>(bridge_vlan)));
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            if (!hal_port_mapped(hp) || !hal_brx_port_get(h, hp))
                continue;
            hal_if_key key;
            hal_brx_port_if_key_init(hp, 0, 0, &key);
            hal_brx_if_t *ifp = member_record(key, bridge_vlan);
            hal_brx_if_vport_entry *v =
                ifp ? hal_brx_ifp_vport_find_create(h, ifp, static_cast<uint16_t>(bridge_vlan), 0, 0, 0) : nullptr;
            if (!v)
                return false;
            const uint32_t vport_lid = v->vport_lid;
            // A second send finds the binding its first send made.
            const kq_status_t bound = kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, vfid, vport_lid);
            if (bound != KQ_STATUS_SUCCESS && bound != KQ_STATUS_ENTRY_ALREADY_EXISTS)
                return false;
            hal_brx_ifp_vport_destroy(h, ifp, 1, v, 0);
            if (!hal_brx_ifp_vport_del_pending_find(h, vport_lid) ||
                kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, vfid, vport_lid) != KQ_STATUS_SUCCESS)
                return false;
            return pre_sync(h) && !hal_brx_ifp_vport_del_pending_find(h, vport_lid);
        }
        return true;
    });
}

const std::vector<rule> kVportRetryRules = with(
    kInServiceRules,
    {
        {"kq_api_bridge_vport_set", times::every, end::failed, 0, false,
         "the road binds and unbinds the vport itself, before and after the library's part"},
        {"kq_api_port_vport_set", times::last, end::failed, 0, false,
         "slot 45 answers false and keeps the deletion parked for its next retry; the answer is the report"},
        {"kq_api_port_vport_set", times::after_first, end::succeeded, 0, true,
         "the second is the vport's deletion, refused otherwise than for its binding: logged and parked all the "
         "same, and slot 45 deletes it once the road unbinds it"},
        {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
         "the vport's admin-down before its deletion is only a debug line; the deletion goes on (earlier calls are "
         "bring-up's)"},
    });

// The MAC table: the member interface bridge_member_add put into br0 (the
// first port in service), or NULL when no port is in service.
hal_brx_if_t *mac_member()
{
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (!hal_port_mapped(hp) || !hal_brx_port_get(g_handle, hp))
            continue;
        hal_if_key key;
        hal_brx_port_if_key_init(hp, 0, 0, &key);
        return hal_brx_ifp_get(g_handle, &key);
    }
    return nullptr;
}

// bridge_member_add, then the daemon's two static MACs on the member through
// slot 61 and their removal through slot 62.  Succeeds when both reached
// the chip's FDB and left it again.
bool mac_batch()
{
    if (!bridge_member_add())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        hal_brx_if_t *ifp = mac_member();
        if (!ifp)
            return true;
        auto add = hal_brx::backend_slot<slot::add_brmac_batch>(h);
        auto del = hal_brx::backend_slot<slot::del_brmac_batch>(h);
        if (!add || !del)
            return false;
        hal_brmac macs[2] = {};
        hal_brmac *items[2] = {&macs[0], &macs[1]};
        for (uint8_t i = 0; i < 2; ++i) {
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0x21, static_cast<uint8_t>(i + 1)};
            std::memcpy(macs[i].mac, mac, 6);
            macs[i].bridge_id = 1;
            macs[i].key = ifp->hal_if.key;
            macs[i].type = HAL_BRMAC_TYPE_STATIC;
        }
        if (add(h, hal_brx_brmac_list{2, 2, items}) != 2 || kq_sim_object_count("fdb_uc") != 2)
            return false;
        return del(h, hal_brx_brmac_list{2, 2, items}) == 2 && kq_sim_object_count("fdb_uc") == 0;
    });
}

// bridge_member_add, then an FDB notification of two MACs learned on the
// member's vport as the FDB trap hands it over, and the daemon's read-back
// (slot 55).  Succeeds when both were learned into the chip, the daemon's
// callback ran once for the event and the read-back reports them.
bool fdb_event()
{
    if (!bridge_member_add())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        hal_brx_if_t *ifp = mac_member();
        if (!ifp)
            return true;
        auto reg = hal_brx::backend_slot<slot::brmac_cb_register>(h);
        auto get_all = hal_brx::backend_slot<slot::brmac_get_all>(h);
        if (!reg || !get_all)
            return false;
        reg(h, kestd_brmac_cb);
        const size_t told_before = kestd_brmac_cb_count();  // a retry's event is told again
        ifp->hal_if.fwd_state = 3;  // forwarding, as the daemon's membership operation leaves it
        const uint16_t vlan = ifp->bridge_vlan;
        hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(h, ifp, vlan);
        const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(h, ifp, v, vlan);
        const auto fid = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(h, 1, vlan));
        static kq_fdb_notify_data_t block;
        block = kq_fdb_notify_data_t{};
        for (uint8_t i = 0; i < 2; ++i) {
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0x22, static_cast<uint8_t>(i + 1)};
            kq_sim_fdb_notify_add(&block, KQ_FDB_NOTIFY_LEARNED, fid, mac, lid);
        }
        hal_brx_brmac_event(&block);
        uint8_t age = 0;
        hash_table_t *macs = get_all(h, 0, 0, &age);
        const int reported = macs ? hash_table_count(macs) : -1;
        if (macs) {
            hash_table_foreach(
                macs,
                [](void *m, void *) {
                    std::free(m);
                    return HASH_TABLE_WALK_REMOVE;
                },
                nullptr);
            hash_table_free(macs);
        }
        return kq_sim_object_count("fdb_uc") == 2 && kestd_brmac_cb_count() == told_before + 1 && reported == 2;
    });
}

// The first port in service of a switch with the ports' default set-up, as
// its base interface key.
bool first_port_key(hal_if_key *key)
{
    for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
        if (hal_port_mapped(hp) && hal_brx_port_get(g_handle, hp)) {
            hal_brx_port_if_key_init(hp, 0, 0, key);
            return true;
        }
    }
    return false;
}

// br0 (internal VLAN) and a VLAN-aware bridge, id 2.
bool two_bridges()
{
    auto set = hal_brx::backend_slot<slot::bridge_set>(g_handle);
    return set(g_handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) == 1 &&
           set(g_handle, "vab", 2, 0, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, nullptr) == 1;
}

// One membership call of the first port: join (or, with bridge 0, leave) a
// bridge, forwarding and learning, with an optional VLAN set.
// *error, when given, gets the call's error word (VLANs of the set it left
// for the next call).
uint8_t membership(const hal_if_key &key, uint32_t bridge, uint32_t old_bridge,
                   const hal_bridge_vlan_info *bvinfo = nullptr, uint32_t *error = nullptr)
{
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x21};
    uint32_t word = 0;
    const uint8_t done = hal_brx::backend_slot<slot::vlan_if_membership_config>(g_handle)(
        g_handle, &key, 0x10, mac, bridge, -1, 1500, 3, bvinfo, nullptr, 0x8100, old_bridge, -1, 0, 0, nullptr, &word);
    if (error)
        *error = word;
    return done;
}

// The ports' default set-up, two bridges, then the first port in service
// joins br0 and leaves it again through slot 122 (membership move, flooding
// blocked, learning, state, routed placement), then joins the VLAN-aware
// bridge with VLANs 10 and 20 (the batched per-VLAN set); the daemon's
// pre-sync pass (slot 45) follows.
bool bridge_join_leave()
{
    hal_if_key key;
    if (!default_ports() || !two_bridges())
        return false;
    return road_steps([&] {
        if (!first_port_key(&key))
            return true;  // a bring-up that left no port in service ends here
        hal_bridge_vlan_info bv{};
        bv.vlans[0] = (uint64_t{1} << 10) | (uint64_t{1} << 20);
        // A VLAN the set left for the next call (its error word) is the
        // daemon's to send again.
        uint32_t left = 0;
        return membership(key, 1, 0) == 1 && membership(key, 0, 1) == 1 && membership(key, 2, 0, &bv, &left) == 1 &&
               left == 0 && hal_brx::backend_slot<slot::bridges_pre_sync>(g_handle)(g_handle);
    });
}

// A join's bind of the port's vport to its bridge is answered (the leave's
// unbind in between is the membership's to log); the VLAN-aware join leaves
// the port an untagged member of its bridge vlan, whose refusal fails it too.
const std::vector<rule> kBridgeJoinOwnRules = {
    {"kq_api_bridge_vport_set", times::first, end::failed, 0, true,
     "slot 122 answers 0 when the chip refuses to bind the joining port's vport to br0"},
    {"kq_api_fdb_uc_mac_addr_set", times::every, end::failed, 0, true,
     "slot 122 answers 0 when the chip refuses to add the joining port's own MAC entry or to delete the leaving "
     "port's; the port stays where it was, and the call sent again moves the entry"},
    {"kq_api_bridge_vport_set", times::last, end::failed, 0, true,
     "slot 122 answers 0 when the chip refuses to bind the port's bridge-vlan vport to the VLAN-aware bridge"},
    {"kq_api_port_vport_set", times::last, end::failed, 0, true,
     "the port's untagged membership of the VLAN-aware bridge's vlan is refused: slot 122 answers 0"},
    {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
     "the port's untagged membership of the VLAN-aware bridge's vlan is refused: slot 122 answers 0"},
    {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
     "the port's PVID in the VLAN-aware bridge's vlan is refused: slot 122 answers 0"},
    {"kq_api_port_state_set", times::last, end::failed, 0, true,
     "the vport of the port's bridge vlan in the VLAN-aware bridge cannot be brought up: slot 122 answers 0"},
    {"kq_api_router_interface_set", times::last, end::failed, 0, true,
     "the router interface the port got back on leaving br0 cannot be deleted as it joins the VLAN-aware bridge: "
     "the record keeps it and its routed VLAN, and slot 122 answers 0"},
};

// The first forwarding state a road's join sends is its routed port's,
// leaving the routed VLAN's group.
const rule kRoutedGroupLeaveRule = {
    "kq_api_mstp_inst_port_state_set", times::first, end::failed, 0, true,
    "slot 122 answers 0 when the chip keeps the joining port forwarding in its routed VLAN's group; the join sent "
    "again blocks it there"};

// The second is the joining port's state in its bridge's VLAN.
const rule kJoinStateRule = {
    "kq_api_mstp_inst_port_state_set", times::after_first, end::failed, 0, true,
    "slot 122 answers 0 when the chip refuses the joining port's forwarding state in its bridge's VLAN; the join "
    "sent again sets it"};

const std::vector<rule> kBridgeJoinRules =
    with(with(with(with(kBridgeJoinOwnRules, {kRoutedGroupLeaveRule, kJoinStateRule}), kMembershipRules),
              {
                  {"kq_api_bridge_set", times::last, end::failed, 0, false,
                   "a VLAN of the set whose forwarding domain cannot be made is marked in the error word and left for "
                   "the next call, which tries it again: the road reads the word"},
                  {"kq_api_fdb_fid_learn_mode_set", times::last, end::failed, 0, true,
                   "the new VLAN's learn mode refusal is logged by the VLAN database, which leaves the VLAN for the "
                   "next call (the error word)"},
                  {"kq_api_fdb_flood_control_get", times::last, end::failed, 0, true,
                   "the flood block of the interface's bridge VLAN fails slot 122"},
                  {"kq_api_fdb_flood_control_set", times::last, end::failed, 0, true,
                   "the flood block of the interface's bridge VLAN fails slot 122"},
                  {"kq_api_fdb_flood_control_get", times::after_first, end::failed, 0, true,
                   "the batched VLAN set answers a flood block refused on one of its vports: slot 122 answers 0 with "
                   "its VLANs left to program, and the join sent again sets the block"},
                  {"kq_api_fdb_flood_control_set", times::after_first, end::failed, 0, true,
                   "the batched VLAN set answers a flood block refused on one of its vports: slot 122 answers 0 with "
                   "its VLANs left to program, and the join sent again sets the block"},
              }),
         kDefaultPortRules);

// The ports' default set-up, br0, the first port in service joins it, then
// its removal (slot 123), the daemon's pre-sync pass (slot 45, which retries
// the deletions parked so far) and the bridge's deletion (slot 75).  A second
// send finds the member removed when its first send got that far.
bool bridge_member_removal()
{
    hal_if_key key;
    if (!default_ports() || !two_bridges())
        return false;
    return road_steps([&] {
        if (!first_port_key(&key))
            return true;
        if (hal_brx_ifp_get(g_handle, &key)) {
            if (membership(key, 1, 0) != 1)
                return false;
            hal_brx_if_t *ifp = hal_brx_ifp_get(g_handle, &key);
            if (!ifp)
                return false;
            hal_if daemon_if = ifp->hal_if;
            if (hal_brx::backend_slot<slot::vlan_port_del>(g_handle)(g_handle, &daemon_if, daemon_if.mac, 1, -1) != 1 ||
                hal_brx_ifp_get(g_handle, &key))
                return false;
        }
        return hal_brx::backend_slot<slot::bridges_pre_sync>(g_handle)(g_handle) &&
               hal_brx::backend_slot<slot::bridge_unset>(g_handle)(g_handle, 1) == 1;
    });
}

// The ports' default set-up, the two bridges and the first port in service a
// member of the VLAN-aware one with VLANs 10 (untagged, its PVID) and 20,
// the last member of each (not swept); then its removal (slot 123), which
// takes it out of its VLAN set and frees the set's VLANs, and the daemon's
// pre-sync pass (slot 45).  Sent again, the removal finds the member gone
// when its first send got that far.
bool vlan_aware_member_removal()
{
    hal_if_key key;
    hal_bridge_vlan_info bv{};
    bv.vlans[0] = (uint64_t{1} << 10) | (uint64_t{1} << 20);
    bv.untagged[0] = uint64_t{1} << 10;
    bv.pvid = 10;
    if (!default_ports() || !two_bridges())
        return false;
    if (first_port_key(&key) && membership(key, 2, 0, &bv) != 1)
        return false;
    return road_steps([&] {
        if (hal_brx_if_t *ifp = first_port_key(&key) ? hal_brx_ifp_get(g_handle, &key) : nullptr) {
            hal_if daemon_if = ifp->hal_if;
            if (hal_brx::backend_slot<slot::vlan_port_del>(g_handle)(g_handle, &daemon_if, daemon_if.mac, 2, -1) != 1 ||
                hal_brx_ifp_get(g_handle, &key))
                return false;
        }
        return hal_brx::backend_slot<slot::bridges_pre_sync>(g_handle)(g_handle);
    });
}

// The ports' default set-up, br0 with VNI 100, and a QinQ sub-interface of
// the first port (tags 200/300) that joined br0 and left it again, leaving
// the VNI its marker (not swept); then br0's deletion (slot 75), which takes
// the VNI off with the marker and its internal ACL.  The delete sent again
// finds the bridge gone and destroys what the chip kept of the ACL.
bool bridge_delete_with_qinq_vni()
{
    hal_if_key port;
    if (!default_ports() || !two_bridges() || !first_port_key(&port))
        return false;
    hal_if_key qinq;
    hal_brx_port_if_key_init(port.id, 200, 300, &qinq);
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = 100;
    ln.bridge_id = 1;
    ln.af = 2;
    const uint32_t local = inet_addr("10.0.0.1");
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.oper = 1;
    ln.ttl = 64;
    ln.vlan_proto = 0x8100;
    uint32_t status = 0;
    if (membership(qinq, 1, 0) != 1 ||
        !hal_brx::backend_slot<slot::logical_network_set>(g_handle)(g_handle, &ln, &status))
        return false;
    hal_brx_if_t *ifp = hal_brx_ifp_get(g_handle, &qinq);
    if (!ifp)
        return false;
    hal_if daemon_if = ifp->hal_if;
    if (hal_brx::backend_slot<slot::vlan_port_del>(g_handle)(g_handle, &daemon_if, daemon_if.mac, 1, -1) != 1)
        return false;
    return road_steps([&] { return hal_brx::backend_slot<slot::bridge_unset>(g_handle)(g_handle, 1) == 1; });
}

// The bridge's own deletion (slot 75): its domain flushed, its MAC count
// read again and its spanning-tree group taken away.
const std::vector<rule> kBridgeDomainDeleteRules = {
    {"kq_api_fdb_uc_flush_fid_set", times::every, end::succeeded, 0, false,
     "slot 75 flushes the bridge's forwarding domain without looking at the answer before deleting it"},
    {"kq_api_fdb_mc_flush_fid_set", times::every, end::succeeded, 0, false,
     "slot 75 flushes the bridge's forwarding domain without looking at the answer before deleting it"},
    {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
     "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
    {"kq_api_mstp_inst_set", times::last, end::succeeded, 0, true,
     "slot 75 keeps a spanning-tree group the chip refuses to delete; the destroy of the bridge's domain, which comes "
     "next, deletes it first"},
    {"kq_api_mstp_inst_vlan_list_set", times::last, end::succeeded, 0, true,
     "slot 75 keeps the group of a VLAN the chip refuses to take out of it; the destroy of the bridge's domain, which "
     "comes next, takes it out and deletes the group first"},
};

// The marker's teardown destroys again at once what the chip would not
// destroy of its application; the rest is the bridge's own deletion and the
// VNI's unmap, each logged and gone on from as in their own roads.
const char *const kMarkerDestroyAgain =
    "the marker's application teardown keeps what the chip would not destroy, and the marker's removal destroys it "
    "again at once";
const std::vector<rule> kBridgeDeleteWithQinqVniRules = with(std::vector<rule>{
    {"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
     "the marker's rule the chip refuses to delete is logged; the last marker's removal still takes its ACL, region "
     "and key away"},
    {"kq_api_acl_set", times::last, end::succeeded, 0, true, kMarkerDestroyAgain},
    {"kq_api_acl_region_set", times::last, end::succeeded, 0, true, kMarkerDestroyAgain},
    {"kq_api_acl_flex_key_set", times::last, end::succeeded, 0, true, kMarkerDestroyAgain},
    {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
     "the MAC table's flush of the NVE port in the unmapped VLAN answers nothing; the unmap goes on"},
    {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
     "the MAC flush reads the VLAN's learned MACs; a refused read is logged, the unmap goes on"},
}, kBridgeDomainDeleteRules);

// The removal's own rules come first: the last group calls are slot 75's.
const std::vector<rule> kBridgeRemovalRules =
    with(with(
             std::vector<rule>{
                 {"kq_api_bridge_vport_set", times::first, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses to bind the joining port's vport to br0"},
                 {"kq_api_fdb_uc_mac_addr_set", times::first, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses the joining port's own MAC entry in br0; the join sent "
                  "again adds it"},
                 {"kq_api_router_interface_set", times::last, end::failed, 0, true,
                  "the joining routed port's router interface cannot be deleted: the record keeps it and its routed "
                  "VLAN, and slot 122 answers 0"},
                 {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
                  "the vport's own down on its destruction is not reported: the vport is deleted either way"},
                 {"kq_api_port_vport_set", times::last, end::succeeded, 0, true,
                  "the removed member's vport the chip refuses to delete is logged and parked; the pre-sync pass "
                  "deletes it before the bridge goes"},
                 {"kq_api_bridge_vport_set", times::last, end::failed, 0, true,
                  "slot 123 answers 0 when the chip refuses to unbind the removed member's vport from br0; its "
                  "unbind and deletion are parked, and the pre-sync pass sends both"},
                 {"kq_api_bridge_set", times::last, end::failed, 0, true,
                  "slot 75 answers 0 when the chip refuses to destroy the bridge's forwarding domain; the domain is "
                  "kept, and the delete sent again destroys it"},
                 {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
                  "slot 123 answers 0 when the chip keeps the removed member in the bridge's VLAN; the record stays, "
                  "and the removal sent again takes it out"},
                 {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
                  "slot 123 answers 0 when the chip keeps the removed member's PVID; the record stays, and the "
                  "removal sent again resets it"},
                kRoutedGroupLeaveRule,
                 {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
                  "slot 123 answers 0 when the chip keeps the removed member forwarding in the bridge's group; the "
                  "record stays, and the removal sent again blocks it"},
                 kJoinStateRule,
             },
             with(kBridgeDomainDeleteRules, kMembershipRules)),
         kDefaultPortRules);

// The removal of a VLAN-aware member: what it parks or keeps for the
// pre-sync pass, and the flushes and reads whose refusal changes nothing.
// The VLANs' domains and groups go as a bridge's do (slot 75's rules).
const std::vector<rule> kVlanAwareRemovalRules =
    with(with(
             std::vector<rule>{
                 differing({"kq_api_bridge_vport_multi_set", times::after_first, end::succeeded, 0, false,
                            "the set's vports the chip will not unbind are parked with their deletion (an "
                            "information line says so); the pre-sync pass sends both, and the VLANs go with the "
                            "last of them"},
                           "the VLANs' group still stands as the member then leaves its bridge vlan, so the port is "
                           "left discarding in the bridge's own group, where the fault-free removal, that group "
                           "gone, leaves it forwarding; out of the bridge, the port passes nothing there either "
                           "way"),
                 {"kq_api_bridge_vport_set", times::after_first, end::succeeded, 0, true,
                  "the bridge vlan's vport the chip will not unbind is parked with its deletion; the pre-sync pass "
                  "sends both"},
                 {"kq_api_port_vport_set", times::last, end::succeeded, 0, true,
                  "the removed member's vport the chip refuses to delete is logged and parked; the pre-sync pass "
                  "deletes it"},
                 {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
                  "the vport's own down on its destruction is not reported: the vport is deleted either way"},
                 {"kq_api_fdb_uc_mac_addr_set", times::after_first, end::succeeded, 0, true,
                  "the member's own MAC entry the chip refuses to delete is kept; the pre-sync pass deletes it"},
                 {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
                  "the flush of the member's learned MACs in a VLAN it leaves answers nothing; the removal goes on"},
                 {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
                  "the MAC flush reads the VLAN's learned MACs; a refused read is logged, the removal goes on"},
                 {"kq_api_vlan_port_qinq_mode_set", times::after_first, end::succeeded, 0, true,
                  "the port's QinQ mode, written again as the bridge's protocol gives it (the 802.1Q mode it has), "
                  "is logged when refused; nothing changed"},
                 {"kq_api_bridge_set", times::last, end::succeeded, 0, true,
                  "a freed VLAN's domain the chip refuses to destroy is kept; the pre-sync pass destroys it"},
             },
             kBridgeDomainDeleteRules),
         kInServiceRules);

// The ports' default set-up, br0, bond 0 of the first two ports in service
// (slots 108 and 110, both ready), the bond joining br0 (slot 122), then its
// destruction (slot 109), which takes the members out and the LAG away.
bool bond_life()
{
    if (!default_ports() || !two_bridges())
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        const std::vector<uint32_t> ports = ports_in_service(2);
        if (ports.size() < 2)
            return true;  // a bring-up that left fewer ports in service ends here
        static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
        // A second send goes on from the step that failed, as the daemon
        // sends again what failed: the bond its first send made, the members
        // it added, the join it made.
        static uint32_t bond = UINT32_MAX;
        static int done = 0;
        if (done < 1) {
            bond = 0;
            if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 40, 1500, mac, false, 0) != 1) {
                // A bond whose creation failed is the daemon's to destroy.
                hal_brx::backend_slot<slot::bond_destroy>(h)(h, bond, nullptr, nullptr);
                return false;
            }
            done = 1;
        }
        if (done < 2) {
            for (uint32_t hp : ports)
                if (hal_brx_port_get(h, hp)->bond_id != static_cast<int32_t>(bond) &&
                    hal_brx::backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, hp, 1, 0, nullptr, nullptr,
                                                                    nullptr) != 1)
                    return false;
            done = 2;
        }
        if (done < 3) {
            hal_if_key key;
            hal_brx_bond_if_key_make(bond, 0, 0, &key);
            uint32_t error = 0;
            if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
                    h, &key, 0x10, mac, 1, static_cast<int32_t>(bond), 1500, 3, nullptr, nullptr, 0x8100, 0,
                    static_cast<int32_t>(bond), 0, 0, nullptr, &error) != 1)
                return false;
            done = 3;
        }
        // The daemon's pre-sync pass (slot 45) comes before its bond changes:
        // it finishes the deletions a refused destruction parked; and after
        // them, deleting the bond's own MAC entry the chip kept.
        return hal_brx::backend_slot<slot::bridges_pre_sync>(h)(h) &&
               hal_brx::backend_slot<slot::bond_destroy>(h)(h, bond, nullptr, nullptr) == 1 &&
               hal_brx::backend_slot<slot::bridges_pre_sync>(h)(h);
    });
}

// The statistics counter of a bond's routed RIF, made with the bond or
// again as it leaves br0.
const std::vector<rule> kBondRifCounterRules = {
    differing({"kq_api_router_counter_extended_set", times::last, end::succeeded, 0, true,
               "the statistics counter of the bond's routed RIF is logged when refused; the RIF stands without it"},
              "the bond's routed RIF stands without a statistics counter (none is left in the chip) until it is made "
              "again"),
    differing({"kq_api_router_interface_counter_bind_set", times::last, end::succeeded, 0, true,
               "a refused statistics counter bind of the bond's routed RIF is logged; the RIF stands without it"},
              "the bond's routed RIF stands without a statistics counter (the one whose bind was refused is freed) "
              "until it is made again"),
};

// With them, the VLAN statistics counter of a bond's vport in br0.
const std::vector<rule> kBondCounterRules = with(
    kBondRifCounterRules,
    {
        {"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
         "the VLAN statistics counter of the bond's vport in br0 is logged when refused (made or freed); the vport "
         "is made and removed all the same"},
        {"kq_api_port_vport_counter_bind_set", times::every, end::succeeded, 0, true,
         "a refused bind or unbind of the bond vport's statistics counter is logged; the vport is made and removed "
         "all the same"},
    });

// The bond's own rules come first; the membership's and the default
// set-up's cover the same calls' other times.  The members' leave comes
// before the joins' rules.
const std::vector<rule> kBondRules = with(
    std::vector<rule>{
        {"kq_api_port_state_get", times::last, end::failed, 0, true,
         "the last oper state is the second member's as it leaves the bond: one the chip cannot tell keeps the "
         "member, out of the LAG, slot 109 answers 0, and the destruction sent again finishes the leave"},
    },
    with(with(
        with(
            with(kBondJoinRules, kBondCounterRules),
            {
                {"kq_api_bridge_vport_set", times::first, end::failed, 0, true,
                 "slot 122 answers 0 when the chip refuses to bind the joining bond's vport to br0"},
                {"kq_api_fdb_uc_mac_addr_set", times::first, end::failed, 0, true,
                 "slot 122 answers 0 when the chip refuses the joining bond's own MAC entry in br0; the join sent "
                 "again adds it"},
                {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
                 "slot 109 answers 0 when the chip keeps the destroyed bond in br0's VLAN; the destroy sent again "
                 "takes it out"},
                {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
                 "slot 109 answers 0 when the chip keeps the destroyed bond's PVID; the bond's record and LAG stay, "
                 "and the destroy sent again resets it"},
                {"kq_api_bridge_set", times::last, end::succeeded, 0, true,
                 "the routed bond's own forwarding domain, freed as the bond joins br0, is logged when the chip "
                 "refuses to destroy it and kept; the pre-sync pass (slot 45) that follows destroys it"},
                {"kq_api_mstp_inst_vlan_list_set", times::last, end::succeeded, 0, true,
                 "the routed bond's own VLAN leaving its group as it is freed is logged; the bond joins br0 all the "
                 "same"},
                {"kq_api_fdb_port_learn_mode_set", times::last, end::failed, 0, true,
                 "the last learn mode is the second member's own as it leaves the bond: the member stays, out of the "
                 "LAG, slot 109 answers 0, and the destruction sent again finishes the member's leave"},
                {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
                 "the bond's vport is taken down on its destruction without looking at the answer: it is deleted "
                 "either way"},
                {"kq_api_bridge_vport_set", times::after_first, end::failed, 0, true,
                 "a bond vport the chip refuses to unbind parks its deletion, which keeps the LAG: slot 109 answers 0"},
                {"kq_api_port_vport_set", times::last, end::failed, 0, true,
                 "a bond vport the chip refuses to delete keeps the LAG: slot 109 answers 0"},
                {"kq_api_lag_port_group_set", times::last, end::failed, 0, false,
                 "a LAG the chip refuses to destroy starts the SDK debug collection and an information line; slot "
                 "109 answers 0 and keeps the LAG, which the destruction sent again destroys"},
                {"kq_api_fdb_uc_port_count_get", times::every, end::succeeded, 0, false,
                 "the flush of the bond's MACs (slot 64) reads their count first; a refused read flushes all the "
                 "same"},
                {"kq_api_fdb_uc_flush_port_set", times::every, end::succeeded, 0, false,
                 "slot 109 flushes the bond's MACs without looking at the answer before the LAG goes"},
                {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
                 "the MAC count is re-read after a flush; a refused read is logged and the count kept"},
            }),
        kMembershipRules),
    kDefaultPortRules));

// The ports' default set-up and a bond made and destroyed (not swept: the
// first bond's QoS set-up gives the switch its RED/ECN parameters for good),
// then bond 0 made (slot 108) and left standing: each call of the creation
// is its last, so each LAG default and each step of the routed bond's
// membership is refused once.  A bond whose creation failed is the daemon's
// to destroy before it makes it again.
bool bond_made()
{
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x33};
    const auto make = [] {
        hal_brx_backend *h = g_handle;
        uint32_t bond = 0;
        if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 42, 1500, mac, false, 0) == 1)
            return true;
        hal_brx::backend_slot<slot::bond_destroy>(h)(h, bond, nullptr, nullptr);
        return false;
    };
    if (!default_ports() || !make() ||
        hal_brx::backend_slot<slot::bond_destroy>(g_handle)(g_handle, 0, nullptr, nullptr) != 1)
        return false;
    return road_steps(make);
}

// The creation's own rules come before the sets that cover its calls'
// earlier times.
const std::vector<rule> kBondMadeRules = with(
    with(
        {
            {"kq_api_vlan_port_accptd_frm_types_set", times::last, end::failed, 0, true,
             "slot 108 refuses a bond whose LAG's frame types the chip refuses; the daemon destroys it and makes "
             "it again"},
            {"kq_api_lag_port_hash_flow_params_set", times::after_first, end::failed, 0, true,
             "slot 108 refuses a bond whose LAG's hash the chip refuses (the first is the bond made before); the "
             "daemon destroys it and makes it again"},
            {"kq_api_router_interface_mac_set", times::last, end::failed, 0, true,
             "the new bond's router MAC refused: its RIF goes again and slot 108 refuses the bond"},
            {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
             "slot 108 refuses a routed bond whose RIF's forwarding state the chip refuses; the daemon destroys it "
             "and makes it again"},
            {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
             "slot 108 refuses a routed bond whose LAG's forwarding state in its routed VLAN's group the chip "
             "refuses; the daemon destroys it and makes it again"},
        },
        with(kBondRifCounterRules, kBondJoinRules)),
    kDefaultPortSetupRules);

// The ports' default set-up, two bridges and a routed bond of the first
// port in service (not swept); then slot 235 on the bond, which deletes the
// router interface the bond has on its LAG (no vport under it).
bool routed_bond_cleanup()
{
    hal_if_key port{};
    if (!default_ports() || !two_bridges() || !first_port_key(&port))
        return false;
    hal_brx_backend *h = g_handle;
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x32};
    uint32_t bond = 0;
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 41, 1500, mac, false, 0) != 1 ||
        hal_brx::backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, port.id, 1, 0, nullptr, nullptr, nullptr) !=
            1)
        return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond, 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(h, &key, 0x10, mac, 0, static_cast<int32_t>(bond),
                                                                  1500, 3, nullptr, nullptr, 0x8100, 0,
                                                                  static_cast<int32_t>(bond), 0, 0, nullptr,
                                                                  &error) != 1)
        return false;
    const hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
    if (!ifp)
        return false;
    const uint32_t rif = ifp->l3_intf_id;
    return road_steps([&] {
        return hal_brx::backend_slot<slot::ifp_cleanup_l3_port>(h)(h, &key) && !kq_sim_object_exists("rif", rif);
    });
}

// What the deletion of the bond's router interface logs and goes past.
const std::vector<rule> kRoutedBondCleanupRules = {
    {"kq_api_router_neigh_set", times::after_first, end::succeeded, 0, true,
     "the bond RIF's neighbour flush is logged when refused; the RIF delete goes on"},
    {"kq_api_router_interface_mac_set", times::after_first, end::succeeded, 0, true,
     "a router MAC the chip refuses to remove from the bond's RIF is logged; the RIF delete goes on"},
    {"kq_api_router_interface_counter_bind_set", times::last, end::succeeded, 0, true,
     "a refused unbind of the bond RIF's statistics counter is logged; the RIF is deleted all the same"},
    {"kq_api_router_counter_extended_set", times::last, end::succeeded, 0, true,
     "a refused free of the bond RIF's statistics counter is logged; the RIF is deleted all the same"},
};

// The ports' default set-up, two bridges and bond 0 of the first two ports
// in service in br0 (not swept); then the bond leaves br0 (slot 122): its
// membership in the bridge goes, its members' with it, and it becomes a
// routed bond with its router interface over its LAG.
bool bond_leaves_bridge()
{
    if (!default_ports() || !two_bridges())
        return false;
    hal_brx_backend *h = g_handle;
    const std::vector<uint32_t> ports = ports_in_service(2);
    if (ports.size() < 2)
        return false;
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x33};
    uint32_t bond = 0;
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 42, 1500, mac, false, 0) != 1)
        return false;
    for (uint32_t hp : ports)
        if (hal_brx::backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, hp, 1, 0, nullptr, nullptr, nullptr) !=
            1)
            return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond, 0, 0, &key);
    const auto membership_of_bond = [&](uint32_t bridge, uint32_t old_bridge) {
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
                   h, &key, 0x10, mac, bridge, static_cast<int32_t>(bond), 1500, 3, nullptr, nullptr, 0x8100,
                   old_bridge, static_cast<int32_t>(bond), 0, 0, nullptr, &error) == 1;
    };
    if (!membership_of_bond(1, 0))
        return false;
    // The daemon's pre-sync pass (slot 45) follows: it finishes the vport
    // deletions the leave parked.
    return road_steps([&] {
        if (!membership_of_bond(0, 1) || !hal_brx::backend_slot<slot::bridges_pre_sync>(h)(h))
            return false;
        const hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
        return ifp && ifp->hal_if.bridge_id == 0 && ifp->l3_intf_id != hal_brx_rif_invalid_id();
    });
}

// The leave's own rules come first: the bond's routed membership is part of
// its answer; the membership's and the bond's rules cover the rest.
const std::vector<rule> kBondLeavesBridgeRules = with(
    with(with(
             std::vector<rule>{
                 {"kq_api_fdb_uc_mac_addr_set", times::after_first, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses to delete the leaving bond's own MAC entry in br0; the "
                  "leave sent again deletes it"},
                 {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses the leaving bond's forwarding state in its routed VLAN's "
                  "group; the leave sent again sets it"},
                 {"kq_api_bridge_set", times::last, end::failed, 0, false,
                  "the forwarding domain of the bond's new routed VLAN refused: the VLAN is told in the error word "
                  "(a debug line) and slot 122 answers 0; the leave sent again makes it"},
                 {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
                  "the bond vport's own down before its deletion is not looked at: the vport is deleted either way"},
                 {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses the bond in its routed VLAN; the leave sent again puts it "
                  "there"},
                 {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses the bond's PVID revert as it leaves br0's VLAN; the leave "
                  "sent again reverts it"},
                 {"kq_api_router_interface_set", times::last, end::failed, 0, true,
                  "slot 122 answers 0 when the chip refuses the bond's routed RIF; the leave sent again makes it"},
                 {"kq_api_router_interface_mac_set", times::last, end::failed, 0, true,
                  "the bond's routed RIF whose router MAC the chip refuses goes again: slot 122 answers 0 and the "
                  "leave sent again makes it"},
                 {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
                  "the bond's routed RIF whose state the chip refuses goes again: slot 122 answers 0 and the leave "
                  "sent again makes it"},
             },
             kBondCounterRules),
         with(kMembershipRules, kBondJoinRules)),
    kDefaultPortRules);

const road kL2Roads[] = {
    {"corvane2_bridge_member_add", "corvane2", with_four_ports, bridge_member_add, kInServiceRules},
    {"corvane2_vport_retry", "corvane2", with_four_ports, vport_retry, kVportRetryRules},
    {"corvane2_mac_batch", "corvane2", with_four_ports, mac_batch, kInServiceRules},
    {"corvane2_fdb_event", "corvane2", with_four_ports, fdb_event, kInServiceRules},
    {"corvane2_bridge_join_leave", "corvane2", with_four_ports, bridge_join_leave, kBridgeJoinRules},
    {"corvane2_bridge_member_removal", "corvane2", with_four_ports, bridge_member_removal, kBridgeRemovalRules},
    {"corvane2_vlan_aware_member_removal", "corvane2", with_four_ports, vlan_aware_member_removal,
     kVlanAwareRemovalRules},
    {"corvane2_bridge_delete_with_qinq_vni", "corvane2", with_four_ports, bridge_delete_with_qinq_vni,
     kBridgeDeleteWithQinqVniRules},
    {"corvane2_bond_life", "corvane2", with_four_ports, bond_life, kBondRules},
    {"corvane2_bond_made", "corvane2", with_four_ports, bond_made, kBondMadeRules},
    {"corvane2_routed_bond_cleanup", "corvane2", with_four_ports, routed_bond_cleanup, kRoutedBondCleanupRules},
    {"corvane2_bond_leaves_bridge", "corvane2", with_four_ports, bond_leaves_bridge, kBondLeavesBridgeRules},
};

SWEEP_ROADS(l2_roads, l2_fault_sweep, ::testing::ValuesIn(kL2Roads));

}  // namespace
}  // namespace sweep
