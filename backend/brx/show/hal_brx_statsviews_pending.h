// Record printers of the statistics counter bindings that the layer-2,
// interface and layer-3 record printers bring; the counter tables' print
// callbacks call them.
#pragma once

#include <cstdint>

#include <zof.h>

struct hal_brx_stats_counter_entry;
struct hal_brx_stats_route_entry;

extern "C" {

void hal_brx_stats_bridge_vfid_entry_zof_print(const struct hal_brx_stats_counter_entry *entry, zof_out *out,
                                               uint32_t indent);
void hal_brx_stats_vport_entry_zof_print(const struct hal_brx_stats_counter_entry *entry, zof_out *out,
                                         uint32_t indent);
void hal_brx_stats_rif_entry_zof_print(const struct hal_brx_stats_counter_entry *entry, zof_out *out,
                                       uint32_t indent);
void hal_brx_stats_route_entry_zof_print(const struct hal_brx_stats_route_entry *entry, zof_out *out, uint32_t indent,
                                         uint64_t *total);

} // extern "C"
