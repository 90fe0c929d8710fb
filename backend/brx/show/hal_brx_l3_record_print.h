// Printers of the layer-3 module's own records (route and host caches, RIF
// attributes, DVNI pending entries, RIF and route counter bindings) and the
// asynchronous route mode's state.  Record printers take (record, [flag,]
// output, indent[, total]); a printer given a total adds its own record's
// size to it.
#pragma once

#include <cstdint>

#include <zof.h>

#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route.h"
#include "stats/hal_brx_stat.h"

extern "C" {

// The route cache and the neighbour cache (flag: print the neighbour's
// ECMP users one by one; the route printer accepts it and ignores it).
void hal_brx_route_entry_zof_print(const hal_brx_route_cache_entry *entry, uint8_t flag, zof_out *out,
                                   uint32_t indent, uint64_t *total);
void hal_brx_host_entry_zof_print(const hal_brx_host_cache_entry *entry, uint8_t flag, zof_out *out,
                                  uint32_t indent, uint64_t *total);
void hal_brx_dvni_pending_entry_print(const hal_brx_dvni_pending_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_rif_entry_attribute_print(const hal_brx_l3_intf_attr_entry *attr, zof_out *out, uint32_t indent,
                                       uint64_t *total);
// Counter bindings: their tables' callbacks count the binding themselves.
void hal_brx_stats_rif_entry_zof_print(const hal_brx_stats_counter_entry *entry, zof_out *out, uint32_t indent);
void hal_brx_stats_route_entry_zof_print(const hal_brx_stats_route_entry *entry, zof_out *out, uint32_t indent,
                                         uint64_t *total);
// /run/route_info/async_info: whether the asynchronous route mode is on
// and, when it is, its cookies, their times and its counters.
void hal_brx_dump_async_route_info(zof_out *out);

} // extern "C"
