// The daemon's ACL layer as the backend sees it: its two containers, the ACL
// error string, interface names and ifindexes, and the IPv4 routes the ACL
// core resolves mirror destinations through.
#include "hal_acl.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "kestd_internal.h"

namespace {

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
    std::map<std::pair<uint8_t, uint32_t>, Route> routes;  // (prefixlen, masked address)
    int local_held = 0;
};

AclState &state()
{
    static auto *s = new AclState;
    return *s;
}

uint32_t mask_of(uint8_t len)
{
    return len == 0 ? 0 : ~0u << (32 - len);
}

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
    state() = AclState{};
}

// A route released by the backend: a local copy of the default route handed
// out by the look-up is no longer held.
void kestd_internal::acl_route_released(const hal_route *route)
{
    if (route && !route_of(route) && state().local_held > 0)
        --state().local_held;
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

int ifindex_to_hal_if_key(int ifindex, hal_if_key *key)
{
    auto it = state().by_ifindex.find(ifindex);
    if (it == state().by_ifindex.end() || !key)
        return -1;
    *key = it->second.second;
    return 0;
}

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
    if (!r) {
        auto it = state().routes.find({0, 0});
        if (it == state().routes.end() || !route || route->dst.prefixlen != 0)
            return nullptr;
        r = &it->second;
    }
    return r->path.ifkey.type == HAL_IF_TYPE_UNKNOWN ? nullptr : &r->path;
}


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
    state().routes[{prefixlen, masked}] = r;
}

int kestd_route_local_held(void) { return state().local_held; }

} // extern "C"
