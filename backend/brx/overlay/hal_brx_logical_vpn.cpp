// Logical VPNs: creation, updates and deletion of the record of one VNI, and
// the lookups other subsystems answer their questions with.  A logical VPN
// that lost the NVE tunnel (a failed source-IP move) stays, does nothing
// that needs the tunnel and never touches it.
#include "hal_brx_logical_vpn.h"
#include "core/hal_brx_status.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_zof.h"
#include "hal_brx_vpn_decap.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_options.h"
#include "hal_brx_vpn_flood.h"
#include "hal_brx_vpn_nexthop.h"
#include "hal_brx_vpn_tunnel.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"

namespace {

// Gives null when there is no VPN engine, so the module data is not asked for without one. Callers
// test the result before they touch either hash table.
hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

// Sets or clears one bit and leaves the others as they are: with flags 0x05 and bit 0x04, "on"
// gives 0x05 and off gives 0x01. The cast is there because the bit operators widen to int.
void flag_set(hal_brx_logical_vpn *lvpn, uint8_t bit, bool on)
{
    lvpn->flags = static_cast<uint8_t>(on ? lvpn->flags | bit : lvpn->flags & ~bit);
}

// The bridge's encapsulation VLAN-tag action: 1 for an 802.1ad bridge with
// access ports.  False when the chip refused it.
HAL_BRX_NODISCARD bool encap_vlan_tag_action_apply(hal_brx_backend *backend, uint32_t bridge_id)
{
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    // A bridge that is not known counts as success, as there is nothing to apply. Otherwise 0x88a8
    // with access ports sends 1, while 0x88a8 without them, or 0x8100 with them, sends 0.
    return !b ||
           hal_brx_nve_encap_vlan_tag_action_set(backend, b->vlan_proto == 0x88a8 && b->has_access_ports ? 1 : 0);
}

} // namespace

extern "C" {

// Null means either no engine, which is logged, or no such VPN, which is not: a miss is an
// ordinary answer, and hal_brx_logical_vpn_set relies on it to decide between update and creation.
hal_brx_logical_vpn *hal_brx_logical_vpn_find_by_key(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR failed to find logical vpn, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    // The lookup goes by the raw bytes of the whole key, so any padding has to match what was
    // added. Build keys with hal_brx_logical_vpn_key_make rather than by hand.
    if (!d->logical_vpn_key_ht || !hash_table_find(d->logical_vpn_key_ht, key, sizeof *key, &v) || !v)
        return nullptr;
    auto *lvpn = static_cast<hal_brx_logical_vpn *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "vpn_id 0x%x ln_type %u ln_key %u", lvpn->vpn_id, key->ln_type,
                   key->ln_key);
    return lvpn;
}

hal_brx_logical_vpn *hal_brx_logical_vpn_find_by_id(hal_brx_backend *backend, uint32_t vpn_id)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR logical vpn find failed, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    // The length has to be the one used when hal_brx_logical_vpn_set added the id, the size of the
    // record's vpn_id.
    if (!d->logical_vpn_id_ht || !hash_table_find(d->logical_vpn_id_ht, &vpn_id, sizeof vpn_id, &v) || !v)
        return nullptr;
    auto *lvpn = static_cast<hal_brx_logical_vpn *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "ln_type %u ln_key %u", lvpn->key.ln_type, lvpn->key.ln_key);
    return lvpn;
}

hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key)
{
    hal_brx_logical_vpn_key key;
    // A type or key that cannot be made into a VPN key gives the same silent null as a VPN that
    // does not exist.
    if (!hal_brx_logical_vpn_key_make(ln_type, ln_key, &key))
        return nullptr;
    return hal_brx_logical_vpn_find_by_key(backend, &key);
}

hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_id(hal_brx_backend *backend, uint32_t vpn_id)
{
    return hal_brx_logical_vpn_find_by_id(backend, vpn_id);
}

