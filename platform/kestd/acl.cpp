// The daemon's ACL layer as the backend sees it: its two containers, the ACL
// error string, interface names and ifindexes, and the IPv4 routes the ACL
// core resolves mirror destinations through.
#include "hal_acl.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kestd_internal.h"

namespace {

// Pairs a route with the one path it resolves to. Callers are handed only the address of the inner
// route, and route_of() uses that address to get back to the pair.
struct Route {
    hal_route route{};
    hal_nh_path path{};
};

struct AclState {
    hal_acl_table *acl = nullptr;
    hal_acl_table *iprule = nullptr;
    char err[256] = {};
    std::map<std::string, int> ifindex_by_name;
    std::map<int, std::pair<std::string, hal_if_key>> by_ifindex;
    // Addresses are in host byte order. Map nodes don't move, so a route pointer handed out by a
    // look-up stays valid while other routes are added, until acl_reset() replaces the map.
    std::map<std::pair<uint8_t, uint32_t>, Route> routes;  // (prefixlen, masked address)
    // Copies of the default route handed out and not yet released.
    int local_held = 0;
    int non_atomic = 0;
    int dynamic_nat = 0;
    int reflexive = 0;
    std::vector<hal_route *> pbr_routes;  // the tests' records, not owned
};

// Created on first use and never destroyed, so the state object and its error buffer keep their
// address until exit.
AclState &state()
{
    static auto *s = new AclState;
    return *s;
}

uint32_t mask_of(uint8_t len)
{
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined; len must not
    // exceed 32. A length of 24 gives 0xffffff00.
    return len == 0 ? 0 : ~0u << (32 - len);
}

// Matches by address, not by content, so a copy of a stored route is not found. The release count
// and the next-hop look-up both tell copies from stored routes this way.
Route *route_of(const hal_route *r)
{
    for (auto &[k, v] : state().routes)
        if (&v.route == r)
            return &v;
    return nullptr;
}

} // namespace

void kestd_internal::acl_reset()
{
    // Drops the stored routes, so pointers from earlier look-ups dangle. The ACL tables and the
    // policy routes are only forgotten, not freed.
    state() = AclState{};
}

// A route released by the backend: a local copy of the default route handed
// out by the look-up is no longer held.
void kestd_internal::acl_route_released(const hal_route *route)
{
    if (route && !route_of(route) && state().local_held > 0)
        --state().local_held;
}

int kestd_internal::ifindex_of_key(const hal_if_key *key)
{
    if (!key)
        return 0;
    // Compares four fields only. If several interfaces share a key, the lowest ifindex wins, as
    // the map is ordered by it.
    for (const auto &[ifindex, named] : state().by_ifindex) {
        const hal_if_key &k = named.second;
        if (k.type == key->type && k.id == key->id && k.ext_vlan == key->ext_vlan && k.inner_vlan == key->inner_vlan)
            return ifindex;
    }
    return 0;
}

