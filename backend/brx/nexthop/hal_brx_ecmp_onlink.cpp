// The neighbours behind an ECMP's IP next hops: kept programmed while an
// ECMP uses them (the ECMP is a user of the neighbour's host cache entry),
// removed with the last user when the daemon has no host route for them.
// Also the texts of next-hop keys and data, and the SDK next-hop record's
// initial form.
#include <hal_nexthop.h>
#include "core/hal_brx_status.h"
#include <hal_route.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hal_brx_backend.h"
#include "hal_brx_ecmp.h"
#include "interface/hal_brx_if.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_ecmp_onlink.h"
#include "core/hal_brx_log.h"
#include "utils/hal_brx_alloc.h"

#define ECMP_ID_FMT "(%d, %d, %ld)"
#define ECMP_ID_ARGS(e)                                                                            \
    static_cast<int>((e)->ecmp_id.sdk_id), static_cast<int>((e)->ecmp_id.clone_id),                \
        static_cast<long>((e)->ecmp_id.hal_id)
#define USER_ID_ARGS(id) 0, 0, static_cast<long>(id)

namespace {

constexpr uint32_t kPathSkipFlags = 0x1E01u;
constexpr uint32_t kPathUnresolved = 0x4u;
constexpr uint32_t kPathHost = 0x2u;
constexpr uint32_t kMaxNextHops = HAL_BRX_ECMP_NEXT_HOPS_MAX;

void route_free(hal_route *route)
{
    if (!route)
        return;
    hal_route_uninit(route);
    std::free(route);
}

hal_route *route_new(uint32_t n)
{
    auto *r = HAL_BRX_CALLOC_OF(hal_route, 1);
    hal_route_init(r, n);
    return r;
}

// The address of next hop idx: inside the MPLS key for an MPLS container.
kq_ip_addr_t nh_address(const hal_brx_ecmp *ecmp, uint32_t idx)
{
    const kq_next_hop_key_t &k = ecmp->ecmp_data.nh_key[idx].hw_key;
    if (ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS) {
        hal_brx_nh_key_mpls m;
        std::memcpy(&m, k.next_hop_key_entry.raw, sizeof m);
        return m.ip;
    }
    return k.next_hop_key_entry.ip.address;
}

// A host destination: /128 for IPv6, else /32.
void host_dst(hal_route *route, const kq_ip_addr_t &ip)
{
    uint8_t len = 0;
    hw_ip_addr_to_hal(&route->dst.family, route->dst.addr, &len, &ip);
    const bool v6 = ip.version == KQ_IP_VERSION_IPV6;
    route->dst.family = v6 ? HAL_AF_INET6 : HAL_AF_INET;
    route->dst.prefixlen = v6 ? 128 : 32;
}

// The one-path host route of a path of an on-link route, in place: it lives
// for one neighbour's set or unset, which keeps no pointer to it.
struct path_host_route {
    hal_route route{};
    hal_next_hop path{};

    path_host_route(const hal_route *onlink, const hal_next_hop *p)
    {
        hal_route_copy_dest_only(&route, onlink);
        route.flags = onlink->flags;
        hal_next_hop_copy(&path, p);
        path.flags |= kPathHost;
        route.next_hops = &path;
        route.num_next_hops = 1;
        std::memcpy(route.dst.addr, p->gw, sizeof route.dst.addr);
    }
    path_host_route(const path_host_route &) = delete;
    path_host_route &operator=(const path_host_route &) = delete;
};

char *route_text(const hal_route *r)
{
    return hal_route_to_string(r);
}

// The on-link route's destination: the host of its first path (false, with
// the error line, without one).
HAL_BRX_NODISCARD bool onlink_host_finish(const hal_brx_ecmp *ecmp, hal_route *r)
{
    const hal_next_hop *first = hal_route_next_hop_path_get_first(r);
    if (!first) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to get first active path for onlink route");
        HAL_BRX_ERR("ERR ECMP: failed to convert ecmp %ld to onlink host", static_cast<long>(ecmp->ecmp_id.hal_id));
        return false;
    }
    host_dst(r, nh_address(ecmp, 0));
    std::memcpy(r->dst.addr, first->gw, sizeof r->dst.addr);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: converted ecmp %ld to onlink host",
                   static_cast<long>(ecmp->ecmp_id.hal_id));
    return true;
}

