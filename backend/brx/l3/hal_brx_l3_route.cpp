// Unicast routes: the daemon's routes become SDK unicast routes (through a
// local RIF, a shared ECMP container, a next-hop group's container, or drop
// and trap), and the route cache remembers what was programmed, so that an
// update is a difference, a removal releases exactly what was taken, and the
// asynchronous mode can tell when a route is in hardware.
#include "stats/hal_brx_stat.h"
#include "core/hal_brx_status.h"
#include "stats/hal_brx_stat_counters.h"
#include "l2/hal_brx_l2_fdb.h"
#include "hal_brx_l3_route.h"
#include "hal_brx_l3mc.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "nexthop/hal_brx_l3_nhg.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <hal_core.h>

#include "hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_ecmp.h"
#include "hal_brx_l3_route_async.h"
#include "hal_brx_l3_config_count.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_mpls.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "utils/hal_brx_alloc.h"

namespace {

constexpr uint32_t kHealthEvery = 32;
constexpr int kHealthWeight = 50;
constexpr uint32_t kNhgFlagDrop = 0x20;
constexpr uint32_t kNhgFlagNullNh = 0x100;

// Route operations since the last health-checker notification; starts at 1.
uint32_t g_route_ops = 1;
HAL_BRX_RESET_TO_START(g_route_ops);
// Rate limit of the debug collection of a group with a null next hop.
time_t g_nhg_collect_last = 0;
HAL_BRX_RESET_TO_START(g_nhg_collect_last);

void count_route_op()
{
    if (g_route_ops % kHealthEvery == 0) {
        g_route_ops = 1;
        hal_health_chk_need_update(kHealthWeight);
    } else {
        ++g_route_ops;
    }
}

const char *route_text(const hal_route *route, char (&buf)[128])
{
    return hal_route_to_str(route, buf);
}

bool is_forwarding(uint32_t action)
{
    return action != KQ_ROUTER_ACTION_DROP && action != KQ_ROUTER_ACTION_TRAP;
}

const char *cmd_name(uint32_t cmd)
{
    switch (cmd) {
    case KQ_ACCESS_CMD_ADD: return "ADD";
    case KQ_ACCESS_CMD_SET: return "SET";
    case KQ_ACCESS_CMD_DELETE: return "DELETE";
    default: return "UNKNOWN";
    }
}

using hal_brx::l3::cookies_of;
using hal_brx::l3::prefix_programmable;

// fe80::/64 (the SDK's address words are in host byte order).
bool ipv6_link_local(const kq_ip_prefix_t &p)
{
    uint32_t w[2];
    std::memcpy(w, &p.prefix.ipv6.addr, sizeof w);
    return w[0] == 0xfe800000u && w[1] == 0;
}

hal_brx_route_cache_key cache_key_of(uint32_t vrid, const kq_ip_prefix_t &prefix)
{
    hal_brx_route_cache_key k;
    std::memset(&k, 0, sizeof k);
    k.vrid = vrid;
    k.prefix = prefix;
    return k;
}

hal_brx_l3_module_data *l3()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}

bool route_uses_nhg(const hal_route *route)
{
    return route && route->nhg == 1;
}

// Replace-compatible route data: a (new) may replace b (old) in place.
bool replace_compatible(const kq_uc_route_data_t &a, const kq_uc_route_data_t &b)
{
    if (b.type != KQ_UC_ROUTE_TYPE_LOCAL)
        return true;
    if (a.type != KQ_UC_ROUTE_TYPE_LOCAL)
        return false;
    if (is_forwarding(a.action) != is_forwarding(b.action))
        return false;
    return !is_forwarding(a.action) || a.uc_route_param.erif == b.uc_route_param.erif;
}

bool routes_identical(const hal_brx_l3_uc_route_t &a, const hal_brx_l3_uc_route_t &b)
{
    return a.vrid == b.vrid && std::memcmp(&a.data, &b.data, sizeof a.data) == 0;
}

void ip2me_count(hal_brx_l3_module_data *data, const hal_brx_route_cache_entry *e, int delta)
{
    if (e->key.prefix.version != KQ_IP_VERSION_IPV6 || e->type != KQ_UC_ROUTE_TYPE_IP2ME)
        return;
    uint32_t &n = ipv6_link_local(e->key.prefix) ? data->num_ll_v6_ip2me : data->num_nonll_v6_ip2me;
    if (delta < 0)
        HAL_BRX_MODULE_FATAL_IF(n == 0);
    n += static_cast<uint32_t>(delta);
}

// Whether the entry holds a route user of the container it names (whose
// users table then points at the entry's key).
bool holds_route_user(const hal_brx_route_cache_entry *e)
{
    return e->type == KQ_UC_ROUTE_TYPE_NEXT_HOP && !e->nhg_user && e->param;
}

// The SDK route of a cache entry (no next-hop list: it is not cached).
void cache_hw_route_get(hal_brx_backend *backend, const hal_brx_route_cache_entry *e, hal_brx_l3_uc_route_t *out)
{
    hal_brx_l3_uc_route_t_init(backend, out);
    out->key = e->key.prefix;
    out->vrid = e->key.vrid;
    out->data.type = e->type;
    out->data.action = e->action;
    out->data.trap_prio = e->priority;
    out->ecmp_nh_count = e->nh_count;
    out->flags = e->suppressed ? HAL_BRX_L3_UC_ROUTE_SUPPRESSED : 0;
    switch (e->type) {
    case KQ_UC_ROUTE_TYPE_NEXT_HOP: out->data.uc_route_param.ecmp_id = e->param; break;
    case KQ_UC_ROUTE_TYPE_LOCAL: out->data.uc_route_param.erif = static_cast<kq_router_interface_t>(e->param); break;
    case KQ_UC_ROUTE_TYPE_IP2ME:
        HAL_BRX_MODULE_FATAL_IF(is_forwarding(e->action));
        break;
    default:
        HAL_BRX_ERR("ERR unknown route type %u", e->type);
        hal_brx_module_fatal("unknown route type", __FILE__, __LINE__);
    }
}

