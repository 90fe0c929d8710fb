// Layer-2 next hops and next-hop groups of EVPN multihoming that tests
// define.
#include "hal_l2_nexthop.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kestd_internal.h"

namespace {

// The vector owns the member ids, and nhg.members points into it, so that pointer has to be set
// again whenever the vector changes.
struct Group {
    hal_l2_nhg nhg{};
    std::vector<uint32_t> members;
};

// std::map keeps its nodes in place, so a pointer handed out by a find function survives the
// adding or removing of other ids. It ends when its own id is removed or at a reset.
struct State {
    std::map<uint32_t, hal_l2_nexthop> next_hops;
    std::map<uint32_t, Group> groups;
    uint8_t shared = 1;
};

// Built on first use, so it is ready even when another file's static initialiser calls in. It is
// not recursive: a function holding it must not call one that locks again, which is why
// hal_l2_nhg_exists leaves the locking to hal_l2_nhg_find.
std::mutex &mutex()
{
    static std::mutex m;
    return m;
}

State &state()
{
    static State *s = new State;
    return *s;
}

} // namespace

extern "C" {

// A second index of the groups by id. Its values point at the nhg inside State::groups, which owns
// them, so both must be changed together.
hash_table_t *hal_l2_nhgs = hash_table_alloc(64);

} // extern "C"

void kestd_internal::l2_nexthop_reset()
{
    std::lock_guard lk(mutex());
    // The fresh State also puts the shared-groups switch back to its default of 1.
    state() = State{};
    hash_table_clear(hal_l2_nhgs);
}

extern "C" {

struct hal_l2_nhg *hal_l2_nhg_find(uint32_t id)
{
    std::lock_guard lk(mutex());
    auto it = state().groups.find(id);
    return it == state().groups.end() ? nullptr : &it->second.nhg;
}

uint8_t hal_l2_nhg_exists(uint32_t id)
{
    return hal_l2_nhg_find(id) ? 1 : 0;
}

uint32_t hal_l2_nhg_member_table_count(const struct hal_l2_nhg *nhg)
{
    return nhg && nhg->has_members ? nhg->num_members : 0;
}

uint32_t hal_l2_nhg_anchor_member_get(const struct hal_l2_nhg *nhg)
{
    return nhg && nhg->num_members ? nhg->members[0] : 0;
}

// The caller's buffer must hold at least 256 bytes.
char *hal_l2_nhg_to_string(const struct hal_l2_nhg *nhg, char *buf)
{
    if (!nhg)
        std::snprintf(buf, 256, "l2nhg (none)");
    else
        std::snprintf(buf, 256, "l2nhg %u members %u flags 0x%x", nhg->id, nhg->num_members, nhg->flags);
    return buf;
}

struct hal_l2_nexthop *hal_l2_nexthop_find(uint32_t id)
{
    std::lock_guard lk(mutex());
    auto it = state().next_hops.find(id);
    return it == state().next_hops.end() ? nullptr : &it->second;
}

uint8_t hal_l2_nexthop_is_fdb(const struct hal_l2_nexthop *nh)
{
    return nh && nh->is_fdb;
}

// The caller's buffer must hold at least 64 bytes; a longer text, possible with a long IPv6
// address, is cut. The address stays "?" if inet_ntop cannot convert it.
char *hal_l2_nexthop_to_string(const struct hal_l2_nexthop *nh, char *buf)
{
    if (!nh) {
        std::snprintf(buf, 64, "l2nh (null)");
        return buf;
    }
    char addr[INET6_ADDRSTRLEN] = "?";
    inet_ntop(nh->family == 10 ? AF_INET6 : AF_INET, nh->addr, addr, sizeof addr);
    std::snprintf(buf, 64, "l2nh %u %s tunnel %u", nh->id, addr, nh->tunnel_id);
    return buf;
}

uint8_t hal_evpn_multihoming_shared_l2_groups_enabled(void *)
{
    std::lock_guard lk(mutex());
    return state().shared;
}

void kestd_l2_nexthop_add(uint32_t id, uint32_t ipv4, uint32_t tunnel_id)
{
    std::lock_guard lk(mutex());
    hal_l2_nexthop nh{};
    nh.id = id;
    // The address arrives in host order and is stored in network order: 0x0a000001 becomes the
    // bytes 10, 0, 0, 1, which hal_l2_nexthop_to_string shows as 10.0.0.1.
    const uint32_t net = htonl(ipv4);
    std::memcpy(nh.addr, &net, sizeof net);
    nh.family = 2;
    nh.tunnel_id = tunnel_id;
    nh.is_fdb = 1;
    state().next_hops[id] = nh;
}

void kestd_l2_nexthop_remove(uint32_t id)
{
    std::lock_guard lk(mutex());
    state().next_hops.erase(id);
}

void hal_l2_nexthop_group_member_entry_print(const uint32_t *member, FILE *out, int indent, int)
{
    if (member && out)
        std::fprintf(out, "%*s l2-nexthop-group-member %u\n", indent, "", *member);
}

void kestd_l2_nhg_add(uint32_t id, const uint32_t *members, uint32_t n)
{
    std::lock_guard lk(mutex());
    // For an id that exists already, only the members are replaced. The nhg keeps its address, so
    // its entry in hal_l2_nhgs still holds and is not added twice.
    auto [it, fresh] = state().groups.try_emplace(id);
    Group &g = it->second;
    g.members.assign(members, members + n);
    if (fresh) {
        g.nhg.id = id;
        g.nhg.has_members = 1;
        hash_table_add(hal_l2_nhgs, &g.nhg.id, sizeof g.nhg.id, &g.nhg);
    }
    g.nhg.num_members = n;
    // assign may have moved the vector's storage, so the pointer is taken afresh; an empty group
    // gets a null pointer and a count of 0.
    g.nhg.members = g.members.empty() ? nullptr : g.members.data();
}

void kestd_l2_nhg_remove(uint32_t id)
{
    std::lock_guard lk(mutex());
    void *v = nullptr;
    // The table entry goes first because its key and value lie inside the group that the erase
    // destroys.
    hash_table_delete(hal_l2_nhgs, &id, sizeof id, &v);
    state().groups.erase(id);
}

void kestd_shared_l2_groups_set(uint8_t on)
{
    std::lock_guard lk(mutex());
    state().shared = on ? 1 : 0;
}

} // extern "C"
