// The printers behind the port and bond statistics nodes: one counter group
// of a port (or of every port), the switch's discard reasons, a port's PFC
// watchdog and bulk-counter histories; the bond traffic and error tables.
#pragma once

#include <cstdint>

#include <zof.h>

struct hal_brx_port_info_entry;

extern "C" {

// Groups of hal_brx_stats_port_print.
enum hal_brx_stats_port_group {
    HAL_BRX_STATS_PORT_CLI = 0,
    HAL_BRX_STATS_PORT_PHY = 1,
    HAL_BRX_STATS_PORT_IEEE_802_DOT_3 = 2,
    HAL_BRX_STATS_PORT_RFC_2863 = 3,
    HAL_BRX_STATS_PORT_RFC_2819 = 4,
    HAL_BRX_STATS_PORT_RFC_3635 = 5,
    HAL_BRX_STATS_PORT_PRIO = 6,
    HAL_BRX_STATS_PORT_TC = 7,
    HAL_BRX_STATS_PORT_BUFF = 8,
    HAL_BRX_STATS_PORT_PERF = 9,
    HAL_BRX_STATS_PORT_DISCARD = 10,
    HAL_BRX_STATS_PORT_DISCARD_REASONS = 11, // the switch's; the port is not used
    HAL_BRX_STATS_PORT_PFC_WD = 12,
    HAL_BRX_STATS_PORT_BULK = 13,
};

// One group of the port, or of every port in the port table when port is
// NULL (groups 12 and 13 print nothing then); at indent 0, through the
// print target.  An unknown group writes "Invalid type <group>" per port,
// unindented and with zof_printf whatever the print target.
void hal_brx_stats_port_print(struct hal_brx_port_info_entry *port, uint32_t group, zof_out *out);

// A port's bulk-counter and PFC watchdog histories at indent.
void hal_brx_stats_port_bulk_print(const struct hal_brx_port_info_entry *port, zof_out *out, uint32_t indent);
void hal_brx_stats_port_fc_wd_print(const struct hal_brx_port_info_entry *port, zof_out *out, uint32_t indent);

// The bond table from each bond's CLI counters: errors 1 the error columns,
// otherwise the traffic columns.  Written into the node with zof_printf.
void hal_brx_stats_bonds_print(uint8_t errors, zof_out *out);

} // extern "C"
