// Port statistics nodes: the port-wide switch, clear, discard-reason and
// skipped-transaction nodes; per mapped front-panel port a clear action and
// thirteen show nodes, kept in step with the ports the daemon maps and
// releases; the clears of port and bond counters.
#include <array>
#include "core/hal_brx_status.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include <hal_core.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_bond.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_bulk.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_stat.h"
#include "hal_brx_stat_port_zof.h"
#include "hal_brx_stat_zof.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "show/hal_brx_object_print.h"
#include "show/hal_brx_stats_port_print.h"

namespace {

// Node handling starts in hal_brx_stats_port_zof_init, which adds the port-wide nodes once and
// then walks the port table; hal_brx_stats_port_init_cb adds or removes nodes for each port. The
// port record is the context of its nodes, so a show read gets the record back and passes it with
// a group number to the stats printer. Reads of counters and discard reasons first test the shared
// switch hal_brx_stats_port_enabled. Clears run down a table of SDK calls and stop at the first
// failure.
constexpr const char *k_clear_base = "/ctrl/hal/brx/stats/port";
constexpr const char *k_show_base = "/run/stats/port";
// Room for the base, a 15-character interface name, the last element and
// the separators.
constexpr size_t k_clear_path_size = sizeof("/ctrl/hal/brx/stats/port/clear") - 1 + 17;
// The longest last element, ieee802dot3, needs 15 + 1 + 15 + 1 + 11 + 1 = 44 bytes with the NUL,
// and the constant gives 49. A last element of more than 16 characters would need a larger
// constant, or compose asserts on a 15-character name.
constexpr size_t k_show_path_size = sizeof("/run/stats/port") - 1 + 34;

const char *state_word(bool on)
{
    return on ? "enabled" : "disabled";
}

// One per-port show node: last ends its path, and group selects what hal_brx_stats_port_print
// prints for it.
struct show_node {
    const char *last;
    const char *help;
    const char *header; // "%s" takes enabled or disabled
    uint32_t group;
};

// The row index ties a node to its read callback, because show_reads is built from the same
// indexes. Group 11 is absent because it belongs to the port-wide discard-reasons node, so group
// is not the row index: pfc_wd is row 11 but group 12.
const show_node show_nodes[] = {
    {"cli", "Show port cli statistics", "Port cli statistics dump is %s\n", 0},
    {"phy", "Show port phy statistics", "Port phy statistics dump is %s\n", 1},
    {"ieee802dot3", "Show port ieee802dot3 statistics", "Port ieee802dot3 statistics dump is %s\n", 2},
    {"rfc2863", "Show port rfc2863 statistics", "Port rfc2863 statistics dump is %s\n", 3},
    {"rfc2819", "Show port rfc2819 statistics", "Port rfc2819 statistics dump is %s\n", 4},
    {"rfc3635", "Show port rfc3635 statistics", "Port rfc3635 statistics dump is %s\n", 5},
    {"priority", "Show port priority statistics", "Port priority statistics dump is %s\n", 6},
    {"tc", "Show port traffic class statistics", "Port traffic class statistics dump is %s\n", 7},
    {"buffer", "Show port buffer statistics", "Port buffer statistics dump is %s\n", 8},
    {"perf", "Show port perf statistics", "Port perf statistics dump is %s\n", 9},
    {"discards", "Show port discards", "Port discards dump is %s\n", 10},
    {"pfc_wd", "Show port pfc-wd statistics", "Port pfc-watchdog statistics dump is %s\n", 12},
    {"bulk_stats", "Show port bulk-stats statistics", "Port bulk-stats statistics dump is %s\n", 13},
};

// One read callback per show node: the node's row is its identity.
template <size_t I>
HAL_BRX_NODISCARD int port_show_read(const char *, zof_out *out, void *ctx)
{
    hal_brx::zof::read_scope scope;
    const show_node &n = show_nodes[I];
    zof_printf(out, n.header, state_word(hal_brx_stats_port_enabled));
    // The header line has already told the reader that the dump is disabled, so this counts as a
    // successful read and the context is not looked at.
    if (!hal_brx_stats_port_enabled)
        return 0;
    // ctx is the port record given to zof::add when the node was added.
    if (!ctx) {
        zof_printf(out, "Port info is NULL\n");
        return -1;
    }
    hal_brx_stats_port_print(static_cast<hal_brx_port_info_entry *>(ctx), n.group, out);
    return 0;
}

// Expands the indexes 0 to N-1 into one port_show_read instance each, so entry i always reads row
// i and a new row in show_nodes gets its callback with no further edit.
template <size_t... I>
constexpr auto make_reads(std::index_sequence<I...>)
{
    return std::array<zof_cb, sizeof...(I)>{{port_show_read<I>...}};
}
const auto show_reads = make_reads(std::make_index_sequence<std::size(show_nodes)>{});

HAL_BRX_NODISCARD int discard_reasons_read(const char *, zof_out *out, void *)
{
    hal_brx::zof::read_scope scope;
    zof_printf(out, "Port discard reasons dump is %s\n", state_word(hal_brx_stats_port_enabled));
    // Discard reasons are not tied to a port, hence the null record with group 11.
    if (hal_brx_stats_port_enabled)
        hal_brx_stats_port_print(nullptr, 11, out);
    return 0;
}

// Prints the slots in array order, not by age; the index printed first is the only hint of where
// the ring stands. A zeroed slot is still printed, as the epoch, and so is each slot when ring is
// null.
void skip_ring_print(zof_out *out, uint32_t indent, uint64_t count, uint8_t idx, const struct timespec *ring)
{
    hal_brx_print_line(out, indent, "Transaction Skipped count: %ld\n", static_cast<long>(count));
    hal_brx_print_line(out, indent, "Current Index: %d\n", idx);
    for (int i = 0; i < HAL_BRX_BULK_RING; ++i) {
        hal_brx_print_line(out, indent, "Idx: %d\n", i);
        const struct timespec ts = ring ? ring[i] : timespec{};
        const time_t sec = ts.tv_sec;
        char text[64];
        // A time that cannot be converted leaves just its Idx line, and the remaining slots are
        // still printed.
        if (!ctime_r(&sec, text))
            continue;
        // ctime_r ends its text with a newline, which would push the nanoseconds onto a line of
        // their own.
        text[std::strcspn(text, "\r\n")] = '\0';
        hal_brx_print_line(out, indent + 2, "%s %ld nsec\n", text, static_cast<long>(ts.tv_nsec));
    }
}

// Unlike the counter reads, this one does not depend on the port statistics switch. It prints the
// port row of the bulk buffer in two parts, each with its own count, index and ring: first the
// skips due to slow processing, then those due to collisions.
HAL_BRX_NODISCARD int skipped_ts_read(const char *, zof_out *out, void *)
{
    hal_brx::zof::read_scope scope;
    const hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
    const uint32_t I = 0;
    hal_brx_print_line(out, I, "BULK Transaction KEY Type Port:\n");
    hal_brx_print_line(out, I + 2, "Transaction Skipped due to delay in processing bulk_done by kestd:\n");
    skip_ring_print(out, I + 4, row.busy_count, row.busy_idx, row.busy_ring);
    hal_brx_print_line(out, I + 2,
                       "Transaction Skipped due to transaction_set collision with other applications:\n");
    skip_ring_print(out, I + 4, row.collision_count, row.collision_idx, row.collision_ring);
    return 0;
}

zof_node_desc action_node(const char *help)
{
    zof_node_desc d = hal_brx::zof::desc(ZOF_TYPE_ACTION, help, 0644);
    d.dflt = 1;
    return d;
}

// State of one walk over the port table. The path buffers belong to hal_brx_stats_port_zof_init
// and live on its stack, so a pass must not outlive that call. result stays 1 until an add is
// refused.
struct pass {
    uint8_t result;
    char *clear_path;
    char *show_path;
};

// Composes base/name/last into buf; a path that does not fit is a broken
// invariant (an interface name is at most 15 characters).
void compose(char *buf, size_t size, const char *base, const char *name, const char *last, bool clear)
{
    const int n = std::snprintf(buf, size, "%s/%s/%s", base, name, last);
    // snprintf returns the length the full path would have, without the NUL, so adding 1 gives the
    // bytes needed even when the text was cut. An encoding error is turned into size + 1 so that
    // the assertion below fails for it too.
    const size_t temp_size = n < 0 ? size + 1 : static_cast<size_t>(n) + 1;
    if (clear) {
        const size_t clear_zof_path_size = size;
        KESTD_FATAL_ASSERT(temp_size <= clear_zof_path_size);
    } else {
        const size_t show_zof_path_size = size;
        KESTD_FATAL_ASSERT(temp_size <= show_zof_path_size);
    }
}

struct clear_group {
    kq_status_t (*clear)(kq_api_handle_t, uint32_t);
    const char *error;
};

// Rows are cleared in this order, and a failure leaves the rows after it untouched. Each error
// text must take exactly two strings, the port name and then the status, since one logging call
// serves all rows.
const clear_group clear_groups[] = {
    {hal_brx_sdk_port_counters_ieee_802_dot_3_clear, "ERR Failed to clear ieee802dot3 counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_rfc_2863_clear, "ERR Failed to clear rfc2863 counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_rfc_3635_clear, "ERR Failed to clear rfc3635 counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_cli_clear, "ERR Failed to clear cli counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_priority_clearall, "ERR Failed to clear priority counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_tc_clearall, "ERR Failed to clear tc counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_buffer_clearall, "ERR Failed to clear buffer counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_perf_clearall, "ERR Failed to clear perf counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_discard_clear, "ERR Failed to clear discard counters for port %s, status - %s"},
    {hal_brx_sdk_port_counters_phy_layer_clear, "ERR Failed to clear phy counters for port %s, status - %s"},
};

// Removes the clear and show nodes of the port named name.
void port_nodes_del(const char *name)
{
    // One buffer serves both kinds of path, so it takes the larger size, 49 against 47; each
    // compose call still gets the limit of its own kind.
    char path[k_show_path_size > k_clear_path_size ? k_show_path_size : k_clear_path_size];
    compose(path, k_clear_path_size, k_clear_base, name, "clear", true);
    zof_del(path);
    for (const show_node &n : show_nodes) {
        compose(path, k_show_path_size, k_show_base, name, n.last, false);
        zof_del(path);
    }
}

// Null when the port engine or its module data is absent; callers then treat it as having no ports
// and report success.
hash_table_t *port_table(hal_brx_backend *b)
{
    if (!hal_brx_port_engine_get(b))
        return nullptr;
    hal_brx_port_module_data *pd = hal_brx_port_module_data_get(b);
    return pd ? pd->linux_intf_ht : nullptr;
}

} // namespace