// A container's on-link route with its paths in place: a container is made
// and released far more often than its next hops change, and the route
// lives for one set or unset of its neighbours.
struct onlink_route {
    hal_route route{};
    hal_next_hop paths[kMaxNextHops];

    // The container's paths in the daemon's order; false (logged) when the
    // container has none to give.
    bool convert(const hal_brx_ecmp *ecmp)
    {
        const uint32_t n = ecmp->ecmp_data.num_next_hops;
        KESTD_FATAL_ASSERT(ecmp->ecmp_data.nh_key && ecmp->ecmp_data.nh_data && n && n <= kMaxNextHops);
        std::memset(static_cast<void *>(paths), 0, n * sizeof paths[0]);
        route.tableid = ecmp->table_id;
        route.flags = ecmp->ecmp_flags;
        route.next_hops = paths;
        route.num_next_hops = n;
        hal_brx_route_ecmp_paths_fill(ecmp, &route);
        return onlink_host_finish(ecmp, &route);
    }
};

uint8_t host_ecmp_user_set(hal_brx_backend *backend, hal_route *route, int64_t hal_id, hal_brx::l3::if_facts &facts,
                           bool keep_entry = false);
HAL_BRX_NODISCARD uint8_t host_ecmp_user_unset(hal_brx_backend *backend, hal_route *route, int64_t hal_id,
                             hal_brx::l3::if_facts &facts);
HAL_BRX_NODISCARD uint8_t idx_user_set(hal_brx_ecmp_init_args *args, uint32_t idx, bool keep_entry);

} // namespace

