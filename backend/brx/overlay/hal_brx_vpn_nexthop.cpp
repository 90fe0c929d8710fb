// Remote VTEP next hops.  A tunnel set for (VNI, remote) finds or creates the
// remote's entry, refreshes its copy of the underlay route and then makes
// the VNI a replicating user (flood list gains the remote) or takes the
// remote out of the VNI's flood list.  The entry lives while one VNI uses
// it.  A VNI that lost the NVE tunnel has no next hops: its sets answer 0
// and its unsets do nothing.
#include "hal_brx_vpn_nexthop.h"
#include "core/hal_brx_status.h"

#include <hal_nexthop.h>

#include <cstdlib>
#include <cstring>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_start_mode.h"
#include "hal_brx_vpn_decap.h"
#include "hal_brx_vpn_flood.h"
#include "utils/hal_brx_alloc.h"

// Keeps two levels of tables: the tunnel's nexthop_ht holds an entry for each remote, and the
// entry's users_ht holds a record for each VNI using it. A set files or refreshes the entry and
// then takes the flood set or the flood unset path, both of which create or update the user
// record. An unset leaves the flood list, drops the user and frees the entry with its last user.
// The tables hold plain pointers to records owned here, so a record leaves its table before it is
// freed.
static_assert(sizeof(hal_route) <= sizeof(hal_tunnel::route), "a tunnel carries a whole route");
// The lookups pass the key as raw bytes of this size, so a change in its layout has to be noticed
// at build time.
static_assert(sizeof(hal_brx_mc_container_nh) == 28, "next-hop key");

namespace {

time_t invariant_collected;

// Collects a debug dump and then ends the module. As it does not return, callers need no error
// path after it.
[[noreturn]] void broken(const char *what)
{
    hal_brx_debug_collect(&invariant_collected, "hal_debug_dump", nullptr);
    hal_brx_module_fatal(what, __FILE__, __LINE__);
}

// A VNI without a tunnel has no table to search and gets the same null answer as an unknown
// remote.
hal_brx_vpn_tunnel_nexthop_entry *entry_find(const hal_brx_logical_vpn *lvpn, const hal_brx_mc_container_nh *key)
{
    void *v = nullptr;
    if (!lvpn->tunnel || !hash_table_find(lvpn->tunnel->nexthop_ht, key, sizeof *key, &v))
        return nullptr;
    return static_cast<hal_brx_vpn_tunnel_nexthop_entry *>(v);
}

// Users are filed under the VNI number. Some callers pass t->key.key and others lvpn->key.ln_key,
// so the tunnel and the VPN handed in together must carry the same number.
hal_brx_vpn_tunnel_nexthop_user *user_find(const hal_brx_vpn_tunnel_nexthop_entry *entry, uint32_t ln_key)
{
    void *v = nullptr;
    if (!hash_table_find(entry->users_ht, &ln_key, sizeof ln_key, &v))
        return nullptr;
    return static_cast<hal_brx_vpn_tunnel_nexthop_user *>(v);
}

void user_update(hal_brx_vpn_tunnel_nexthop_user *user, const hal_tunnel *t)
{
    user->local_ip = t->key.local_ip;
    user->mtu = t->mtu;
    user->ttl = t->ttl;
    // Assigned as a whole, not merged, so a learn or replication bit from an earlier set does not
    // survive.
    user->flags = static_cast<uint8_t>((t->is_repl_node ? HAL_BRX_VPN_NH_USER_REPL_NODE : 0) |
                                       (t->learn_en ? HAL_BRX_VPN_NH_USER_LEARN : 0));
}

hal_brx_vpn_tunnel_nexthop_user *user_find_or_alloc(hal_brx_vpn_tunnel_nexthop_entry *entry, const hal_tunnel *t)
{
    if (hal_brx_vpn_tunnel_nexthop_user *user = user_find(entry, t->key.key)) {
        user_update(user, t);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "nexthop_user_entry exists for tunel_key %u", t->key.key);
        return user;
    }
    hal_brx_vpn_tunnel_nexthop_user *user = hal_brx_vpn_tunnel_nexthop_user_alloc(entry, t);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "nexthop_user_entry created for tunel_key %u", t->key.key);
    return user;
}