extern "C" {

hal_acl_table *hal_acl_table_get(void) { return state().acl; }
hal_acl_table *hal_iprule_acl_table_get(void) { return state().iprule; }
char *hal_acl_get_hal_acl_err_str(void) { return state().err; }

int get_ifindex(const char *ifname)
{
    if (!ifname)
        return 0;
    auto it = state().ifindex_by_name.find(ifname);
    return it == state().ifindex_by_name.end() ? 0 : it->second;
}

// Returns 0 on success and -1 for an unknown ifindex or a null key; on failure the key is left
// untouched.
int ifindex_to_hal_if_key(int ifindex, hal_if_key *key)
{
    auto it = state().by_ifindex.find(ifindex);
    if (it == state().by_ifindex.end() || !key)
        return -1;
    *key = it->second.second;
    return 0;
}

// The caller's buffer must hold at least 16 bytes; longer names are cut to 15 characters. An
// unknown ifindex leaves an empty string.
char *hal_ifindex_to_ifname(int ifindex, char *buf)
{
    buf[0] = '\0';
    auto it = state().by_ifindex.find(ifindex);
    if (it != state().by_ifindex.end())
        std::snprintf(buf, 16, "%s", it->second.first.c_str());
    return buf;
}

int hal_route_lpm_lookup_with_neigh_ip(const uint8_t *addr, uint32_t family, uint32_t tableid, hal_route **route)
{
    if (route)
        *route = nullptr;
    if (!addr || !route || family != HAL_AF_INET || tableid != 0)
        return 0;
    uint32_t a;
    std::memcpy(&a, addr, 4);
    // The masks and the map keys are in host order, so the address is converted before masking.
    a = ntohl(a);
    for (int len = 32; len > 0; --len) {
        auto it = state().routes.find({static_cast<uint8_t>(len), a & mask_of(static_cast<uint8_t>(len))});
        if (it != state().routes.end()) {
            *route = &it->second.route;
            return 1;
        }
    }
    return 0;
}

// A route already found is returned as is. Otherwise the default route is copied into the caller's
// record and counted as held until acl_route_released() gets that record.
hal_route *hal_route_check_and_populate_default_route(hal_route **route, hal_route *local, int, int)
{
    if (route && *route)
        return *route;
    auto it = state().routes.find({0, 0});
    if (it == state().routes.end() || !local)
        return nullptr;
    *local = it->second.route;
    ++state().local_held;
    return local;
}

hal_nh_path *hal_route_next_hop_path_get_first_resolved(hal_route *route)
{
    Route *r = route_of(route);
    // A copied default route is not in the table by address, so its prefix length of 0 leads back
    // to the stored default and its path. Other foreign routes yield null.
    if (!r) {
        auto it = state().routes.find({0, 0});
        if (it == state().routes.end() || !route || route->dst.prefixlen != 0)
            return nullptr;
        r = &it->second;
    }
    return r->path.ifkey.type == HAL_IF_TYPE_UNKNOWN ? nullptr : &r->path;
}


int hal_acl_non_atomic_update_mode(void) { return state().non_atomic; }
int hal_is_dynamic_nat_enabled(void) { return state().dynamic_nat; }
int hal_is_reflexive_acls_enabled(void) { return state().reflexive; }

int hal_acl_get_mark_match_vlan(uint32_t mark, uint16_t *vlan)
{
    // Without the VLAN flag, the output is left untouched. Otherwise the low 12 bits are the VLAN:
    // 0x064 gives 100.
    if (!(mark & HAL_ACL_MARK_VLAN) || !vlan)
        return -1;
    *vlan = static_cast<uint16_t>(mark & 0xFFF);
    return 0;
}

char *hal_pbr_route_to_string(const void *pbr, char *buf, int size)
{
    if (!buf || size <= 0)
        return buf;
    // Formats a local copy, so a null record prints as an all-zero one.
    hal_acl_pbr p{};
    if (pbr)
        std::memcpy(&p, pbr, sizeof p);
    char addr[INET6_ADDRSTRLEN] = "";
    inet_ntop((p.family & 0xFF) == HAL_AF_INET6 ? AF_INET6 : AF_INET, p.prefix.addr, addr, sizeof addr);
    std::snprintf(buf, static_cast<size_t>(size), "table %u %s", p.table_id, addr);
    return buf;
}

char *hal_pbr_rule_to_string(uint32_t rule_number, const void *action, const void *match, char *buf, int size)
{
    if (!buf || size <= 0)
        return buf;
    // Only the first 8 bytes of each record are read and shown; a null record shows as 0.
    uint64_t actions = 0, matches = 0;
    if (action)
        std::memcpy(&actions, action, sizeof actions);
    if (match)
        std::memcpy(&matches, match, sizeof matches);
    std::snprintf(buf, static_cast<size_t>(size), "rule %u match 0x%llx action 0x%llx", rule_number,
                  static_cast<unsigned long long>(matches), static_cast<unsigned long long>(actions));
    return buf;
}

int hal_route_lpm_lookup(const uint8_t *addr, uint32_t family, uint32_t tableid, hal_route **route)
{
    if (route)
        *route = nullptr;
    if (!addr || !route)
        return 0;
    const size_t len = family == HAL_AF_INET6 ? 16 : 4;
    hal_route *best = nullptr;
    for (hal_route *r : state().pbr_routes) {
        if (r->tableid != tableid || r->dst.family != family)
            continue;
        bool match = true;
        // Compares bit by bit from the top of byte 0: bit 9 is mask 0x40 of byte 1. A prefix
        // length of 0 matches every address of its family and table.
        for (size_t bit = 0; bit < r->dst.prefixlen && bit < len * 8 && match; ++bit) {
            const uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
            match = (addr[bit / 8] & m) == (r->dst.addr[bit / 8] & m);
        }
        // The strict comparison keeps the earliest added of equally long matches.
        if (match && (!best || r->dst.prefixlen > best->dst.prefixlen))
            best = r;
    }
    *route = best;
    return best ? 1 : 0;
}

int hal_route_next_hop_is_blackhole(const hal_route *route)
{
    // A route without next hops counts as a blackhole, a null route does not. Only the first next
    // hop's drop flag is checked.
    return route && (route->num_next_hops == 0 || !route->next_hops ||
                     (route->next_hops[0].flags & HAL_NH_FLAG_DROP))
               ? 1
               : 0;
}

void kestd_acl_non_atomic_set(int on) { state().non_atomic = on; }
void kestd_dynamic_nat_set(int on) { state().dynamic_nat = on; }
void kestd_reflexive_acls_set(int on) { state().reflexive = on; }
// Only the pointer is kept, so the record must stay alive until the list is cleared or the state
// reset.
void kestd_pbr_route_add(hal_route *route)
{
    if (route)
        state().pbr_routes.push_back(route);
}
void kestd_pbr_route_clear(void) { state().pbr_routes.clear(); }

void kestd_acl_table_set(hal_acl_table *acl, hal_acl_table *iprule)
{
    state().acl = acl;
    state().iprule = iprule;
}

void kestd_ifindex_add(const char *ifname, int ifindex, const hal_if_key *key)
{
    state().ifindex_by_name[ifname] = ifindex;
    state().by_ifindex[ifindex] = {ifname, key ? *key : hal_if_key{}};
}

void kestd_acl_route_add(uint32_t addr, uint8_t prefixlen, const hal_nh_path *path)
{
    Route r;
    const uint32_t masked = addr & mask_of(prefixlen);
    const uint32_t net = htonl(masked);
    std::memcpy(r.route.dst.addr, &net, 4);
    r.route.dst.family = HAL_AF_INET;
    r.route.dst.prefixlen = prefixlen;
    if (path)
        r.path = *path;
    else
        r.path.ifkey.type = HAL_IF_TYPE_UNKNOWN;
    // Adding the same prefix again overwrites the entry in place, so pointers to it stay valid and
    // see the new values.
    state().routes[{prefixlen, masked}] = r;
}

int kestd_route_local_held(void) { return state().local_held; }

} // extern "C"

void hal_next_hop_entry_print(const hal_nh_path *nh, uint32_t, FILE *out, uint32_t indent, uint32_t)
{
    if (!out)
        return;
    // Used as the width of an empty string, which pads each line by the indent; the format adds
    // one more space.
    const int w = static_cast<int>(indent);
    if (!nh) {
        std::fprintf(out, "%*s next-hop (null)\n", w, "");
        return;
    }
    char key[256];
    hal_if_key_to_str(&nh->ifkey, key);
    char gw[48];
    hal_ip_to_string(nh->family == HAL_AF_INET6, nh->gw, gw);
    std::fprintf(out, "%*s next-hop -\n", w, "");
    std::fprintf(out, "%*s if-key %s\n", w + 2, "", key);
    std::fprintf(out, "%*s vlan %u\n", w + 2, "", nh->vlan);
    std::fprintf(out, "%*s gateway %s\n", w + 2, "", gw);
    std::fprintf(out, "%*s mac %02x:%02x:%02x:%02x:%02x:%02x\n", w + 2, "", nh->mac[0], nh->mac[1], nh->mac[2],
                 nh->mac[3], nh->mac[4], nh->mac[5]);
}
