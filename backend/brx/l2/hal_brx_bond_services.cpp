// What a bond's members carry for it: the member queries and walks, the
// bond's storm control derived from its members' rates, the bond
// interfaces' membership replayed on the members, and the bond's carrier
// following its members' readiness.
#include <hal_fwd_state.h>

#include "hal_brx_bond.h"
#include "interface/hal_brx_if_mh.h"
#include "hal_brx_bond_internal.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_membership.h"
#include "hal_brx_l2_member.h"
#include "hal_brx_bond_services.h"
#include "interface/hal_brx_if_membership_del.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_link.h"
#include "port/hal_brx_port_storm.h"
#include "interface/hal_brx_if_text.h"

namespace {

using key_text = hal_brx::if_text;

// The record is reached through the bond's base interface (VLAN 0), not directly by id. A missing
// interface and a missing record both give null, and callers cannot tell them apart.
hal_brx_bond_info_entry *bond_of(hal_brx_backend *backend, uint32_t bond_id)
{
    hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    return ifp ? hal_brx_bond_info_find_by_ifp(backend, ifp) : nullptr;
}

// Calls fn(entry) for every member entry of the bond; false when the bond
// has no interface or record.
template <class Fn>
bool for_each_member(hal_brx_backend *backend, uint32_t bond_id, Fn &&fn)
{
    hal_brx_bond_info_entry *bond = bond_of(backend, bond_id);
    if (!bond)
        return false;
    // The table takes a plain function pointer, so the lambda captures nothing and fn travels by
    // address through arg. Callers must pass a temporary: for a named callable Fn would deduce to
    // a reference type, and the cast to a pointer to it would not compile.
    hash_table_foreach(
        bond->members,
        [](void *value, void *arg) {
            (*static_cast<Fn *>(arg))(static_cast<hal_brx_bond_member_entry *>(value));
            return HASH_TABLE_WALK_CONTINUE;
        },
        &fn);
    // True also for a bond whose table is empty, so callers that care must count the members
    // themselves, as the storm control and carrier code do.
    return true;
}

// Like for_each_member, stopping when fn answers false.
template <class Fn>
void members_until(hal_brx_backend *backend, uint32_t bond_id, Fn &&fn)
{
    hal_brx_bond_info_entry *bond = bond_of(backend, bond_id);
    if (!bond)
        return;
    hash_table_foreach(
        bond->members,
        [](void *value, void *arg) {
            // The answer of fn is turned into the table's own walk codes. A missing bond runs fn
            // zero times and is not reported, so a caller's result variable keeps its starting
            // value.
            const bool go_on = (*static_cast<Fn *>(arg))(static_cast<hal_brx_bond_member_entry *>(value));
            return go_on ? HASH_TABLE_WALK_CONTINUE : HASH_TABLE_WALK_STOP;
        },
        &fn);
}

bool port_oper_up(hal_brx_backend *backend, const hal_brx_port_info_entry *port)
{
    return hal_brx_port_oper_is_up(hal_brx_port_state_get(backend, port->hal_port));
}

} // namespace

