// IP multicast routes: one table over every virtual router, keyed by (vrid,
// source, group, ingress RIF).  A route egressing through a container keeps
// that container in use; each route has an activity bit tests set.
#include <kq_api_mc.h>
#include <kq_sim.h>

#include <arpa/inet.h>

#include <cstring>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mc_model.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Holds the routes of all virtual routers in one hash table whose key is compared and hashed as
// raw bytes. The set call goes through apply, which validates the request, moves the hold on the
// egress container and then stores a compact copy of the caller's record. The get call expands
// that copy again while walking the table, and the activity call reads or clears the route's flag.
// Every lookup must build its key with key_of, which clears the reserved field, or equal routes
// would not match.
struct RouteKey {
    uint16_t vrid = 0;
    kq_mc_route_key_t key{};
    bool operator==(const RouteKey &o) const
    {
        // All bytes of the key count, so two keys that differ anywhere outside the reserved field
        // are two different routes.
        return vrid == o.vrid && std::memcmp(&key, &o.key, sizeof key) == 0;
    }
};

struct RouteKeyHash {
    size_t operator()(const RouteKey &k) const
    {
        // FNV-1a over the key bytes: every byte of both prefixes counts.
        uint64_t h = 1469598103934665603ull ^ k.vrid;
        const auto *p = reinterpret_cast<const uint8_t *>(&k.key);
        // Covers the same bytes that operator== compares, plus the vrid in the starting value, so
        // equal keys have equal hashes. A field added to RouteKey outside key needs adding in both
        // places.
        for (size_t i = 0; i < sizeof k.key; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// The route data as the chip keeps it: the record's fixed words and only the
// egress RIFs in use (the SDK's record has room for 4000 of them, 8 KiB).
struct RouteData {
    uint32_t action = 0;
    kq_router_interface_t ingress_rif = 0;
    std::vector<kq_router_interface_t> egress_rifs;
    // 0 means the route has no egress container, and container_use and apply both skip it.
    kq_mc_container_id_t egress_container_id = 0;
    uint32_t trap_prio = 0;

    // Copies egress_rif_count entries from the caller's array, so the count must have been checked
    // against KQ_MC_ROUTE_EGRESS_RIFS_MAX beforehand, as apply does.
    explicit RouteData(const kq_mc_route_data_t &d)
        : action(d.action), ingress_rif(d.ingress_rif),
          egress_rifs(d.egress_rif_list, d.egress_rif_list + d.egress_rif_count),
          egress_container_id(d.egress_container_id), trap_prio(d.trap_prio)
    {
    }
    RouteData() = default;

    // The reverse of the constructor. Only the used part of the array is written: with three RIFs,
    // entries 0 to 2 are set, the count becomes 3 and the rest of the caller's array stays as it
    // was.
    void fill(kq_mc_route_data_t &d) const
    {
        d.action = action;
        d.ingress_rif = ingress_rif;
        d.reserved = 0;
        std::copy(egress_rifs.begin(), egress_rifs.end(), d.egress_rif_list);
        d.egress_rif_count = static_cast<uint32_t>(egress_rifs.size());
        d.egress_container_id = egress_container_id;
        d.trap_prio = trap_prio;
    }
};

struct Route {
    kq_mc_route_attributes_t attrs{};
    RouteData data;
    // Set to 1 by kq_sim_mc_route_activity_set, kept across an EDIT and cleared by READ_CLEAR.
    uint32_t activity = 0;
};

struct RouteState {
    ObjectTable<RouteKey, Route, RouteKeyHash> routes;
};

RouteState &state()
{
    static RouteState *s = new RouteState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    state().routes.clear();
});
[[maybe_unused]] const bool kCalls = calls(
    {"kq_api_router_mc_route_set", "kq_api_router_mc_route_get", "kq_api_router_mc_route_activity_get"});

RouteKey key_of(kq_router_id_t vrid, const kq_mc_route_key_t &k)
{
    RouteKey r;
    r.vrid = vrid;
    // A copy of the whole record, so that the byte-wise comparison sees what the caller passed.
    std::memcpy(&r.key, &k, sizeof k);
    // Cleared so that whatever a caller leaves in the reserved field cannot make the same route
    // look like another one.
    r.key.reserved = 0;
    return r;
}

const registry::Kind kRoute = registry::kind("mc_route");
const registry::Kind kContainer = registry::kind("mc_container");

// A route egressing through a container names it (0: none).
[[maybe_unused]] const bool kNames = registry::add_names({{"mc_route", "mc_container", KQ_STATUS_PARAM_ERROR}});
[[maybe_unused]] const bool kKind =
    registry::add_kind({"mc_route", [] { return static_cast<uint32_t>(state().routes.size()); }});

void container_use(uint32_t id, int delta)
{
    if (!id)
        return;
    // The hold is taken in the name of the route kind and not of a single route, so the registry
    // is not told which route it belongs to. Each route therefore has to drop exactly the
    // container it held.
    if (delta > 0)
        registry::hold(kRoute, {{kContainer, id}});
    else
        registry::drop({{kContainer, id}});
}

kq_status_t apply(kq_access_cmd_t cmd, kq_router_id_t vrid, const kq_mc_route_key_t &key,
                  const kq_mc_route_attributes_t *attrs, const kq_mc_route_data_t *data)
{
    if (vrid > KQ_ROUTER_ID_MAX)
        return KQ_STATUS_PARAM_RANGE;
    auto &t = state().routes;
    const RouteKey k = key_of(vrid, key);
    Route *r = t.find(k);
    // DELETE needs only the key, so it is handled before the attributes and data are required.
    if (cmd == KQ_ACCESS_CMD_DELETE) {
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The container id is read from the stored route, so the hold has to be dropped before the
        // erase.
        container_use(r->data.egress_container_id, -1);
        t.erase(k);
        return KQ_STATUS_SUCCESS;
    }
    if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT)
        return KQ_STATUS_CMD_UNSUPPORTED;
    if (!attrs || !data)
        return KQ_STATUS_PARAM_NULL;
    // This must come before the RouteData is built below, which reads that many entries from the
    // caller's array.
    if (data->egress_rif_count > KQ_MC_ROUTE_EGRESS_RIFS_MAX)
        return KQ_STATUS_PARAM_RANGE;
    // The container is checked before the existence of the route, so an ADD of an existing route
    // with a bad container reports the container.
    if (data->egress_container_id) {
        const kq_status_t st = registry::check(kRoute, {{kContainer, data->egress_container_id}});
        if (st != KQ_STATUS_SUCCESS)
            return st;
    }
    if (cmd == KQ_ACCESS_CMD_ADD && r)
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    if (cmd == KQ_ACCESS_CMD_EDIT && !r)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    Route next;
    next.attrs = *attrs;
    next.data = RouteData(*data);
    // The new hold is taken before the old one is dropped. When an EDIT keeps the same container,
    // it then stays in use throughout instead of being free for a moment.
    container_use(data->egress_container_id, 1);
    if (r) {
        container_use(r->data.egress_container_id, -1);
        // An EDIT replaces attributes and data but is not traffic, so the activity flag carries
        // over.
        next.activity = r->activity;
        *r = std::move(next);
        return KQ_STATUS_SUCCESS;
    }
    return t.add(vrid, k, std::move(next));
}

}  // namespace


