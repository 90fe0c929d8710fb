// Unicast routes: one table over every virtual router, a walk per (router,
// IP version).  A route is a user of the ECMP container or egress RIF it
// names; in asynchronous route mode (router set-up and SDK initialisation
// both asked for it) a route call is accepted (37) and completes when a test
// advances the completion cookie.
#include <kq_api.h>
#include <kq_api_router.h>
#include <kq_api_uc_route.h>
#include <kq_sim.h>
#include <kq_sim_router.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "object_table.h"
#include "router_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The identity of a route. Equality compares every field, so whoever builds a key must leave the
// unused bytes zero: an IPv4 route fills only the first four bytes of addr and mask. The reserved
// byte fills the gap before the arrays and stays 0.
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
    // Chains the four 64-bit halves of address and mask through mix, starting from router and
    // version (router 3, version 1 starts at 0x301). Mixing after each word makes its position
    // count, so swapping two words changes the result.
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
    // When this is not empty the route carries its own hops, and count_use takes no use of an ECMP
    // container for it.
    std::vector<kq_ip_addr_t> next_hops;
};

using RouteTable = ObjectTable<RouteKey, Route, RouteKeyHash>;

// Allocated on first use and never freed, so load-time registrations can refer to it in any order
// and it outlives static destruction.
RouteTable &routes()
{
    static RouteTable *t = new RouteTable;
    return *t;
}

// The routes of each (virtual router, IP version) in prefix order (address,
// then mask, as numbers), so a walk reads them the way the chip's table is
// sorted; GET_NEXT is a lookup in this order, not a scan.
struct RouteKeyLess {
    static void words(const std::array<uint8_t, 16> &b, uint32_t (&w)[4]) { std::memcpy(w, b.data(), 16); }
    bool operator()(const RouteKey &a, const RouteKey &b) const
    {
        uint32_t wa[4], wb[4], ma[4], mb[4];
        words(a.addr, wa);
        words(b.addr, wb);
        words(a.mask, ma);
        words(b.mask, mb);
        for (int i = 0; i < 4; ++i)
            if (wa[i] != wb[i])
                return wa[i] < wb[i];
        for (int i = 0; i < 4; ++i)
            if (ma[i] != mb[i])
                return ma[i] < mb[i];
        return false;
    }
};

// Keyed by scope_of. It holds keys only, and the route itself is looked up in routes(), so each
// add or delete there must be matched here or a walk misses the route.
std::map<uint64_t, std::set<RouteKey, RouteKeyLess>> &ordered()
{
    static auto *m = new std::map<uint64_t, std::set<RouteKey, RouteKeyLess>>;
    return *m;
}

struct Users {
    // Moves only when a test calls kq_sim_uc_route_complete or on reset; route calls leave it
    // alone.
    uint64_t completed_cookie = 0;  // what the completion read answers
    uint64_t taken_cookie = 0;      // the newest cookie of a route call the chip took
};

Users &users()
{
    static Users *u = new Users;
    return *u;
}

// Offset of the asynchronous-mode word in the SDK initialisation block.
constexpr size_t kInitAsyncModeOffset = 2012;

// The table and its ordered index are cleared together, since a walk reads the index while GET and
// the count read the table.
[[maybe_unused]] const bool kReset = on_reset([] {
    routes().clear();
    ordered().clear();
    users() = Users{};
});
[[maybe_unused]] const bool kCalls = calls(
    {"kq_api_router_uc_route_set", "kq_api_router_uc_route_get", "kq_api_router_req_completion_info_get"});

const registry::Kind kRoute = registry::kind("uc_route");
const registry::Kind kEcmp = registry::kind("ecmp");
const registry::Kind kRif = registry::kind("rif");

// A forwarding route names its ECMP container, a local route its egress RIF;
// neither is refused when the named object is missing.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"uc_route", "ecmp", KQ_STATUS_SUCCESS},
    {"uc_route", "rif", KQ_STATUS_SUCCESS},
});
[[maybe_unused]] const bool kKind =
    registry::add_kind({"uc_route", [] { return static_cast<uint32_t>(routes().size()); }});
