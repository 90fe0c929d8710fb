// The daemon's logical-network settings the backend reads and the MDB hooks
// it calls.
#include "hal_ln.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "hal_route_table.h"
#include "kestd_internal.h"

namespace {
// 0 means that no such interface is set.
uint32_t svd_ifindex;
uint32_t mdb_tunnel_unsets;

struct ln_state {
    std::map<std::pair<uint32_t, uint32_t>, hal_logical_network> networks;
    std::vector<hal_tunnel_stats> last_stats;
    uint32_t stats_calls = 0;
};

ln_state &state()
{
    static ln_state *s = new ln_state;
    return *s;
}
} // namespace

extern "C" {

uint8_t enable_vxlan_reserved_fields_ignore;
uint8_t hal_mdb_dirty_from_vpn_map_set;

uint8_t hal_is_ifindex_svd(uint32_t ifindex)
{
    // Without the first test, ifindex 0 would match while nothing is set.
    return svd_ifindex && ifindex == svd_ifindex ? 1 : 0;
}

void kestd_svd_ifindex_set(uint32_t ifindex)
{
    svd_ifindex = ifindex;
}

void hal_mdb_grp_del_from_tunnel_unset(void *, void *)
{
    ++mdb_tunnel_unsets;
}

uint32_t kestd_mdb_tunnel_unset_count(void)
{
    return mdb_tunnel_unsets;
}

uint32_t hal_wb_hrep_cnt;

// The pointer leads into the map itself. It stays good while other networks are added, and ends at
// ln_reset.
hal_logical_network *hal_logical_network_find(uint32_t ln_type, uint32_t ln_key)
{
    auto it = state().networks.find({ln_type, ln_key});
    return it == state().networks.end() ? nullptr : &it->second;
}

uint8_t hal_logical_network_is_oper_up(uint32_t ln_type, uint32_t ln_key)
{
    const hal_logical_network *ln = hal_logical_network_find(ln_type, ln_key);
    return ln && ln->oper ? 1 : 0;
}

void hal_tunnel_set_stats(const hal_tunnel_stats *stats, uint32_t count)
{
    ++state().stats_calls;
    // Each call replaces the previous set rather than adding to it, while stats_calls keeps
    // counting.
    state().last_stats.assign(stats, stats + count);
}

int hal_tunnel_route_is_resolved(const hal_tunnel *tunnel)
{
    if (!tunnel)
        return 0;
    hal_route route;
    // The tunnel holds its route as raw bytes, at least sizeof(hal_route) of them, and they are
    // copied into a local route for the look-up. The tunnel counts as resolved when that route has
    // one or more active next hops.
    std::memcpy(&route, tunnel->route, sizeof route);
    return hal_next_hop_path_get_num_active_next_hops(&route) ? 1 : 0;
}

void kestd_logical_network_add(const hal_logical_network *ln)
{
    // Stored by value under its type and key. Adding the same pair again overwrites in place, so
    // pointers found earlier see the new settings.
    state().networks[{ln->ln_type, ln->ln_key}] = *ln;
}

uint32_t kestd_tunnel_stats_calls(void)
{
    return state().stats_calls;
}

// Returns how many entries are stored, not how many were copied: with 5 stored and max 2, two are
// written and 5 is returned. A max of 0 just asks for the count and leaves out untouched.
uint32_t kestd_tunnel_stats_last(hal_tunnel_stats *out, uint32_t max)
{
    const auto &v = state().last_stats;
    for (uint32_t i = 0; i < max && i < v.size(); ++i)
        out[i] = v[i];
    return static_cast<uint32_t>(v.size());
}

} // extern "C"

void kestd_internal::ln_reset()
{
    svd_ifindex = 0;
    mdb_tunnel_unsets = 0;
    enable_vxlan_reserved_fields_ignore = 0;
    hal_mdb_dirty_from_vpn_map_set = 0;
    hal_wb_hrep_cnt = 0;
    state().networks.clear();
    state().last_stats.clear();
    state().stats_calls = 0;
}