void hal_brx_hw_route_cache_data_set(hal_brx_backend *, const hal_route *route, const hal_brx_l3_uc_route_t *hw,
                                     const hal_brx_route_cookies *prev, hal_brx_route_cache_entry *e)
{
    const hal_brx_route_cache_key key = e->key;
    const bool has_cookies = e->has_cookies;
    std::memset(e, 0, sizeof *e);
    e->key = key;
    e->has_cookies = has_cookies;
    hal_brx_route_cookies *cookies = cookies_of(e);
    if (cookies)
        *cookies = {};
    e->type = static_cast<uint8_t>(hw->data.type);
    e->action = hw->data.action;
    e->priority = hw->data.trap_prio;
    e->suppressed = (hw->flags & HAL_BRX_L3_UC_ROUTE_SUPPRESSED) ? 1 : 0;
    e->nhg_user = route_uses_nhg(route) ? 1 : 0;
    if (hal_brx_l3_async_rt_mode_enabled()) {
        const hal_brx_l3_module_data *data = l3();
        e->last_op_mode = (data ? data->async.last_op_mode : HAL_BRX_L3_ASYNC_MODE_SYNC) & 1u;
        // The mode is fixed from bring-up, so an entry made now has room.
        if (cookies) {
            if (prev && prev->create_cookie) {
                cookies->create_cookie = prev->create_cookie;
                cookies->create_ver = prev->create_ver;
                cookies->update_cookie = hw->data.cookie;
                cookies->update_ver = hw->cookie_ver;
            } else {
                cookies->create_cookie = hw->data.cookie;
                cookies->create_ver = hw->cookie_ver;
            }
        }
    } else {
        e->last_op_mode = HAL_BRX_L3_ASYNC_MODE_SYNC;
    }
    switch (hw->data.type) {
    case KQ_UC_ROUTE_TYPE_NEXT_HOP:
        if (is_forwarding(e->action)) {
            e->param = hw->data.uc_route_param.ecmp_id;
            e->nh_count = static_cast<uint16_t>(hw->ecmp_nh_count);
        }
        break;
    case KQ_UC_ROUTE_TYPE_LOCAL:
        e->param = hw->data.uc_route_param.erif;
        e->nh_count = static_cast<uint16_t>(hw->ecmp_nh_count);
        break;
    case KQ_UC_ROUTE_TYPE_IP2ME:
        HAL_BRX_MODULE_FATAL_IF(is_forwarding(e->action));
        e->nh_count = static_cast<uint16_t>(hw->ecmp_nh_count);
        break;
    default:
        HAL_BRX_ERR("ERR unknown route type %u", static_cast<unsigned>(hw->data.type));
        hal_brx_module_fatal("unknown route type", __FILE__, __LINE__);
    }
}

// Releases what the entry holds (its ECMP reference, unless the route's new
// entry names the same container: keep_ecmp; a waiting RIF), frees it and
// clears the route's backend slot.
void hal_brx_route_cache_data_unset(hal_brx_backend *backend, hal_route *route, hal_brx_route_cache_entry *e,
                                    uint32_t keep_ecmp)
{
    // Whether the entry holds a route user is the entry's own record: the
    // route may already name a group (or no longer) when its entry goes.
    if (holds_route_user(e) && e->param != keep_ecmp) {
        hal_brx_ecmp_id id{};
        id.sdk_id = e->param;
        hal_brx_ecmp *ecmp = hal_brx_ecmp_find_by_sdk_id(backend, id);
        if (ecmp)
            // A container whose destroy the chip refuses is kept for the route operations' kept-container retry.
            hal_brx::dropped(hal_brx_route_ecmp_put(backend, route, ecmp), hal_brx::why::best_effort_cleanup);
        else
            HAL_BRX_ERR("ERR ECMP SDK id %u not found", e->param);
    } else if (e->type == KQ_UC_ROUTE_TYPE_LOCAL && is_forwarding(e->action)) {
        // A RIF still in use stays pending, tried again by the next pass over the pending deletes.
        hal_brx::dropped(hal_brx_l3_intf_del_pending_try_del(backend, static_cast<kq_router_interface_t>(e->param)), hal_brx::why::best_effort_cleanup);
    }
    std::free(e);
    if (route && route->backend_data == e)
        route->backend_data = nullptr;
}

void hal_brx_hw_route_cache_unset(hal_brx_backend *backend, hal_route *route, const hal_brx_l3_uc_route_t *hw,
                                  hal_brx_route_cookies *cookies, uint32_t keep_ecmp)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    const hal_brx_route_cache_key key = cache_key_of(hw->vrid, hw->key);
    void *value = nullptr;
    if (!hash_table_delete(data->route_ht, &key, sizeof key, &value))
        return;
    auto *e = static_cast<hal_brx_route_cache_entry *>(value);
    ip2me_count(data, e, -1);
    if (cookies && hal_brx_l3_async_rt_mode_enabled()) {
        const hal_brx_route_cookies *kept = cookies_of(e);
        *cookies = kept ? *kept : hal_brx_route_cookies{};
    }
    if (route && route->backend_data == e)
        route->backend_data = nullptr;
    hal_brx_route_cache_data_unset(backend, route, e, keep_ecmp);
}

// Sets the route's cache entry: the one its ECMP user was given (home), or
// a new one.
void hal_brx_hw_route_cache_set(hal_brx_backend *backend, hal_route *route, const hal_brx_l3_uc_route_t *hw,
                                hal_brx_route_user_home *home)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    hal_brx_route_cookies prev{};
    hal_brx_route_cache_entry *e = home && home->entry ? home->entry : hal_brx_route_cache_entry_new();
    const bool in_cache = home && home->in_cache;
    if (home)
        *home = {};
    // Most sets replace no entry: the add itself is the one probe (a route
    // add's entry went in when it looked).  An entry found under the key is
    // released first and hands on its cookies.
    bool added = in_cache;
    if (!added) {
        e->key = cache_key_of(hw->vrid, hw->key);
        added = hash_table_add(data->route_ht, &e->key, sizeof e->key, e);
    }
    if (!added) {
        // A route user is one per route: the new entry keeps the reference
        // the old one held on the same container, and the container's users
        // table now points at the new entry's key.  A route on a next-hop
        // group holds no route user: the old one is released.
        const bool ecmp_route = hw->data.type == KQ_UC_ROUTE_TYPE_NEXT_HOP && is_forwarding(hw->data.action) &&
                                !hw->data.next_hop_cnt && !(hw->flags & HAL_BRX_L3_UC_ROUTE_SUPPRESSED) &&
                                !route_uses_nhg(route);
        const uint32_t keep = ecmp_route ? hw->data.uc_route_param.ecmp_id : 0;
        if (keep)
            hal_brx_route_ecmp_user_move(backend, keep, &e->key, e);
        hal_brx_hw_route_cache_unset(backend, route, hw, &prev, keep);
        added = hash_table_add(data->route_ht, &e->key, sizeof e->key, e);
    }
    hal_brx_hw_route_cache_data_set(backend, route, hw, &prev, e);
    if (!added) {
        HAL_BRX_ERR("ERR unexpected duplicate:    ");
        hal_brx_l3_uc_route_t_print(hw, hw->vrid, 0);
        hal_brx_module_fatal("unexpected duplicate route cache key", __FILE__, __LINE__);
    }
    ip2me_count(data, e, +1);
    if (route)
        route->backend_data = e;
}

