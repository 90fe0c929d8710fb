// Interface resolution for flex keys: the daemon's interface keys of a rule
// turned into logical ports, VLANs and router interfaces; interface names to
// keys; the router interface of a key; the first next hop of an IPv4 address;
// and a rule's ethertype.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_route.h>

#include "hal_brx_acl.h"
#include "hal_brx_acl_intf.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// The flex record hung on a rule, whose head the resolution reads and writes.
hal_brx_flx_rule_be_head *rule_head(const hal_acl_rule *rule)
{
    // Slot 0 is read only when the rule's count n is not zero. A null rule and a rule without a
    // record both give null, so callers test one pointer for both cases.
    return rule && rule->backend_info.n ? static_cast<hal_brx_flx_rule_be_head *>(rule->backend_info.a[0])
                                        : nullptr;
}

bool is_ebtables(const hal_acl_rule *rule)
{
    // A rule without a flex record counts as not ebtables, and its interfaces then take the other
    // branches of the resolution.
    const hal_brx_flx_rule_be_head *head = rule_head(rule);
    if (!head)
        return false;
    const uint32_t t = head->xxtables_type;
    // These are the three ebtables entries in the numbering of hal_brx_table_type_name_get: 2 is
    // mangle, 5 is filter and 8 is nat.
    return t == 2 || t == 5 || t == 8;
}

bool is_routing(const hal_acl_rule *rule)
{
    return rule && (rule->action_flags & HAL_ACL_ACTION_ROUTING);
}

bool matches(const hal_acl_rule *rule, uint64_t flag)
{
    // A null rule matches nothing, so keys can also be resolved without a rule. If flag holds
    // several bits, one of them set is enough.
    return rule && (rule->match_flags & flag);
}

// The match VLAN of an untagged port or bond key in an ebtables rule that
// matches a VLAN id: the internal VLAN of that VLAN on the interface, or the
// VLAN itself when it has none.
void ebtables_vlan(hal_brx_backend *backend, const hal_acl_rule *rule, const hal_if_key *key,
                   const hal_brx_if_t *ifp, hal_brx_acl_ifinfo *out)
{
    out->ext_vlan = rule->vlan_id;
    // The lookup needs the interface and the VLAN in one key, but the caller's key is untagged and
    // const, so the rule's VLAN goes into a copy.
    hal_if_key k = *key;
    k.ext_vlan = rule->vlan_id;
    const uint32_t internal = hal_brx_vlan_e2i_get(backend, &k);
    out->match_vlan = internal == HAL_BRX_VLAN_NONE ? rule->vlan_id : internal;
    // The port VLAN is compared with the translated VLAN, not with the rule's. If VLAN 10 maps to
    // internal VLAN 3005, the flag is set for a pvid of 3005; with no mapping it is set for a pvid
    // of 10.
    if (ifp && ifp->pgm.pvid == out->match_vlan)
        out->flags |= HAL_BRX_ACL_IF_PVID;
}

uint16_t rif_of(const hal_brx_if_t *ifp)
{
    // An interface without a record answers the SDK's invalid id, the same value
    // hal_brx_acl_ifinfo_get puts in out->rif at its start.
    return ifp ? ifp->l3_intf_id : hal_brx_rif_invalid_id();
}

HAL_BRX_NODISCARD bool port_info(hal_brx_backend *backend, const hal_acl_rule *rule, const hal_if_key *key, hal_brx_acl_ifinfo *out)
{
    out->flags |= HAL_BRX_ACL_IF_PORT;
    // The CPU port returns before the id lookup and the routing branch, so it carries only the
    // port flag and no router interface, even in a routing rule.
    if (std::memcmp(key, &HAL_CPU_IF_KEY, sizeof *key) == 0) {
        out->lid = hal_brx_port_hw_cpu_get(backend);
        return true;
    }
    out->lid = hal_brx_hal2lid(backend, key->id);
    if (out->lid == 0) {
        char name[256];
        hal_brx_if_key_to_str(key, name, sizeof name);
        hal_brx_acl_errlog("invalid interface %s", name);
        return false;
    }
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    out->ext_vlan = key->ext_vlan;
    if (out->ext_vlan) {
        // A tagged port matched as output in a rule that is neither routing nor ebtables is also
        // described by its router interface. Without an interface record out->rif keeps the
        // invalid id the caller set, and the key still resolves.
        if (!is_routing(rule) && matches(rule, HAL_ACL_MATCH_OUT_IF) && !is_ebtables(rule)) {
            out->flags |= HAL_BRX_ACL_IF_RIF;
            if (ifp)
                out->rif = ifp->l3_intf_id;
        }
        out->match_vlan = hal_brx_vlan_e2i_get(backend, key);
    } else if (is_ebtables(rule) && matches(rule, HAL_ACL_MATCH_VLAN_ID)) {
        ebtables_vlan(backend, rule, key, ifp, out);
    }
    // A routing rule gets the router interface for tagged and untagged ports alike, on top of the
    // VLAN fields filled above.
    if (is_routing(rule)) {
        out->flags |= HAL_BRX_ACL_IF_RIF;
        out->rif = rif_of(ifp);
    }
    return true;
}