// Builds a record and its chip state but does not put it into the hash tables;
// hal_brx_logical_vpn_set does that. Any step that is refused undoes the earlier ones through
// hal_brx_logical_vpn_free, so the caller gets a complete VPN or null.
hal_brx_logical_vpn *hal_brx_logical_vpn_alloc(hal_brx_backend *backend, const hal_logical_network *ln,
                                               const hal_brx_logical_vpn_key *key, uint32_t bridge_id)
{
    auto *lvpn = HAL_BRX_CALLOC_OF(hal_brx_logical_vpn, 1);
    // The identity, addresses and flags are filled in first because hal_brx_vpn_tunnel_set below
    // is handed just the record and has no other source for them.
    lvpn->key = *key;
    lvpn->bridge_id = bridge_id;
    lvpn->vpn_id = hal_brx_vpn_id_make(key->ln_type, key->ln_key);
    std::memcpy(lvpn->local_ip, ln->local_ip, sizeof lvpn->local_ip);
    std::memcpy(lvpn->anycast_ip, ln->anycast_ip, sizeof lvpn->anycast_ip);
    flag_set(lvpn, HAL_BRX_LVPN_LEARN, ln->learn_en);
    flag_set(lvpn, HAL_BRX_LVPN_PEVRA_DUAL, ln->pevra_dual);
    flag_set(lvpn, HAL_BRX_LVPN_OPER, ln->oper);
    flag_set(lvpn, HAL_BRX_LVPN_ARP_SUPPRESS, ln->arp_suppress);
    // Decided once, at creation: hal_brx_logical_vpn_state_set does not set this flag again, nor
    // the dual flag above.
    flag_set(lvpn, HAL_BRX_LVPN_VNI_STATS, hal_brx_stats_is_vni_enabled() && hal_is_ifindex_svd(ln->ifindex));
    lvpn->address_family = static_cast<uint8_t>(ln->af);
    // Narrowed to eight bits: 255 is kept, 256 would be stored as 0.
    lvpn->ttl = static_cast<uint8_t>(ln->ttl);
    lvpn->dscp = ln->dscp;
    lvpn->nh_list_template = hal_brx_mc_container_nh_list_template_alloc(backend);
    lvpn->tunnel = hal_brx_vpn_tunnel_set(backend, lvpn);
    if (!lvpn->tunnel) {
        // The free copes with a record that has no tunnel yet: it skips the release of next hops
        // and decapsulation rules and still gives back the template and the memory.
        hal_brx::dropped(hal_brx_logical_vpn_free(backend, lvpn), hal_brx::why::logged);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_id 0x%x for ln_type %d ln_key %d bridge_id %u ", lvpn->vpn_id,
                   key->ln_type, key->ln_key, bridge_id);
    // Nor is it made without the TTL and DSCP settings the daemon asked for
    // (as without its ARP/ND traps below).
    if (!hal_brx_vpn_tunnel_ttl_set(backend, lvpn->tunnel, static_cast<uint8_t>(ln->ttl)) ||
        !hal_brx_vpn_tunnel_cos_set(backend, lvpn->tunnel, &ln->dscp)) {
        hal_brx::dropped(hal_brx_logical_vpn_free(backend, lvpn), hal_brx::why::logged);
        return nullptr;
    }
    // Nor without its bridge's encapsulation action, nor its ARP/ND traps:
    // the daemon's retry makes it again and sets them then.
    if (!encap_vlan_tag_action_apply(backend, bridge_id) || !hal_brx_vpn_arp_suppress_update(backend, lvpn)) {
        hal_brx::dropped(hal_brx_logical_vpn_free(backend, lvpn), hal_brx::why::logged);
        return nullptr;
    }
    return lvpn;
}

// Releases what the record holds, then the record itself. The pointer is dead afterwards whatever
// the answer: 0 tells that the ARP/ND revert was refused, not that the VPN is still there. A null
// record answers 1. A record that is in the hash tables has to be taken out first, as
// hal_brx_logical_vpn_unset does.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_free(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    if (!lvpn)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_id 0x%x for ln_type %u ln_key %u", lvpn->vpn_id, lvpn->key.ln_type,
                   lvpn->key.ln_key);
    if (lvpn->tunnel) {
        // The VNI's remote VTEPs the daemon never unset still hold their
        // decapsulation rules, which name the tunnel: released first, so no
        // rule outlives its users and, as the last user, the VNI can destroy
        // the tunnel (the chip refuses while a rule names it).
        hal_brx_logical_vpn_nexthop_cleanup(backend, lvpn);
        // Next hops go before the decapsulation users, and both before the tunnel is left, since
        // the two releases still need lvpn->tunnel.
        hal_brx_vpn_decap_users_release(backend, lvpn);
        hal_brx_vpn_tunnel_unset(backend, lvpn, lvpn->tunnel);
    }
    // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
    hal_brx::dropped(hal_brx_mc_container_put(backend, lvpn->flood_container), hal_brx::why::best_effort_cleanup);
    // Cleared because the record is handed on once more below before it is freed, and must not
    // carry a container it has given back.
    lvpn->flood_container = nullptr;
    // The ARP suppress update gets no wanted state as an argument, just the record. Clearing the
    // flag first is what turns the call below into a revert.
    flag_set(lvpn, HAL_BRX_LVPN_ARP_SUPPRESS, false);
    // A revert left waiting by an earlier VNI of the same key is tried here
    // again as well.
    const uint8_t reverted = hal_brx_vpn_arp_suppress_update(backend, lvpn);
    // The VNI goes all the same; the revert waits for the retry of this
    // unset.
    if (!reverted)
        hal_brx_vpn_arp_suppress_revert_keep(backend, lvpn);
    if (lvpn->nh_list_template)
        hal_brx_mc_container_nh_list_template_free(backend, lvpn->nh_list_template);
    std::free(lvpn);
    return reverted;
}

