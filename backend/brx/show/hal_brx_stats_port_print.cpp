// Port and bond statistics printers.
#include "hal_brx_stats_port_print.h"

#include <cstring>

#include <hal_swport.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_bond.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "../sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "hal_brx_hw_port_counters.h"
#include "hal_brx_object_print.h"

namespace {

// Prints counter groups of ports, a port's bulk-poll and PFC watchdog histories, and the bond
// tables. Groups 11 to 13 go to printers of their own; any other number indexes a table of
// printers, for the given port or, without one, for each entry of the port table. Hash walks hand
// their callbacks a small struct, because a callback receives a single pointer. Bond counters are
// read from the SDK while printing, whereas the histories come from records attached to the port
// entry.
constexpr const char *k_rule = "------------------------------------------------------------------------------\n";

using group_printer = void (*)(uint32_t, zof_out *, uint32_t);

// Groups 0 to 10, by group number.
constexpr group_printer group_printers[] = {
    hal_brx_hw_port_counters_cli_print,      hal_brx_hw_port_counters_phy_layer_print,
    hal_brx_hw_port_counters_ieee_802_dot_3_print, hal_brx_hw_port_counters_rfc_2863_print,
    hal_brx_hw_port_counters_rfc_2819_print, hal_brx_hw_port_counters_rfc_3635_print,
    hal_brx_hw_port_counters_prio_print,     hal_brx_hw_port_counters_tc_print,
    hal_brx_hw_port_counters_buff_print,     hal_brx_hw_port_counters_perf_print,
    hal_brx_hw_port_counters_discard_print,
};

// The group number is the index into group_printers, so the table order has to match the enum
// values 0 to 10. Groups 11 to 13 are handled by hal_brx_stats_port_print before it gets here; 14,
// for example, falls through to the Invalid line.
void group_print(const hal_brx_port_info_entry *port, uint32_t group, zof_out *out)
{
    if (group < std::size(group_printers))
        group_printers[group](port->lid, out, 0);
    else
        zof_printf(out, "Invalid type %d\n", group); // a bare line: not a dump line, so no indent
}

struct group_walk {
    uint32_t group;
    zof_out *out;
};

// Continues whatever was printed, so an unknown group yields one Invalid line for each port in the
// table.
int group_walk_cb(void *value, void *arg)
{
    const auto *w = static_cast<const group_walk *>(arg);
    group_print(static_cast<const hal_brx_port_info_entry *>(value), w->group, w->out);
    return HASH_TABLE_WALK_CONTINUE;
}

struct bond_walk {
    uint8_t errors;
    zof_out *out;
};

int bond_row_cb(void *value, void *arg)
{
    const auto *w = static_cast<const bond_walk *>(arg);
    const auto *bond = static_cast<const hal_brx_bond_info_entry *>(value);
    // One byte longer than the record's array and zeroed, so the text is terminated even when the
    // name fills the whole array.
    char name[sizeof(bond->name) + 1] = {};
    std::memcpy(name, bond->name, sizeof(bond->name));
    kq_port_cntr_cli_t c;
    std::memset(&c, 0, sizeof(c));
    // A failed read costs this bond its row but not the rest of the table: an error line takes its
    // place and the walk goes on.
    if (hal_brx_sdk_port_counters_cli_get(brx_handle, bond->lag_id, &c) != KQ_STATUS_SUCCESS) {
        zof_printf(w->out, "ERROR: Failed to get bond counters for bond %s (0x%x)\n", name, bond->lag_id);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The counters are viewed as 64-bit words. The division rounds down, so the copy cannot read
    // beyond the end of c.
    uint64_t v[sizeof(c) / sizeof(uint64_t)];
    std::memcpy(v, &c, sizeof(v));
    // The same test picks the heading in hal_brx_stats_bonds_print, which keeps values under their
    // titles. The indices are word positions in kq_port_cntr_cli_t, and each Tx column of the
    // traffic table sits 10 words after its Rx column, as v[3] and v[13] for unicast. A change of
    // that struct's field order would shift the columns without a compile error.
    if (w->errors == 1)
        zof_printf(w->out, "%-12s %-12lu %-12lu %-12lu %-12lu\n", name, v[6], v[7], v[9], v[16]);
    else
        zof_printf(w->out, "%-12s %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu\n", name, v[1],
                   v[11], v[3], v[13], v[4], v[14], v[5], v[15], v[2], v[12]);
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

void hal_brx_stats_port_bulk_print(const hal_brx_port_info_entry *port, zof_out *out, uint32_t indent)
{
    if (!port)
        return;
    hal_brx_print_line(out, indent, "Bulk stats polling for port %s\n", port->linux_intf);
    hal_brx_print_line(out, indent, "=====================================\n");
    // The title is already out at this point, so a port without a history prints the two title
    // lines and nothing more.
    const auto *h = static_cast<const hal_brx_bulk_stats_entry *>(port->bulk_stats);
    if (!h)
        return;
    hal_brx_print_line(out, indent, "Bulk Stats Current idx: %d \n", port->bulk_stats_count);
    // Slots come in storage order, not by time, and unused ones are not skipped; the timestamps
    // and the index above relate them to each other.
    for (int i = 0; i < HAL_BRX_PORT_BULK_STATS_SLOTS; ++i) {
        hal_brx_print_line(out, indent, "Idx: %d \n", i);
        hal_brx_print_line(out, indent + 2, "Bulk Stats Initiated %ld sec %ld nsec\n", static_cast<long>(h[i].start.tv_sec),
                           static_cast<long>(h[i].start.tv_nsec));
        hal_brx_print_line(out, indent + 2, "Bulk Stats Done %ld sec %ld nsec\n", static_cast<long>(h[i].done.tv_sec),
                           static_cast<long>(h[i].done.tv_nsec));
        hal_brx_print_line(out, indent + 2, "\n");
    }
}

void hal_brx_stats_port_fc_wd_print(const hal_brx_port_info_entry *port, zof_out *out, uint32_t indent)
{
    if (!port)
        return;
    hal_brx_print_line(out, indent, "Fetching PFC Watchdog stats for port %s\n", port->linux_intf);
    hal_brx_print_line(out, indent, "===========================================\n");
    // The live counters belong to the switch port found by interface name. When the lookup finds
    // none, this block is left out and the samples below are still printed.
    if (const hal_sw_port *sw = tap_to_sw_port(port->linux_intf)) {
        hal_brx_print_line(out, indent, "PFC WD Stats Poll Count: %ld \n", static_cast<long>(sw->fc_wd_count));
        hal_brx_print_line(out, indent, "PFC WD Stats Current idx: %d \n", static_cast<uint8_t>(sw->fc_wd_idx));
        for (int tc = 0; tc < 8; ++tc) {
            hal_brx_print_line(out, indent + 2, "TC[%d]\n", tc);
            // Either array may be absent, in which case 0 is shown for the class.
            hal_brx_print_line(out, indent + 4, "deadlock-count: %d, robustness: %d \n",
                               sw->pfc_storm_deadlock ? static_cast<int>(sw->pfc_storm_deadlock[tc]) : 0,
                               sw->pfc_storm_robustness ? static_cast<int>(sw->pfc_storm_robustness[tc]) : 0);
        }
    }
    const auto *samples = static_cast<const hal_brx_fc_wd_sample *>(port->fc_wd);
    if (!samples)
        return;
    // Prints every slot of the history, in storage order, each with its eight switch priorities.
    for (int i = 0; i < HAL_BRX_FC_WD_SAMPLES; ++i) {
        const hal_brx_fc_wd_sample &s = samples[i];
        hal_brx_print_line(out, indent, "Idx: %d \n", i);
        hal_brx_print_line(out, indent + 2, "Time Elapsed %ld sec %ld nsec\n", static_cast<long>(s.ts_sec),
                           static_cast<long>(s.ts_nsec));
        hal_brx_print_line(out, indent + 2, "port pause_pkts_rx: %ld \n", static_cast<long>(s.link_pause));
        hal_brx_print_line(out, indent + 2, "Switch Prio Ingress PFC Stats\n");
        hal_brx_print_line(out, indent + 2, "=============================\n");
        for (int sp = 0; sp < 8; ++sp)
            hal_brx_print_line(out, indent + 2, "SP[%d]: pause_duration: %ld, pause_pkts: %ld \n", sp,
                               static_cast<long>(s.pause_duration[sp]), static_cast<long>(s.pause_frames[sp]));
        hal_brx_print_line(out, indent + 2, "\n");
    }
}

void hal_brx_stats_port_print(hal_brx_port_info_entry *port, uint32_t group, zof_out *out)
{
    // These three groups are settled before the port is looked at. Otherwise a null port would
    // send them into the walk over all ports, where group_print has no printer for them.
    switch (group) {
    case HAL_BRX_STATS_PORT_DISCARD_REASONS:
        hal_brx_hw_port_discard_reason_print(1, out, 0);
        return;
    case HAL_BRX_STATS_PORT_PFC_WD:
        hal_brx_stats_port_fc_wd_print(port, out, 0);
        return;
    case HAL_BRX_STATS_PORT_BULK:
        hal_brx_stats_port_bulk_print(port, out, 0);
        return;
    default:
        break;
    }
    if (port) {
        group_print(port, group, out);
        return;
    }
    hal_brx_backend *b = hal_brx_backend_get();
    // Without a port engine or a port table there is nothing to walk, and the node stays empty.
    if (!hal_brx_port_engine_get(b))
        return;
    hal_brx_port_module_data *pd = hal_brx_port_module_data_get(b);
    if (!pd || !pd->linux_intf_ht)
        return;
    // Lives on this stack frame; the walk uses it only until hash_table_foreach returns.
    group_walk w{group, out};
    hash_table_foreach(pd->linux_intf_ht, group_walk_cb, &w);
}

void hal_brx_stats_bonds_print(uint8_t errors, zof_out *out)
{
    hal_brx_backend *b = hal_brx_backend_get();
    // Without the bond engine not even the heading is written. With the engine but no bond table,
    // the heading and the rules still appear around an empty body.
    if (!hal_brx_bond_engine_get(b))
        return;
    hal_brx_bond_module_data *bd = hal_brx_bond_module_data_get(b);
    zof_printf(out, "%s", k_rule);
    if (errors == 1)
        zof_printf(out, "%-12s %-12s %-12s %-12s %-12s\n", "Bond", "RxNoBuffers", "RxFcsErrors", "RxErrors",
                   "TxErrors");
    else
        zof_printf(out, "%-12s %-12s %-12s %-12s %-12s %-12s %-12s %-12s %-12s %-12s %-12s\n", "Bond", "Rx", "Tx",
                   "UnicastRx", "UnicastTx", "MulticastRx", "MulticastTx", "BroadcastRx", "BroadcastTx", "JumboRx",
                   "JumboTx");
    zof_printf(out, "%s", k_rule);
    if (bd && bd->info_ht) {
        bond_walk w{errors, out};
        hash_table_foreach(bd->info_ht, bond_row_cb, &w);
    }
    zof_printf(out, "%s", k_rule);
}

} // extern "C"