extern "C" {

// 0 stands for an empty bond as well as for one without an interface or record.
uint32_t hal_brx_bond_num_members_get(hal_brx_backend *backend, uint32_t bond_id)
{
    hal_brx_bond_info_entry *bond = bond_of(backend, bond_id);
    return bond ? static_cast<uint32_t>(hash_table_count(bond->members)) : 0;
}

// Returns the recorded representative whatever its link state. Use
// hal_brx_bond_any_oper_up_member_get when the port must be up.
hal_brx_port_info_entry *hal_brx_bond_any_member_get(hal_brx_backend *backend, uint32_t bond_id)
{
    hal_brx_bond_info_entry *bond = bond_of(backend, bond_id);
    return bond && bond->rep_member ? bond->rep_member->port : nullptr;
}

hal_brx_port_info_entry *hal_brx_bond_any_oper_up_member_get(hal_brx_backend *backend, uint32_t bond_id)
{
    // The representative is preferred, so the answer stays the same while its link is up. Only
    // when it is missing or down is the table searched.
    hal_brx_port_info_entry *rep = hal_brx_bond_any_member_get(backend, bond_id);
    if (rep && port_oper_up(backend, rep))
        return rep;
    hal_brx_port_info_entry *up = nullptr;
    members_until(backend, bond_id, [&](hal_brx_bond_member_entry *m) {
        if (port_oper_up(backend, m->port))
            up = m->port;
        // Goes on while nothing is found. With members down, up, up in table order, the walk stops
        // at the second and the third is not examined.
        return up == nullptr;
    });
    return up;
}

uint8_t hal_brx_bond_members_walk(hal_brx_backend *backend, uint32_t bond_id, hal_brx_bond_member_walk_fn fn,
                                  void *arg)
{
    // Only a missing base interface gives 0. A null fn, an empty table or a missing record still
    // gives 1, so 1 does not mean that fn ran.
    if (!hal_brx_bond_ifp_get(backend, bond_id, 0))
        return 0;
    if (fn)
        for_each_member(backend, bond_id, [&](hal_brx_bond_member_entry *m) { fn(backend, m->port, arg); });
    return 1;
}

kq_vlan_frame_types_t *hal_brx_bond_accptd_frm_types_get(hal_brx_backend *backend, uint32_t bond_id)
{
    hal_brx_bond_info_entry *bond = bond_of(backend, bond_id);
    // Points into the bond's record: the caller changes the bond's own copy and must not keep the
    // pointer beyond the record's life.
    return bond ? &bond->accepted_frame_types : nullptr;
}

hal_brx_storm_ctrl_attr *hal_brx_bond_storm_ctrl_attr_get(hal_brx_backend *backend, const hal_if_key *key,
                                                          uint32_t type)
{
    // The type indexes the storm_ctrl array below, so it is bounded before anything else. This
    // case is logged, while a key that is not a bond just gives null.
    if (type >= HAL_BRX_PORT_STORM_CTRL_TYPES) {
        HAL_BRX_ERR("ERR invalid port_storm_ctrl_type %u", type);
        return nullptr;
    }
    if (!key || key->type != HAL_IF_TYPE_BOND)
        return nullptr;
    hal_brx_bond_info_entry *bond = bond_of(backend, key->id);
    return bond ? &bond->storm_ctrl[type] : nullptr;
}

uint8_t hal_brx_bond_storm_ctrl_set(hal_brx_backend *backend, const hal_if_key *key, uint32_t type)
{
    // Not being a bond is a success here, so callers can pass interface keys of other types
    // without sorting them first.
    if (!key || key->type != HAL_IF_TYPE_BOND)
        return 1;
    uint32_t members = 0, pps = 0;
    for_each_member(backend, key->id, [&](hal_brx_bond_member_entry *m) {
        hal_if_key port_key;
        // A member whose lid has no interface key is left out of the count too. If that holds for
        // all of them, the bond is treated as having no members.
        if (!hal_brx_lid_to_if_key(backend, m->port->lid, 0, &port_key))
            return;
        ++members;
        uint32_t rate = 0;
        // Keeps the smallest non-zero rate, with pps 0 meaning none found yet. Rates 0, 500, 200
        // take pps through 0, 500, 200. If no member has a rate, pps stays 0 and that 0 is what
        // gets programmed on the bond.
        if (hal_brx_port_storm_ctrl_get(backend, &port_key, type, &rate) && rate && (!pps || rate < pps))
            pps = rate;
    });
    if (!members)
        return 1; // a bond without members keeps its storm control
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s type %u num_members %u pps %d", key_text(key).str(), type, members,
                   static_cast<int>(pps));
    return hal_brx_port_storm_ctrl_set(backend, key, type, pps, 0);
}

uint8_t hal_brx_bond_members_vlan_membership_config(hal_brx_backend *backend, const hal_if_key *key, uint32_t flags,
                                                    const uint8_t *mac, uint32_t bridge_id, int32_t bond_id,
                                                    uint32_t mtu, uint32_t fwd_state,
                                                    const hal_bridge_vlan_info *bvinfo, const uint8_t *pvrst_states,
                                                    uint32_t vlan_proto, uint32_t old_bridge_id, int32_t old_bond_id)
{
    if (!key || key->type != HAL_IF_TYPE_BOND)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s members %u bridge_id:%d old_bridge_id:%d bond_id:%d fwd_state: %s\n",
                   key_text(key).str(), hal_brx_bond_num_members_get(backend, key->id), static_cast<int>(bridge_id),
                   static_cast<int>(old_bridge_id), bond_id, hal_fwd_state_to_str(fwd_state));
    // Starts true, so a bond without members succeeds with nothing to do.
    bool ok = true;
    members_until(backend, key->id, [&](hal_brx_bond_member_entry *m) {
        hal_if_key member_key;
        // The bond key's external VLAN is carried over, so a bond's VLAN interface is replayed on
        // the matching VLAN interface of the member.
        if (!hal_brx_lid_to_if_key(backend, m->port->lid, key->ext_vlan, &member_key)) {
            ok = false;
            return false;
        }
        // A member that cannot forward yet learns nothing either.
        const uint32_t fwd = !(m->port->flags & HAL_BRX_PORT_FLAG_READY) && fwd_state ? 4u : fwd_state;
        // Only an individual member is given the per-VLAN states. An aggregated member gets null
        // in their place.
        const bool individual = m->flags & HAL_BRX_BOND_MEMBER_INDIVIDUAL;
        uint32_t error = 0;
        // The forwarding state passed on is the caller's for a ready member. A member that is not
        // ready gets 4 instead, unless the caller's state is 0, which stays 0.
        ok = hal_brx_vlan_if_membership_config(backend, &member_key, flags, mac, bridge_id, bond_id, mtu, fwd, bvinfo,
                                               individual ? pvrst_states : nullptr, vlan_proto, old_bridge_id,
                                               old_bond_id, 0, 0, nullptr, &error) == 1;
        // The first failure ends the walk and nothing is rolled back: members handled before it
        // keep the new membership while the caller gets 0.
        return ok;
    });
    return ok ? 1 : 0;
}