[[maybe_unused]] const bool kPicturedBy = registry::pictured_by("uc_route", "uc_route");
// Each route by its router and prefix, with what it leads to by content
// (its ECMP container's next hops, its RIF), in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("uc_route", [](std::vector<std::string> &out) {
    // One line per route. The cookie is left out, so two routes that differ only in it give the
    // same line.
    routes().each([&](const RouteKey &k, const Route &r) {
        std::string line = vr_text(k.vrid) + " v" + std::to_string(k.version) + " " +
                           registry::hex(k.addr.data(), k.addr.size()) + "/" +
                           registry::hex(k.mask.data(), k.mask.size()) + " action " + std::to_string(r.action) +
                           " type " + std::to_string(r.type) + " prio " + std::to_string(r.trap_prio);
        if (r.type == KQ_UC_ROUTE_TYPE_LOCAL)
            line += " " + registry::text({kRif, r.param});
        else if (r.next_hops.empty() && r.param)
            line += " " + registry::text({kEcmp, r.param});
        for (const kq_ip_addr_t &nh : r.next_hops)
            line += " nh " + registry::ip_text(nh);
        out.push_back(std::move(line));
    });
}, registry::Shown::attribute);

// Takes (delta above 0) or gives back the one use a route has of another object. A next-hop route
// counts only if it forwards, has no hops of its own and names a non-zero container; a local route
// always counts its RIF, even RIF 0. The drop must see the same route contents as the hold did,
// otherwise the counts drift apart.
void count_use(const Route &r, int delta)
{
    registry::Ref named;
    if (r.type == KQ_UC_ROUTE_TYPE_NEXT_HOP && r.action >= KQ_ROUTER_ACTION_FORWARD && r.next_hops.empty() && r.param)
        named = {kEcmp, r.param};
    else if (r.type == KQ_UC_ROUTE_TYPE_LOCAL)
        named = {kRif, r.param};
    else
        return;
    if (delta > 0)
        registry::hold(kRoute, {named});
    else
        registry::drop({named});
}

// Evaluated anew on each successful route call, so a changed router set-up or initialisation block
// applies from the next call on.
bool async_mode()
{
    kq_router_general_param_t general{};
    if (kq_sim_router_init_get(&general, nullptr) != 0 || !general.async_route_enable)
        return false;
    uint8_t block[kInitAsyncModeOffset + 4] = {};
    // The call returns the size of the stored block, which is 0 before SDK initialisation.
    // Anything under 2012 + 4 = 2016 bytes does not reach the mode word and counts as synchronous.
    if (kq_sim_sdk_init_block(block, sizeof block) < sizeof block)
        return false;
    uint32_t word = 0;
    std::memcpy(&word, block + kInitAsyncModeOffset, 4);
    return word != 0;
}

// One number per router and IP version, shared by the table and the ordered index. The version
// takes the low two bits: router 5 with version 1 gives 5 * 4 + 1 = 21.
uint64_t scope_of(uint16_t vrid, uint32_t version) { return uint64_t{vrid} << 2 | version; }

size_t addr_len(uint32_t version) { return version == KQ_IP_VERSION_IPV4 ? 4 : 16; }

// A prefix the model accepts: IPv4 or IPv6, a contiguous mask, no host bits.
// The SDK's address and mask words are in host byte order.
bool to_key(uint16_t vrid, const kq_ip_prefix_t &p, RouteKey &k)
{
    if (p.version != KQ_IP_VERSION_IPV4 && p.version != KQ_IP_VERSION_IPV6)
        return false;
    // Starts from an all-zero key so that the bytes IPv4 does not use compare and hash equal. The
    // key is filled in before the checks below, so its contents mean nothing when false is
    // returned.
    k = RouteKey{};
    k.vrid = vrid;
    k.version = static_cast<uint8_t>(p.version);
    const size_t words = addr_len(p.version) / 4;
    uint32_t addr[4] = {}, mask[4] = {};
    if (p.version == KQ_IP_VERSION_IPV4) {
        addr[0] = p.prefix.ipv4.addr.s_addr;
        mask[0] = p.prefix.ipv4.mask.s_addr;
    } else {
        std::memcpy(addr, &p.prefix.ipv6.addr, 16);
        std::memcpy(mask, &p.prefix.ipv6.mask, 16);
    }
    std::memcpy(k.addr.data(), addr, 16);
    std::memcpy(k.mask.data(), mask, 16);
    bool ended = false;
    for (size_t i = 0; i < words; ++i) {
        const uint32_t m = mask[i];
        if (addr[i] & ~m)
            return false;
        // Once a mask word was not all ones, the later ones must be zero. An IPv6 /48 reads
        // ffffffff, ffff0000, 0, 0.
        if (ended && m)
            return false;
        if (m != 0xffffffffu) {
            // Only 1...10...0 patterns: the complement plus one is a power of two.
            const uint32_t inv = ~m;
            // For 0xffff0000 the complement is 0xffff, and 0xffff & 0x10000 is 0, so it passes.
            // For 0xff00ff00 it is 0x00ff00ff, which shares bits with 0x00ff0100, so it is
            // refused. A zero mask wraps to 0 and passes, which admits the default route.
            if (inv & (inv + 1))
                return false;
            ended = true;
        }
    }
    return true;
}

