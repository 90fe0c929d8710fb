// Route and neighbour read-back for the daemon's resynchronisation, and the
// pre-sync that moves routes off router interfaces waiting for deletion so
// that those interfaces can go.
#include <cstdlib>
#include "core/hal_brx_status.h"
#include <cstring>
#include <vector>

#include <hal_core.h>

#include "hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_ecmp.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_l3_intf.h"
#include "hal_brx_l3_route.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "hal_brx_l3_route_sync.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "core/hal_brx_sdk_handle.h"
#include "interface/hal_brx_vlan_util.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Reads neighbours and routes back from the SDK as daemon routes, and moves routes away from
// router interfaces that wait for deletion. The read-back pages through the neighbours of each
// router interface and then the routes of each virtual router, converts every entry and collects
// the results in one hash table keyed by route. The pre-sync uses the same conversion the other
// way round: it builds replacement routes with fewer or no next hops, programs them, and then
// retries the pending deletions. That order matters, because an interface can go once no route
// refers to it.
constexpr uint32_t kPage = 128;

hal_brx_l3_module_data *l3()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}

// Tests for the two exceptions, so an action value beyond the known range also counts as
// forwarding; hw_route_to_hal_route therefore checks the upper limit as well.
bool is_forwarding(uint32_t action)
{
    return action != KQ_ROUTER_ACTION_DROP && action != KQ_ROUTER_ACTION_TRAP;
}

// Allocates a route with room for n next hops, where 0 is valid for a drop route. Release it with
// route_free, which also undoes hal_route_init.
hal_route *route_new(uint32_t n)
{
    auto *r = HAL_BRX_CALLOC_OF(hal_route, 1);
    hal_route_init(r, n);
    return r;
}

void route_free(hal_route *r)
{
    hal_route_uninit(r);
    std::free(r);
}

// Adds the route under its key; a duplicate is dropped.
void result_add(hash_table_t *result, hal_route *route)
{
    // On success the table holds the route, so the caller must not free it. On failure the first
    // route stays and the new one is freed.
    if (!hash_table_add(result, route, HAL_ROUTE_KEY_LEN, route))
        route_free(route);
}

// The vrid of a RIF for log lines (the RIF id itself without a record).
uint32_t rif_vrid_for_log(hal_brx_backend *backend, uint16_t rif)
{
    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    desc.id = rif;
    return hal_brx_l3_intf_param_get(backend, &desc, nullptr) ? desc.vrid : rif;
}

struct read_back {
    hal_brx_backend *backend;
    hash_table_t *result;
};

// Converts one neighbour to a host route and adds it to the result. An entry that lacks a cache
// record or a known table is left out without ending the walk.
void neigh_read_cb(uint16_t rif, const kq_neigh_get_entry_t *entry, void *ctx)
{
    auto *rb = static_cast<read_back *>(ctx);
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_L3_VERBOSE)) {
        hal_brx_l3_neigh_t n{};
        // Relies on hal_brx_l3_neigh_t starting with the layout of the SDK entry; the fields after
        // it keep their zeros.
        std::memcpy(&n, entry, sizeof *entry);
        hal_brx_l3_neigh_t_print(&n, rif_vrid_for_log(rb->backend, rif), HAL_BRX_LOG_L3_VERBOSE);
    }
    hal_route *route = route_new(1);
    if (!hw_neigh_to_hal_route(rb->backend, rif, entry, route)) {
        route_free(route);
        return;
    }
    result_add(rb->result, route);
}

void route_get_cb(hal_brx_backend *backend, uint32_t vrid, const kq_uc_route_get_entry_t &entry, hash_table_t *result)
{
    hal_brx_l3_uc_route_t hw;
    hal_brx_l3_uc_route_t_init(backend, &hw);
    hw.key = entry.network_addr;
    hw.data = entry.route_data;
    hw.vrid = vrid;
    hal_brx_l3_uc_route_t_print(&hw, vrid, HAL_BRX_LOG_L3_VERBOSE);
    hal_route *route = route_new(1);
    // No ECMP group is passed, so the conversion looks it up by SDK id. The final true marks a
    // read-back, which lets a trapped local route take over the flags of the daemon's own record.
    if (!hw_route_to_hal_route(backend, vrid, &hw, nullptr, route, true)) {
        route_free(route);
        return;
    }
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_L3)) {
        char text[128];
        HAL_BRX_DBG("hal_route %s", hal_route_to_str(route, text));
    }
    result_add(result, route);
}