// Creates the VPN or, when its key is already known, updates it in place. An updated VPN is
// returned even if the chip refused part of the update, so a non-null result does not prove that
// all settings were taken.
hal_brx_logical_vpn *hal_brx_logical_vpn_set(hal_brx_backend *backend, const hal_logical_network *ln,
                                             uint32_t bridge_id)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR hal_brx_vpn_engine_get failed");
        return nullptr;
    }
    // Runs before any tunnel is made further down. Its counterpart is called in
    // hal_brx_logical_vpn_unset, after the record has been freed.
    hal_brx_sdk_tunnel_params_init(backend);
    hal_brx_logical_vpn_key key;
    if (!hal_brx_logical_vpn_key_make(ln->ln_type, ln->ln_key, &key)) {
        HAL_BRX_ERR("ERR unsupported ln_type %d or ln_key %d", ln->ln_type, ln->ln_key);
        return nullptr;
    }
    if (hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_find_by_key(backend, &key)) {
        hal_brx::dropped(hal_brx_logical_vpn_state_set(backend, lvpn, ln, bridge_id), hal_brx::why::logged);
        // The protocol is stored here and at the end of a creation. Neither
        // hal_brx_logical_vpn_state_set nor hal_brx_logical_vpn_alloc writes it, so a direct
        // caller of those leaves it as it was.
        lvpn->vlan_proto = ln->vlan_proto;
        return lvpn;
    }
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_alloc(backend, ln, &key, bridge_id);
    if (!lvpn)
        return nullptr;
    // Each VPN is entered in two tables, by key and by id, and both entries point to the same
    // record. They have to be added and removed together, or one kind of lookup would find a VPN
    // the other does not know.
    if (!hash_table_add(d->logical_vpn_key_ht, &lvpn->key, sizeof lvpn->key, lvpn)) {
        HAL_BRX_ERR("ERR unexpected duplicate ln_type %u ln_key %u", key.ln_type, key.ln_key);
        hal_brx::dropped(hal_brx_logical_vpn_free(backend, lvpn), hal_brx::why::logged);
        return nullptr;
    }
    if (!hash_table_add(d->logical_vpn_id_ht, &lvpn->vpn_id, sizeof lvpn->vpn_id, lvpn)) {
        HAL_BRX_ERR("ERR unexpected duplicate ID 0x%x", lvpn->vpn_id);
        // The first entry is taken back before the free, otherwise the key table would go on
        // pointing to released memory.
        hash_table_delete(d->logical_vpn_key_ht, &lvpn->key, sizeof lvpn->key, nullptr);
        hal_brx::dropped(hal_brx_logical_vpn_free(backend, lvpn), hal_brx::why::logged);
        return nullptr;
    }
    lvpn->vlan_proto = ln->vlan_proto;
    return lvpn;
}

// Takes the VPN out of both tables and frees it. An answer of 0 with an engine present means a
// chip step was refused, yet the record is gone and must not be used again; without an engine
// nothing has been touched.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR logical vpn unset failed, invalid vpn engine");
        return 0;
    }
    uint8_t rc = 1;
    // A null record is accepted: the tunnel parameters are then still released below, and the
    // answer depends on that alone.
    if (lvpn) {
        // Both entries go before the free: the keys are read from the record itself, and no lookup
        // made while it is being torn down can find it.
        hash_table_delete(d->logical_vpn_id_ht, &lvpn->vpn_id, sizeof lvpn->vpn_id, nullptr);
        hash_table_delete(d->logical_vpn_key_ht, &lvpn->key, sizeof lvpn->key, nullptr);
        rc = hal_brx_logical_vpn_free(backend, lvpn);
    }
    // A refusal here turns the answer to 0 but never back to 1, so an earlier failure of the free
    // is kept.
    if (!hal_brx_sdk_tunnel_params_deinit(backend))
        rc = 0;
    return rc;
}