uint8_t hal_brx_bond_members_vlan_membership_unconfig(hal_brx_backend *backend, const hal_if_key *key,
                                                      const uint8_t *mac, uint32_t old_bridge_id, int32_t old_bond_id)
{
    if (!key || key->type != HAL_IF_TYPE_BOND)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s members %u old_bridge_id:%d old_bond_id:%d", key_text(key).str(),
                   hal_brx_bond_num_members_get(backend, key->id), static_cast<int>(old_bridge_id), old_bond_id);
    bool ok = true;
    members_until(backend, key->id, [&](hal_brx_bond_member_entry *m) {
        hal_if_key member_key;
        uint32_t error = 0;
        // The order matters: member_key is filled by the first call, and the && keeps the second
        // from running when that one fails. As in the config walk, members after a failure are not
        // reached.
        ok = hal_brx_lid_to_if_key(backend, m->port->lid, key->ext_vlan, &member_key) &&
             hal_brx_vlan_if_membership_unconfig(backend, &member_key, mac, old_bridge_id, old_bond_id, &error) == 1;
        return ok;
    });
    return ok ? 1 : 0;
}

uint8_t hal_brx_bond_member_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id,
                                                  hal_brx_port_info_entry *port, uint8_t carrier)
{
    // A port that has moved to another bond, or to none, must not change this bond's carrier. A
    // null port is logged with the bond id -1.
    if (!port || port->bond_id != bond_id) {
        HAL_BRX_ERR("ERR member port bond id %d mismatch %d", port ? static_cast<int>(port->bond_id) : -1,
                    static_cast<int>(bond_id));
        return 0;
    }
    uint32_t members = 0, ready = 0;
    for_each_member(backend, static_cast<uint32_t>(bond_id), [&](hal_brx_bond_member_entry *m) {
        ++members;
        // The reporting port is left out by its hal_port, so the count covers the other members
        // only and does not depend on whether this port's own READY flag was already updated.
        if (m->port->hal_port != port->hal_port && (m->port->flags & HAL_BRX_PORT_FLAG_READY)) {
            ++ready;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "bond %d member port %s is ready", static_cast<int>(bond_id),
                           m->port->linux_intf);
        }
    });
    // The port names the bond but the walk found no member entry, through an empty table or a
    // missing record, so the event is reported as not handled.
    if (!members) {
        HAL_BRX_INFO("bond %d has no members", static_cast<int>(bond_id));
        return 0;
    }
    // The bond goes down only with its last ready member; it comes up
    // through the members' LACP state, not their carrier.
    const bool ignore = carrier || ready > 0;
    const char *dir = carrier ? "up" : "down";
    HAL_BRX_INFO("[carrier-%s]: bond %d member ready count %d ignore-event %s", dir, static_cast<int>(bond_id),
                 static_cast<int>(ready), ignore ? "yes" : "no");
    // An ignored event counts as handled. With carrier 0 and one other member ready it returns 1
    // here; with carrier 0 and none ready it goes on.
    if (ignore)
        return 1;
    // Carrier can only be 0 by now, so this call takes the bond down.
    if (!hal_brx_bond_carrier_event_handler(backend, bond_id, carrier)) {
        HAL_BRX_ERR("ERR failed to process carrier %s event for bond %d", dir, static_cast<int>(bond_id));
        return 0;
    }
    return 1;
}

// Handles both directions itself; the member handler above only ever sends it a down. The record
// is looked up by bond id just to prove that it exists, and the event is then applied to the base
// interface.
uint8_t hal_brx_bond_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id, uint8_t up)
{
    if (!hal_brx_bond_info_find_by_bond_id(backend, static_cast<uint32_t>(bond_id))) {
        HAL_BRX_ERR("ERR failed to find bond %d info", static_cast<int>(bond_id));
        return 0;
    }
    hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, static_cast<uint32_t>(bond_id), 0);
    if (!ifp) {
        HAL_BRX_ERR("ERR no bond interfaces to process for bond %d", static_cast<int>(bond_id));
        return 0;
    }
    if (!hal_brx_if_carrier_event_process(backend, ifp, up)) {
        HAL_BRX_ERR("ERR IF: %s: failed to process bond if carrier event for bond %d", key_text(&ifp->hal_if.key).str(),
                    static_cast<int>(bond_id));
        return 0;
    }
    return 1;
}

} // extern "C"