extern "C" {

void *hal_brx_hw_next_hop_init(hal_brx_backend *, void *next_hop)
{
    // Callers hand in the ECMP next hop or the shorter next-hop destination
    // of an FDB entry (no trap priority): only the key, weight, action and
    // counter they share are written.
    constexpr size_t kShared = offsetof(kq_next_hop_t, next_hop_data.trap_prio);
    auto *rec = static_cast<kq_next_hop_t *>(next_hop);
    std::memset(next_hop, 0, kShared);
    rec->next_hop_data.weight = 1;
    rec->next_hop_data.action = KQ_ROUTER_ACTION_FORWARD;
    rec->next_hop_data.counter_id = 0;
    return next_hop;
}

char *hal_brx_ecmp_nh_key_to_str(const hal_brx_ecmp_nh_key *key)
{
    constexpr size_t kLen = 304;
    auto *out = HAL_BRX_CALLOC_OF(char, kLen);
    char ip[48];
    const kq_next_hop_key_t &k = key->hw_key;
    switch (k.type) {
    case HAL_BRX_NH_KEY_IP:
        hw_ip_addr_to_str(&k.next_hop_key_entry.ip.address, ip);
        std::snprintf(out, kLen, "nh-type-ip : ip %s rif %d wt %d", ip, k.next_hop_key_entry.ip.rif, key->hw_weight);
        break;
    case HAL_BRX_NH_KEY_TUNNEL: {
        hal_brx_nh_key_tunnel t;
        std::memcpy(&t, k.next_hop_key_entry.raw, sizeof t);
        hw_ip_addr_to_str(&t.underlay_ip, ip);
        std::snprintf(out, kLen, "nh-type-encap : underlay-ip %s tunnel-id 0x%x wt %d", ip, t.tunnel_id,
                      key->hw_weight);
        break;
    }
    case HAL_BRX_NH_KEY_MC: {
        uint32_t id = 0;
        std::memcpy(&id, k.next_hop_key_entry.raw, sizeof id);
        std::snprintf(out, kLen, "nh-type-mc-container mc-container-id : %d wt %d", static_cast<int>(id),
                      key->hw_weight);
        break;
    }
    case HAL_BRX_NH_KEY_MPLS: {
        hal_brx_nh_key_mpls m;
        std::memcpy(&m, k.next_hop_key_entry.raw, sizeof m);
        hw_ip_addr_to_str(&m.ip, ip);
        char labels[192] = "";
        size_t used = 0;
        // The stack holds six entries whatever the count says.
        for (uint32_t i = 0; i < m.num_labels && i < HAL_BRX_NH_KEY_LABELS; ++i) {
            const int w = std::snprintf(labels + used, sizeof labels - used, "label %u: %u ", i, m.labels[i].label);
            if (w < 0 || static_cast<size_t>(w) >= sizeof labels - used)
                break;
            used += static_cast<size_t>(w);
        }
        std::snprintf(out, kLen, "nh-type-mpls : ip %s rif %d label_cnt %d labels: %s", ip, m.rif,
                      static_cast<int>(m.num_labels), labels);
        break;
    }
    default:
        std::snprintf(out, kLen, "nh-type : nh-type-invalid");
        break;
    }
    return out;
}

char *hal_brx_ecmp_nh_data_to_str(const hal_brx_ecmp_nh_data *data)
{
    constexpr size_t kLen = 512;
    auto *out = HAL_BRX_CALLOC_OF(char, kLen);
    char key[128];
    hal_brx_if_key_to_str(&data->if_key, key, sizeof key);
    const uint8_t *m = data->mac;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    std::snprintf(out, kLen, "hw_data: weight %d action %dcid %d trap-prio %dflags 0x%x svi %d bridge-id %d mac %s if-key %s",
                  static_cast<int>(data->nh_data.weight), static_cast<int>(data->nh_data.action),
                  static_cast<int>(data->nh_data.counter_id), static_cast<int>(data->nh_data.trap_prio), data->flags,
                  static_cast<int>(data->bridge_vlan), static_cast<int>(data->bridge_id), mac, key);
    return out;
}

hal_route *hal_brx_ecmp_to_onlink_host(hal_brx_backend *backend, const hal_brx_ecmp *ecmp)
{
    const hal_brx_ecmp_data &d = ecmp->ecmp_data;
    KESTD_FATAL_ASSERT(d.nh_key && d.nh_data && d.num_next_hops);
    // The conversion sizes the paths itself.
    hal_route *r = route_new(0);
    r->tableid = ecmp->table_id;
    r->flags = ecmp->ecmp_flags;
    hal_brx::dropped(hal_brx_route_ecmp_to_hal_route(backend, ecmp, ecmp->table_id, r), hal_brx::why::read_changes_nothing);
    if (!onlink_host_finish(ecmp, r)) {
        route_free(r);
        return nullptr;
    }
    return r;
}

hal_route *hal_brx_ecmp_idx_to_onlink_host(const hal_brx_ecmp *ecmp, uint32_t idx)
{
    const hal_brx_ecmp_data &d = ecmp->ecmp_data;
    KESTD_FATAL_ASSERT(d.nh_key && d.nh_data);
    KESTD_FATAL_ASSERT(idx < d.num_next_hops);
    hal_route *r = route_new(1);
    r->tableid = ecmp->table_id;
    r->flags = ecmp->ecmp_flags;
    const kq_ip_addr_t ip = nh_address(ecmp, idx);
    hal_next_hop &p = r->next_hops[0];
    uint8_t len = 0;
    hw_ip_addr_to_hal(&p.family, p.gw, &len, &ip);
    p.ifkey = d.nh_data[idx].if_key;
    p.flags = d.nh_data[idx].flags | kPathHost;
    p.bridge_vlan = d.nh_data[idx].bridge_vlan;
    p.bridge_id = d.nh_data[idx].bridge_id;
    std::memcpy(p.mac, d.nh_data[idx].mac, sizeof p.mac);
    p.weight = d.nh_key[idx].hw_weight;
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *kt = hal_brx_ecmp_nh_key_to_str(&d.nh_key[idx]);
        char *dt = hal_brx_ecmp_nh_data_to_str(&d.nh_data[idx]);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: converted ecmp key at idx %d to hal nh:nh key %s nh data %s",
                       static_cast<int>(idx), kt, dt);
        std::free(kt);
        std::free(dt);
    }
    host_dst(r, ip);
    return r;
}

HAL_BRX_NODISCARD uint8_t hal_brx_hw_host_ecmp_user_set(hal_brx_backend *backend, hal_route *route, int64_t hal_id)
{
    hal_brx::l3::if_facts facts;
    return host_ecmp_user_set(backend, route, hal_id, facts);
}

HAL_BRX_NODISCARD uint8_t hal_brx_hw_host_ecmp_user_unset(hal_brx_backend *backend, hal_route *route, int64_t hal_id)
{
    hal_brx::l3::if_facts facts;
    return host_ecmp_user_unset(backend, route, hal_id, facts);
}

} // extern "C"

