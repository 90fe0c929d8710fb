// Next-hop objects, paths and layer-3 next-hop groups of the daemon.
#include "hal_nexthop.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kestd_internal.h"

namespace {

struct NhgState {
    std::map<uint32_t, std::pair<hal_l3_nhg, std::vector<hal_next_hop>>> groups;
};

std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

NhgState &state()
{
    static NhgState s;
    return s;
}

hal_next_hop *paths_alloc(uint32_t n)
{
    if (!n)
        return nullptr;
    auto *p = static_cast<hal_next_hop *>(std::calloc(n, sizeof(hal_next_hop)));
    if (!p)
        std::abort();
    return p;
}

int path_cmp(const void *a, const void *b)
{
    const auto *x = static_cast<const hal_next_hop *>(a);
    const auto *y = static_cast<const hal_next_hop *>(b);
    if (int c = std::memcmp(x->gw, y->gw, sizeof x->gw))
        return c;
    return std::memcmp(&x->ifkey, &y->ifkey, sizeof x->ifkey);
}

} // namespace

void kestd_internal::nexthop_reset()
{
    std::lock_guard lk(mutex());
    state() = NhgState{};
}

extern "C" {

void hal_route_init(hal_route *route, uint32_t n)
{
    std::memset(route, 0, sizeof *route);
    route->next_hops = paths_alloc(n);
    route->num_next_hops = n;
}

void hal_route_uninit(hal_route *route)
{
    if (!route)
        return;
    kestd_internal::acl_route_released(route);
    std::free(route->next_hops);
    route->next_hops = nullptr;
    route->num_next_hops = 0;
}

void hal_route_reinit(hal_route *route, uint32_t n)
{
    hal_route_uninit(route);
    route->next_hops = paths_alloc(n);
    route->num_next_hops = n;
}

void hal_route_copy(hal_route *to, const hal_route *from)
{
    if (!to || !from || to == from)
        return;
    hal_next_hop *paths = to->next_hops;
    const uint32_t room = to->num_next_hops;
    *to = *from;
    to->backend_data = nullptr;
    to->next_hops = paths;
    to->num_next_hops = std::min(room, hal_route_next_hop_num_next_hops_get(from));
    for (uint32_t i = 0; i < to->num_next_hops; ++i)
        to->next_hops[i] = from->next_hops[i];
}

uint32_t hal_route_next_hop_num_next_hops_get(const hal_route *route)
{
    return route && route->next_hops ? route->num_next_hops : 0;
}

hal_next_hop *hal_route_next_hop_path_get_first(hal_route *route)
{
    return hal_next_hop_path_get(route, 0);
}

void hal_route_copy_dest_only(hal_route *to, const hal_route *from)
{
    to->dst = from->dst;
    to->tableid = from->tableid;
}

char *hal_route_to_string(const hal_route *route)
{
    char buf[128];
    std::string text = hal_route_to_str(route, buf);
    if (route) {
        const uint8_t fam = route->nh_family ? route->nh_family : route->dst.family;
        for (uint32_t i = 0; i < hal_route_next_hop_num_next_hops_get(route); ++i) {
            char addr[INET6_ADDRSTRLEN] = "?";
            inet_ntop(fam == HAL_AF_INET6 ? AF_INET6 : AF_INET, route->next_hops[i].gw, addr, sizeof addr);
            text += i ? ", " : " via ";
            text += addr;
        }
    }
    char *out = strdup(text.c_str());
    if (!out)
        std::abort();
    return out;
}

hal_nh_obj_t *hal_next_hop_get(hal_route *route)
{
    return route;
}

uint32_t hal_next_hop_num_paths_get(const hal_nh_obj_t *nh)
{
    return hal_route_next_hop_num_next_hops_get(nh);
}

hal_next_hop *hal_next_hop_path_get(hal_nh_obj_t *nh, uint32_t idx)
{
    return idx < hal_next_hop_num_paths_get(nh) ? &nh->next_hops[idx] : nullptr;
}

void hal_next_hop_sort(hal_nh_obj_t *nh)
{
    if (hal_next_hop_num_paths_get(nh) > 1)
        std::qsort(nh->next_hops, nh->num_next_hops, sizeof(hal_next_hop), path_cmp);
}

void hal_next_hop_copy(hal_next_hop *to, const hal_next_hop *from)
{
    *to = *from;
}

void hal_next_hop_destroy(hal_nh_obj_t *nh)
{
    if (!nh)
        return;
    hal_route_uninit(nh);
    std::free(nh);
}

hal_l3_nhg *hal_l3_nhg_table_find(uint32_t id)
{
    std::lock_guard lk(mutex());
    auto it = state().groups.find(id);
    return it == state().groups.end() ? nullptr : &it->second.first;
}

hal_nh_obj_t *hal_l3_nhg_to_hal_nh(const hal_l3_nhg *nhg)
{
    if (!nhg || !nhg->num_members || !nhg->members)
        return nullptr;
    auto *nh = static_cast<hal_route *>(std::malloc(sizeof(hal_route)));
    if (!nh)
        std::abort();
    hal_route_init(nh, nhg->num_members);
    std::memcpy(nh->next_hops, nhg->members, nhg->num_members * sizeof(hal_next_hop));
    return nh;
}

void kestd_l3_nhg_add(uint32_t id, const hal_next_hop *members, uint32_t n)
{
    std::lock_guard lk(mutex());
    auto &g = state().groups[id];
    g.second.assign(members, members + n);
    g.first = hal_l3_nhg{id, n, g.second.empty() ? nullptr : g.second.data()};
}

void kestd_l3_nhg_clear(void)
{
    std::lock_guard lk(mutex());
    state().groups.clear();
}

} // extern "C"