// Applies the daemon's new settings to an existing VPN. A refused step does not end the function:
// the later encapsulation and DSCP steps are still tried, and the answer is 0 if any step failed.
// A null record answers 1.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_state_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                      const hal_logical_network *ln, uint32_t bridge_id)
{
    if (!lvpn)
        return 1;
    // The port's learn setting takes the record's flag at once: whether
    // learning is being turned off is read from the flag as it was.
    const bool was_learning = lvpn->flags & HAL_BRX_LVPN_LEARN;
    // A learn setting the chip refused answers the update's failure: the
    // update sent again sets it.
    const uint8_t learn_set = hal_brx_vpn_port_learn_set(backend, lvpn, ln);
    // Stored before the update call, which reads the wanted state from the record.
    flag_set(lvpn, HAL_BRX_LVPN_ARP_SUPPRESS, ln->arp_suppress);
    uint8_t rc = hal_brx_vpn_arp_suppress_update(backend, lvpn);
    // With the ARP/ND traps refused, the learn and oper flags are not stored from here and the
    // VLAN map is left alone; sending the update again does this part.
    if (rc == 1) {
        // Learned MACs are flushed when learning goes from on to off while the network is up. A
        // VPN that was not learning, or one going down, skips this flush.
        if (ln->learn_en != 1 && was_learning && ln->oper)
            hal_brx_logical_vpn_brmac_flush(backend, lvpn, 0);
        flag_set(lvpn, HAL_BRX_LVPN_LEARN, ln->learn_en);
        flag_set(lvpn, HAL_BRX_LVPN_OPER, ln->oper);
        // Down goes to the map's oper-down step. Up maps the VNI if its admin VLAN is valid and
        // exists on the bridge; without such a VLAN nothing is mapped and rc stays 1, as that is
        // no failure.
        if (!ln->oper)
            rc = hal_brx_vpn_map_oper_down(backend, lvpn);
        else if (is_valid_vlan(lvpn->admin_vid) && hal_brx_vlan_get(backend, bridge_id, lvpn->admin_vid))
            rc = hal_brx_vpn_map_set(backend, lvpn, bridge_id, lvpn->admin_vid);
    }
    if (!encap_vlan_tag_action_apply(backend, bridge_id))
        rc = 0;
    // A VPN that has lost its tunnel has nowhere to send the DSCP settings, and this does not
    // count as a failure.
    if (lvpn->tunnel && !hal_brx_vpn_tunnel_cos_set(backend, lvpn->tunnel, &ln->dscp))
        rc = 0;
    // A refused learn setting makes the answer 0 even when all the later steps went through.
    return learn_set ? rc : 0;
}

// Moves a VPN to a new local address. With a tunnel it is a change of source IP; without one it
// joins a tunnel afresh, with TTL, DSCP and VLAN map. The answer is 0 while something is still
// refused, which calls for the same move to be sent again.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_localip_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                        const hal_logical_network *ln)
{
    if (!lvpn)
        return 1;
    // The record takes the new addresses before any chip call, since the tunnel functions below
    // read them from it. They stay in the record even if the move is refused.
    lvpn->address_family = static_cast<uint8_t>(ln->af);
    std::memcpy(lvpn->local_ip, ln->local_ip, sizeof lvpn->local_ip);
    std::memcpy(lvpn->anycast_ip, ln->anycast_ip, sizeof lvpn->anycast_ip);
    if (lvpn->tunnel) {
        // The call can leave the record without a tunnel or with another one, which is why
        // lvpn->tunnel is read again afterwards and not kept in a local variable.
        const uint8_t sip_set = hal_brx_vpn_tunnel_sip_set(backend, lvpn);
        // DSCP settings the chip refused when an earlier move made the tunnel
        // again (only those: settings it took are not sent twice).
        if (lvpn->tunnel && (lvpn->tunnel->flags & HAL_BRX_VPN_TUNNEL_COS_REFUSED) &&
            !hal_brx_vpn_tunnel_cos_set(backend, lvpn->tunnel, &lvpn->dscp))
            return 0;
        return sip_set;
    }
    // A VNI whose move the chip refused left its tunnel with what it held
    // there: the daemon's retry of the move joins it again at the new
    // address, with its VLAN's map, as the VNI's set would.
    lvpn->tunnel = hal_brx_vpn_tunnel_set(backend, lvpn);
    // Still refused: the record stays without a tunnel, and the next call comes down this same
    // path again.
    if (!lvpn->tunnel)
        return 0;
    const uint8_t ttl_set = hal_brx_vpn_tunnel_ttl_set(backend, lvpn->tunnel, lvpn->ttl);
    // Refused DSCP settings answer failure, the VNI joined and mapped all the
    // same: the move's retry finds it on the tunnel and sends them again.
    const uint8_t cos_set = hal_brx_vpn_tunnel_cos_set(backend, lvpn->tunnel, &lvpn->dscp);
    // Both settings have been sent before either answer is judged. A refused TTL ends here, before
    // the VLAN is mapped, while a refused DSCP lets the mapping go ahead.
    if (!ttl_set)
        return 0;
    // The same conditions as for an update: network up, admin VLAN valid and present on the
    // bridge. The map call stands first in the return so that a failed DSCP setting cannot skip
    // it.
    if ((lvpn->flags & HAL_BRX_LVPN_OPER) && is_valid_vlan(lvpn->admin_vid) &&
        hal_brx_vlan_get(backend, lvpn->bridge_id, lvpn->admin_vid))
        return hal_brx_vpn_map_set(backend, lvpn, lvpn->bridge_id, lvpn->admin_vid) && cos_set;
    return cos_set;
}