namespace {

// The ECMP user set and unset of one neighbour, reading interfaces and the
// router id through facts that the container's next hops share.  With
// keep_entry, a neighbour already programmed is left as it stands (the
// container only names it again): a refused update giving a container back
// its previous next hops restores the chip as it was, and the neighbour,
// which the user's unset kept whole, may hold what the daemon gave it.
uint8_t host_ecmp_user_set(hal_brx_backend *backend, hal_route *route, int64_t hal_id, hal_brx::l3::if_facts &facts,
                           bool keep_entry)
{
    KESTD_FATAL_ASSERT(hal_id != 0);
    // Why the user could not be set, for the one error line.
    const char *why = "neighbour of the route not found";
    kq_status_t status = KQ_STATUS_ENTRY_NOT_FOUND;
    hal_brx_l3_neigh_t neigh;
    hal_brx_host_cache_entry *e = nullptr;
    void *stored = nullptr;
    bool quiet = false;
    if (!hal_brx::l3::route_hw_neigh_get(backend, route, &neigh, 0, facts))
        goto fail;
    // The host set below evaluates the same route: a quiet evaluation is
    // not repeated.
    quiet = facts.last_eval_quiet();
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(route);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: setting ecmp user %ld to host entry %s", static_cast<long>(hal_id), t);
        std::free(t);
    }
    e = hal_brx_hw_host_cache_find(backend, &neigh);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: setting host entry by ecmp user %ld", static_cast<long>(hal_id));
        // The host set evaluates the route as above: it starts from this
        // look-up and hands back the entry it programmed.
        hal_brx::l3::host_entry_hint hint{true, nullptr, quiet ? &neigh : nullptr};
        if (!hal_brx::l3::host_set(backend, route, nullptr, facts, &hint)) {
            why = "host entry not programmed";
            status = KQ_STATUS_ERROR;  // the host set logged the SDK's own answer
            goto fail;
        }
        e = hint.looked_up ? hint.entry : hal_brx_hw_host_cache_find(backend, &neigh);
        if (!e) {
            hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, 0);
            HAL_BRX_ERR("ERR ECMP: host cache entry not found ecmp user %ld", static_cast<long>(hal_id));
            why = "host cache entry not found";
            goto fail;
        }
        // Made for ECMP users: the daemon has no host route for it.
        e->neigh_user = 0;
    } else if (!keep_entry && !hal_brx_hw_neigh_data_equal(&e->neigh, &neigh)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: host-entry needs update; ecmp hal_id %ld", static_cast<long>(hal_id));
        const uint8_t daemon_user = e->neigh_user;
        hal_brx::l3::host_entry_hint hint{true, e, quiet ? &neigh : nullptr};
        if (!hal_brx::l3::host_set(backend, route, nullptr, facts, &hint)) {
            why = "host entry not programmed";
            status = KQ_STATUS_ERROR;  // the host set logged the SDK's own answer
            goto fail;
        }
        e = hint.looked_up ? hint.entry : hal_brx_hw_host_cache_find(backend, &neigh);
        if (!e) {
            hal_brx_l3_neigh_t_print(&neigh, neigh.vrid, 0);
            HAL_BRX_ERR("ERR ECMP: host cache entry not found ecmp user %ld", static_cast<long>(hal_id));
            why = "host cache entry not found";
            goto fail;
        }
        // Re-programming for an ECMP does not make the daemon a user.
        e->neigh_user = daemon_user;
    }
    KESTD_FATAL_ASSERT(e->ecmp_users_ht);
    {
        // A container names each neighbour once: the add itself is the
        // one probe, and a user already listed keeps its record.
        hal_brx_ecmp_id *id = hal_brx::l3::ecmp_user_record_take(hal_id);
        if (!hash_table_add(e->ecmp_users_ht, &id->hal_id, sizeof id->hal_id, id)) {
            hal_brx::l3::ecmp_user_record_free(id);
            KESTD_FATAL_ASSERT(hash_table_find(e->ecmp_users_ht, &hal_id, sizeof hal_id, &stored));
            const auto *kept = static_cast<const hal_brx_ecmp_id *>(stored);
            KESTD_FATAL_ASSERT(kept->hal_id == hal_id && kept->sdk_id == 0 && kept->clone_id == 0);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found host cache entry for ecmp user %ld",
                           static_cast<long>(hal_id));
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully set ecmp user %ld in host entry", static_cast<long>(hal_id));
    return 1;
fail: {
    char *t = route_text(route);
    HAL_BRX_ERR("ERR ECMP: failed to set ecmp user %ld for route %s status = %s: %s", static_cast<long>(hal_id), t,
                kq_status_str(status), why);
    std::free(t);
}
    return 0;
}

