/*
 * The default layer-2 set-up of every mapped port: its switch partition in
 * MSTP mode, the reserved routed-port VLAN allocated, VLAN ingress filtering
 * and learning on, and the port's base interface record made a member of
 * that VLAN.  Undone for the ports the daemon releases.
 */
#include "hal_brx_backend_slots_port.h"
#include "acl/hal_brx_acl_bind.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_member.h"
#include "l2/hal_brx_bond_issu.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "interface/hal_brx_if_membership_del.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "hal_brx_port.h"
#include "hal_brx_port_default.h"
#include "l2/hal_brx_l2_member.h"
#include "hal_brx_port_storm.h"
#include "core/hal_brx_sdk_handle.h"
#include "interface/hal_brx_vlan_util.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "stats/hal_brx_stat_counters.h"

#include <hal_core.h>
#include <hal_if.h>
#include <kq_api_port.h>

#include <set>
#include "core/hal_brx_status.h"

namespace {

// The spanning-tree mode every partition with ports runs.
constexpr uint32_t k_mstp_mode = 1;
// Untagged, priority-tagged and tagged frames.
constexpr uint32_t k_accept_all_frame_types = 7;

hal_if_key port_key(uint32_t hal_port)
{
    hal_if_key key{};
    key.type = HAL_IF_TYPE_PORT;
    key.id = hal_port;
    return key;
}

// The ports the daemon holds in the given way, with their records, in port
// order.
template <class Held, class Fn>
bool for_each_port(hal_brx_backend *backend, Held held, Fn fn)
{
    const uint32_t total = hal_brx_port_max_get(backend);
    for (uint32_t hp = 0; hp < total; ++hp) {
        if (!held(hp))
            continue;
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (port && !fn(hp, port))
            return false;
    }
    return true;
}

// Held ports whose membership a bring-up again's take-over could not undo
// (the chip refused a step): their interface record stays, and the port's
// next default set-up takes it out before making the membership afresh.
std::set<uint32_t> taken_over_kept;
HAL_BRX_RESET(default_port_taken_over_kept)
{
    taken_over_kept.clear();
}

bool port_default_init(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port)
{
    if (taken_over_kept.contains(hp)) {
        uint8_t undone = 1;
        hal_brx_default_port_teardown(backend, hp, port, &undone);
        if (!undone) {
            HAL_BRX_ERR("ERR port %d lid 0x%x: the membership its take-over kept could not be undone", (int)hp,
                        port->lid);
            return false;
        }
        taken_over_kept.erase(hp);
    }
    if (port->ar_enabled)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : default_port_init: ar_enabled", port->linux_intf);
    // A member of a LAG that survived the warm restart keeps what the chip
    // holds for it.
    if (issu_start != 0 && hal_brx_issu_is_saved_lid(port->lid, nullptr)) {
        port->issu = 1;
        HAL_BRX_TRACE(pi, info, "ISSU: hal_brx_default_port_init skipping %s", port->linux_intf);
    }
    const hal_if_key key = port_key(hp);
    const uint32_t vlan = hal_brx_l3_port_reserved_vlan;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : default setting state %d vlan %u", port->linux_intf,
                   (int)hal_port_state(hp), vlan);
    if (!port->issu) {
        const kq_status_t st = kq_api_mstp_mode_set(brx_handle, port->swid, k_mstp_mode);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR STP mode_set failed for port %d: %s", (int)hp, kq_status_str(st));
            return false;
        }
    }
    uint32_t alloc_flags = 0;
    if (!hal_brx_vlan_alloc(backend, 0, 0, vlan, 0, port->swid, 1, &alloc_flags))
        return false;
    if (!port->issu) {
        const kq_status_t st = hal_brx_vlan_port_ingr_filter_set(backend, port->lid, 1);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to set port %d vlan_ingress_filter enable,  error: %s", (int)hp,
                        kq_status_str(st));
            return false;
        }
        if (!hal_brx_port_learn_set(backend, port->lid, 1))
            return false;
    }
    // A re-initialisation finds the record it made the first time.
    hal_brx_if_t *ifp = hal_brx_vlan_if_get(backend, &key, vlan, 0);
    if (!ifp)
        ifp = hal_brx_vlan_if_add(backend, &key, 0, static_cast<uint16_t>(vlan));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %d lid 0x%x vid %d ifp %p", port->linux_intf, (int)hp,
                   port->lid, (int)vlan, static_cast<void *>(ifp));
    if (!ifp) {
        HAL_BRX_ERR("ERR NULL ifp for port %d lid 0x%x vid %d", (int)hp, port->lid, (int)vlan);
        return false;
    }
    hal_brx::dropped(hal_brx_vlan_allow_type_map_set(backend, ifp, k_accept_all_frame_types, 1), hal_brx::why::logged);
    // The routed membership: vport, VLAN port, group, PVID, then the router
    // interface over the vport with its statistics counter.  A refused step
    // takes the port's membership back whole, so that nothing half-made
    // stays for the bring-up sent again to trip over, and that port fails.
    bool refused = false;
    hal_brx_vlan_member_notify notify = ifp_vlan_member_notify_cb;
    notify.ctx = &refused;
    if (hal_brx_vlan_membership_update(backend, ifp, 0, 0, vlan, vlan, 1, 0, 0, &notify) != 1)
        refused = true;
    // A RIF whose counter the chip refused counts nothing: binding it is a
    // step of the set-up like the others (one already bound is found).
    if (!refused && !port->issu && ifp->l3_intf_id != hal_brx_rif_invalid_id() &&
        hal_brx_stats_router_interface_set(backend, &key, ifp->l3_intf_id) != 1)
        refused = true;
    if (refused) {
        HAL_BRX_ERR("ERR port %d lid 0x%x: the default set-up was refused, taken back", (int)hp, port->lid);
        uint32_t error = 0;
        if (hal_brx_vlan_if_membership_unconfig(backend, &key, ifp->hal_if.mac, 0, ifp->hal_if.bond_id, &error) != 1)
            HAL_BRX_ERR("ERR port %d lid 0x%x: the refused default set-up could not be taken back", (int)hp,
                        port->lid);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

uint8_t hal_brx_default_port_init(hal_brx_backend *backend)
{
    // A port whose set-up the chip refused fails alone: the ports after it
    // are still set up, and the bring-up is told (sent again, it sets up
    // the ports that lack it and finds the others done).
    bool all = true;
    for_each_port(backend, hal_port_mapped, [&](uint32_t hp, hal_brx_port_info_entry *port) {
        all = port_default_init(backend, hp, port) && all;
        return true;
    });
    if (!all)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "default setting port done!");
    return 1;
}

