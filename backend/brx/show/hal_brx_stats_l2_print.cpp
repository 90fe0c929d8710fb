// Layer-2 statistics tables: vports, VLANs, bridge vFIDs.
#include "hal_brx_stats_l2_print.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_data.h"
#include "../sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "../sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "../utils/hal_brx_alloc.h"

namespace {

// Prints layer-2 packet counts by walking the counter bindings kept by the statistics module. The
// callbacks resolve a binding's key to a vport or vFID record, read its counter through the SDK
// wrapper, and either print a row or add to a per-VLAN sum. A binding that cannot be resolved or
// read costs one error line and the walk goes on. Summing per bridge takes two passes that share
// buffers stored on the bridge records: the first fills them, the second prints and zeroes them,
// so their order matters.
constexpr const char *k_rule = "------------------------------------------------------------------------------\n";
// Bit 28 of a vport lid (0x10000000) marks a vport on a bond. It decides whether vport_port_name
// looks up a LAG or a port.
constexpr uint32_t k_bond_vport_bit = 1u << 28;

// The module data is asked for only once the engine is known to exist. The table printers take a
// null result as nothing to list.
hal_brx_stat_module_data *stat_data(hal_brx_backend *b)
{
    return hal_brx_stat_engine_get(b) ? hal_brx_stat_module_data_get(b) : nullptr;
}

// The name of the port or bond a vport is on; "invalid" when neither is known.
// A vport on a bond carries the LAG's index in its low bits, not the bond id
// (the backend numbers bonds itself): the bond is the one owning the LAG.
void vport_port_name(hal_brx_backend *b, const hal_brx_if_vport_entry &v, char *name, size_t size)
{
    // Written first, so each failed lookup below can simply return and still leave a terminated
    // string for the row.
    std::snprintf(name, size, "invalid");
    if (v.vport_lid & k_bond_vport_bit) {
        // The precision caps the copy at the size of the name field, so a name that fills the
        // field without a terminator is not read past its end.
        if (const hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_lag_id(b, v.lid))
            std::snprintf(name, size, "%.*s", static_cast<int>(sizeof(bond->name)), bond->name);
        return;
    }
    uint32_t hal_port = 0;
    if (!hal_brx_lid2hal(v.lid, &hal_port))
        return;
    if (const hal_brx_port_info_entry *port = hal_brx_port_get(b, hal_port))
        std::snprintf(name, size, "%s", port->linux_intf);
}

// Context for the hash table callbacks, built on the stack for one print. The sums pointer is null
// for the vport and bridge tables; the bridge sums go to each bridge's vlan_stats instead.
struct walk {
    hal_brx_backend *b;
    zof_out *out;
    hal_brx_stats_vlan_count *sums; // the VLAN table's
};

int vport_row_cb(void *value, void *arg)
{
    const auto *w = static_cast<const walk *>(arg);
    const auto *e = static_cast<const hal_brx_stats_counter_entry *>(value);
    const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(w->b, e->key);
    if (!v) {
        zof_printf(w->out, "Failed to find vport lid 0x%x\n", e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    char name[32];
    vport_port_name(w->b, *v, name, sizeof(name));
    kq_flow_counter_set_t set{};
    const kq_flow_counter_id_t id = e->counter_id;
    if (hal_brx_sdk_vport_counter_get(brx_handle, v->vport_lid, &id, &set) != KQ_STATUS_SUCCESS) {
        zof_printf(w->out, "ERROR: Failed to get vport counters for (%s, %d)->0x%x (%d)\n", name, v->vlan,
                   v->vport_lid, v->programmed_vfid);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The sentinel is shown as text instead of a number. Both formats give the column a width of
    // 8, so the packet counts stay aligned.
    if (v->programmed_vfid == HAL_BRX_VFID_NONE)
        zof_printf(w->out, "%-15s %-8d 0x%-12x %-8s %-12lu\n", name, v->vlan, v->vport_lid, "n/a",
                   static_cast<unsigned long>(set.flow_counter_packets));
    else
        zof_printf(w->out, "%-15s %-8d 0x%-12x %-8d %-12lu\n", name, v->vlan, v->vport_lid, v->programmed_vfid,
                   static_cast<unsigned long>(set.flow_counter_packets));
    return HASH_TABLE_WALK_CONTINUE;
}

// Adds the vport's counts to sums[vlan]; the error line for a failed read.
void vport_counts_add(const walk &w, const hal_brx_stats_counter_entry &e, const hal_brx_if_vport_entry &v,
                      hal_brx_stats_vlan_count *sums)
{
    kq_flow_counter_set_t set{};
    const kq_flow_counter_id_t id = e.counter_id;
    if (hal_brx_sdk_vport_counter_get(brx_handle, v.vport_lid, &id, &set) != KQ_STATUS_SUCCESS) {
        zof_printf(w.out, "ERROR: Failed to get vport counters (%d) for 0x%x\n", e.counter_id, v.vport_lid);
        return;
    }
    // The VLAN is used as an index without a check, so callers must first reject values of
    // HAL_BRX_STATS_VLANS and above. Two vports on VLAN 10 with 5 and 7 packets leave 12 in
    // sums[10].packets; a failed read has already returned and adds nothing.
    sums[v.vlan].packets += set.flow_counter_packets;
    sums[v.vlan].bytes += set.flow_counter_bytes;
}

int vlan_sum_cb(void *value, void *arg)
{
    const auto *w = static_cast<const walk *>(arg);
    const auto *e = static_cast<const hal_brx_stats_counter_entry *>(value);
    const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(w->b, e->key);
    if (!v) {
        zof_printf(w->out, "Failed to find vport lid 0x%x\n", e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The sums have exactly HAL_BRX_STATS_VLANS elements, so the last valid index is one less.
    // This check protects the unchecked index in vport_counts_add.
    if (v->vlan >= HAL_BRX_STATS_VLANS) {
        zof_printf(w->out, "Unexpected vid %u for vport lid 0x%x\n", v->vlan, e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    vport_counts_add(*w, *e, *v, w->sums);
    return HASH_TABLE_WALK_CONTINUE;
}

int bridge_vfid_row_cb(void *value, void *arg)
{
    const auto *w = static_cast<const walk *>(arg);
    const auto *e = static_cast<const hal_brx_stats_counter_entry *>(value);
    const uint16_t vfid = static_cast<uint16_t>(e->key);
    const hal_brx_vfid_entry *f = hal_brx_vfid_entry_find(w->b, vfid);
    if (!f) {
        zof_printf(w->out, "Failed to find vfid entry %d\n", vfid);
        return HASH_TABLE_WALK_CONTINUE;
    }
    kq_flow_counter_set_t set{};
    const kq_flow_counter_id_t id = e->counter_id;
    // The binding is keyed by vFID, but the SDK counter is read by bridge id, which is why the
    // vFID entry has to be found first.
    if (hal_brx_sdk_bridge_counter_get(brx_handle, static_cast<uint16_t>(f->bridge_id), &id, &set) !=
        KQ_STATUS_SUCCESS) {
        zof_printf(w->out, "ERROR: Failed to get bridge counters (%d) for bridge (%d, %d)\n", e->counter_id, f->vlan,
                   f->bridge_id);
        return HASH_TABLE_WALK_CONTINUE;
    }
    zof_printf(w->out, "%-8d %-8d %-8d %-12lu\n", f->vlan, f->bridge_id, vfid,
               static_cast<unsigned long>(set.flow_counter_packets));
    return HASH_TABLE_WALK_CONTINUE;
}

// First pass of the vport mode: adds each vport's counts to the buffer of the bridge it belongs to
// and prints nothing except errors.
int bridge_vport_sum_cb(void *value, void *arg)
{
    const auto *w = static_cast<const walk *>(arg);
    const auto *e = static_cast<const hal_brx_stats_counter_entry *>(value);
    const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(w->b, e->key);
    if (!v) {
        zof_printf(w->out, "Failed to find vport lid 0x%x\n", e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    hal_brx_bridge_info_entry *bridge = hal_brx_bridge_get_by_bridge_id(w->b, v->bridge_id);
    if (!bridge) {
        zof_printf(w->out, "Failed to find bridge associated with vport lid 0x%x\n", e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Allocated when the first vport of a bridge turns up, then kept on the bridge record and
    // reused by later prints until hal_brx_stats_bridge_vlan_buffers_free releases it.
    if (!bridge->vlan_stats)
        bridge->vlan_stats = HAL_BRX_CALLOC_OF(hal_brx_stats_vlan_count, HAL_BRX_STATS_VLANS);
    if (v->vlan >= HAL_BRX_STATS_VLANS) {
        zof_printf(w->out, "Unexpected vid %u found for vport lid 0x%x\n", v->vlan, e->key);
        return HASH_TABLE_WALK_CONTINUE;
    }
    vport_counts_add(*w, *e, *v, bridge->vlan_stats);
    return HASH_TABLE_WALK_CONTINUE;
}

// Second pass of the vport mode. A bridge with no buffer has had no vport resolved to it and gets
// no rows.
int bridge_vlan_rows_cb(void *value, void *arg)
{
    const auto *w = static_cast<const walk *>(arg);
    auto *bridge = static_cast<hal_brx_bridge_info_entry *>(value);
    if (!bridge->vlan_stats)
        return HASH_TABLE_WALK_CONTINUE;
    for (uint32_t vlan = 0; vlan < HAL_BRX_STATS_VLANS; ++vlan) {
        const uint32_t vfid = hal_brx_vid_vfid_get(w->b, bridge->bridge_id, static_cast<uint16_t>(vlan));
        // The vFID decides whether a row appears, not the count: a mapped VLAN with no traffic
        // prints 0, while counts summed on an unmapped VLAN are not shown.
        if (vfid != HAL_BRX_VFID_NONE)
            zof_printf(w->out, "%-8d %-8d %-8d %-12lu\n", vlan, bridge->bridge_id, vfid,
                       static_cast<unsigned long>(bridge->vlan_stats[vlan].packets));
    }
    // The buffer outlives this print and the first pass only adds to it. Without the reset, a
    // counter that reads 100 both times would show 100 now and 200 on the next print.
    std::memset(bridge->vlan_stats, 0, sizeof(*bridge->vlan_stats) * HAL_BRX_STATS_VLANS);
    return HASH_TABLE_WALK_CONTINUE;
}

// Null when the layer-2 engine or its module data is absent; both callers then skip their walk.
hash_table_t *l2_bridges(hal_brx_backend *b)
{
    if (!hal_brx_l2_engine_get(b))
        return nullptr;
    hal_brx_l2_module_data *l2 = hal_brx_l2_module_data_get(b);
    return l2 ? l2->bridge_ht : nullptr;
}

} // namespace

extern "C" {

void hal_brx_stats_vports_print(zof_out *out)
{
    hal_brx_backend *b = hal_brx_backend_get();
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-15s %-8s %-14s %-8s %-12s\n", "Port", "Vlan", "VPort", "VFid", "Packets");
    zof_printf(out, "%s", k_rule);
    // The heading is already out at this point. Without statistics data the table ends there with
    // no closing rule, whereas a missing vport table still gets one.
    hal_brx_stat_module_data *sd = stat_data(b);
    if (!sd)
        return;
    walk w{b, out, nullptr};
    if (sd->vport_ht)
        hash_table_foreach(sd->vport_ht, vport_row_cb, &w);
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_vlans_print(zof_out *out)
{
    hal_brx_backend *b = hal_brx_backend_get();
    // The elements start at zero and are released on return, so this table carries nothing over
    // between prints, unlike the bridge sums.
    std::vector<hal_brx_stats_vlan_count> sums(HAL_BRX_STATS_VLANS);
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-8s %-12s\n\n", "Vlan", "Packets");
    zof_printf(out, "%s", k_rule);
    hal_brx_stat_module_data *sd = stat_data(b);
    if (!sd)
        return;
    walk w{b, out, sums.data()};
    if (sd->vport_ht)
        hash_table_foreach(sd->vport_ht, vlan_sum_cb, &w);
    // Rows come out in ascending VLAN order, which the hash table walk alone would not promise.
    // This is also why the sums are collected before anything is printed.
    for (uint32_t vlan = 0; vlan < HAL_BRX_STATS_VLANS; ++vlan)
        if (sums[vlan].packets)
            zof_printf(out, "%-8d %-12lu\n", vlan, static_cast<unsigned long>(sums[vlan].packets));
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_bridge_vfids_print(uint8_t vport_mode, zof_out *out)
{
    hal_brx_backend *b = hal_brx_backend_get();
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-8s %-8s %-8s %-12s\n", "Vlan", "Bridge", "VFID", "Packets");
    zof_printf(out, "%s", k_rule);
    hal_brx_stat_module_data *sd = stat_data(b);
    if (!sd)
        return;
    walk w{b, out, nullptr};
    if (!vport_mode) {
        if (sd->bridge_ht)
            hash_table_foreach(sd->bridge_ht, bridge_vfid_row_cb, &w);
    } else {
        // The walk must finish before any row is printed, because several vports can add to the
        // same bridge and VLAN.
        if (sd->vport_ht)
            hash_table_foreach(sd->vport_ht, bridge_vport_sum_cb, &w);
        if (hash_table_t *bridges = l2_bridges(b))
            hash_table_foreach(bridges, bridge_vlan_rows_cb, &w);
    }
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_bridge_vlan_buffers_free(hal_brx_backend *b)
{
    if (hash_table_t *bridges = l2_bridges(b))
        hash_table_foreach(
            bridges,
            [](void *value, void *) {
                auto *bridge = static_cast<hal_brx_bridge_info_entry *>(value);
                std::free(bridge->vlan_stats);
                // Cleared so that the next summing pass allocates a new buffer instead of writing
                // to freed memory, and so that a repeated call frees only null.
                bridge->vlan_stats = nullptr;
                return HASH_TABLE_WALK_CONTINUE;
            },
            nullptr);
}

} // extern "C"