// A set that keeps no new cache entry frees the one it made; a container
// whose users table points at it gets the route user's own record instead.
void home_drop(hal_brx_backend *backend, hal_brx_route_user_home &home)
{
    if (!home.entry)
        return;
    if (home.in_cache) {
        hal_brx_l3_module_data *data = l3();
        void *removed = nullptr;
        if (data)
            hash_table_delete(data->route_ht, &home.entry->key, sizeof home.entry->key, &removed);
        HAL_BRX_MODULE_FATAL_IF(removed != home.entry);
    }
    if (home.homed_in)
        hal_brx_route_ecmp_user_move(backend, home.homed_in, &home.entry->key, nullptr);
    std::free(home.entry);
    home = {};
}

// The SDK call of a route set or delete; 37 and 0 come back as 0.
HAL_BRX_NODISCARD kq_status_t uc_route_call(hal_brx_backend *backend, uint32_t cmd, hal_brx_l3_uc_route_t *hw)
{
    hal_brx_l3_async_rt_new_cookie(backend, &hw->data.cookie, &hw->cookie_ver);
    HAL_BRX_TRACE(tp_route, dbg, "SDK_ROUTE_INSTALL:Invoking SDK API");
    const kq_status_t st = kq_api_router_uc_route_set(brx_handle, static_cast<kq_access_cmd_t>(cmd),
                                                      static_cast<kq_router_id_t>(hw->vrid), &hw->key, &hw->data);
    HAL_BRX_TRACE(tp_route, dbg, "SDK_ROUTE_INSTALL_DONE:Return from  SDK API");
    return hal_brx_l3_async_rt_handle_status(backend, st);
}

// Removes the route from the SDK (unless it was never programmed there).
HAL_BRX_NODISCARD bool __hal_brx_hw_route_unset(hal_brx_backend *backend, hal_route *route, hal_brx_l3_uc_route_t *hw)
{
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (prefix_programmable(hw->key)) {
        if (hal_brx_is_pbr_vrid(backend, hw->vrid)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "vrid: %u, delete faked for route", hw->vrid);
        } else {
            hal_brx_l3_uc_route_t del;
            hal_brx_l3_uc_route_t_init(backend, &del);
            del.key = hw->key;
            del.vrid = hw->vrid;
            st = uc_route_call(backend, KQ_ACCESS_CMD_DELETE, &del);
        }
    }
    char text[128];
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_ERR("ERR route delete failed for %s: %s", route_text(route, text), kq_status_str(st));
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "route delete succeeded for %s", route_text(route, text));
    hal_brx::l3::route_dbg(route, "route delete succeeded");
    return true;
}

// What a route add reads before its set: the route's virtual router and SDK
// prefix, and its cache entry, each read once.  The look-up is the add of
// the route's next entry: where none was there (entry NULL), that one is in
// the cache already (reserved) and the set fills it, or takes it out again
// when it fails.
struct route_key_read {
    uint32_t vrid;
    kq_ip_prefix_t prefix;
    const hal_brx_route_cache_entry *entry;
    hal_brx_route_cache_entry *reserved;
};

