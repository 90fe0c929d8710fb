// Next-hop objects, paths and layer-3 next-hop groups of the daemon.
#include "hal_nexthop.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <algorithm>
#include <unordered_map>
#include <mutex>
#include <string>
#include <vector>

#include "kestd_internal.h"

namespace {

// Manages the path arrays that routes own and a table of next-hop groups keyed by id. A next-hop
// object is the same struct as a route, so the next-hop calls work on routes directly and share
// their allocation and release. Groups keep their members in a vector beside the group record, and
// the record points into that vector. The mutex covers the table lookup, not later use of a group
// pointer that hal_l3_nhg_table_find hands out.
struct NhgState {
    std::unordered_map<uint32_t, std::pair<hal_l3_nhg, std::vector<hal_next_hop>>> groups;
    uint8_t shared = 1;
};

std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

NhgState &state()
{
    // Never destroyed: the backend's records hang on the groups until exit.
    static NhgState *s = new NhgState;
    return *s;
}

// Zeroed memory from calloc, released with free in hal_route_uninit. Zero paths give a null
// pointer, and running out of memory aborts, so callers need no check.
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
    nhg_update_ecmp_sharing_enable = 0;
}

extern "C" {

uint8_t nhg_update_ecmp_sharing_enable = 0;

// For raw memory: the old contents are wiped without being freed. A route that already has paths
// goes through hal_route_reinit instead, which releases them and leaves the other fields alone.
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
    // The target keeps its own array, so the struct copy must not replace the pointer. With room
    // for 2 and a source of 4 paths, only the first 2 are copied; with room for 4 and a source of
    // 2, the count drops to 2, and that is the room the next copy sees.
    hal_next_hop *paths = to->next_hops;
    const uint32_t room = to->num_next_hops;
    *to = *from;
    // Not shared with the source route: the copy starts without backend data.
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
        // A next-hop family of zero falls back to the destination's.
        const uint8_t fam = route->nh_family ? route->nh_family : route->dst.family;
        for (uint32_t i = 0; i < hal_route_next_hop_num_next_hops_get(route); ++i) {
            char addr[INET6_ADDRSTRLEN] = "?";
            inet_ntop(fam == HAL_AF_INET6 ? AF_INET6 : AF_INET, route->next_hops[i].gw, addr, sizeof addr);
            text += i ? ", " : " via ";
            text += addr;
        }
    }
    // The caller owns this string and releases it with free.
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

// Frees the object as well as its paths, so it fits only objects from malloc, such as those
// hal_l3_nhg_to_hal_nh returns, and not a route on the stack.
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
    // Map nodes do not move when the table grows, so the pointer holds until the group is removed,
    // cleared or reset.
    return it == state().groups.end() ? nullptr : &it->second.first;
}

void hal_l3_nhg_table_foreach(int (*cb)(hal_l3_nhg *nhg, void *arg), void *arg)
{
    // Ids first: the callback may change the table.
    std::vector<uint32_t> ids;
    {
        // The lock is dropped before the callbacks, since the find below takes it again and the
        // mutex is not recursive.
        std::lock_guard lk(mutex());
        for (auto &g : state().groups)
            ids.push_back(g.first);
    }
    // Hash order is arbitrary; sorting makes the visits go by ascending id.
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        // Looked up again because an earlier callback may have removed this group. A nonzero
        // result from the callback ends the walk.
        hal_l3_nhg *nhg = hal_l3_nhg_table_find(id);
        if (nhg && cb(nhg, arg))
            return;
    }
}

char *hal_l3_nh_to_string(const hal_l3_nh *nh, char *buf)
{
    if (!nh) {
        std::snprintf(buf, 64, "l3nh (null)");
        return buf;
    }
    char addr[INET6_ADDRSTRLEN] = "?";
    inet_ntop(nh->path.family == HAL_AF_INET6 ? AF_INET6 : AF_INET, nh->path.gw, addr, sizeof addr);
    std::snprintf(buf, 64, "l3nh %u via %s", nh->id, addr);
    return buf;
}

uint32_t hal_l3_nhg_member_table_count(const hal_l3_nhg *nhg)
{
    return nhg && nhg->has_members ? nhg->num_members : 0;
}

void hal_l3_nexthop_group_member_entry_print(const hal_next_hop *member, FILE *out, int indent, int)
{
    if (!member || !out)
        return;
    char addr[INET6_ADDRSTRLEN] = "?";
    inet_ntop(member->family == HAL_AF_INET6 ? AF_INET6 : AF_INET, member->gw, addr, sizeof addr);
    std::fprintf(out, "%*s l3-nexthop-group-member gw %s weight %u\n", indent, "", addr,
               static_cast<unsigned>(member->weight));
}

char *hal_l3_nhg_to_string(const hal_l3_nhg *nhg, char *buf)
{
    if (!nhg)
        std::snprintf(buf, 64, "nhg (null)");
    else
        std::snprintf(buf, 64, "nhg %u (%s) members %u", nhg->id, nhg->family == HAL_AF_INET6 ? "v6" : "v4",
                      nhg->num_members);
    return buf;
}

uint8_t hal_l3_nhg_check_skip_backend(const hal_l3_nhg *nhg)
{
    return nhg && nhg->skip_backend;
}

uint8_t hal_shared_l3_groups_enabled(void)
{
    std::lock_guard lk(mutex());
    return state().shared;
}

void kestd_shared_l3_groups_set(uint8_t on)
{
    std::lock_guard lk(mutex());
    state().shared = on ? 1 : 0;
}

hal_nh_obj_t *hal_l3_nhg_to_hal_nh(const hal_l3_nhg *nhg)
{
    if (!nhg || !nhg->num_members || !nhg->members)
        return nullptr;
    auto *nh = static_cast<hal_route *>(std::malloc(sizeof(hal_route)));
    if (!nh)
        std::abort();
    // The members are copied into an array of their own, so later changes to the group do not
    // reach the result; the caller releases it with hal_next_hop_destroy.
    hal_route_init(nh, nhg->num_members);
    std::memcpy(nh->next_hops, nhg->members, nhg->num_members * sizeof(hal_next_hop));
    return nh;
}

void kestd_l3_nhg_add(uint32_t id, const hal_next_hop *members, uint32_t n)
{
    std::lock_guard lk(mutex());
    auto [it, fresh] = state().groups.try_emplace(id);
    auto &g = it->second;
    g.second.assign(members, members + n);
    // Only a new group gets these fields set; an update keeps whatever else the existing record
    // holds.
    if (fresh) {
        g.first = hal_l3_nhg{};
        g.first.id = id;
        g.first.family = HAL_AF_INET;
        g.first.has_members = 1;
    }
    g.first.num_members = n;
    // assign may have moved the vector's storage, so the pointer is refreshed on each add.
    g.first.members = g.second.empty() ? nullptr : g.second.data();
}

void kestd_l3_nhg_remove(uint32_t id)
{
    std::lock_guard lk(mutex());
    state().groups.erase(id);
}

void kestd_l3_nhg_clear(void)
{
    std::lock_guard lk(mutex());
    state().groups.clear();
}

} // extern "C"