// Answers 1 when there is no VPN or no tunnel, as there is then nothing to set on the chip.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_ttl_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t ttl)
{
    return lvpn && lvpn->tunnel ? hal_brx_vpn_tunnel_ttl_set(backend, lvpn->tunnel, ttl) : 1;
}

// Changes the record and makes no chip call.
void hal_brx_logical_vpn_swid_set(hal_brx_backend *, hal_brx_logical_vpn *lvpn, uint8_t swid)
{
    if (lvpn)
        lvpn->swid = swid;
}

// Drops this VPN's use of the next hops on its tunnel. The tunnel's table also holds next hops of
// other VNIs, so an entry leaves it just when hal_brx_vpn_tunnel_nexthop_cleanup says so. It has
// to run while lvpn->tunnel is still set.
void hal_brx_logical_vpn_nexthop_cleanup(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    if (!lvpn)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_key %u ", lvpn->key.ln_key);
    if (!lvpn->tunnel || !hash_table_count(lvpn->tunnel->nexthop_ht))
        return;
    // The callbacks are lambdas without captures, as the C hash table takes a plain function
    // pointer; what they need travels in this structure through the void pointer.
    struct walk_ctx {
        hal_brx_backend *backend;
        hal_brx_logical_vpn *lvpn;
        int left;
    } ctx{backend, lvpn, hash_table_count(lvpn->tunnel->nexthop_ht)};
    hash_table_foreach(
        lvpn->tunnel->nexthop_ht,
        [](void *nh, void *arg) -> int {
            auto *c = static_cast<walk_ctx *>(arg);
            // Marks the final entry of the walk for the cleanup. With three next hops "left" runs
            // 2, 1, 0 and the third call gets "last" set. The count is taken before the walk, so
            // entries removed on the way do not disturb it.
            const bool last = --c->left == 0;
            // An entry is removed through the return value, which leaves the deletion to the walk,
            // rather than by deleting from the table being walked.
            return hal_brx_vpn_tunnel_nexthop_cleanup(c->backend, c->lvpn, nh, 1, last) ? HASH_TABLE_WALK_REMOVE
                                                                                          : HASH_TABLE_WALK_CONTINUE;
        },
        &ctx);
}