// The SDK route of a daemon route that is to be set.  A reference the build
// takes (a route ECMP user, a group's route user) is the caller's.
// old_hw, old_found: where the ECMP core may leave the old route's SDK
// route that it read from the route cache (*old_found true), so that the
// set reads it only once.  home: where the route's ECMP user may make the
// route's next cache entry.
HAL_BRX_NODISCARD bool new_hw_route_get(hal_brx_backend *backend, hal_route *old_route, hal_route *route, hal_brx_l3_uc_route_t *out,
                      uint32_t route_op, hal_brx_ecmp **ecmp_taken, hal_brx_l3_uc_route_t *old_hw, bool *old_found,
                      hal_brx_route_user_home *home, const route_key_read *known)
{
    (void)old_route;
    if (route_op == HAL_BRX_ROUTE_OP_UNSET)
        hal_brx_module_fatal("route_op != HAL_BRX_ROUTE_OP_UNSET", __FILE__, __LINE__);
    hal_brx_l3_uc_route_t_init(backend, out);
    uint32_t vrid = 0;
    if (known) {
        vrid = known->vrid;
        out->key = known->prefix;
    } else {
        if (!hal_brx_get_vrid(backend, route->tableid, &vrid)) {
            HAL_BRX_ERR("ERR Failed to get vrid for table %u", route->tableid);
            return false;
        }
        hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &out->key);
    }
    out->vrid = vrid;
    char text[128];

    if ((route->flags & HAL_ROUTE_FLAG_CONNECTED) && route->num_next_hops >= 1) {
        if (route->num_next_hops > 1)
            HAL_BRX_INFO("multiple local nexthop specified for route: %s ", route_text(route, text));
        hal_next_hop *nh = hal_route_next_hop_path_get_first_active(route);
        if (!nh) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "No active nexthops found!");
            return false;
        }
        hal_brx_l3_neigh_t neigh;
        if (!hal_route_nh_to_hw_neigh(backend, route, nh, &neigh, route_op))
            return false;
        out->data.uc_route_param.erif = neigh.rif;
        out->data.action = neigh.neigh_data.action;
        out->data.type = is_forwarding(neigh.neigh_data.action) ? KQ_UC_ROUTE_TYPE_LOCAL : KQ_UC_ROUTE_TYPE_IP2ME;
        if (neigh.flags & HAL_BRX_L3_NEIGH_SUPPRESSED)
            out->flags |= HAL_BRX_L3_UC_ROUTE_SUPPRESSED;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "uc_route_type/action set to %d : %d ", static_cast<int>(out->data.type),
                       static_cast<int>(out->data.action));
        return true;
    }

    const bool uses_nhg = route_uses_nhg(route);
    if (!uses_nhg && hal_next_hop_path_get_num_active_next_hops(route) == 0) {
        out->data.action = KQ_ROUTER_ACTION_DROP;
        return true;
    }

    hal_brx_ecmp *ecmp = nullptr;
    if (uses_nhg) {
        const uint32_t nhg_flags = hal_brx_l3_nhg_flags_get(route);
        if (nhg_flags & kNhgFlagDrop) {
            out->data.action = KQ_ROUTER_ACTION_DROP;
            return true;
        }
        if (nhg_flags & kNhgFlagNullNh) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Null NH found for for nhg id 0x%x", route->nhg_id);
            hal_brx_debug_collect(&g_nhg_collect_last, "l3nhg", nullptr);
            out->data.action = KQ_ROUTER_ACTION_TRAP;
            return true;
        }
        ecmp = hal_brx_l3_nhg_ecmp_find(backend, route->nhg_id);
        if (!ecmp)
            return false;
        HAL_BRX_TRACE(tp_nh, dbg, "NH: Calling hal_brx_l3_nhg_route_user_set from route get 0x%x", route->nhg_id);
        hal_brx::dropped(hal_brx_l3_nhg_route_user_set(backend, route), hal_brx::why::logged);
    } else {
        HAL_BRX_TRACE(tp_route, dbg, "SDK_ECMP_INSTALL_START");
        if (!hal_brx_route_ecmp_get_reading_old(backend, route, old_route, vrid, &ecmp, old_hw, old_found, home))
            return false;
        HAL_BRX_TRACE(tp_route, dbg, "SDK_ECMP_INSTALL_END");
    }

    if (hal_brx_ecmp_is_resolved(ecmp)) {
        out->data.action = ecmp->ecmp_data.action;
        out->data.uc_route_param.ecmp_id = ecmp->ecmp_id.sdk_id;
        out->ecmp_nh_count = ecmp->ecmp_data.num_next_hops;
        if (!uses_nhg && ecmp_taken)
            *ecmp_taken = ecmp;
        return true;
    }
    // Unresolved: the route carries the next-hop addresses itself and keeps
    // no reference.
    if (ecmp->ecmp_data.num_next_hops) {
        out->data.action = ecmp->ecmp_data.action;
        const uint32_t n = ecmp->ecmp_data.num_next_hops < KQ_ROUTE_NEXT_HOPS_MAX ? ecmp->ecmp_data.num_next_hops
                                                                                 : KQ_ROUTE_NEXT_HOPS_MAX;
        out->data.next_hop_cnt = n;
        for (uint32_t i = 0; i < n; ++i)
            out->data.next_hop_list[i] = ecmp->ecmp_data.nh_key[i].hw_key.next_hop_key_entry.ip.address;
    } else {
        out->flags |= HAL_BRX_L3_UC_ROUTE_SUPPRESSED;
    }
    if (!uses_nhg)
        // A container whose destroy the chip refuses is kept for the route operations' kept-container retry.
        hal_brx::dropped(hal_brx_route_ecmp_put(backend, route, ecmp), hal_brx::why::best_effort_cleanup);
    return true;
}

// The group a cached route was programmed over, which holds it as a user.
struct old_group {
    bool valid = false;
    uint32_t id = 0;
};

// The references a failed set took that the cache does not name.
void release_attempt(hal_brx_backend *backend, hal_route *route, const old_group &was, hal_brx_ecmp *ecmp_taken,
                     uint32_t cached_ecmp_sdk_id)
{
    if (ecmp_taken && ecmp_taken->ecmp_id.sdk_id != cached_ecmp_sdk_id) {
        // This route, whose write did not reach the chip, is the container's
        // only user: no route write the chip took names it, so nothing in
        // flight can reach it and it goes at once rather than after the next
        // acknowledgement (the add sent again makes it afresh).
        if (ecmp_taken->ecmp_users_ht && hash_table_count(ecmp_taken->ecmp_users_ht) == 1)
            ecmp_taken->flags = static_cast<uint8_t>(ecmp_taken->flags & ~HAL_BRX_ECMP_USER_ASYNC);
        // A container whose destroy the chip refuses is kept for the route operations' kept-container retry.
        hal_brx::dropped(hal_brx_route_ecmp_put(backend, route, ecmp_taken), hal_brx::why::best_effort_cleanup);
    }
    if (route_uses_nhg(route) && !(was.valid && was.id == route->nhg_id))
        hal_brx_l3_nhg_route_user_unset(backend, route);
}

// The cache entry (and its ECMP SDK id) under the route's key, for the
// release rule of a failed set.
uint32_t cached_ecmp_of(const hal_brx_l3_uc_route_t &hw)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return 0;
    const hal_brx_route_cache_key key = cache_key_of(hw.vrid, hw.key);
    void *value = nullptr;
    if (!hash_table_find(data->route_ht, &key, sizeof key, &value))
        return 0;
    const auto *e = static_cast<const hal_brx_route_cache_entry *>(value);
    return e->type == KQ_UC_ROUTE_TYPE_NEXT_HOP ? e->param : 0;
}

