// Layer-3 statistics tables: router interfaces, routes, ECMP next hops.
#include "hal_brx_stats_l3_print.h"

#include <cstring>

#include "core/hal_brx_backend.h"
#include "overlay/hal_brx_gre.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_nexthop.h"
#include "core/hal_brx_sdk_handle.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_data.h"
#include "../sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "../sdkwrapper/hal_brx_sdk_nexthop_wrap.h"

namespace {

// Prints counter tables for router interfaces, routes and ECMP next hops. The first two walk
// bindings held by the statistics module and read each counter through the SDK wrapper. The ECMP
// table walks the groups of the next-hop module instead and takes the counter ids from each
// group's next-hop data. For router interfaces one kind number selects both the columns and the
// block of counters, so the heading and the row callback have to interpret it alike.
constexpr const char *k_rule = "------------------------------------------------------------------------------\n";
constexpr const char *k_route_rule =
    "------------------------------------------------------------------------------------\n";
// The counter type that kinds 0 to 5 require of a binding; rif_row_cb compares it with the stored
// type.
constexpr uint32_t k_enhanced = 1;
// The key type for which the ip member of a next-hop key may be read.
constexpr uint32_t k_ip_next_hop = 1;

hal_brx_stat_module_data *stat_data(hal_brx_backend *b)
{
    return hal_brx_stat_engine_get(b) ? hal_brx_stat_module_data_get(b) : nullptr;
}

// In kind, parity picks the columns: even for traffic, odd for discards. For kinds 0 to 5, half of
// it picks the counter block; 6 and 7 use the first block.
struct rif_walk {
    hal_brx_backend *b;
    zof_out *out;
    uint32_t kind;
};

int rif_row_cb(void *value, void *arg)
{
    const auto *w = static_cast<const rif_walk *>(arg);
    const auto *e = static_cast<const hal_brx_stats_counter_entry *>(value);
    const auto rif_id = static_cast<kq_router_interface_t>(e->key);
    // A GRE tunnel's overlay loopback RIF is counted like any other but kept
    // by the GRE module, not in the layer-3 RIF tables: its row has no VLAN.
    int vrid = 0, vlan = 0;
    if (const hal_brx_rif_entry *rif = hal_brx_l3_intf_param_find(w->b, rif_id)) {
        vrid = static_cast<int>(rif->key.vrid);
        vlan = rif->vlan;
    } else if (const hal_brx_gre_tunnel_overlay_info_entry *o = hal_brx_find_overlay_rif_by_rif(w->b, rif_id)) {
        vrid = o->router_id;
    } else {
        zof_printf(w->out, "Failed to find rif entry %d\n", rif_id);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Kinds 6 and 7 accept a binding of any counter type. The lower kinds pass over bindings that
    // are not enhanced, without a message, since that is not an error.
    const bool basic_kind = w->kind >= 6;
    if (!basic_kind && e->counter_type != k_enhanced)
        return HASH_TABLE_WALK_CONTINUE;
    kq_router_counter_set_t set;
    // Clearing the whole set first means that counters the read does not fill are printed as 0.
    std::memset(&set, 0, sizeof(set));
    set.type = e->counter_type;
    const kq_router_counter_id_t id = e->counter_id;
    if (hal_brx_sdk_router_interface_counter_get(brx_handle, rif_id, &id, &set) != KQ_STATUS_SUCCESS) {
        zof_printf(w->out, "ERROR: Failed to get counters %d for rif (%d, %d)\n", e->counter_id, rif_id, vlan);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // the counters after the leading type word, block by block
    uint64_t words[KQ_ROUTER_COUNTER_BLOCK * KQ_ROUTER_COUNTER_BLOCKS];
    // Ties the flat array to the SDK struct: 8 bytes up to the first counter, then nothing but the
    // counter blocks. If the struct changes size, the build stops here instead of the rows showing
    // shifted values.
    static_assert(sizeof(words) + 8 == sizeof(set));
    std::memcpy(words, reinterpret_cast<const unsigned char *>(&set) + 8, sizeof(words));
    // Kind 5 gives 5 / 2 = 2, so it starts two blocks in and, being odd, prints discards. Kind 6
    // starts at the first block and prints traffic.
    const uint64_t *c = words + (basic_kind ? 0 : (w->kind / 2) * KQ_ROUTER_COUNTER_BLOCK);
    // The indexes follow the heading, which pairs receive with transmit: unicast 0 and 4,
    // multicast 1 and 5, broadcast 8 and 14. Discards are 10 and 16. A change of column order must
    // be made in both places.
    if (w->kind % 2 == 0)
        zof_printf(w->out, "%-5d %-8d %-5d %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu\n", vrid, rif_id, vlan, c[0],
                   c[4], c[1], c[5], c[8], c[14]);
    else
        zof_printf(w->out, "%-5d %-8d %-5d %-12lu %-12lu \n", vrid, rif_id, vlan, c[10], c[16]);
    return HASH_TABLE_WALK_CONTINUE;
}

// Needs only the output as its argument, because the binding's key already holds the router id and
// prefix that name the route.
int route_row_cb(void *value, void *arg)
{
    auto *out = static_cast<zof_out *>(arg);
    const auto *e = static_cast<const hal_brx_stats_route_entry *>(value);
    kq_flow_counter_set_t set{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_router_uc_route_counter_get(brx_handle, static_cast<uint16_t>(e->key.vrid),
                                                                   &e->key.prefix, &id, &set);
    // Formatted before the status is tested, since the error line and the normal row both show the
    // prefix.
    char text[48] = {};
    hw_ip_prefix_to_str(&e->key.prefix, text);
    if (st != KQ_STATUS_SUCCESS)
        zof_printf(out, "ERROR: Failed to get counters %d for route [%d]:%s\n", e->counter_id, e->key.vrid, text);
    else
        zof_printf(out, "%-5d %-50s %-12lu\n", e->key.vrid, text, static_cast<unsigned long>(set.flow_counter_packets));
    return HASH_TABLE_WALK_CONTINUE;
}

int ecmp_rows_cb(void *value, void *arg)
{
    auto *out = static_cast<zof_out *>(arg);
    const auto *ecmp = static_cast<const hal_brx_ecmp *>(value);
    const hal_brx_ecmp_data &d = ecmp->ecmp_data;
    // The array pointers are part of the condition, so a group that has a next-hop count but lacks
    // either array prints no rows.
    for (uint32_t i = 0; i < d.num_next_hops && d.nh_key && d.nh_data; ++i) {
        // each next hop starts from nothing, so a row never shows the counts,
        // address or RIF of the next hop before it
        kq_flow_counter_set_t set{};
        char address[48] = {};
        // Stays -1, with an empty address, for a next hop whose key is not of the IP type.
        int rif = -1;
        const uint32_t counter_id = d.nh_data[i].nh_data.counter_id;
        // A counter id of 0 means there is nothing to read; the next hop still gets its row, with
        // zero counts.
        if (counter_id) {
            if (hal_brx_sdk_ecmp_next_hop_counter_get(brx_handle, counter_id, &set) != KQ_STATUS_SUCCESS) {
                zof_printf(out, "ERROR: Failed to get counters %d for ecmp [%d:%d]\n", counter_id,
                           static_cast<int32_t>(ecmp->ecmp_id.hal_id), ecmp->ecmp_id.sdk_id);
                // Discards whatever the failed read may have left, so the row after the error line
                // shows zeros.
                set = kq_flow_counter_set_t{};
            }
        }
        const kq_next_hop_key_t &key = d.nh_key[i].hw_key;
        if (key.type == k_ip_next_hop) {
            hw_ip_addr_to_str(&key.next_hop_key_entry.ip.address, address);
            rif = key.next_hop_key_entry.ip.rif;
        }
        const int weight = d.nh_key[i].hw_weight;
        // Only the first row carries the group's id. A group 7 with three next hops prints 7, then
        // two dashes, with indexes 0, 1 and 2.
        if (i == 0)
            zof_printf(out, "%-8d %-8d %-8d %-8d %-40s %-12lu %-12lu\n", ecmp->ecmp_id.sdk_id, 0, weight, rif, address,
                       static_cast<unsigned long>(set.flow_counter_packets),
                       static_cast<unsigned long>(set.flow_counter_bytes));
        else
            zof_printf(out, "%-8s %-8d %-8d %-8d %-40s %-12lu %-12lu\n", "    -", i, weight, rif, address,
                       static_cast<unsigned long>(set.flow_counter_packets),
                       static_cast<unsigned long>(set.flow_counter_bytes));
    }
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

void hal_brx_stats_router_interfaces_print(uint32_t kind, zof_out *out)
{
    // An unknown kind prints nothing, not even a heading. The limit also keeps the block offset in
    // rif_row_cb within its array: kinds below 6 reach block 2 at most.
    if (kind > 7)
        return;
    hal_brx_backend *b = hal_brx_backend_get();
    zof_printf(out, "%s", k_rule);
    // The same parity test as in rif_row_cb, so the heading matches the rows.
    if (kind % 2 == 0)
        zof_printf(out, "%-5s %-8s %-5s %-12s %-12s %-12s %-12s %-12s %-12s\n", "VRid", "RIF", "Vlan", "UnicastRx",
                   "UnicastTx", "MulticastRx", "MulticastTx", "BroadcastRx", "BroadcastTx");
    else
        zof_printf(out, "%-5s %-8s %-5s %-12s %-12s \n", "VRid", "RIF", "Vlan", "DiscardsRx", "DiscardsTx");
    zof_printf(out, "%s", k_rule);
    hal_brx_stat_module_data *sd = stat_data(b);
    if (!sd)
        return;
    rif_walk w{b, out, kind};
    if (sd->rif_ht)
        hash_table_foreach(sd->rif_ht, rif_row_cb, &w);
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_routes_print(zof_out *out)
{
    zof_printf(out, "%s", k_route_rule);
    zof_printf(out, "%-5s %-50s %-12s\n\n", "Vrid", "Route", "Packets");
    zof_printf(out, "%s", k_route_rule);
    // As with the router interfaces, missing statistics data ends the output after the heading.
    hal_brx_stat_module_data *sd = stat_data(hal_brx_backend_get());
    if (!sd)
        return;
    if (sd->route_ht)
        hash_table_foreach(sd->route_ht, route_row_cb, out);
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_ecmp_print(zof_out *out)
{
    hal_brx_backend *b = hal_brx_backend_get();
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-8s %-8s %-8s %-8s %-40s %-12s %-12s\n", "EcmpId", "NHIndex", "Weight", "RIF", "Address",
               "Packets", "Bytes");
    zof_printf(out, "%s", k_rule);
    // This table does not depend on the statistics engine. Without the next-hop engine or its
    // group table it prints the heading and closing rule with no rows between.
    if (hal_brx_nexthop_engine_get(b)) {
        hal_brx_nexthop_module_data *nd = hal_brx_nexthop_module_data_get(b);
        if (nd && nd->ecmp_sdk_id_ht)
            hash_table_foreach(nd->ecmp_sdk_id_ht, ecmp_rows_cb, out);
    }
    zof_printf(out, "%s", k_rule);
}

} // extern "C"
