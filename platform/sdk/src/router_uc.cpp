// Unicast routes: one table over every virtual router, a walk per (router,
// IP version).
#include <kq_api.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <vector>

#include "object_table.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct RouteKey {
    uint16_t vrid = 0;
    uint8_t version = 0;
    uint8_t reserved = 0;
    std::array<uint8_t, 16> addr{};
    std::array<uint8_t, 16> mask{};
    bool operator==(const RouteKey &) const = default;
};

struct RouteKeyHash {
    static uint64_t mix(uint64_t x)  // a 64-bit finaliser: every input bit reaches every output bit
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
    size_t operator()(const RouteKey &k) const
    {
        uint64_t w[4];
        std::memcpy(w, k.addr.data(), 16);
        std::memcpy(w + 2, k.mask.data(), 16);
        uint64_t h = uint64_t{k.vrid} << 8 | k.version;
        for (uint64_t x : w)
            h = mix(h ^ x);
        return static_cast<size_t>(h);
    }
};

// What a route holds; the next hops only as many as it has.
struct Route {
    uint32_t action = 0;
    uint32_t type = 0;
    uint32_t trap_prio = 0;
    uint32_t param = 0;  // ECMP id or egress router interface
    uint64_t cookie = 0;
    std::vector<kq_ip_addr_t> next_hops;
};

using RouteTable = ObjectTable<RouteKey, Route, RouteKeyHash>;

RouteTable &routes()
{
    static RouteTable *t = new RouteTable;
    return *t;
}

[[maybe_unused]] const bool kReset = on_reset([] { routes().clear(); });
[[maybe_unused]] const bool kCalls = calls({"kq_api_router_uc_route_set", "kq_api_router_uc_route_get"});

uint64_t scope_of(uint16_t vrid, uint32_t version) { return uint64_t{vrid} << 2 | version; }

size_t addr_len(uint32_t version) { return version == KQ_IP_VERSION_IPV4 ? 4 : 16; }

// A prefix the model accepts: IPv4 or IPv6, a contiguous mask, no host bits.
bool to_key(uint16_t vrid, const kq_ip_prefix_t &p, RouteKey &k)
{
    if (p.version != KQ_IP_VERSION_IPV4 && p.version != KQ_IP_VERSION_IPV6)
        return false;
    k = RouteKey{};
    k.vrid = vrid;
    k.version = static_cast<uint8_t>(p.version);
    const size_t len = addr_len(p.version);
    if (p.version == KQ_IP_VERSION_IPV4) {
        std::memcpy(k.addr.data(), &p.prefix.ipv4.addr, 4);
        std::memcpy(k.mask.data(), &p.prefix.ipv4.mask, 4);
    } else {
        std::memcpy(k.addr.data(), &p.prefix.ipv6.addr, 16);
        std::memcpy(k.mask.data(), &p.prefix.ipv6.mask, 16);
    }
    bool ended = false;
    for (size_t i = 0; i < len; ++i) {
        const uint8_t m = k.mask[i];
        if (k.addr[i] & ~m)
            return false;
        if (ended && m)
            return false;
        if (m != 0xff) {
            // Only 1...10...0 patterns: the complement plus one is a power of two.
            const uint8_t inv = static_cast<uint8_t>(~m);
            if (inv & static_cast<uint8_t>(inv + 1))
                return false;
            ended = true;
        }
    }
    return true;
}

kq_ip_prefix_t to_prefix(const RouteKey &k)
{
    kq_ip_prefix_t p{};
    p.version = k.version;
    if (k.version == KQ_IP_VERSION_IPV4) {
        std::memcpy(&p.prefix.ipv4.addr, k.addr.data(), 4);
        std::memcpy(&p.prefix.ipv4.mask, k.mask.data(), 4);
    } else {
        std::memcpy(&p.prefix.ipv6.addr, k.addr.data(), 16);
        std::memcpy(&p.prefix.ipv6.mask, k.mask.data(), 16);
    }
    return p;
}

void to_data(const Route &r, kq_uc_route_data_t &d)
{
    std::memset(&d, 0, sizeof d);
    d.action = r.action;
    d.type = r.type;
    d.trap_prio = r.trap_prio;
    d.cookie = r.cookie;
    if (r.type == KQ_UC_ROUTE_TYPE_LOCAL)
        d.uc_route_param.erif = static_cast<kq_router_interface_t>(r.param);
    else
        d.uc_route_param.ecmp_id = r.param;
    d.next_hop_cnt = static_cast<uint32_t>(r.next_hops.size());
    std::copy(r.next_hops.begin(), r.next_hops.end(), d.next_hop_list);
}

kq_status_t to_route(const kq_uc_route_data_t &d, Route &r)
{
    if (d.action > KQ_ROUTER_ACTION_MAX || d.type > KQ_UC_ROUTE_TYPE_MAX)
        return KQ_STATUS_PARAM_ERROR;
    if (d.next_hop_cnt > KQ_ROUTE_NEXT_HOPS_MAX)
        return KQ_STATUS_PARAM_RANGE;
    r.action = d.action;
    r.type = d.type;
    r.trap_prio = d.trap_prio;
    r.cookie = d.cookie;
    r.param = d.type == KQ_UC_ROUTE_TYPE_LOCAL ? d.uc_route_param.erif : d.uc_route_param.ecmp_id;
    r.next_hops.assign(d.next_hop_list, d.next_hop_list + d.next_hop_cnt);
    return KQ_STATUS_SUCCESS;
}