// An update in place that would program exactly what the route cache holds,
// told from the conversion memo and the shared container before any ECMP
// work: share names the container taking the route's next hops again would
// give (hal_brx_route_ecmp_unchanged_take changes only what the ordinary
// path changes on its way to "identical": the rotation of the container's
// set and its asynchronous mark).  false: the ordinary path decides, from
// the start.  Writes no line (check_hit: see the peek).
HAL_BRX_NODISCARD bool unchanged_update(hal_brx_backend *backend, hal_route *route, hal_route *old_route, bool check_hit,
                      hal_brx_ecmp_share *share)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data || (route->flags & HAL_ROUTE_FLAG_CONNECTED) || route_uses_nhg(route) || route_uses_nhg(old_route))
        return false;
    uint32_t vrid = 0, old_vrid = 0;
    if (hal_brx_vrid_lookup(data, route->tableid, &vrid) != 1 ||
        (old_route->tableid != route->tableid &&
         (hal_brx_vrid_lookup(data, old_route->tableid, &old_vrid) != 1 || old_vrid != vrid)) ||
        hal_next_hop_path_get_num_active_next_hops(route) == 0)
        return false;
    // Only the route's own entry, under the same key, names a container the
    // route is listed in.
    kq_ip_prefix_t prefix;
    hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &prefix);
    if (!prefix_programmable(prefix))
        return false;
    const hal_ipaddr &d = route->dst, &od = old_route->dst;
    if (od.family != d.family || od.prefixlen != d.prefixlen || std::memcmp(od.addr, d.addr, sizeof d.addr) != 0) {
        kq_ip_prefix_t old_prefix;
        hal_ip_prefix_to_hw(od.family, od.addr, od.prefixlen, &old_prefix);
        if (std::memcmp(&old_prefix, &prefix, sizeof prefix) != 0)
            return false;
    }
    const hal_brx_route_cache_key key = cache_key_of(vrid, prefix);
    const hal_brx_route_cache_entry *e = hal_brx_hw_route_cache_find(backend, &key);
    if (!e || e->type != KQ_UC_ROUTE_TYPE_NEXT_HOP || !e->param)
        return false;
    if (!hal_brx_route_ecmp_unchanged_peek(backend, route, vrid, e->param, check_hit, share))
        return false;
    // The two SDK routes the ordinary path compares: the new one carries
    // the container's action and id and nothing else (its type is that of
    // a next-hop route, 0); the old one is the entry's.
    static_assert(KQ_UC_ROUTE_TYPE_NEXT_HOP == 0);
    const hal_brx_ecmp *c = share->ecmp;
    return e->action == c->ecmp_data.action && e->priority == 0 && e->param == c->ecmp_id.sdk_id;
}

// In builds with self-checks, the early check is evaluated even where it
// stands aside (its lines would be missing), and what the ordinary path then
// concludes must agree: "identical" through the same container, leaving the
// marks the early path would have left.
struct unchanged_expectation {
    bool set = false;
    hal_brx_ecmp_share share{};
    hal_brx_ecmp_share_after after{};

    void concluded(bool identical, const hal_brx_ecmp *taken) const
    {
        if (!set)
            return;
        KESTD_FATAL_ASSERT(identical && taken == share.ecmp);
        KESTD_FATAL_ASSERT(hal_brx_route_ecmp_unchanged_as(&share, &after));
    }
};

HAL_BRX_NODISCARD uint8_t route_set(hal_brx_backend *backend, hal_route *route, hal_route *old_route,
                  const route_key_read *known = nullptr)
{
    char text[128], old_text[128];
    if (!route) {
        HAL_BRX_ERR("ERR HW route set failed, new route is empty");
        return 0;
    }
    unchanged_expectation expected;
    if (old_route) {
        const bool quiet = hal_brx_route_ecmp_quiet();
        hal_brx_ecmp_share share;
        if ((quiet || hal_brx_l3_config_self_check) && unchanged_update(backend, route, old_route, quiet, &share)) {
            if (quiet) {
                hal_brx_route_ecmp_unchanged_take(backend, &share);
                return 1;
            }
            expected = {true, share, hal_brx_route_ecmp_unchanged_after(&share)};
        }
    }
    uint8_t result = 0;
    hal_brx_l3_uc_route_t hw, old_hw;
    hal_brx_ecmp *ecmp_taken = nullptr;
    bool attempt_taken = false;
    uint32_t cmd = KQ_ACCESS_CMD_ADD;
    bool old_read = false;
    hal_brx_route_user_home home{};
    if (known && known->reserved) {
        home.entry = known->reserved;
        home.in_cache = 1;
    }
    // The group the programmed route goes over: the old route's, or, where
    // an add takes its cached entry over, the group that lists it.  It lets
    // the route go only once the chip took the new one.
    old_group was;
    bool release_was = false;
    if (old_route == route && known && known->entry) {
        if (known->entry->nhg_user)
            was.valid = hal_brx_l3_nhg_route_user_holder(route, &was.id);
    } else if (route_uses_nhg(old_route)) {
        was = {true, old_route->nhg_id};
    }
    if (!new_hw_route_get(backend, old_route, route, &hw, HAL_BRX_ROUTE_OP_SET, &ecmp_taken, &old_hw, &old_read,
                          &home, known))
        goto out;
    attempt_taken = true;
    if (!prefix_programmable(hw.key))
        goto cache;
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_L3_VERBOSE)) {
        HAL_BRX_DBG("old and new route %s ==> [%s]", old_route ? route_text(old_route, old_text) : "null",
                    route_text(route, text));
        HAL_BRX_DBG("hw new route info");
        hal_brx_l3_uc_route_t_print(&hw, hw.vrid, HAL_BRX_LOG_L3_VERBOSE);
    }
    // Nothing between the ECMP core's read and here changes the route cache.
    if (old_route && (old_read || hal_route_old_hw_route_get(backend, old_route, &old_hw, HAL_BRX_ROUTE_OP_SET))) {
        cmd = KQ_ACCESS_CMD_SET;
        const bool suppressed = hw.flags & HAL_BRX_L3_UC_ROUTE_SUPPRESSED;
        if (!suppressed) {
            release_was = was.valid && !(route_uses_nhg(route) && route->nhg_id == was.id);
            if (routes_identical(hw, old_hw)) {
                if (release_was)
                    hal_brx_l3_nhg_route_user_unset_in(backend, old_route, was.id);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "hw old route info");
                hal_brx_l3_uc_route_t_print(&old_hw, old_hw.vrid, HAL_BRX_LOG_L3_VERBOSE);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "Identical routes. Skipping update...");
                expected.concluded(true, ecmp_taken);
                home_drop(backend, home);
                return 1;
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "diff of old and new ");
            hal_brx_l3_uc_route_t_print(&old_hw, old_hw.vrid, HAL_BRX_LOG_L3_VERBOSE);
            hal_brx_l3_uc_route_t_print(&hw, hw.vrid, HAL_BRX_LOG_L3_VERBOSE);
        }
        if (suppressed || !replace_compatible(hw.data, old_hw.data)) {
            if (old_route->dst.prefixlen == 0)
                hal_brx_stats_route_unset(backend, old_hw.vrid, &old_hw.key);
            // Once the old route and its cache entry are gone, nothing
            // cached holds a reference of the attempt any more.
            if (!hal_brx_hw_route_unset(backend, old_route))
                goto out;
            cmd = KQ_ACCESS_CMD_ADD;
        }
        if (old_hw.flags & HAL_BRX_L3_UC_ROUTE_SUPPRESSED)
            cmd = KQ_ACCESS_CMD_ADD;
    }
    if (hw.flags & HAL_BRX_L3_UC_ROUTE_SUPPRESSED) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cmd %s suppressed for %s", cmd_name(cmd), route_text(route, text));
        goto cache;
    }
    {
        kq_status_t st = KQ_STATUS_SUCCESS;
        if (hal_brx_is_pbr_vrid(backend, hw.vrid)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "vrid: %u, ecmp_id = %d, cmd %s faked", hw.vrid,
                           static_cast<int>(hw.data.uc_route_param.ecmp_id), cmd_name(cmd));
        } else {
            st = uc_route_call(backend, cmd, &hw);
            if (st == KQ_STATUS_SUCCESS && route->dst.prefixlen == 0)
                hal_brx::dropped(hal_brx_stats_route_set(backend, hw.vrid, &hw.key), hal_brx::why::logged);
        }
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR route cmd %s failed for vrid %d: %s", cmd_name(cmd), static_cast<int>(hw.vrid),
                        kq_status_str(st));
            hal_brx_l3_uc_route_t_print(&hw, hw.vrid, 0);
            goto out;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cmd %s succeeded for %s", cmd_name(cmd), route_text(route, text));
        HAL_BRX_TRACE(tp_route, dbg, "cmd %s succeeded", cmd_name(cmd));
    }