HAL_BRX_NODISCARD bool bond_info(hal_brx_backend *backend, const hal_acl_rule *rule, const hal_if_key *key, hal_brx_acl_ifinfo *out)
{
    // An output match on a bond is accepted only in a routing rule, where the router interface
    // below can stand for it.
    if (matches(rule, HAL_ACL_MATCH_OUT_IF) && !is_routing(rule)) {
        hal_brx_acl_errlog("Match on bond interface %u as output interface not supported", key->id);
        return false;
    }
    out->flags |= HAL_BRX_ACL_IF_BOND;
    out->ext_vlan = key->ext_vlan;
    if (out->ext_vlan)
        out->match_vlan = hal_brx_vlan_e2i_get(backend, key);
    else if (is_ebtables(rule) && matches(rule, HAL_ACL_MATCH_VLAN_ID))
        ebtables_vlan(backend, rule, key, hal_brx_bond_ifp_get(backend, key->id, 0), out);
    // out->ext_vlan is read here, not key->ext_vlan: for an untagged key in an ebtables rule with
    // a VLAN match, ebtables_vlan has just set it to the rule's VLAN. The step must therefore stay
    // after the VLAN is settled.
    const hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, key->id, out->ext_vlan);
    // A record whose lid is still 0 is treated like a missing one, and the whole key is refused.
    if (ifp && ifp->lid) {
        out->lid = ifp->lid;
        if (is_routing(rule)) {
            out->flags |= HAL_BRX_ACL_IF_RIF;
            out->rif = ifp->l3_intf_id;
        }
        return true;
    }
    hal_brx_acl_errlog("bond id %u not fully established for vlan - %d", key->id, static_cast<int>(out->ext_vlan));
    return false;
}

} // namespace

extern "C" {

// Resets every field of out that it may fill but leaves out->ifname alone, because
// hal_brx_acl_iflist_get writes the name before calling. Returns 0 for a key it cannot turn into a
// match, after logging why. A null rule is accepted for all types but the tunnel, which needs the
// rule's record.
uint8_t hal_brx_acl_ifinfo_get(hal_brx_backend *backend, const hal_acl_rule *rule, const hal_if_key *key,
                               hal_brx_acl_ifinfo *out)
{
    out->lid = 0;
    out->ext_vlan = 0;
    out->match_vlan = 0;
    out->flags = 0;
    out->key = *key;
    out->rif = hal_brx_rif_invalid_id();

    // The daemon's CPU key is the CPU port whatever type it carries.
    if (std::memcmp(key, &HAL_CPU_IF_KEY, sizeof *key) == 0)
        return port_info(backend, rule, key, out) ? 1 : 0;
    switch (key->type) {
    case HAL_IF_TYPE_PORT:
        return port_info(backend, rule, key, out) ? 1 : 0;
    case HAL_IF_TYPE_BOND:
        return bond_info(backend, rule, key, out) ? 1 : 0;
    case HAL_IF_TYPE_SVI: {
        // The key carries the bridge.
        const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, key->id);
        if (is_ebtables(rule) && br && (br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE)) {
            // The rule's own VLAN wins over the one derived from the bridge. No internal VLAN is
            // looked up here, so both VLAN fields get the same value.
            out->ext_vlan = matches(rule, HAL_ACL_MATCH_VLAN_ID) ? rule->vlan_id
                                                                 : hal_brx_bridge_id_to_vlan(backend, key->id, nullptr);
            out->match_vlan = out->ext_vlan;
            out->flags |= HAL_BRX_ACL_IF_L2VLAN;
        } else {
            out->flags |= HAL_BRX_ACL_IF_RIF;
            // A bridge without an interface record still succeeds, with the invalid router
            // interface id in out->rif.
            out->rif = rif_of(hal_brx_ifp_get(backend, key));
        }
        return 1;
    }
    case HAL_IF_TYPE_SVI_BR:
        // The key carries the VLAN.
        if (is_ebtables(rule)) {
            out->ext_vlan = key->id;
            out->match_vlan = key->id;
            out->flags |= HAL_BRX_ACL_IF_L2VLAN;
        } else {
            out->flags |= HAL_BRX_ACL_IF_RIF;
            out->rif = rif_of(hal_brx_ifp_get(backend, key));
        }
        return 1;
    case HAL_IF_TYPE_TUNNEL: {
        hal_brx_flx_rule_be_head *head = rule_head(rule);
        if (!head) {
            char name[256];
            hal_brx_if_key_to_str(key, name, sizeof name);
            hal_brx_acl_errlog("Rule backend absent can't process tunnel %s", name);
            return 0;
        }
        // The tunnel's VNI arrives in the key's ext_vlan and is stored in the rule's record, not
        // in out. The record has one place for it, so with several tunnel keys in a rule the last
        // one resolved stays.
        head->tunnel_vni = key->ext_vlan;
        out->flags |= HAL_BRX_ACL_IF_TUNNEL;
        return 1;
    }
    case HAL_IF_TYPE_VRF: {
        char name[16] = "";
        const int ifindex = static_cast<int>(key->id);
        if (ifindex)
            hal_ifindex_to_ifname(ifindex, name);
        hal_brx_acl_errlog("Vrf %s match is not supported", name);
        return 0;
    }
    case HAL_IF_TYPE_UNKNOWN:
        // An unknown interface is not an error: it resolves with lid 0 and only this flag, and the
        // list walk counts it separately.
        out->flags |= HAL_BRX_ACL_IF_UNKNOWN;
        return 1;
    default: {
        char name[256];
        hal_brx_if_key_to_str(key, name, sizeof name);
        hal_brx_acl_errlog("unsupported interface type: %s", name);
        return 0;
    }
    }
}