// The inverse of to_key: the words go back unchanged, still in host byte order.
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
    // The parameter is read back through the same member that to_route took it from, chosen by the
    // route type.
    if (r.type == KQ_UC_ROUTE_TYPE_LOCAL)
        d.uc_route_param.erif = static_cast<kq_router_interface_t>(r.param);
    else
        d.uc_route_param.ecmp_id = r.param;
    d.next_hop_cnt = static_cast<uint32_t>(r.next_hops.size());
    // to_route refused counts above KQ_ROUTE_NEXT_HOPS_MAX, and this copy relies on that bound.
    std::copy(r.next_hops.begin(), r.next_hops.end(), d.next_hop_list);
}

// Does all its checks before writing to r, and never looks up whether the named container or RIF
// exists. An unknown action or type is a parameter error, too many next hops a range error.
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

// "10.0.0.0/255.0.0.0" for the call log (the words are in host byte order).
std::string prefix_text(const kq_ip_prefix_t *p)
{
    if (!p)
        return "NULL";
    // The question marks remain for an unknown IP version, because the log text is built before
    // the call checks its arguments.
    char a[INET6_ADDRSTRLEN] = "?", m[INET6_ADDRSTRLEN] = "?";
    if (p->version == KQ_IP_VERSION_IPV4) {
        const in_addr na{htonl(p->prefix.ipv4.addr.s_addr)}, nm{htonl(p->prefix.ipv4.mask.s_addr)};
        inet_ntop(AF_INET, &na, a, sizeof a);
        inet_ntop(AF_INET, &nm, m, sizeof m);
    } else if (p->version == KQ_IP_VERSION_IPV6) {
        in6_addr na, nm;
        for (int i = 0; i < 4; ++i) {
            na.s6_addr32[i] = htonl(p->prefix.ipv6.addr.s6_addr32[i]);
            nm.s6_addr32[i] = htonl(p->prefix.ipv6.mask.s6_addr32[i]);
        }
        inet_ntop(AF_INET6, &na, a, sizeof a);
        inet_ntop(AF_INET6, &nm, m, sizeof m);
    }
    return std::string(a) + "/" + m;
}

}  // namespace