cache:
    expected.concluded(false, nullptr);
    if (release_was)
        hal_brx_l3_nhg_route_user_unset_in(backend, old_route, was.id);
    hal_brx_hw_route_cache_set(backend, route, &hw, &home);
    return 1;
out:
    expected.concluded(false, nullptr);
    // The cache is read only now: a successful set never needs it.
    if (attempt_taken)
        release_attempt(backend, route, was, ecmp_taken, cached_ecmp_of(hw));
    home_drop(backend, home);
    HAL_BRX_ERR("ERR     for %s", route_text(route, text));
    return result;
}

// The route's virtual router, SDK prefix and cache entry; false when its
// table has no virtual router (the set then says so).
HAL_BRX_NODISCARD bool key_read(hal_brx_backend *backend, const hal_route &route, route_key_read *out)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data || hal_brx_vrid_lookup(data, route.tableid, &out->vrid) != 1)
        return false;
    hal_ip_prefix_to_hw(route.dst.family, route.dst.addr, route.dst.prefixlen, &out->prefix);
    out->entry = nullptr;
    out->reserved = nullptr;
    if (!data->route_ht)
        return true;
    hal_brx_route_cache_entry *e = hal_brx_route_cache_entry_new();
    e->key = cache_key_of(out->vrid, out->prefix);
    if (hash_table_add(data->route_ht, &e->key, sizeof e->key, e)) {
        out->reserved = e;
        return true;
    }
    out->entry = hal_brx_hw_route_cache_find(backend, &e->key);
    std::free(e);
    return true;
}

// A route operation: the containers the chip kept from earlier ones are
// destroyed again first, and one that leaves a container the chip keeps
// answers failure, so that the daemon's retry destroys it (the route's own
// work is done: the retry finds it so).
template <class Op>
HAL_BRX_NODISCARD uint8_t with_kept_containers(hal_brx_backend *backend, Op op)
{
    hal_brx::dropped(hal_brx_route_ecmp_kept_retry(backend), hal_brx::why::known_otherwise);
    const uint32_t kept = hal_brx_route_ecmp_kept_count();
    const uint8_t rc = op();
    if (rc && hal_brx_route_ecmp_kept_count() > kept) {
        HAL_BRX_ERR("ERR route operation left an ECMP container the chip keeps: the retry destroys it");
        return 0;
    }
    return rc;
}

} // namespace

namespace hal_brx::l3 {

void route_dbg(const hal_route *route, const char *step)
{
    if (!route || !(route->debug_flags & HAL_ROUTE_DEBUG_INFO))
        return;
    char text[128];
    HAL_BRX_INFO("RT DBG:  %s %s", route_text(route, text), step);
}

void route_step_trace(const hal_route *route, const char *step)
{
    HAL_BRX_TRACE(tp_route, dbg, "%s", step);
    if (_min_log_level >= KESTD_LOG_DBG)
        route_dbg(route, step);
}

} // namespace hal_brx::l3

extern "C" {

void hal_brx_l3_uc_route_t_init(hal_brx_backend *, hal_brx_l3_uc_route_t *route)
{
    std::memset(route, 0, sizeof *route);
}

void hal_brx_l3_uc_route_t_print(const hal_brx_l3_uc_route_t *route, uint32_t vrid, uint64_t log_class)
{
    // Nothing is formatted for a line that would not be written.
    if (log_class ? !HAL_BRX_DBG_ENABLED(log_class) : !KESTD_TRACE_ON(pd, err))
        return;
    const char *pfx = log_class ? "" : "ERR ";
    char addr[48], mask[48];
    const kq_ip_prefix_t &p = route->key;
    kq_ip_addr_t a{}, m{};
    a.version = m.version = p.version;
    if (p.version == KQ_IP_VERSION_IPV4) {
        a.addr.ipv4 = p.prefix.ipv4.addr;
        m.addr.ipv4 = p.prefix.ipv4.mask;
    } else {
        a.addr.ipv6 = p.prefix.ipv6.addr;
        m.addr.ipv6 = p.prefix.ipv6.mask;
    }
    hw_ip_addr_to_str(&a, addr);
    hw_ip_addr_to_str(&m, mask);
    const char *ver = p.version == KQ_IP_VERSION_IPV4 ? "IPv4" : p.version == KQ_IP_VERSION_IPV6 ? "IPv6" : "<none>";
    const kq_uc_route_data_t &d = route->data;
    char line[2048];
    int n = std::snprintf(line, sizeof line, "%s%s addr %s/%s vrid %u action %s (%d) type %u hops %u prio %u ", pfx,
                          ver, addr, mask, vrid, kq_router_action_str(static_cast<int>(d.action)),
                          static_cast<int>(d.action), d.type, d.next_hop_cnt, d.trap_prio);
    auto append = [&](const char *s) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s", s);
    };
    if (d.next_hop_cnt) {
        append("next_hops ");
        for (uint32_t i = 0; i < d.next_hop_cnt && i < KQ_ROUTE_NEXT_HOPS_MAX; ++i) {
            char nh[48];
            hw_ip_addr_to_str(&d.next_hop_list[i], nh);
            append(nh);
            append(" ");
        }
    } else {
        char param[48];
        if (d.type == KQ_UC_ROUTE_TYPE_NEXT_HOP)
            std::snprintf(param, sizeof param, "ecmp_id %u", d.uc_route_param.ecmp_id);
        else if (d.type == KQ_UC_ROUTE_TYPE_LOCAL)
            std::snprintf(param, sizeof param, "local_egress_rif %u", d.uc_route_param.erif);
        else
            std::snprintf(param, sizeof param, "IP2ME");
        append(param);
    }
    if (log_class) {
        HAL_BRX_DBG("%s", line);
        HAL_BRX_DBG("%s", "");
    } else {
        HAL_BRX_ERR("%s", line);
        HAL_BRX_ERR("%s", "ERR ");
    }
}