void hal_brx_acl_iflist_free(hal_brx_acl_iflist *list)
{
    // Resetting the list after the free lets it be filled or freed again without touching the old
    // array.
    std::free(list->items);
    *list = {};
}

// Appends one record per key to out and counts them by kind. The caller must hand in a zeroed or
// previously filled list. On a 0 return the records gathered so far stay in out, and the callback
// has already run for them, so the list needs freeing after a failure too.
uint8_t hal_brx_acl_iflist_get(hal_brx_backend *backend, const hal_acl_rule *rule, const char *ifname,
                               const hal_acl_if_list *list, hal_brx_acl_iflist *out, hal_brx_acl_ifinfo_cache_cb cb,
                               void *arg)
{
    if (list->skip)
        return 1;
    // One work record serves all keys. Each resolution resets it except for its name, which is why
    // the name is set again before each call.
    hal_brx_acl_ifinfo work{};
    if (ifname)
        std::snprintf(work.ifname, sizeof work.ifname, "%s", ifname);
    const bool out_match = matches(rule, HAL_ACL_MATCH_OUT_IF);
    const bool policy_route = rule && (rule->action_flags & HAL_ACL_ACTION_POLICY_ROUTE);
    for (uint64_t i = 0; i < list->count; ++i) {
        if (!list->keys[i])
            return 0;
        // In a list of several interfaces each record carries its own
        // interface's name, so that each gets its own cache entry; a key
        // without a name of its own keeps the rule's name.
        if (list->count > 1 && (list->keys[i]->type == HAL_IF_TYPE_PORT || list->keys[i]->type == HAL_IF_TYPE_BOND)) {
            hal_brx_if_key_to_ifname(list->keys[i], work.ifname, sizeof work.ifname);
        } else if (ifname) {
            std::snprintf(work.ifname, sizeof work.ifname, "%s", ifname);
        }
        if (!hal_brx_acl_ifinfo_get(backend, rule, list->keys[i], &work))
            return 0;
        if (out->count == out->capacity) {
            // The capacity goes 0, 32, 64, 128 and so on. The old records are copied before their
            // array is freed.
            const uint64_t capacity = out->capacity ? out->capacity * 2 : 32;
            auto *items = HAL_BRX_CALLOC_OF(hal_brx_acl_ifinfo, capacity);
            if (out->count)
                std::memcpy(items, out->items, sizeof(hal_brx_acl_ifinfo) * out->count);
            std::free(out->items);
            out->items = items;
            out->capacity = capacity;
        }
        out->items[out->count++] = work;
        if (work.flags & HAL_BRX_ACL_IF_PORT) {
            // An output match on a tagged port that has a router interface counts under rifs only.
            // A port key with VLAN 100 as output raises rifs alone; the same key as input of a
            // routing rule raises ports, rifs and, unless it is a policy route, non_rif_matches.
            const bool rif_sub = (work.flags & HAL_BRX_ACL_IF_RIF) && work.ext_vlan && out_match;
            if (!rif_sub) {
                ++out->ports;
                // Ports and bonds of a policy route are left out of non_rif_matches. VLAN and
                // unknown records below are counted there whatever the action.
                if (!policy_route)
                    ++out->non_rif_matches;
            }
        }
        if (work.flags & HAL_BRX_ACL_IF_BOND) {
            ++out->bonds;
            if (!policy_route)
                ++out->non_rif_matches;
        }
        if (work.flags & HAL_BRX_ACL_IF_L2VLAN)
            ++out->non_rif_matches;
        if (work.flags & HAL_BRX_ACL_IF_UNKNOWN) {
            ++out->unknowns;
            ++out->non_rif_matches;
        }
        if (work.flags & HAL_BRX_ACL_IF_RIF)
            ++out->rifs;
        if (work.flags & HAL_BRX_ACL_IF_TUNNEL)
            ++out->tunnels;
        // The bit stays set once one record carries a VLAN, so it speaks for the list as a whole.
        if (work.ext_vlan)
            out->flags |= 0x1;
        // Every interface gets its cache entry, so that each key slot that
        // encodes one can be rewritten when that interface changes.
        if (cb)
            cb(backend, &work, list->bond_wildcard, arg);
    }
    return 1;
}