extern "C" {

// Runs for each port record in the walk. A port being released loses its nodes even if it still
// counts as mapped, and a port that is neither is passed over. Removal cannot fail the pass; a
// refused add stores its status in the pass and ends the walk.
int hal_brx_stats_port_init_cb(void *value, void *arg)
{
    auto *p = static_cast<pass *>(arg);
    auto *port = static_cast<hal_brx_port_info_entry *>(value);
    uint32_t hal_port = 0;
    hal_brx_port2hal(port, &hal_port);
    const bool releasing = hal_port_releasing(hal_port);
    if (!hal_port_mapped(hal_port) && !releasing)
        return HASH_TABLE_WALK_CONTINUE;

    if (releasing) {
        port_nodes_del(port->linux_intf);
        return HASH_TABLE_WALK_CONTINUE;
    }
    compose(p->clear_path, k_clear_path_size, k_clear_base, port->linux_intf, "clear", true);
    // The record itself becomes the node's context, so the nodes must be removed before the record
    // is freed; hal_brx_stats_port_zof_forget does that.
    p->result = hal_brx::zof::add(p->clear_path, action_node("Clear port statistics"), nullptr,
                                  hal_brx_stats_port_clear_zof_write_callback, port);
    if (p->result != 1)
        return HASH_TABLE_WALK_STOP;
    for (size_t i = 0; i < std::size(show_nodes); ++i) {
        compose(p->show_path, k_show_path_size, k_show_base, port->linux_intf, show_nodes[i].last, false);
        p->result = hal_brx::zof::add(p->show_path, hal_brx::zof::show(show_nodes[i].help), show_reads[i], nullptr,
                                      port);
        // Nodes added before the refusal stay in place: if the third show node is refused, the
        // clear node and two show nodes remain for this port.
        if (p->result != 1)
            return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Call it while linux_intf still holds the name the nodes were added under, because the paths to
// delete are rebuilt from that name.
void hal_brx_stats_port_zof_forget(const hal_brx_port_info_entry *port)
{
    if (port && port->linux_intf[0])
        port_nodes_del(port->linux_intf);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_port_zof_init(hal_brx_backend *b, uint8_t initial)
{
    if (initial == 1) {
        namespace zof = hal_brx::zof;
        // The node is bound to the same flag the read callbacks test.
        zof_node_desc enable = zof::boolean("Enable/Disable port statistics", 0644, &hal_brx_stats_port_enabled);
        enable.dflt = 1;
        uint8_t rv = zof::add("/ctrl/hal/brx/stats/port/enable", enable, nullptr,
                              hal_brx_stats_port_enable_zof_write_callback);
        if (rv == 1)
            rv = zof::add("/ctrl/hal/brx/stats/port/clear", action_node("Clear all port statistics"), nullptr,
                          hal_brx_stats_port_clear_zof_write_callback);
        if (rv == 1)
            rv = zof::add("/run/stats/port/discard-reasons", zof::show("Show port discard reasons"),
                          discard_reasons_read);
        if (rv == 1)
            rv = zof::add("/run/stats/bulk-counter/transaction-skipped-ts",
                          zof::show("Show bulk counter transaction skipped timestamps"), skipped_ts_read);
        // A refused port-wide node ends the call before the port walk, so no per-port nodes are
        // added.
        if (rv != 1)
            return rv;
    }
    char clear_path[k_clear_path_size];
    char show_path[k_show_path_size];
    // result starts at 1, so a missing or empty port table counts as success.
    pass p{1, clear_path, show_path};
    HAL_BRX_INFO("show_zof_path_size %zd clear_zof_path_size %zd", k_show_path_size, k_clear_path_size);
    if (hash_table_t *ht = port_table(b))
        hash_table_foreach(ht, hal_brx_stats_port_init_cb, &p);
    return p.result;
}

// Serves both as the walk callback and as a direct call for one port; the outcome goes through
// arg, which the caller must set to 1 beforehand since success writes nothing.
int hal_brx_stats_port_clear_cb(void *value, void *arg)
{
    auto *result = static_cast<uint8_t *>(arg);
    const auto *port = static_cast<const hal_brx_port_info_entry *>(value);
    for (const clear_group &g : clear_groups) {
        const kq_status_t st = g.clear(brx_handle, port->lid);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR(g.error, port->linux_intf, kq_status_str(st));
            *result = 0;
            return HASH_TABLE_WALK_STOP;
        }
    }
    // This call takes no port, so clearing a single port is not limited to that port's discard
    // reasons, and a walk over all ports repeats it for each one. It is reached only when every
    // group above was cleared.
    const kq_status_t st = hal_brx_sdk_port_discard_reason_clear(brx_handle);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to clear port discard reasons, status - %s", kq_status_str(st));
        *result = 0;
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// For a single port the table is not consulted, so b matters only when port is null.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_port_clear(hal_brx_backend *b, void *port)
{
    uint8_t result = 1;
    if (port)
        hal_brx_stats_port_clear_cb(port, &result);
    else if (hash_table_t *ht = port_table(b))
        hash_table_foreach(ht, hal_brx_stats_port_clear_cb, &result);
    return result;
}

int hal_brx_stats_bond_clear_cb(void *value, void *arg)
{
    auto *result = static_cast<uint8_t *>(arg);
    const auto *bond = static_cast<const hal_brx_bond_info_entry *>(value);
    // The LAG id goes where a port's lid otherwise would, and only the CLI group is cleared for a
    // bond.
    const kq_status_t st = hal_brx_sdk_port_counters_cli_clear(brx_handle, bond->lag_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to clear cli counters for bond %s, status - %s", bond->name, kq_status_str(st));
        *result = 0;
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bond_clear_all(hal_brx_backend *b)
{
    uint8_t result = 1;
    // Without a bond engine or a bond table there is nothing to clear, which is reported as
    // success.
    if (!hal_brx_bond_engine_get(b))
        return result;
    if (hal_brx_bond_module_data *bd = hal_brx_bond_module_data_get(b); bd && bd->info_ht)
        hash_table_foreach(bd->info_ht, hal_brx_stats_bond_clear_cb, &result);
    return result;
}

} // extern "C"