// Visits the VPNs in the key table. The callback cannot end the walk or have an entry removed,
// since CONTINUE is returned whatever it did. Without an engine or table it is not called at all.
void hal_brx_logical_vpn_foreach(hal_brx_backend *backend, void (*cb)(hal_brx_logical_vpn *, void *), void *ctx)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !d->logical_vpn_key_ht)
        return;
    struct walk_ctx {
        void (*cb)(hal_brx_logical_vpn *, void *);
        void *ctx;
    } w{cb, ctx};
    hash_table_foreach(
        d->logical_vpn_key_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<walk_ctx *>(arg);
            c->cb(static_cast<hal_brx_logical_vpn *>(v), c->ctx);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

// Rebuilds the daemon's view from the records held here. "networks" is required, while "tunnels"
// and "repl_tunnels" may be null. The new records belong to the tables once added; one that could
// not be added is freed here.
void hal_brx_logical_vpn_get_all(hal_brx_backend *backend, hash_table_t *tunnels, hash_table_t *repl_tunnels,
                                 hash_table_t *networks)
{
    struct get_ctx {
        hal_brx_backend *backend;
        hash_table_t *tunnels, *repl_tunnels, *networks;
    } ctx{backend, tunnels, repl_tunnels, networks};
    hal_brx_logical_vpn_foreach(
        backend,
        [](hal_brx_logical_vpn *lvpn, void *arg) {
            auto *c = static_cast<get_ctx *>(arg);
            auto *ln = HAL_BRX_CALLOC_OF(hal_logical_network, 1);
            ln->ln_type = lvpn->key.ln_type;
            ln->ln_key = lvpn->key.ln_key;
            ln->bridge_id = lvpn->bridge_id;
            ln->af = lvpn->address_family;
            // Sized by the destination here and by the record in hal_brx_logical_vpn_alloc, so the
            // address arrays of both structures have to be of equal size.
            std::memcpy(ln->local_ip, lvpn->local_ip, sizeof ln->local_ip);
            std::memcpy(ln->anycast_ip, lvpn->anycast_ip, sizeof ln->anycast_ip);
            ln->hal_id = lvpn->vpn_id;
            ln->learn_en = (lvpn->flags & HAL_BRX_LVPN_LEARN) ? 1 : 0;
            ln->pevra_dual = (lvpn->flags & HAL_BRX_LVPN_PEVRA_DUAL) ? 1 : 0;
            ln->oper = (lvpn->flags & HAL_BRX_LVPN_OPER) ? 1 : 0;
            ln->arp_suppress = (lvpn->flags & HAL_BRX_LVPN_ARP_SUPPRESS) ? 1 : 0;
            ln->ttl = lvpn->ttl;
            ln->dscp = lvpn->dscp;
            // The key is the first eight bytes of the new record itself, so those must be filled
            // in before the add. On a duplicate the earlier entry stays, and this VPN's tunnels
            // are not listed either.
            if (!hash_table_add(c->networks, ln, 8, ln)) {
                HAL_BRX_ERR("ERR unexpected duplicate ln_type %u ln_key %u", ln->ln_type, ln->ln_key);
                std::free(ln);
                return;
            }
            // Without a table for tunnels, or without a tunnel port to name them by, the network
            // alone is reported.
            if (!c->tunnels || !lvpn->tunnel || !lvpn->tunnel->vpn_port)
                return;
            // One daemon tunnel per remote VTEP this VNI set: the NVE
            // tunnel's next hops are every VNI's, and a remote of another VNI
            // is no tunnel of this one (in relaxed mode its rule would
            // answer for it all the same).
            struct nh_ctx {
                get_ctx *c;
                hal_brx_logical_vpn *lvpn;
            } n{c, lvpn};
            hash_table_foreach(
                lvpn->tunnel->nexthop_ht,
                [](void *v, void *arg) -> int {
                    auto *n = static_cast<nh_ctx *>(arg);
                    const auto *entry = static_cast<const hal_brx_vpn_tunnel_nexthop_entry *>(v);
                    const uint32_t ln_key = n->lvpn->key.ln_key;
                    // Asks just whether this VNI is among the users, hence the null value pointer.
                    // If VNIs 100 and 200 share the tunnel and a remote was set by 100 alone, the
                    // walk for 200 passes over it.
                    if (!entry->users_ht || !hash_table_find(entry->users_ht, &ln_key, sizeof ln_key, nullptr))
                        return HASH_TABLE_WALK_CONTINUE;
                    auto *t = HAL_BRX_CALLOC_OF(hal_tunnel, 1);
                    // The order matters: the add uses t->key, which the conversion fills in. If
                    // either fails the record is in no table yet and can be freed here.
                    if (!hal_brx_logical_vpn_lid_to_hal_tunnel(n->c->backend, n->lvpn,
                                                               n->lvpn->tunnel->vpn_port->port_logical_id,
                                                               &entry->key.data.tunnel_encap_ip.underlay_dip, t) ||
                        !hash_table_add(n->c->tunnels, &t->key, sizeof t->key, t)) {
                        std::free(t);
                        return HASH_TABLE_WALK_CONTINUE;
                    }
                    // A replication node is entered in both tables as one and the same record.
                    // Whoever empties them must free it through one table only, or it is freed
                    // twice.
                    if (t->is_repl_node && n->c->repl_tunnels)
                        hash_table_add(n->c->repl_tunnels, &t->key, sizeof t->key, t);
                    return HASH_TABLE_WALK_CONTINUE;
                },
                &n);
        },
        &ctx);
}

// Goes from tunnel and VLAN to the VNI: the tunnel by its id, in it the map of the VLAN on that
// bridge, and then the VPN the map names. A miss at any stage gives null.
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(hal_brx_backend *backend, uint32_t tunnel_id,
                                                                     uint32_t vid, uint32_t bridge_id)
{
    if (!is_valid_vlan(vid))
        return nullptr;
    hal_brx_vpn_tunnel_entry *t = hal_brx_vpn_tunnel_find_by_id(backend, tunnel_id);
    if (!t)
        return nullptr;
    // VLAN 10 on bridge 3 gives the key {10, 0, 3}. The zero in the middle is part of the key and
    // is the same in hal_brx_vpn_map_created.
    hal_brx_vpn_map_key key{static_cast<uint16_t>(vid), 0, bridge_id};
    hal_brx_vpn_map_entry *map = hal_brx_vpn_map_find(t, &key);
    if (!map)
        return nullptr;
    // The map holds the type and key of the VPN, not a pointer, so the record is looked up afresh.
    return hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(map->ln_type), map->ln_key);
}