// Every route of one virtual router and IP version, in pages read into buf
// (kPage entries; one buffer serves every router of a read-back, as every
// router made at start is walked).
void brx_routes_traverse_vr(hal_brx_backend *backend, uint32_t vrid, uint32_t version, hash_table_t *result,
                            std::vector<kq_uc_route_get_entry_t> &buf)
{
    // A zero prefix of the wanted IP version is the starting point for GET_FIRST.
    kq_ip_prefix_t key{};
    key.version = version;
    kq_uc_route_filter_t filter{};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = kPage;
    do {
        // The count is both input and output: room in the buffer before the call, entries read
        // after it. With 300 routes the pages hold 128, 128 and 44, and the short page ends the
        // loop.
        count = kPage;
        const kq_status_t st = kq_api_router_uc_route_get(brx_handle, cmd, static_cast<kq_router_id_t>(vrid), &key,
                                                          &filter, buf.data(), &count);
        if (st != KQ_STATUS_SUCCESS) {
            // Not found is the normal end, for an empty router or when the previous page was
            // exactly the last one. Other errors are logged, and the routes read so far stay in
            // the result.
            if (st != KQ_STATUS_ENTRY_NOT_FOUND)
                HAL_BRX_ERR("ERR kq_api_router_uc_route_get_all failed: %s", kq_status_str(st));
            return;
        }
        if (count) {
            // The last prefix of this page is the cursor from which GET_NEXT continues.
            key = buf[count - 1].network_addr;
            cmd = KQ_ACCESS_CMD_GET_NEXT;
            for (uint32_t i = 0; i < count; ++i)
                route_get_cb(backend, vrid, buf[i], result);
        }
    } while (count == kPage);
}

// ---- pre-sync ----------------------------------------------------------------------

struct pre_sync_state {
    hal_brx_backend *backend;
    // Replacement routes are collected during the table walk and programmed afterwards, since
    // programming frees and creates entries of the table being walked.
    std::vector<hal_route *> routes;
    hash_table_t *reduced;  // reduced ECMP copies by SDK id
    // Both affected counters go up before the replacement is built, so their sum can exceed
    // num_routes_updated when a conversion or the programming fails.
    uint32_t num_local_routes_affected = 0;
    uint32_t num_ecmp_routes_affected = 0;
    uint32_t num_routes_updated = 0;
};