HAL_BRX_NODISCARD uint8_t host_ecmp_user_unset(hal_brx_backend *backend, hal_route *route, int64_t hal_id,
                             hal_brx::l3::if_facts &facts)
{
    KESTD_FATAL_ASSERT(hal_id != 0);
    hal_brx_l3_neigh_t neigh;
    if (!hal_brx::l3::route_hw_neigh_get(backend, route, &neigh, 1, facts)) {
        char *t = route_text(route);
        HAL_BRX_ERR("ERR ECMP: (%d, %d, %ld) Failed to unset ecmp user for host route %s status = %s",
                    USER_ID_ARGS(hal_id), t, kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND));
        std::free(t);
        return 0;
    }
    // The host unset below evaluates the same route: a quiet evaluation is
    // not repeated.
    const bool quiet = facts.last_eval_quiet();
    hal_brx_host_cache_entry *e = hal_brx_hw_host_cache_find(backend, &neigh);
    uint8_t rc = 1;
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: (%d, %d, %ld) failed to find host entry", USER_ID_ARGS(hal_id));
    } else {
        KESTD_FATAL_ASSERT(e->ecmp_users_ht);
        void *stored = nullptr;
        if (hash_table_delete(e->ecmp_users_ht, &hal_id, sizeof hal_id, &stored)) {
            const auto *id = static_cast<const hal_brx_ecmp_id *>(stored);
            KESTD_FATAL_ASSERT(id->hal_id == hal_id && id->sdk_id == 0 && id->clone_id == 0);
            hal_brx::l3::ecmp_user_record_free(static_cast<hal_brx_ecmp_id *>(stored));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: (%d, %d, %ld) try unsetting user in host entry",
                           USER_ID_ARGS(hal_id));
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: (%d, %d, %ld) failed to find ecmp user", USER_ID_ARGS(hal_id));
            rc = 0;
        }
        if (hash_table_count(e->ecmp_users_ht) == 0 && e->neigh_user != 1) {
            hal_brx::dropped(hal_brx::l3::host_unset(backend, route, facts, &e, quiet ? &neigh : nullptr), hal_brx::why::logged);
            if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
                char *t = route_text(route);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: (%d, %d, %ld) unset ecmp users for host %s: done",
                               USER_ID_ARGS(hal_id), t);
                std::free(t);
            }
        }
    }
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(route);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: (%d, %d, %ld) unset ecmp from host entry %s: skip",
                       USER_ID_ARGS(hal_id), t);
        std::free(t);
    }
    return rc;
}

// The user is the ECMP being updated; the next hop comes from the one that
// holds the new next hops.
HAL_BRX_NODISCARD uint8_t idx_user_set(hal_brx_ecmp_init_args *args, uint32_t idx, bool keep_entry)
{
    hal_route *host = hal_brx_ecmp_idx_to_onlink_host(args->new_ecmp, idx);
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(host);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp user %ld for host entry %s",
                       static_cast<long>(args->old_ecmp->ecmp_id.hal_id), t);
        std::free(t);
    }
    hal_brx::l3::if_facts facts;
    const uint8_t rc = host_ecmp_user_set(args->backend, host, args->old_ecmp->ecmp_id.hal_id, facts, keep_entry);
    route_free(host);
    return rc;
}

} // namespace