// "10.0.0.0/255.0.0.0" for the call log.
std::string prefix_text(const kq_ip_prefix_t *p)
{
    if (!p)
        return "NULL";
    char a[INET6_ADDRSTRLEN] = "?", m[INET6_ADDRSTRLEN] = "?";
    if (p->version == KQ_IP_VERSION_IPV4) {
        inet_ntop(AF_INET, &p->prefix.ipv4.addr, a, sizeof a);
        inet_ntop(AF_INET, &p->prefix.ipv4.mask, m, sizeof m);
    } else if (p->version == KQ_IP_VERSION_IPV6) {
        inet_ntop(AF_INET6, &p->prefix.ipv6.addr, a, sizeof a);
        inet_ntop(AF_INET6, &p->prefix.ipv6.mask, m, sizeof m);
    }
    return std::string(a) + "/" + m;
}

}  // namespace

bool kqsdk::uc_route_names_rif(uint16_t rif)
{
    RouteTable &t = routes();
    if (t.size() == 0)
        return false;
    for (uint32_t vrid = 0; vrid <= KQ_ROUTER_ID_MAX; ++vrid)
        for (uint32_t version : {uint32_t{KQ_IP_VERSION_IPV4}, uint32_t{KQ_IP_VERSION_IPV6}})
            for (auto *e = t.first(scope_of(static_cast<uint16_t>(vrid), version)); e; e = RouteTable::next(e))
                if (e->second.value.type == KQ_UC_ROUTE_TYPE_LOCAL && e->second.value.param == rif)
                    return true;
    return false;
}

extern "C" {

kq_status_t kq_api_router_uc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_ip_prefix_t *network_addr, const kq_uc_route_data_t *route_data)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d vrid=%u prefix=%s action=%u type=%u param=%u nh=%u", handle,
               static_cast<int>(cmd), vrid, prefix_text(network_addr).c_str(), route_data ? route_data->action : 0,
               route_data ? route_data->type : 0, route_data ? route_data->uc_route_param.ecmp_id : 0,
               route_data ? route_data->next_hop_cnt : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (vrid > KQ_ROUTER_ID_MAX)
            return KQ_STATUS_PARAM_RANGE;
        RouteTable &t = routes();
        if (cmd == KQ_ACCESS_CMD_DELETE_ALL) {
            t.erase_scope(scope_of(vrid, KQ_IP_VERSION_IPV4));
            t.erase_scope(scope_of(vrid, KQ_IP_VERSION_IPV6));
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT && cmd != KQ_ACCESS_CMD_SET &&
            cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!network_addr || (cmd != KQ_ACCESS_CMD_DELETE && !route_data))
            return KQ_STATUS_PARAM_NULL;
        RouteKey key;
        if (!to_key(vrid, *network_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_DELETE)
            return t.erase(key);
        Route r;
        if (kq_status_t st = to_route(*route_data, r); st != KQ_STATUS_SUCCESS)
            return st;
        const uint64_t scope = scope_of(vrid, key.version);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD: return t.add(scope, key, r);
        case KQ_ACCESS_CMD_EDIT: return t.edit(key, r);
        default: t.set(scope, key, r); return KQ_STATUS_SUCCESS;
        }
    });
}

kq_status_t kq_api_router_uc_route_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_ip_prefix_t *network_addr, const kq_uc_route_filter_t *filter,
                                       kq_uc_route_get_entry_t *entries, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d vrid=%u prefix=%s filter_type=%d count=%u", handle, static_cast<int>(cmd), vrid,
               prefix_text(network_addr).c_str(), filter && filter->filter_by_type ? static_cast<int>(filter->type) : -1,
               count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!network_addr || !count)
            return KQ_STATUS_PARAM_NULL;
        if (vrid > KQ_ROUTER_ID_MAX)
            return KQ_STATUS_PARAM_RANGE;
        if (network_addr->version != KQ_IP_VERSION_IPV4 && network_addr->version != KQ_IP_VERSION_IPV6)
            return KQ_STATUS_PARAM_ERROR;
        // A walk's key need only name the IP version; GET and GET_NEXT need a real prefix.
        RouteKey key;
        const bool keyed = cmd == KQ_ACCESS_CMD_GET || cmd == KQ_ACCESS_CMD_GET_NEXT;
        if (keyed && !to_key(vrid, *network_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        const kq_uc_route_filter_t f = filter ? *filter : kq_uc_route_filter_t{};
        auto pass = [&](const RouteTable::Node &n) {
            const Route &r = n.second.value;
            return (!f.filter_by_type || r.type == f.type) &&
                   (!f.filter_by_erif || (r.type == KQ_UC_ROUTE_TYPE_LOCAL && r.param == f.erif));
        };
        auto fill = [&](const RouteTable::Node &n, uint32_t i) {
            entries[i].network_addr = to_prefix(n.first);
            to_data(n.second.value, entries[i].route_data);
        };
        return table_read(routes(), cmd, scope_of(vrid, network_addr->version), keyed ? &key : nullptr, pass, fill,
                          entries == nullptr, count);
    });
}

}  // extern "C"