// The entry's copy of the daemon's underlay route towards the remote.
void route_refresh(hal_brx_vpn_tunnel_nexthop_entry *entry, const hal_tunnel *t)
{
    // With a multicast underlay the entry's route is left alone; in a new entry that means the
    // zeroes it was allocated with.
    if (t->ul_mcast)
        return;
    hal_route src;
    // t->route is only storage large enough for a route, so it is copied into a real hal_route
    // before the accessors read it. The copy is shallow and its contents still belong to the
    // tunnel, which is why src is not released here.
    std::memcpy(&src, t->route, sizeof src);
    // The order matters: the old route is released, the new one is sized for as many next hops as
    // the source has, and only then is it filled.
    hal_route_uninit(&entry->route);
    hal_route_init(&entry->route, hal_route_next_hop_num_next_hops_get(hal_next_hop_get(&src)));
    hal_route_copy(&entry->route, &src);
}

} // namespace

extern "C" {

void hal_brx_vpn_tunnel_nexthop_key_make(const hal_brx_logical_vpn *lvpn, const hal_tunnel *t,
                                         hal_brx_mc_container_nh *key)
{
    // Zeroed first because the whole struct serves as the lookup key: stray bytes in padding or
    // unused parts would make two keys for the same remote differ.
    std::memset(key, 0, sizeof *key);
    key->type = KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP;
    hal_brx_vpn_ipv4_addr_to_hw(&t->key.remote_ip, &key->data.tunnel_encap_ip.underlay_dip);
    key->data.tunnel_encap_ip.tunnel_id = lvpn->tunnel ? lvpn->tunnel->tunnel_id : 0;
}

hal_brx_vpn_tunnel_nexthop_user *hal_brx_vpn_tunnel_nexthop_user_alloc(hal_brx_vpn_tunnel_nexthop_entry *entry,
                                                                       const hal_tunnel *t)
{
    auto *user = HAL_BRX_CALLOC_OF(hal_brx_vpn_tunnel_nexthop_user, 1);
    user->ln_key = t->key.key;
    user_update(user, t);
    // A VNI already in the table is fatal here, so callers look with user_find first.
    if (!hash_table_add(entry->users_ht, &user->ln_key, sizeof user->ln_key, user))
        broken("success");
    return user;
}

void hal_brx_vpn_tunnel_nexthop_free(hal_brx_vpn_tunnel_nexthop_entry *entry)
{
    if (!entry)
        return;
    // Freeing an entry that still has users is fatal, since their records would be lost with the
    // table.
    if (hash_table_count(entry->users_ht) != 0)
        broken("hash_table_count(nexthop_entry->users_ht) == 0");
    hash_table_free(entry->users_ht);
    hal_route_uninit(&entry->route);
    std::free(entry);
}

// Drops the users without touching flood lists or the chip. The walk removes each one from the
// table, so the count is 0 by the time the free checks it.
void hal_brx_vpn_tunnel_nexthop_release(hal_brx_vpn_tunnel_nexthop_entry *entry)
{
    if (!entry)
        return;
    hash_table_foreach(
        entry->users_ht,
        [](void *v, void *) -> int {
            std::free(v);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hal_brx_vpn_tunnel_nexthop_free(entry);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_flood_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                             const hal_tunnel *t, uint8_t update_hw)
{
    // A daemon request is no invariant: a flood set for a remote that does
    // not replicate is refused, never fatal.
    if (!t->is_repl_node) {
        HAL_BRX_ERR("ERR flood group set for tunnel key %u that is not a replication node", t->key.key);
        return 0;
    }
    if (!lvpn->tunnel)
        return 0;
    hal_brx_mc_container_nh key;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &key);
    hal_brx_vpn_tunnel_nexthop_entry *entry = entry_find(lvpn, &key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_key %u", lvpn->key.ln_key);
    // Does not make an entry itself; hal_brx_vpn_tunnel_nexthop_set has to have filed one for this
    // remote before.
    if (!entry)
        return 0;
    hal_brx_vpn_tunnel_nexthop_user *user = user_find_or_alloc(entry, t);
    user->flags |= HAL_BRX_VPN_NH_USER_REPL_NODE;
    // A multicast underlay hands on the key alone, as no route is refreshed for it; otherwise the
    // flood code gets the entry with its route.
    if (t->ul_mcast)
        return hal_brx_ul_mcast_vpn_flood_group_nexthop_set(backend, lvpn, &entry->key, update_hw);
    return hal_brx_vpn_flood_group_nexthop_set(backend, lvpn, entry, update_hw);
}

// Tells whether the remote has an entry in the tunnel, not whether this VNI uses it: an entry used
// only by another VNI also answers true.
bool hal_brx_vpn_tunnel_nexthop_known(const hal_brx_logical_vpn *lvpn, const hal_tunnel *t)
{
    if (!lvpn || !lvpn->tunnel)
        return false;
    hal_brx_mc_container_nh key;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &key);
    return entry_find(lvpn, &key) != nullptr;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_flood_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                               const hal_tunnel *t, uint8_t update_hw)
{
    if (!lvpn->tunnel)
        return 0;
    hal_brx_mc_container_nh key;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &key);
    hal_brx_vpn_tunnel_nexthop_entry *entry = entry_find(lvpn, &key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_key %u", lvpn->key.ln_key);
    if (!entry)
        return 0;
    // Creates the user when there is none, because a set for a remote that does not replicate also
    // comes this way. That record keeps the entry in use and is what
    // hal_brx_vpn_tunnel_nexthop_user_get reads.
    hal_brx_vpn_tunnel_nexthop_user *user = user_find_or_alloc(entry, t);
    // Needed after the refresh above: on an unset, t may still say that the remote replicates, and
    // the bit would have been copied from it.
    user->flags &= static_cast<uint8_t>(~HAL_BRX_VPN_NH_USER_REPL_NODE);
    // The daemon's record learns that it no longer replicates.
    const_cast<hal_tunnel *>(t)->repl_tunnel_id = 0;
    return hal_brx_vpn_flood_group_nexthop_unset(backend, lvpn, &entry->key, update_hw);
}

// Neither looks up nor files an entry or a user: the key is built on the stack and passed straight
// on, with tunnel id 0 when the VNI has no tunnel.
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_tunnel_flood_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                      const hal_tunnel *t, uint8_t update_hw)
{
    hal_brx_mc_container_nh nh;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &nh);
    return hal_brx_ul_mcast_vpn_flood_group_nexthop_set(backend, lvpn, &nh, update_hw);
}

HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_tunnel_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                const hal_tunnel *t, uint8_t update_hw)
{
    return hal_brx_ul_mcast_vpn_tunnel_flood_nexthop_set(backend, lvpn, t, update_hw);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *t,
                                       uint8_t update_hw)
{
    if (!lvpn->tunnel)
        return 0;
    hal_brx_mc_container_nh key;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &key);
    if (hal_brx_vpn_tunnel_nexthop_entry *entry = entry_find(lvpn, &key)) {
        // An entry shared with other VNIs is refreshed too, so the latest set decides the route
        // for each of its users.
        route_refresh(entry, t);
    } else {
        entry = HAL_BRX_CALLOC_OF(hal_brx_vpn_tunnel_nexthop_entry, 1);
        entry->key = key;
        entry->users_ht = hash_table_alloc(4096);
        route_refresh(entry, t);
        if (!hash_table_add(lvpn->tunnel->nexthop_ht, &entry->key, sizeof entry->key, entry)) {
            char ip[64];
            hw_ip_addr_to_str(&key.data.tunnel_encap_ip.underlay_dip, ip);
            HAL_BRX_ERR("ERR unexpected duplicate key %s type %u", ip, key.type);
            // The new entry has no users yet, so the check in the free passes.
            hal_brx_vpn_tunnel_nexthop_free(entry);
            return 0;
        }
    }
    if (t->is_repl_node)
        return hal_brx_vpn_tunnel_flood_nexthop_set(backend, lvpn, t, update_hw);
    return hal_brx_vpn_tunnel_flood_nexthop_unset(backend, lvpn, t, update_hw);
}