void hal_brx_ifname_to_if_key(const char *ifname, hal_if_key *out)
{
    std::memset(out, 0, sizeof *out);
    // The type is set before the lookup, so a name without an ifindex yields an unknown key, which
    // the resolution above accepts as a match on an unknown interface.
    out->type = HAL_IF_TYPE_UNKNOWN;
    const int ifindex = get_ifindex(ifname);
    if (ifindex)
        ifindex_to_hal_if_key(ifindex, out);
}

// Only bonds and ports other than the CPU port have an answer here; other key types, bridges
// included, get the invalid id. A bond must have a lid, as in bond_info, while a port needs only
// its record.
uint16_t hal_brx_acl_if_key_to_l3_interface(hal_brx_backend *backend, const hal_if_key *key)
{
    if (key->type == HAL_IF_TYPE_BOND) {
        const hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, key->id, key->ext_vlan);
        if (ifp && ifp->lid)
            return ifp->l3_intf_id;
    } else if (key->type == HAL_IF_TYPE_PORT && std::memcmp(key, &HAL_CPU_IF_KEY, sizeof *key) != 0) {
        if (const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key))
            return ifp->l3_intf_id;
    }
    return hal_brx_rif_invalid_id();
}

void hal_brx_acl_ipv4_resolve(hal_brx_backend *, const uint8_t *addr, hal_nh_path *out)
{
    std::memset(out, 0, sizeof *out);
    // The unknown type is what the caller sees when no route or no resolved path is found, since
    // the function returns nothing.
    out->ifkey.type = HAL_IF_TYPE_UNKNOWN;
    hal_route *route = nullptr;
    hal_route local{};
    hal_route_lpm_lookup_with_neigh_ip(addr, HAL_AF_INET, 0, &route);
    // The helper may hand back local as the route, with a default route filled in. The pointer
    // comparison at the end tells whether that happened.
    route = hal_route_check_and_populate_default_route(&route, &local, 0, 0);
    if (!route)
        return;
    // Only the first resolved path is used, also when the route has several next hops.
    if (const hal_nh_path *path = hal_route_next_hop_path_get_first_resolved(route)) {
        std::memcpy(out, path, sizeof *out);
        char name[256];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "dst_ip %u.%u.%u.%u resolved to %s", addr[0], addr[1], addr[2],
                       addr[3], hal_brx_if_key_to_str(&out->ifkey, name, sizeof name));
    }
    // Comes after the path was copied to out, because the path may belong to local. A route that
    // came from the lookup is not uninitialised here.
    if (route == &local)
        hal_route_uninit(&local);
}

uint8_t hal_brx_rule_ethertype_get(const hal_acl_rule *rule, uint16_t *out)
{
    // The ethertype match wins when the rule carries both. Of the VLAN protocol the low 16 bits
    // are taken. With neither match the answer is 0 and out is left as it was.
    if (rule->match_flags & HAL_ACL_MATCH_ETHERTYPE) {
        *out = rule->ethertype;
        return 1;
    }
    if (rule->match_flags & HAL_ACL_MATCH_VLAN_PROTO) {
        *out = static_cast<uint16_t>(rule->vlan_proto & 0xFFFF);
        return 1;
    }
    return 0;
}

} // extern "C"