void hal_brx_default_port_teardown(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port,
                                   uint8_t *result)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport_deinit port %d lid 0x%x name %s", port->linux_intf,
                   (int)hp, port->lid, port->linux_intf);
    const hal_if_key key = port_key(hp);
    const uint32_t vlan = hal_brx_l3_port_reserved_vlan;
    // A bond still listing the port (an individual member, or one whose
    // leave the chip refused part of the way, its record naming no bond)
    // has the port leave it too: its entry would name the record the next
    // bring-up frees.
    const int32_t listing = hal_brx_bond_listing_member(backend, port);
    hal_brx_if_t *ifp = hal_brx_vlan_if_get(backend, &key, vlan, 0);
    if (!ifp) {
        // A port the daemon put in a bridge or a bond (or left part of the
        // way out of one) has left the reserved VLAN: its record is found
        // by its key.
        hal_brx_if_t *own = hal_brx_ifp_get(backend, &key);
        if (own && (own->hal_if.bridge_id != 0 || (own->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER) || listing >= 0))
            ifp = own;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %d lid 0x%x vid %d ifp %p", port->linux_intf, (int)hp,
                   port->lid, (int)vlan, static_cast<void *>(ifp));
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : no ifp for swport %d lid 0x%x vid %d", port->linux_intf,
                       (int)hp, port->lid, (int)vlan);
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : ifp vlan_si: %d flags 0x%x", port->linux_intf,
                   (int)((ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER) != 0), ifp->hal_if.flags);
    // A leave refused part of the way left the record naming no bond, out
    // of the routed VLAN or (its multihoming filters kept) back in it: the
    // bond still lists the port, and the leave is sent again.
    const bool member = ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER;
    if (member || listing >= 0) {
        const int32_t bond_id = member ? ifp->hal_if.bond_id : listing;
        ifp = member ? hal_brx_bond_master_ifp_get(backend, ifp)
                     : hal_brx_bond_ifp_get(backend, static_cast<uint32_t>(bond_id), 0);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : bond master ifp : %p", port->linux_intf,
                       static_cast<void *>(ifp));
        if (!ifp)
            return;
        // A port that leaves service leaves its bond (which stays the
        // daemon's): no member entry names a record the next bring-up
        // frees.
        if (bond_id >= 0) {
            // A leave the take-over's chip refused left the bond's entry
            // naming the port record the bring-up has since made afresh.
            if (hal_brx_bond_member_entry *m = hal_brx_bond_member_find(backend, ifp, port, nullptr))
                m->port = port;
            // A member the chip keeps in the LAG keeps its own record too:
            // the end sent again finds it a member and takes it out.
            if (hal_brx_bond_member_del(backend, static_cast<uint32_t>(bond_id), nullptr, hp, nullptr, nullptr,
                                        nullptr) != 1) {
                *result = 0;
                return;
            }
            // Leaving the bond gave the port the ACL bindings of a port
            // of its own; at an end the ACL module's de-initialisation,
            // which ran before, has unbound the other released ports.
            hal_brx::dropped(hal_brx_acl_group_bind_port(backend, port, 0), hal_brx::why::logged);
        }
        // The bond stays, in its bridge or routed on its own; the port's
        // own record goes as a bridge member's does.
        if (hal_brx_if_t *own = hal_brx_ifp_get(backend, &key)) {
            uint32_t error = 0;
            if (hal_brx_vlan_if_membership_unconfig(backend, &own->hal_if.key, own->hal_if.mac,
                                                    own->hal_if.bridge_id, own->hal_if.bond_id, &error) != 1)
                *result = 0;
        }
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : ifp bridge id: %d", port->linux_intf,
                   (int)ifp->hal_if.bridge_id);
    if (ifp->hal_if.bridge_id == 0) {
        const int32_t old_bond_id =
            ifp->hal_if.key.type == HAL_IF_TYPE_BOND ? (int32_t)ifp->hal_if.key.id : ifp->hal_if.bond_id;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : ifp old_bond_id: %d", port->linux_intf, (int)old_bond_id);
        uint32_t error = 0;
        if (hal_brx_vlan_if_membership_unconfig(backend, &ifp->hal_if.key, ifp->hal_if.mac, 0, old_bond_id, &error) !=
            1)
            *result = 0;
    } else if (ifp->hal_if.key.type == HAL_IF_TYPE_PORT) {
        // A port that leaves service leaves the bridge the daemon put it
        // in: its record names a port no longer in service, and the next
        // bring-up makes the port's record afresh in the reserved VLAN.
        // The bridge itself stays the daemon's.
        uint32_t error = 0;
        if (hal_brx_vlan_if_membership_unconfig(backend, &ifp->hal_if.key, ifp->hal_if.mac, ifp->hal_if.bridge_id,
                                                ifp->hal_if.bond_id, &error) != 1)
            *result = 0;
    }
}

void hal_brx_default_port_take_over(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port)
{
    uint8_t undone = 1;
    hal_brx_default_port_teardown(backend, hp, port, &undone);
    if (!undone)
        taken_over_kept.insert(hp);
}

uint8_t hal_brx_default_port_deinit(hal_brx_backend *backend)
{
    // Whether every undo was done: a failure does not stop the ports after
    // it from leaving their VLAN, nor does their success hide it.
    uint8_t result = 1;
    for_each_port(backend, hal_port_releasing, [&](uint32_t hp, hal_brx_port_info_entry *port) {
        hal_brx_default_port_teardown(backend, hp, port, &result);
        return true;
    });
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "default deinit port done!");
    return result;
}

void hal_brx_deinit_ports_config(hal_brx_backend *backend)
{
    if (hal_brx_default_port_deinit(backend) != 1)
        HAL_BRX_ERR("ERR Failed to deinit ports config");
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_deinit_ports_config);