void hal_brx_vpn_tunnel_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *t,
                                      uint8_t update_hw)
{
    if (!lvpn->tunnel)
        return;
    hal_brx_mc_container_nh key;
    hal_brx_vpn_tunnel_nexthop_key_make(lvpn, t, &key);
    hal_brx_vpn_tunnel_nexthop_entry *entry = entry_find(lvpn, &key);
    if (!entry)
        return;
    const hal_brx_vpn_tunnel_nexthop_user *user = user_find(entry, t->key.key);
    // The user holds the local address of the last set. If a set from address A was followed by
    // one from address B, a late unset for A is ignored and leaves B's next hop working.
    if (!user || user->local_ip != t->key.local_ip) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel local-ip is NOT matching with nh-user-entry!");
        return;
    }
    // The answer does not stop the teardown: the cleanup below asks for the flood list removal
    // again and then drops the user in any case.
    hal_brx::dropped(hal_brx_vpn_tunnel_flood_nexthop_unset(backend, lvpn, t, update_hw), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_vpn_tunnel_nexthop_cleanup(backend, lvpn, entry, 0, update_hw != 0), hal_brx::why::logged);
}

// Answers 1 only when the entry itself was freed, after which the caller must not touch it. With
// two VNIs on a remote, the first cleanup answers 0 and the second 1. A 0 also covers a VNI that
// was no user at all.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_nexthop_cleanup(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, void *nexthop,
                                           uint8_t inside_walk, bool update_hw)
{
    auto *entry = static_cast<hal_brx_vpn_tunnel_nexthop_entry *>(nexthop);
    if (!entry || !lvpn)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_key %u ", lvpn->key.ln_key);
    hal_brx_vpn_tunnel_nexthop_user *user = user_find(entry, lvpn->key.ln_key);
    if (!user)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "invoking flood_group_nexthop_unset, nh-user-cnt %d",
                   hash_table_count(entry->users_ht));
    hal_brx::dropped(hal_brx_vpn_flood_group_nexthop_unset(backend, lvpn, &entry->key, update_hw ? 1 : 0), hal_brx::why::logged);
    // The key passed here lies inside the user record, so the record is freed only afterwards.
    hash_table_delete(entry->users_ht, &user->ln_key, sizeof user->ln_key, nullptr);
    std::free(user);
    if (hash_table_count(entry->users_ht))
        return 0;
    // With inside_walk 1 the entry is left in nexthop_ht, and the walk that called has to remove
    // it, as its memory is freed just below.
    if (inside_walk != 1 && lvpn->tunnel)
        hash_table_delete(lvpn->tunnel->nexthop_ht, &entry->key, sizeof entry->key, nullptr);
    hal_brx_vpn_tunnel_nexthop_free(entry);
    return 1;
}

HAL_BRX_NODISCARD bool hal_brx_vpn_tunnel_nexthop_user_get(hal_brx_backend *, hal_brx_logical_vpn *lvpn,
                                         const kq_ip_addr_t *remote_ip, hal_tunnel *out)
{
    if (!lvpn || !lvpn->tunnel || !remote_ip)
        return false;
    // Has to come out the same as hal_brx_vpn_tunnel_nexthop_key_make would build it, zeroed bytes
    // included, or the lookup misses.
    hal_brx_mc_container_nh key{};
    key.type = KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP;
    key.data.tunnel_encap_ip.underlay_dip = *remote_ip;
    key.data.tunnel_encap_ip.tunnel_id = lvpn->tunnel->tunnel_id;
    hal_brx_vpn_tunnel_nexthop_entry *entry = entry_find(lvpn, &key);
    if (!entry)
        return false;
    const hal_brx_vpn_tunnel_nexthop_user *user = user_find(entry, lvpn->key.ln_key);
    if (!user)
        return false;
    hal_route dest;
    // Only the destination is handed out; clearing dest first means that the parts the copy leaves
    // alone reach the caller as zeroes and not as stack contents. out is written only after both
    // lookups succeeded, and fields not assigned here keep the caller's values.
    std::memset(&dest, 0, sizeof dest);
    hal_route_copy_dest_only(&dest, &entry->route);
    std::memcpy(out->route, &dest, sizeof dest);
    out->key.local_ip = user->local_ip;
    out->learn_en = (user->flags & HAL_BRX_VPN_NH_USER_LEARN) ? 1 : 0;
    out->is_repl_node = (user->flags & HAL_BRX_VPN_NH_USER_REPL_NODE) ? 1 : 0;
    out->mtu = user->mtu;
    out->ttl = user->ttl;
    return true;
}

} // extern "C"