HAL_BRX_NODISCARD bool hal_route_old_hw_route_get(hal_brx_backend *backend, hal_route *route, hal_brx_l3_uc_route_t *out,
                                uint32_t route_op)
{
    // A found entry fills the whole route itself (a delete and an update
    // clear the large route record once, not twice).
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, route->tableid, &vrid)) {
        hal_brx_l3_uc_route_t_init(backend, out);
        HAL_BRX_ERR("ERR Failed to get vrid for table %u", route->tableid);
        return false;
    }
    kq_ip_prefix_t prefix;
    hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &prefix);
    const hal_brx_route_cache_key key = cache_key_of(vrid, prefix);
    hal_brx_route_cache_entry *e = hal_brx_hw_route_cache_find(backend, &key);
    if (!e) {
        hal_brx_l3_uc_route_t_init(backend, out);
        out->vrid = vrid;
        out->key = prefix;
        return route_op == HAL_BRX_ROUTE_OP_UNSET;
    }
    cache_hw_route_get(backend, e, out);
    return true;
}

hal_brx_route_cache_entry *hal_brx_route_cache_entry_new(void)
{
    // The asynchronous mode is fixed from bring-up: its entries carry their
    // cookies, the synchronous mode's go without.
    if (!hal_brx_l3_async_rt_mode_enabled())
        return HAL_BRX_CALLOC_OF(hal_brx_route_cache_entry, 1);
    static_assert(alignof(hal_brx_route_cookies) <= 8 && sizeof(hal_brx_route_cache_entry) % 8 == 0);
    auto *e = static_cast<hal_brx_route_cache_entry *>(
        HAL_BRX_CALLOC(1, sizeof(hal_brx_route_cache_entry) + sizeof(hal_brx_route_cookies)));
    e->has_cookies = 1;
    return e;
}

hal_brx_route_cache_entry *hal_brx_hw_route_cache_find(hal_brx_backend *, const hal_brx_route_cache_key *key)
{
    hal_brx_l3_module_data *data = l3();
    void *value = nullptr;
    if (!data || !data->route_ht || !hash_table_find(data->route_ht, key, sizeof *key, &value))
        return nullptr;
    return static_cast<hal_brx_route_cache_entry *>(value);
}

HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_set(hal_brx_backend *backend, hal_route *new_route, hal_route *old_route)
{
    return route_set(backend, new_route, old_route);
}

HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_unset(hal_brx_backend *backend, hal_route *route)
{
    hal_brx_l3_uc_route_t hw;
    if (!hal_route_old_hw_route_get(backend, route, &hw, HAL_BRX_ROUTE_OP_UNSET))
        return 0;
    if (route->dst.prefixlen == 0)
        hal_brx_stats_route_unset(backend, hw.vrid, &hw.key);
    const bool ok = __hal_brx_hw_route_unset(backend, route, &hw);
    if (ok) {
        if (hw.data.type == KQ_UC_ROUTE_TYPE_NEXT_HOP && route_uses_nhg(route))
            hal_brx_l3_nhg_route_user_unset(backend, route);
        hal_brx_hw_route_cache_unset(backend, route, &hw, nullptr, 0);
    }
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_L3)) {
        char text[128];
        HAL_BRX_DBG("unsetting route %s success %d", route_text(route, text), ok ? 1 : 0);
        HAL_BRX_DBG("hw route info");
        hal_brx_l3_uc_route_t_print(&hw, hw.vrid, HAL_BRX_LOG_L3);
    }
    return ok ? 1 : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_add(hal_brx_backend *backend, hal_route *route)
{
    count_route_op();
    if (route && (route->flags & HAL_ROUTE_FLAG_HOST))
        return hal_brx_hw_host_set(backend, route, nullptr) ? 1 : 0;
    return with_kept_containers(backend, [&]() -> uint8_t {
        // A route whose removal (or replacing update) the chip refused is still
        // programmed and cached: the daemon's add of it again takes that over as
        // an update, where an add would find the chip's entry in its way.  The
        // set uses what this read, so an add reads each once.
        route_key_read known;
        if (!route || !key_read(backend, *route, &known))
            return hal_brx_hw_route_set(backend, route, nullptr);
        return route_set(backend, route, known.entry ? route : nullptr, &known);
    });
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_add);

HAL_BRX_NODISCARD uint8_t hal_brx_route_update(hal_brx_backend *backend, hal_route *new_route, hal_route *old_route)
{
    count_route_op();
    if (new_route && (new_route->flags & HAL_ROUTE_FLAG_HOST))
        return hal_brx_hw_host_set(backend, new_route, old_route) ? 1 : 0;
    return with_kept_containers(backend, [&] { return hal_brx_hw_route_set(backend, new_route, old_route); });
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_update);

HAL_BRX_NODISCARD uint8_t hal_brx_route_remove(hal_brx_backend *backend, hal_route *route)
{
    count_route_op();
    if (!route)
        return 0;
    if (route->flags & HAL_ROUTE_FLAG_HOST)
        return hal_brx_hw_host_unset(backend, route) ? 1 : 0;
    return with_kept_containers(backend, [&] { return hal_brx_hw_route_unset(backend, route); });
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_remove);

HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_cache_process(hal_brx_backend *backend, const hal_brx_l3_nhg_route_user *user,
                                       uint32_t route_op, const uint32_t *ecmp_sdk_id, uint32_t nhg_id)
{
    count_route_op();
    hal_brx_l3_module_data *data = l3();
    if (!data || !user)
        return 0;
    void *value = nullptr;
    if (!hal_routes || !hash_table_find(hal_routes, user->route_key, HAL_ROUTE_KEY_LEN, &value))
        return 1;
    auto *route = static_cast<hal_route *>(value);
    char key_text[128];
    auto cache_key_text = [&]() {
        char prefix[96];
        hw_ip_prefix_to_str(&user->cache_key.prefix, prefix);
        std::snprintf(key_text, sizeof key_text, "vrid %d | prefix %s", static_cast<int>(user->cache_key.vrid),
                      prefix);
        return key_text;
    };
    if (!route_uses_nhg(route) || route->nhg_id != nhg_id) {
        char text[128];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "route changed in hal, cache entry for key %s hal nhg id %d, user nhg id %d: %s",
                       cache_key_text(), static_cast<int>(route->nhg_id), static_cast<int>(nhg_id),
                       route_text(route, text));
        return 1;
    }
    if (route->flags & HAL_ROUTE_FLAG_NO_NHG_REPROGRAM)
        return 1;
    hal_brx_route_cache_entry *e = hal_brx_hw_route_cache_find(backend, &user->cache_key);
    if (!e) {
        if (route_op == HAL_BRX_ROUTE_OP_UNSET) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "[unset]: failed to find route cache entry for key %s", cache_key_text());
            return 1;
        }
        HAL_BRX_ERR("ERR [set]: failed to find route cache entry for key %s", cache_key_text());
        return 0;
    }
    hal_brx_l3_uc_route_t hw;
    cache_hw_route_get(backend, e, &hw);
    uint32_t cmd = 0;
    if (route_op == HAL_BRX_ROUTE_OP_SET) {
        if (!ecmp_sdk_id)
            hal_brx_module_fatal("ecmp_id", __FILE__, __LINE__);
        cmd = KQ_ACCESS_CMD_SET;
        hw.data.uc_route_param.ecmp_id = *ecmp_sdk_id;
    } else if (route_op == HAL_BRX_ROUTE_OP_UNSET) {
        cmd = KQ_ACCESS_CMD_DELETE;
    } else {
        HAL_BRX_ERR("ERR invalid route op %d", static_cast<int>(route_op));
        return 0;
    }
    const kq_status_t st = uc_route_call(backend, cmd, &hw);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to %s hw route %s : rv=%s", route_op == HAL_BRX_ROUTE_OP_SET ? "set" : "unset",
                    cache_key_text(), kq_status_str(st));
        return 0;
    }
    // The entry becomes (or was) the group route's: a route user it still
    // held stays listed as it was, in a record of its own.
    if (holds_route_user(e))
        hal_brx_route_ecmp_user_move(backend, e->param, &e->key, nullptr);
    if (route_op == HAL_BRX_ROUTE_OP_SET) {
        const hal_brx_route_cookies *kept = cookies_of(e);
        const hal_brx_route_cookies prev = kept ? *kept : hal_brx_route_cookies{};
        hal_brx_hw_route_cache_data_set(backend, nullptr, &hw, &prev, e);
        e->nhg_user = 1;
        route->backend_data = e;
    } else {
        void *removed = nullptr;
        hash_table_delete(data->route_ht, &e->key, sizeof e->key, &removed);
        if (removed != e)
            hal_brx_module_fatal("entry == r_entry", __FILE__, __LINE__);
        std::free(e);
        route->backend_data = nullptr;
    }
    return 1;
}

uint32_t hal_brx_route_num_ll_v6_ip2me_get(hal_brx_backend *)
{
    const hal_brx_l3_module_data *data = l3();
    return data ? data->num_ll_v6_ip2me : 0;
}

uint32_t hal_brx_route_num_nonll_v6_ip2me_get(hal_brx_backend *)
{
    const hal_brx_l3_module_data *data = l3();
    return data ? data->num_nonll_v6_ip2me : 0;
}

void hal_brx_route_max_get(hal_brx_backend *backend, hal_route_limits *limits)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data) {
        HAL_BRX_ERR("ERR Unable to get the l3_engine from backend");
        return;
    }
    if (!hal_brx_module_get(HAL_BRX_MODULE_MPLS)) {
        HAL_BRX_ERR("ERR Unable to get the mpls engine from backend");
        return;
    }
    const hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!nh) {
        HAL_BRX_ERR("ERR Unable to get the nh engine from backend");
        return;
    }
    if (!hal_brx_module_get(HAL_BRX_MODULE_L3MC)) {
        HAL_BRX_ERR("ERR Unable to get the l3mc engine from backend");
        return;
    }
    if (!limits)
        return;
    HAL_ROUTE_LIMIT(limits, 1) = data->ipv4_route_max;
    HAL_ROUTE_LIMIT(limits, 2) = data->ipv6_route_max;
    HAL_ROUTE_LIMIT(limits, 3) = data->ipv4_route_max + data->ipv6_route_max;
    HAL_ROUTE_LIMIT(limits, 4) = data->ipv4_neigh_max + data->ipv6_neigh_max;
    HAL_ROUTE_LIMIT(limits, 5) = data->fixed_value;
    HAL_ROUTE_LIMIT(limits, 6) = data->ipv4_neigh_max;
    HAL_ROUTE_LIMIT(limits, 7) = data->ipv6_neigh_max;
    HAL_ROUTE_LIMIT(limits, 8) = nh->max_ecmps;
    HAL_ROUTE_LIMIT(limits, 9) = nh->ecmp_nhs_per_route;
    HAL_ROUTE_LIMIT(limits, 10) = hal_brx_brmac_max_get(backend);
    HAL_ROUTE_LIMIT(limits, 11) = hal_brx_mpls_label_max_get(backend);
    HAL_ROUTE_LIMIT(limits, 28) = hal_brx_l3mc_route_max_get(backend);
    HAL_ROUTE_LIMIT(limits, 33) = multiple_neigh_on_diff_intf ? 0x1Fu : 0x1Bu;
    HAL_ROUTE_LIMIT(limits, 36) = 2;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_max_get);

} // extern "C"