extern "C" {

kq_status_t kq_api_router_mc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_mc_route_key_t *key, const kq_mc_route_attributes_t *attrs,
                                       const kq_mc_route_data_t *data)
{
    Call c(__func__);
    if (c.recording()) {
        char src[INET_ADDRSTRLEN] = "", grp[INET_ADDRSTRLEN] = "";
        uint32_t src_len = 0;
        if (key) {
            // The addresses are held in host byte order, while inet_ntop expects network order.
            const in_addr s = {htonl(key->source_addr.prefix.ipv4.addr.s_addr)};
            const in_addr g = {htonl(key->mc_group_addr.prefix.ipv4.addr.s_addr)};
            inet_ntop(AF_INET, &s, src, sizeof src);
            inet_ntop(AF_INET, &g, grp, sizeof grp);
            // The prefix length is the number of set bits in the mask: 0xffffff00 gives 24.
            src_len = static_cast<uint32_t>(__builtin_popcount(key->source_addr.prefix.ipv4.mask.s_addr));
        }
        c.args("cmd=%d vrid=%u source=%s source_len=%u group=%s ingress_rif=%u rpf=%u ttl_cmd=%u prio_type=%u "
               "prio=%u action=%u egress_count=%u container=%u",
               static_cast<int>(cmd), vrid, src, src_len, grp, key ? key->ingress_rif : 0,
               attrs ? attrs->rpf_action : 0, attrs ? attrs->ttl_cmd : 0, attrs ? attrs->prio_type : 0,
               attrs ? attrs->prio : 0, data ? data->action : 0, data ? data->egress_rif_count : 0,
               data ? data->egress_container_id : 0);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key)
            return KQ_STATUS_PARAM_NULL;
        return apply(cmd, vrid, *key, attrs, data);
    });
}

kq_status_t kq_api_router_mc_route_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_mc_route_key_t *key, const kq_mc_route_filter_t *filter,
                                       kq_mc_route_get_entry_t *entry, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d vrid=%u count=%u", static_cast<int>(cmd), vrid, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !count)
            return KQ_STATUS_PARAM_NULL;
        // Without a filter the zeroed one is used, whose filter_by_ingress_rif is 0, so every
        // route passes.
        const kq_mc_route_filter_t f = filter ? *filter : kq_mc_route_filter_t{};
        using Table = decltype(state().routes);
        auto pass = [&](const Table::Node &n) {
            return !f.filter_by_ingress_rif || n.first.key.ingress_rif == f.ingress_rif;
        };
        // Writes into the caller's array, so it may run only when entry is given; table_read is
        // told through its entry == nullptr argument when it is not.
        auto fill = [&](const Table::Node &n, uint32_t i) {
            kq_mc_route_get_entry_t &e = entry[i];
            e.key = n.first.key;
            e.attributes = n.second.value.attrs;
            n.second.value.data.fill(e.data);
        };
        // A walk's first call need not name a route.
        const RouteKey k = key_of(vrid, *key);
        // For GET_FIRST the key's content is ignored, though the pointer itself must still be
        // non-null because of the check above.
        return table_read(state().routes, cmd, vrid, cmd == KQ_ACCESS_CMD_GET_FIRST ? nullptr : &k, pass, fill,
                          entry == nullptr, count);
    });
}

kq_status_t kq_api_router_mc_route_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                                const kq_mc_route_key_t *key, uint32_t *activity)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d vrid=%u", static_cast<int>(cmd), vrid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !activity)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        Route *r = state().routes.find(key_of(vrid, *key));
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *activity = r->activity;
        // The value is handed out before it is cleared, so after one hit the first READ_CLEAR
        // gives 1 and the next gives 0. A plain READ changes nothing.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            r->activity = 0;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_mc_route_activity_set(kq_router_id_t vrid, const kq_mc_route_key_t *key)
{
    // A null key and an unknown route both give -1.
    Route *r = key ? state().routes.find(key_of(vrid, *key)) : nullptr;
    if (!r)
        return -1;
    r->activity = 1;
    return 0;
}

}  // extern "C"