// Makes a pruned software copy of each ECMP group and keeps it if it lost next hops. The original
// group is not changed here.
int ecmp_clone_nexthops_reduce(void *value, void *arg)
{
    auto *ps = static_cast<pre_sync_state *>(arg);
    const auto *ecmp = static_cast<const hal_brx_ecmp *>(value);
    hal_brx_ecmp *copy = hal_brx_ecmp_sw_pruned_copy(ps->backend, ecmp);
    if (!copy) {
        HAL_BRX_ERR("ERR Failed to pruned ecmp copy");
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Equal counts mean nothing was pruned, so routes on this group need no replacement. A group
    // of 4 whose copy has 3 is kept; one whose copy still has 4 is freed.
    if (copy->ecmp_data.num_next_hops == ecmp->ecmp_data.num_next_hops) {
        hal_brx_ecmp_sw_free(ps->backend, copy);
        return HASH_TABLE_WALK_CONTINUE;
    }
    const uint32_t sdk_id = ecmp->ecmp_id.sdk_id;
    // Keyed by SDK id because that is what a route cache entry holds in its param. Once added, the
    // copy lives until the end of hal_brx_routes_pre_sync.
    if (!hash_table_add(ps->reduced, &sdk_id, sizeof sdk_id, copy)) {
        HAL_BRX_ERR("ERR unexpected duplicate SDK ecmp id %u (HAL ECMP id %ld)\n", sdk_id,
                    static_cast<long>(ecmp->ecmp_id.hal_id));
        hal_brx_ecmp_sw_free(ps->backend, copy);
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// The SDK route of a cache entry.
HAL_BRX_NODISCARD bool entry_hw_route(hal_brx_backend *backend, const hal_brx_route_cache_entry *e, hal_brx_l3_uc_route_t *hw)
{
    uint32_t table_id = 0;
    if (!hal_brx_get_tableid(backend, e->key.vrid, &table_id))
        return false;
    // A temporary route that carries just the table and prefix needed for the lookup. It owns no
    // next hops, so there is nothing to release.
    hal_route r{};
    uint8_t family = 0, plen = 0;
    hw_ip_prefix_to_hal(&family, r.dst.addr, &plen, &e->key.prefix);
    r.dst.family = family;
    r.dst.prefixlen = plen;
    r.tableid = table_id;
    return hal_route_old_hw_route_get(backend, &r, hw, HAL_BRX_ROUTE_OP_SET);
}

// Picks the routes that need a replacement: those on a reduced ECMP group and local routes on an
// interface pending deletion. An entry that cannot be converted is skipped and the walk goes on.
int pre_sync_route_walk(void *value, void *arg)
{
    auto *ps = static_cast<pre_sync_state *>(arg);
    const auto *e = static_cast<const hal_brx_route_cache_entry *>(value);
    // Entries with nhg_user set are passed over before any counting, so the pre-sync does not
    // rewrite them.
    if (e->nhg_user)
        return HASH_TABLE_WALK_CONTINUE;
    // What param holds depends on the type: the SDK id of the ECMP group for a next-hop route, the
    // router interface id for a local one. Zero means there is no group to look up.
    if (e->type == KQ_UC_ROUTE_TYPE_NEXT_HOP && e->param) {
        void *found = nullptr;
        const uint32_t sdk_id = e->param;
        if (!hash_table_find(ps->reduced, &sdk_id, sizeof sdk_id, &found))
            return HASH_TABLE_WALK_CONTINUE;
        const auto *copy = static_cast<const hal_brx_ecmp *>(found);
        ++ps->num_ecmp_routes_affected;
        hal_brx_l3_uc_route_t hw;
        if (!entry_hw_route(ps->backend, e, &hw))
            return HASH_TABLE_WALK_CONTINUE;
        const uint32_t n = copy->ecmp_data.num_next_hops;
        hal_route *route = route_new(n);
        // With no next hop left the route becomes a drop. Without this, the null group passed
        // below would make the conversion look up the original group by its SDK id and bring back
        // the next hops that were pruned.
        if (!n)
            hw.data.action = KQ_ROUTER_ACTION_DROP;
        if (!hw_route_to_hal_route(ps->backend, e->key.vrid, &hw, n ? copy : nullptr, route, false)) {
            route_free(route);
            return HASH_TABLE_WALK_CONTINUE;
        }
        ps->routes.push_back(route);
    } else if (e->type == KQ_UC_ROUTE_TYPE_LOCAL && is_forwarding(e->action) && hal_brx::l3::prefix_programmable(e->key.prefix) &&
               hal_brx_l3_intf_del_pending_get(ps->backend, static_cast<kq_router_interface_t>(e->param))) {
        // Reached for forwarding local routes whose interface waits for deletion; local routes
        // that already drop or trap do not match.
        ++ps->num_local_routes_affected;
        hal_brx_l3_uc_route_t hw;
        if (!entry_hw_route(ps->backend, e, &hw))
            return HASH_TABLE_WALK_CONTINUE;
        // Drop makes the conversion produce a route without next hops. With the forwarding action
        // it would resolve the interface again and keep the route tied to it.
        hw.data.action = KQ_ROUTER_ACTION_DROP;
        hal_route *route = route_new(0);
        if (!hw_route_to_hal_route(ps->backend, e->key.vrid, &hw, nullptr, route, false)) {
            route_free(route);
            return HASH_TABLE_WALK_CONTINUE;
        }
        ps->routes.push_back(route);
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Programs one replacement. The current hardware route is read first and rebuilt as a daemon
// route, because hal_brx_hw_route_set takes the old route beside the new one. The caller keeps
// ownership of route; the rebuilt original is freed here.
void route_update(pre_sync_state *ps, hal_route *route)
{
    hal_brx_backend *backend = ps->backend;
    char text[128];
    hal_brx_l3_uc_route_t hw;
    if (!hal_route_old_hw_route_get(backend, route, &hw, HAL_BRX_ROUTE_OP_SET)) {
        HAL_BRX_ERR("ERR unable to obtain HW info for original route %s", hal_route_to_str(route, text));
        return;
    }
    hal_route *orig = route_new(1);
    // No group is passed, so the original gets the full next hops of its present ECMP group and
    // not the reduced set.
    if (!hw_route_to_hal_route(backend, hw.vrid, &hw, nullptr, orig, false)) {
        HAL_BRX_ERR("ERR unable to reconstruct original route %s", hal_route_to_str(route, text));
        route_free(orig);
        return;
    }
    if (hal_brx_hw_route_set(backend, route, orig)) {
        ++ps->num_routes_updated;
        void *found = nullptr;
        // The daemon's record is flagged and marked dirty after successful programming alone. When
        // the daemon has no record of the prefix there is nothing to mark.
        if (hal_routes && hash_table_find(hal_routes, orig, HAL_ROUTE_KEY_LEN, &found)) {
            auto *daemon_route = static_cast<hal_route *>(found);
            daemon_route->flags |= HAL_ROUTE_FLAG_PRESYNC_UPDATED;
            hal_krib_route_mark_dirty(orig);
        }
    }
    // The daemon's own record of the route names the entry programmed now
    // (or none), never the one the re-programming freed.
    void *found = nullptr;
    // Done after a failed programming too, since the cached pointer may be out of date either way.
    if (hal_routes && hash_table_find(hal_routes, route, HAL_ROUTE_KEY_LEN, &found)) {
        auto *daemon_route = static_cast<hal_route *>(found);
        hal_brx_route_cache_key key;
        std::memset(&key, 0, sizeof key);
        key.vrid = hw.vrid;
        key.prefix = hw.key;
        // The result may be null. hal_brx_l3_route_hw_installed then searches the cache again
        // instead of following an old pointer.
        daemon_route->backend_data = hal_brx_hw_route_cache_find(backend, &key);
    }
    route_free(orig);
}

// Hands fn the id (member Id) of every Entry of table until fn stops.
template <typename Entry, auto Id>
void id_walk(hash_table_t *table, hal_brx_l3_id_walk_fn fn, void *ctx)
{
    // Bundles the callback with its context, as the table walk passes a single pointer.
    struct walk {
        hal_brx_l3_id_walk_fn fn;
        void *ctx;
    } w{fn, ctx};
    hash_table_foreach(
        table,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            // Any return value other than STOP is turned into CONTINUE, so the table walk sees
            // just these two.
            return w->fn(static_cast<const Entry *>(value)->*Id, w->ctx) == HASH_TABLE_WALK_STOP
                       ? HASH_TABLE_WALK_STOP
                       : HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

} // namespace

extern "C" {

// The address and the other inputs are ignored: the next hop is cleared and points at the CPU
// interface. Listed next hops thus keep their number in the daemon route but not their addresses.
void hw_nh_addr_to_hal_nh(hal_brx_backend *, uint16_t, uint32_t, const kq_ip_addr_t *, hal_next_hop *nh)
{
    std::memset(nh, 0, sizeof *nh);
    nh->ifkey = HAL_CPU_IF_KEY;
}

// Finds the daemon interface behind a router interface. Where the lookup leads to no port, bridge
// interface or vport record, the CPU key set first remains and the result is still true. False
// means an unknown router interface, an unexpected type or a vport that cannot be turned into a
// key.
HAL_BRX_NODISCARD bool hw_rif_to_hal_nh(hal_brx_backend *backend, uint16_t rif, uint32_t action, const uint8_t *mac, hal_next_hop *nh)
{
    nh->ifkey = HAL_CPU_IF_KEY;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "rif %u action %u", rif, action);
    // Drop and trap need no egress interface, so the CPU key is the final answer and the id is not
    // looked up.
    if (!is_forwarding(action))
        return true;
    if (mac)
        std::memcpy(nh->mac, mac, 6);
    // Interfaces waiting for deletion are searched first, so that routes still using one can be
    // read back and rebuilt.
    const hal_brx_rif_entry *e = hal_brx_l3_intf_del_pending_get(backend, rif);
    if (!e)
        e = hal_brx_l3_intf_param_find(backend, rif);
    if (!e)
        return false;
    const kq_router_interface_param_t &p = e->key.param;
    switch (p.type) {
    case KQ_ROUTER_IF_TYPE_VLAN: {
        // The SVI of the RIF's own bridge: the path carries none yet.
        if (const hal_brx_if_t *svi = hal_brx_svi_ifp_get(backend, e->key.bridge_id, e->vlan))
            nh->ifkey = svi->hal_if.key;
        return true;
    }
    case KQ_ROUTER_IF_TYPE_PORT_VLAN: {
        uint32_t port = 0;
        if (hal_brx_lid2hal(p.ifc.port_vlan.port, &port)) {
            // Clears the CPU key before the port key is written, so that no part of it is left in
            // the fields not set here.
            std::memset(&nh->ifkey, 0, sizeof nh->ifkey);
            nh->ifkey.type = HAL_IF_TYPE_PORT;
            nh->ifkey.id = port;
        }
        return true;
    }
    case KQ_ROUTER_IF_TYPE_VPORT:
    case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING: {
        const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(backend, p.ifc.vport.vport);
        if (!v)
            return true;
        uint32_t vlan = 0;
        // The VLAN goes into the key for a plain vport alone, and an internal VLAN is reported as
        // 0. A vport on ordinary VLAN 100 gives 100, one on an internal VLAN gives 0, and the
        // adaptive-routing type stays at 0.
        if (p.type == KQ_ROUTER_IF_TYPE_VPORT)
            vlan = hal_brx_vlan_is_internal(v->vlan) ? 0 : v->vlan;
        return hal_brx_lid_to_if_key(backend, v->lid, vlan, &nh->ifkey);
    }
    default:
        HAL_BRX_ERR("ERR unexpected rif type %s", kq_router_interface_type_str(static_cast<int>(p.type)));
        return false;
    }
}

// Translates in three steps: normalise action and type, fill the next hops, then set prefix and
// flags. The caller supplies an initialised route, and passes a group to override the one the
// hardware route names. On false the route may be partly filled and should just be freed.
HAL_BRX_NODISCARD bool hw_route_to_hal_route(hal_brx_backend *backend, uint32_t vrid, hal_brx_l3_uc_route_t *hw,
                           const hal_brx_ecmp *ecmp, hal_route *route, bool read_back)
{
    uint32_t table_id = 0;
    if (!hal_brx_get_tableid(backend, vrid, &table_id)) {
        HAL_BRX_ERR("ERR Failed to get table_id for vrid %u", vrid);
        return false;
    }
    route->tableid = table_id;
    uint32_t action = hw->data.action;
    // Kept apart because type may be rewritten below, while the flag handling at the end needs the
    // type the hardware reported.
    const uint32_t hw_type = hw->data.type;
    uint32_t type = hw_type;
    const uint32_t listed = hw->data.next_hop_cnt;
    // These two rules bring CPU-bound routes to one form. IP2ME with drop is treated as a trap,
    // and a trap without listed next hops becomes IP2ME, so both end with a single CPU next hop.
    if (type == KQ_UC_ROUTE_TYPE_IP2ME && action == KQ_ROUTER_ACTION_DROP)
        action = KQ_ROUTER_ACTION_TRAP;
    if (action == KQ_ROUTER_ACTION_TRAP && !listed)
        type = KQ_UC_ROUTE_TYPE_IP2ME;
    bool as_trap = action == KQ_ROUTER_ACTION_TRAP;
    // Covers forwarding routes without an inline next-hop list: local ones resolve their
    // interface, next-hop ones their ECMP group, and other types are handled like a trap.
    if (is_forwarding(action) && action <= KQ_ROUTER_ACTION_MAX && !listed) {
        if (type == KQ_UC_ROUTE_TYPE_LOCAL) {
            hal_brx_route_reinit_with_table_id(route, 1, table_id);
            if (!hw_rif_to_hal_nh(backend, hw->data.uc_route_param.erif, action, nullptr, &route->next_hops[0]))
                return false;
        } else if (type == KQ_UC_ROUTE_TYPE_NEXT_HOP) {
            // A group given by the caller wins. The pre-sync relies on this to build a route from
            // the reduced copy while the hardware route still names the full group.
            const hal_brx_ecmp *c = ecmp;
            if (!c) {
                hal_brx_ecmp_id id{};
                id.sdk_id = hw->data.uc_route_param.ecmp_id;
                c = hal_brx_ecmp_find_by_sdk_id(backend, id);
            }
            if (!c) {
                HAL_BRX_ERR("ERR ECMP SDK id %u not found", hw->data.uc_route_param.ecmp_id);
                return false;
            }
            if (!hal_brx_route_ecmp_to_hal_route(backend, c, table_id, route))
                return false;
        } else {
            as_trap = true;
        }
    } else if (is_forwarding(action) && action <= KQ_ROUTER_ACTION_MAX) {
        as_trap = true;  // a forwarding route with its next-hop list
    }
    if (as_trap) {
        if (type == KQ_UC_ROUTE_TYPE_IP2ME) {
            hal_route_reinit(route, 1);
            std::memset(&route->next_hops[0], 0, sizeof route->next_hops[0]);
            route->next_hops[0].ifkey = HAL_CPU_IF_KEY;
        } else {
            // Limits the number of entries read from the list to its maximum size. A route that
            // lists 3 next hops gets 3 CPU next hops; one of another type with none listed gets 0.
            const uint32_t n = listed < KQ_ROUTE_NEXT_HOPS_MAX ? listed : KQ_ROUTE_NEXT_HOPS_MAX;
            hal_route_reinit(route, n);
            for (uint32_t i = 0; i < n; ++i)
                hw_nh_addr_to_hal_nh(backend, static_cast<uint16_t>(vrid), action, &hw->data.next_hop_list[i],
                                     &route->next_hops[i]);
            if (n > 1)
                hal_next_hop_sort(route);
        }
    } else if (action == KQ_ROUTER_ACTION_DROP) {
        // A drop route is expressed as a route with no next hops.
        hal_route_reinit(route, 0);
    }
    uint8_t family = 0, plen = 0;
    hw_ip_prefix_to_hal(&family, route->dst.addr, &plen, &hw->key);
    route->dst.family = family;
    route->dst.prefixlen = plen;
    route->origin = 0;
    // Uses the rewritten type, so a trap without listed next hops is marked as connected too.
    if (type == KQ_UC_ROUTE_TYPE_LOCAL || type == KQ_UC_ROUTE_TYPE_IP2ME)
        route->flags |= HAL_ROUTE_FLAG_CONNECTED;
    // A trapped local route was rewritten to IP2ME above: its own type decides.
    if (hw_type == KQ_UC_ROUTE_TYPE_LOCAL && action == KQ_ROUTER_ACTION_TRAP && read_back && hal_routes) {
        // Table and prefix must be filled in by now, as the route itself is the lookup key. A
        // match replaces the flags as a whole, including the connected flag set just above.
        void *found = nullptr;
        if (hash_table_find(hal_routes, route, HAL_ROUTE_KEY_LEN, &found))
            route->flags = static_cast<hal_route *>(found)->flags;
    }
    return true;
}

// Calls fn with the id of each known virtual router; without the table there are no calls.
void hal_brx_foreach_hw_route_vrid(hal_brx_backend *, hal_brx_l3_id_walk_fn fn, void *ctx)
{
    hal_brx_l3_module_data *data = l3();
    if (data && data->vrf_ht)
        id_walk<hal_brx_vrf_entry, &hal_brx_vrf_entry::vrid>(data->vrf_ht, fn, ctx);
}

// The id handed to fn is that of a router interface, taken from the interface table, and not a
// virtual router id.
void hal_brx_foreach_hw_neigh_rif_vrid(hal_brx_backend *, hal_brx_l3_id_walk_fn fn, void *ctx)
{
    hal_brx_l3_module_data *data = l3();
    if (data && data->rif_ht)
        id_walk<hal_brx_rif_entry, &hal_brx_rif_entry::id>(data->rif_ht, fn, ctx);
}

// Reads the neighbours of one IP version, interface by interface, and calls fn for each. The entry
// passed to fn lies in a buffer reused for the next page, so fn must copy what it wants to keep.
void brx_hosts_traverse(hal_brx_backend *backend, uint32_t version, hal_brx_l3_neigh_walk_fn fn, void *ctx)
{
    struct walk {
        hal_brx_l3_neigh_walk_fn fn;
        void *ctx;
        uint32_t version;
        kq_neigh_filter_t filter;
        kq_neigh_get_entry_t *buf;
    } w{fn, ctx, version, {}, HAL_BRX_CALLOC_OF(kq_neigh_get_entry_t, kPage)};
    // Restricts each query to one interface; the interface itself is set inside the walk.
    w.filter.filter_by_rif = 1;
    (void)backend;
    hal_brx_foreach_hw_neigh_rif_vrid(
        backend,
        [](uint32_t rif_id, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto rif = static_cast<kq_router_interface_t>(rif_id);
            w->filter.rif = rif;
            kq_ip_addr_t key{};
            key.version = w->version;
            // Set once per interface. The loop repeats only after a full page, when count still
            // equals the page size, so it need not be reset.
            uint32_t count = kPage;
            kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
            do {
                const kq_status_t st = kq_api_router_neigh_get(brx_handle, cmd, rif, &key, &w->filter, w->buf, &count);
                if (st != KQ_STATUS_SUCCESS) {
                    if (st != KQ_STATUS_ENTRY_NOT_FOUND)
                        HAL_BRX_ERR("ERR neigh_get vrid %u failed: %s", rif_id, kq_status_str(st));
                    // Ends the paging for this interface alone, and the walk goes on with the next
                    // one.
                    break;
                }
                if (count) {
                    key = w->buf[count - 1].ip_addr;
                    cmd = KQ_ACCESS_CMD_GET_NEXT;
                    for (uint32_t i = 0; i < count; ++i)
                        w->fn(rif, &w->buf[i], w->ctx);
                }
            } while (count >= kPage);
            return 0;
        },
        &w);
    std::free(w.buf);
}

// Takes the interface, flags, bridge data and MAC from the host cache, and the gateway from the
// neighbour's own address. Fails just for a null nh.
HAL_BRX_NODISCARD bool hw_neigh_to_hal_nh(hal_brx_backend *, const kq_ip_addr_t *addr, const hal_brx_host_cache_entry *entry,
                        hal_next_hop *nh)
{
    if (!nh) {
        HAL_BRX_ERR("ERR invalid hal nexthop");
        return false;
    }
    std::memset(nh, 0, sizeof *nh);
    nh->ifkey = entry->if_key;
    nh->flags = entry->nh_flags;
    nh->bridge_vlan = entry->svi;
    nh->bridge_id = entry->bridge_id;
    std::memcpy(nh->mac, entry->mac, 6);
    // The converter reports family and prefix length as well; a next hop uses neither here.
    uint8_t family = 0, plen = 0;
    hw_ip_addr_to_hal(&family, nh->gw, &plen, addr);
    return true;
}

// Builds a host route for one neighbour. The hardware entry lacks the virtual router, which comes
// from the interface record, and the daemon's details, which come from the host cache. If either
// record or the table is missing the result is false, with the route partly filled.
HAL_BRX_NODISCARD bool hw_neigh_to_hal_route(hal_brx_backend *backend, uint16_t rif, const kq_neigh_get_entry_t *entry,
                           hal_route *route)
{
    // The route must come with room for at least one next hop, as route_new(1) provides; anything
    // else is a programming error and is treated as fatal.
    if (!route->num_next_hops || !route->next_hops)
        hal_brx_module_fatal("num_next_hops", __FILE__, __LINE__);
    uint8_t family = 0, plen = 0;
    hw_ip_addr_to_hal(&family, route->dst.addr, &plen, &entry->ip_addr);
    route->dst.family = family;
    route->dst.prefixlen = plen;
    hal_brx_l3_neigh_t neigh;
    hal_brx_l3_neigh_t_init(&neigh);
    std::memcpy(&neigh, entry, sizeof *entry);
    const hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, rif);
    if (!e)
        return false;
    neigh.vrid = e->key.vrid;
    // The host cache lookup expects 0 in place of the invalid interface id.
    neigh.rif = rif == hal_brx_rif_invalid_id() ? 0 : rif;
    const hal_brx_host_cache_entry *hc = hal_brx_hw_host_cache_find(backend, &neigh);
    if (!hc)
        return false;
    uint32_t table_id = 0;
    if (!hal_brx_get_tableid(backend, neigh.vrid, &table_id))
        return false;
    route->tableid = table_id;
    // The result can be ignored because the conversion fails just for a null next hop, and this
    // one was checked at the top.
    hal_brx::dropped(hw_neigh_to_hal_nh(backend, &entry->ip_addr, hc, &route->next_hops[0]), hal_brx::why::read_changes_nothing);
    route->flags |= HAL_ROUTE_FLAG_HOST;
    route->origin = 1;
    return true;
}

// Returns a new table, whose routes and storage pass to the caller, or null when layer 3 has no
// data. Entries that could not be read or converted are missing from it without any sign in the
// return value.
hash_table_t *hal_brx_route_get_all(hal_brx_backend *backend)
{
    hal_brx_l3_module_data *data = l3();
    if (!data) {
        HAL_BRX_ERR("ERR Unable to get the l3_engine from backend");
        return nullptr;
    }
    hash_table_t *result = hash_table_alloc(data->ipv4_route_max);
    read_back rb{backend, result};
    // Neighbours go in before routes. As the first entry with a key is kept, a neighbour wins over
    // a hardware route with the same key.
    for (uint32_t version : {uint32_t{KQ_IP_VERSION_IPV4}, uint32_t{KQ_IP_VERSION_IPV6}})
        brx_hosts_traverse(backend, version, neigh_read_cb, &rb);
    struct vr_walk {
        read_back *rb;
        uint32_t version;
        std::vector<kq_uc_route_get_entry_t> *buf;
    };
    // Allocated once and passed by pointer through both IP versions and all virtual routers.
    std::vector<kq_uc_route_get_entry_t> buf(kPage);
    for (uint32_t version : {uint32_t{KQ_IP_VERSION_IPV4}, uint32_t{KQ_IP_VERSION_IPV6}}) {
        vr_walk w{&rb, version, &buf};
        hal_brx_foreach_hw_route_vrid(
            backend,
            [](uint32_t vrid, void *arg) {
                auto *w = static_cast<vr_walk *>(arg);
                brx_routes_traverse_vr(w->rb->backend, vrid, w->version, w->rb->result, *w->buf);
                return 0;
            },
            &w);
    }
    return result;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_get_all);

HAL_BRX_NODISCARD uint8_t hal_brx_skip_neigh_update(void)
{
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_skip_neigh_update);

HAL_BRX_NODISCARD uint8_t hal_brx_routes_post_sync(void)
{
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_routes_post_sync);

// Returns 1 on every path, so a route that could not be moved or an interface that could not be
// deleted shows up in the logs and counters but not in the result.
HAL_BRX_NODISCARD uint8_t hal_brx_routes_pre_sync(hal_brx_backend *backend)
{
    hal_brx_l3_module_data *data = l3();
    // Without interfaces waiting for deletion there is nothing to free up, and the walks over
    // groups and routes are spared.
    if (!data || !data->rif_del_pending_ht || !hash_table_count(data->rif_del_pending_ht))
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "rif_del_pending_ht count %u ",
                   static_cast<unsigned>(hash_table_count(data->rif_del_pending_ht)));
    pre_sync_state ps;
    ps.backend = backend;
    ps.reduced = hash_table_alloc(512);
    // Must run before the route walk, which looks up the reduced groups. Without next-hop data the
    // table stays empty and local routes alone are handled.
    if (hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>(); nh && nh->ecmp_sdk_id_ht)
        hash_table_foreach(nh->ecmp_sdk_id_ht, ecmp_clone_nexthops_reduce, &ps);
    hash_table_foreach(data->route_ht, pre_sync_route_walk, &ps);
    for (hal_route *route : ps.routes) {
        // Programs the replacement and then frees it; route_update does not keep the pointer.
        route_update(&ps, route);
        route_free(route);
    }
    // The retry frees entries: walk a copy of the ids.
    std::vector<kq_router_interface_t> ids;
    // Collected after the routes have been updated, so the list holds what is still pending at
    // this point.
    hash_table_foreach(
        data->rif_del_pending_ht,
        [](void *value, void *arg) {
            static_cast<std::vector<kq_router_interface_t> *>(arg)->push_back(
                static_cast<hal_brx_rif_entry *>(value)->id);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &ids);
    for (kq_router_interface_t id : ids)
        // A RIF still in use stays pending, tried again by the next pass over the pending deletes.
        hal_brx::dropped(hal_brx_l3_intf_del_pending_try_del(backend, id), hal_brx::why::best_effort_cleanup);
    HAL_BRX_DBG_ON(
        HAL_BRX_LOG_L3,
        "num_ecmp_clone_reduced %u num_local_routes_affected %u num_ecmp_routes_affected %u num_routes_updated "
        "%u\n",
        static_cast<unsigned>(hash_table_count(ps.reduced)), ps.num_local_routes_affected, ps.num_ecmp_routes_affected,
        ps.num_routes_updated);
    // The copies can go now: the replacement routes built from them have been programmed and
    // freed. Each copy has to be released on its own before the table that holds it.
    hash_table_foreach(
        ps.reduced,
        [](void *value, void *arg) {
            hal_brx_ecmp_sw_free(static_cast<hal_brx_backend *>(arg), static_cast<hal_brx_ecmp *>(value));
            return HASH_TABLE_WALK_CONTINUE;
        },
        backend);
    hash_table_free(ps.reduced);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_routes_pre_sync);

} // extern "C"