extern "C" {

void hal_brx_hw_host_ecmp_users_move(hal_brx_backend *, hal_brx_host_cache_entry *to, hal_brx_host_cache_entry *from)
{
    KESTD_FATAL_ASSERT(to && from);
    KESTD_FATAL_ASSERT(to->ecmp_users_ht && from->ecmp_users_ht);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: moving %d users from source to destination",
                   hash_table_count(from->ecmp_users_ht));
    hash_table_foreach(
        from->ecmp_users_ht,
        [](void *value, void *arg) {
            auto *id = static_cast<hal_brx_ecmp_id *>(value);
            auto *dest = static_cast<hash_table_t *>(arg);
            // A user already on the destination keeps its one record.
            if (!hash_table_add(dest, &id->hal_id, sizeof id->hal_id, id))
                hal_brx::l3::ecmp_user_record_free(id);
            return HASH_TABLE_WALK_REMOVE;
        },
        to->ecmp_users_ht);
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_onlink_host_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    if (hal_brx_ecmp_container_is_non_ip(ecmp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: skipping for non ip containers");
        return 1;
    }
    onlink_route converted;
    if (!converted.convert(ecmp)) {
        HAL_BRX_ERR("ERR ECMP: failed to convert ecmp to onlink host");
        HAL_BRX_ERR("ERR ECMP: failed to set ecmp onlink host");
        return 0;
    }
    hal_route *const onlink = &converted.route;
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(onlink);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: %ld setting ecmp onlink host for route %s",
                       static_cast<long>(ecmp->ecmp_id.hal_id), t);
        std::free(t);
    }
    const uint32_t paths = hal_route_next_hop_num_next_hops_get(onlink);
    if (!paths)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: route is not a onlink host");
    // Every next hop gets its neighbour: one that cannot be set (logged by
    // the user set) does not keep the later ones from theirs.
    hal_brx::l3::if_facts facts;
    for (uint32_t i = 0; i < paths; ++i) {
        const hal_next_hop *p = hal_next_hop_path_get(onlink, i);
        if (!p || (p->flags & kPathSkipFlags) || (p->flags & kPathUnresolved))
            continue;
        path_host_route host(onlink, p);
        host_ecmp_user_set(backend, &host.route, ecmp->ecmp_id.hal_id, facts);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully set onlink host");
    return 1;
}

void hal_brx_ecmp_onlink_host_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    if (hal_brx_ecmp_container_is_non_ip(ecmp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: " ECMP_ID_FMT " skipping for non ip containers", ECMP_ID_ARGS(ecmp));
        return;
    }
    onlink_route converted;
    if (!converted.convert(ecmp)) {
        HAL_BRX_ERR("ERR ECMP: " ECMP_ID_FMT " onlink host route not found", ECMP_ID_ARGS(ecmp));
        return;
    }
    hal_route *const onlink = &converted.route;
    const uint32_t paths = hal_route_next_hop_num_next_hops_get(onlink);
    if (!paths && HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(onlink);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: " ECMP_ID_FMT " host route %s not onlink", ECMP_ID_ARGS(ecmp), t);
        std::free(t);
    }
    hal_brx::l3::if_facts facts;
    for (uint32_t i = 0; i < paths; ++i) {
        const hal_next_hop *p = hal_next_hop_path_get(onlink, i);
        if (!p) {
            char *t = route_text(onlink);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: " ECMP_ID_FMT " skip nh[%d] | route %s", ECMP_ID_ARGS(ecmp),
                           static_cast<int>(i), t);
            std::free(t);
            continue;
        }
        path_host_route host(onlink, p);
        hal_brx::dropped(host_ecmp_user_unset(backend, &host.route, ecmp->ecmp_id.hal_id, facts), hal_brx::why::logged);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: " ECMP_ID_FMT " onlink host ecmp user unset success", ECMP_ID_ARGS(ecmp));
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_idx_onlink_host_set(hal_brx_ecmp_init_args *args, uint32_t idx)
{
    return idx_user_set(args, idx, false);
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_idx_onlink_host_restore(hal_brx_ecmp_init_args *args, uint32_t idx)
{
    return idx_user_set(args, idx, true);
}

void hal_brx_ecmp_nh_idx_onlink_host_unset(hal_brx_ecmp_init_args *args, uint32_t idx)
{
    hal_route *host = hal_brx_ecmp_idx_to_onlink_host(args->old_ecmp, idx);
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        char *t = route_text(host);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp user %ld for host entry %s",
                       static_cast<long>(args->old_ecmp->ecmp_id.hal_id), t);
        std::free(t);
    }
    hal_brx::dropped(hal_brx_hw_host_ecmp_user_unset(args->backend, host, args->old_ecmp->ecmp_id.hal_id), hal_brx::why::logged);
    route_free(host);
}

} // extern "C"