// Answers 1 when the VNI behind a tunnel interface has a map marked as created. It goes by
// oper_vid, the VLAN in operation, and not by the configured admin_vid.
uint8_t hal_brx_vpn_map_created(hal_brx_backend *backend, const hal_if_key *key)
{
    // The type is checked before the copy below, because the bytes can be read as a tunnel key for
    // this type alone.
    if (!key || key->type != HAL_IF_TYPE_TUNNEL)
        return 0;
    hal_if_tunnel_key tk;
    std::memcpy(&tk, key, sizeof tk);
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(backend, tk.tunnel_type, tk.key);
    if (!lvpn || !is_valid_vlan(lvpn->oper_vid) || !lvpn->tunnel)
        return 0;
    hal_brx_vpn_map_key mk{lvpn->oper_vid, 0, lvpn->bridge_id};
    const hal_brx_vpn_map_entry *map = hal_brx_vpn_map_find(lvpn->tunnel, &mk);
    return map && (map->flags & HAL_BRX_VPN_MAP_CREATED) ? 1 : 0;
}

// Null-safe, which lets hal_brx_logical_vpn_id_get_by_key pass its lookup result straight in; 0
// stands for no VPN.
uint32_t hal_brx_logical_vpn_id_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn)
{
    return lvpn ? lvpn->vpn_id : 0;
}

uint32_t hal_brx_logical_vpn_id_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key)
{
    return hal_brx_logical_vpn_id_get(backend, hal_brx_logical_vpn_get_by_key(backend, ln_type, ln_key));
}

// Both output pointers are required. Without a VPN the key is 0xffffffff, which cannot be mistaken
// for a VXLAN VNI, as those have 24 bits and end at 0xffffff.
void hal_brx_logical_vpn_type_key_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn, uint32_t *type, uint32_t *key)
{
    *type = lvpn ? lvpn->key.ln_type : 0;
    *key = lvpn ? lvpn->key.ln_key : 0xffffffffu;
}

// This is the configured VLAN, which says nothing about the VNI being up:
// hal_brx_logical_vpn_oper_up_get looks at oper_vid instead.
uint32_t hal_brx_logical_vpn_mapped_vid_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn)
{
    return lvpn ? lvpn->admin_vid : 0;
}

uint32_t hal_brx_logical_vpn_mapped_vid_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key)
{
    return hal_brx_logical_vpn_mapped_vid_get(backend, hal_brx_logical_vpn_get_by_key(backend, ln_type, ln_key));
}

uint32_t hal_brx_logical_vpn_mapped_bridge_id_get_by_key(hal_brx_backend *backend, uint8_t ln_type, uint32_t ln_key)
{
    const hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(backend, ln_type, ln_key);
    // An unknown VNI answers 0, so a caller that must tell this apart from a stored bridge id of 0
    // has to look the VPN up itself.
    return lvpn ? lvpn->bridge_id : 0;
}