namespace {

// Carries out one route command on the table, the ordered index and the use counts together. Each
// refusal comes before the first change, so a failed call leaves all three as they were.
kq_status_t uc_route_apply(kq_access_cmd_t cmd, kq_router_id_t vrid, const kq_ip_prefix_t *network_addr,
                           const kq_uc_route_data_t *route_data)
{
    if (vrid > KQ_ROUTER_ID_MAX)
        return KQ_STATUS_PARAM_RANGE;
    RouteTable &t = routes();
    // Handled before the pointer checks, since it needs neither prefix nor data. It covers both IP
    // versions of the router and succeeds even when there are no routes.
    if (cmd == KQ_ACCESS_CMD_DELETE_ALL) {
        for (uint32_t version : {uint32_t{KQ_IP_VERSION_IPV4}, uint32_t{KQ_IP_VERSION_IPV6}}) {
            // Uses are given back while the routes can still be read; erase_scope removes them
            // right after.
            for (auto *e = t.first(scope_of(vrid, version)); e; e = RouteTable::next(e))
                count_use(e->second.value, -1);
            t.erase_scope(scope_of(vrid, version));
            ordered().erase(scope_of(vrid, version));
        }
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
    Route *old = t.find(key);
    if (cmd == KQ_ACCESS_CMD_DELETE) {
        if (!old)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // old points into the table, so its use must be given back before the erase below.
        count_use(*old, -1);
        ordered()[scope_of(vrid, key.version)].erase(key);
        return t.erase(key);
    }
    Route r;
    // The data is checked before the command looks at old, so malformed data is reported even when
    // the prefix already exists or is missing.
    if (kq_status_t st = to_route(*route_data, r); st != KQ_STATUS_SUCCESS)
        return st;
    if (cmd == KQ_ACCESS_CMD_ADD) {
        if (old)
            return KQ_STATUS_ENTRY_ALREADY_EXISTS;
        const kq_status_t st = t.add(scope_of(vrid, key.version), key, r);
        // A table that refuses the entry must leave no use counted and no key in the walk order.
        if (st == KQ_STATUS_SUCCESS) {
            count_use(r, +1);
            ordered()[scope_of(vrid, key.version)].insert(key);
        }
        return st;
    }
    // EDIT and SET replace an existing route only.
    if (!old)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    count_use(*old, -1);
    // Must run before the move below: a moved-from route may have lost its next hops and could
    // then be counted as a user of a container. The key does not change, so the walk order needs
    // no update.
    count_use(r, +1);
    *old = std::move(r);
    return KQ_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

kq_status_t kq_api_router_uc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_ip_prefix_t *network_addr, const kq_uc_route_data_t *route_data)
{
    Call c(__func__);
    // The argument text, including the formatted prefix, is built only when calls are being
    // recorded.
    if (c.recording())
        c.args("handle=%lu cmd=%d vrid=%u prefix=%s action=%u type=%u param=%u nh=%u", handle,
               static_cast<int>(cmd), vrid, prefix_text(network_addr).c_str(), route_data ? route_data->action : 0,
               route_data ? route_data->type : 0, route_data ? route_data->uc_route_param.ecmp_id : 0,
               route_data ? route_data->next_hop_cnt : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The change is made at once in both modes; asynchronous mode alters only the status
        // returned and leaves completion to the cookie.
        const kq_status_t st = uc_route_apply(cmd, vrid, network_addr, route_data);
        // Keeps the highest cookie, not the last: cookies 7 and then 5 leave 7. A delete that
        // passes route data counts too.
        if (st == KQ_STATUS_SUCCESS && route_data && route_data->cookie > users().taken_cookie)
            users().taken_cookie = route_data->cookie;
        // An accepted call of the asynchronous mode completes later.
        return st == KQ_STATUS_SUCCESS && async_mode() ? KQ_STATUS_ACCEPTED : st;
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
        // The RIF filter also demands a local route, because param is an ECMP id in the others:
        // container 12 must not match RIF 12.
        auto pass = [&](const RouteTable::Node &n) {
            const Route &r = n.second.value;
            return (!f.filter_by_type || r.type == f.type) &&
                   (!f.filter_by_erif || (r.type == KQ_UC_ROUTE_TYPE_LOCAL && r.param == f.erif));
        };
        auto fill = [&](const RouteTable::Node &n, uint32_t i) {
            entries[i].network_addr = to_prefix(n.first);
            to_data(n.second.value, entries[i].route_data);
        };
        const uint64_t scope = scope_of(vrid, network_addr->version);
        // Without an entries array the caller only wants a count, whatever the command; that and
        // the exact GET need no order and go through table_read.
        if (entries == nullptr || cmd == KQ_ACCESS_CMD_GET)
            return table_read(routes(), cmd, scope, keyed ? &key : nullptr, pass, fill, entries == nullptr, count);
        if (cmd != KQ_ACCESS_CMD_GET_FIRST && cmd != KQ_ACCESS_CMD_GET_NEXT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // The page size is saved and the count zeroed first, so each refusal from here on reports
        // no entries.
        const uint32_t max = *count;
        *count = 0;
        if (max == 0)
            return KQ_STATUS_PARAM_ERROR;
        if (max > KQ_API_PAGE_MAX)
            return KQ_STATUS_PARAM_RANGE;
        // Uses find rather than the index operator, so that reading an unused router does not
        // create an empty set.
        const auto set = ordered().find(scope);
        if (set == ordered().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        auto it = set->second.begin();
        if (cmd == KQ_ACCESS_CMD_GET_NEXT) {
            // A walk cannot continue from a route that is gone.
            it = set->second.find(key);
            if (it == set->second.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The caller's key is the last route it has seen, so the page starts just after it.
            ++it;
        }
        uint32_t n = 0;
        // Only routes that pass the filter use up a slot. With max 2 and routes A, B and C, of
        // which B fails, the page holds A and C, and the walk goes on from C.
        for (; it != set->second.end() && n < max; ++it) {
            const RouteTable::Node *node = routes().node(*it);
            if (node && pass(*node))
                fill(*node, n++);
        }
        *count = n;
        // An empty page answers not found, which is how a walk learns that it has reached the end.
        return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

kq_status_t kq_api_router_req_completion_info_get(kq_api_handle_t handle, uint64_t *cookie)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cookie)
            return KQ_STATUS_PARAM_NULL;
        *cookie = users().completed_cookie;
        return KQ_STATUS_SUCCESS;
    });
}

// Stores the cookie as given, even if lower than before. Passing kq_sim_uc_route_taken_cookie's
// answer completes everything taken so far.
void kq_sim_uc_route_complete(uint64_t cookie)
{
    std::lock_guard g(kqsim::model_mutex());
    users().completed_cookie = cookie;
}

uint64_t kq_sim_uc_route_taken_cookie(void)
{
    std::lock_guard g(kqsim::model_mutex());
    return users().taken_cookie;
}

// Counts the routes of all virtual routers and both IP versions.
uint32_t kq_sim_uc_route_count(void)
{
    std::lock_guard g(kqsim::model_mutex());
    return static_cast<uint32_t>(routes().size());
}

}  // extern "C"