// Up means a valid oper_vid, not the OPER flag, which holds the state the daemon asked for.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_oper_up_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn)
{
    return lvpn && is_valid_vlan(lvpn->oper_vid) ? 1 : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_learn_enable_get(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    // Also covers a null record, so the flags can be read below. A VPN that is not up answers 0
    // even with its learn flag set.
    if (!hal_brx_logical_vpn_oper_up_get(backend, lvpn))
        return 0;
    return (lvpn->flags & HAL_BRX_LVPN_LEARN) ? 1 : 0;
}

// Gives the logical id of the tunnel's port and, if asked, the tunnel id. The output is zeroed
// first, so it is defined on each path; with a tunnel that has no port yet, the tunnel id is
// filled in although the answer is 0.
uint32_t hal_brx_logical_vpn_lid_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn, uint32_t *tunnel_id)
{
    if (tunnel_id)
        *tunnel_id = 0;
    if (!lvpn || !lvpn->tunnel)
        return 0;
    if (tunnel_id)
        *tunnel_id = lvpn->tunnel->tunnel_id;
    return lvpn->tunnel->vpn_port ? lvpn->tunnel->vpn_port->port_logical_id : 0;
}

// Makes the daemon's interface key for a remote VTEP seen on this VPN. It succeeds when a
// decapsulation rule exists for the remote, and logs nothing itself, which suits callers for whom
// a miss is normal.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_if_key_quiet(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                                const kq_ip_addr_t *remote_ip, hal_if_key *key)
{
    // Written before any check, so after a failure the key holds this type and its other members
    // are as the caller left them.
    key->type = 10;
    // The top bit of the lid has to be set: 0x80000005 goes on, 0x00000005 is turned away.
    if (!lvpn || !lvpn->tunnel || !(lid & 0x80000000u) || !remote_ip)
        return 0;
    kq_tunnel_decap_key_t dk;
    // The rule is looked up with the address the tunnel has now, not the record's local_ip, which
    // can already hold the address of a refused move.
    hal_brx_vpn_decap_key_make(backend, lvpn, &lvpn->tunnel->underlay_sip, remote_ip, &dk, nullptr);
    const hal_brx_vpn_decap_entry *rule = hal_brx_vpn_decap_find_by_key(backend, lvpn, &dk);
    if (!rule)
        return 0;
    hal_if_tunnel_key tk{};
    tk.type = HAL_IF_TYPE_TUNNEL;
    tk.tunnel_type = static_cast<uint8_t>(lvpn->key.ln_type);
    tk.key = lvpn->key.ln_key;
    uint32_t local = 0, remote = 0;
    std::memcpy(&local, &rule->key.underlay_dip.addr, sizeof local);
    std::memcpy(&remote, &remote_ip->addr, sizeof remote);
    tk.local_ip = htonl(local);
    tk.remote_ip = htonl(remote);
    std::memcpy(key, &tk, sizeof tk);
    return 1;
}

// The same conversion for callers that expect a hit: a miss is logged with the lid and the remote
// address, which is left blank when none was given.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_if_key(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                          const kq_ip_addr_t *remote_ip, hal_if_key *key)
{
    if (hal_brx_logical_vpn_lid_to_if_key_quiet(backend, lvpn, lid, remote_ip, key))
        return 1;
    char ip[64] = "";
    if (remote_ip)
        hw_ip_addr_to_str(remote_ip, ip);
    HAL_BRX_ERR("ERR lid 0x%x remote_ip %s not found", lid, ip);
    return 0;
}

// Fills a daemon tunnel record for one remote of this VPN. The record is wiped first; on a 0
// answer it may already hold the key, so its contents count just when the answer is 1.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_lid_to_hal_tunnel(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t lid,
                                              const kq_ip_addr_t *remote_ip, hal_tunnel *out)
{
    std::memset(out, 0, sizeof *out);
    hal_if_key key;
    if (!hal_brx_logical_vpn_lid_to_if_key_quiet(backend, lvpn, lid, remote_ip, &key))
        return 0;
    std::memcpy(&out->key, &key, sizeof key);
    // The normal case: this VPN set the remote itself, and the remaining members come from what is
    // held for it as a user of the next hop.
    if (hal_brx_vpn_tunnel_nexthop_user_get(backend, lvpn, remote_ip, out))
        return 1;
    // A rule exists but this VPN is no user of the remote. Outside relaxed mode that is a miss; in
    // relaxed mode the tunnel is reported with learning on and the VPN's own TTL.
    // hal_brx_logical_vpn_get_all checks the users beforehand so as not to list such remotes.
    if (!hal_brx_relaxed_nve_decap_mode)
        return 0;
    out->learn_en = 1;
    out->ttl = lvpn->ttl;
    return 1;
}

} // extern "C"
