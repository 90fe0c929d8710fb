// The layer-3 statistics tables: router interfaces, routes and ECMP next
// hops, written into the node with zof_printf whatever the print target.
#pragma once

#include <cstdint>

#include <zof.h>

extern "C" {

// kind 0..5: enhanced bindings only, ipv4 / ipv6 / mpls block, traffic
// (even) or discard (odd) columns; 6 and 7: every binding, first block.
// Any other kind prints nothing.
void hal_brx_stats_router_interfaces_print(uint32_t kind, zof_out *out);
void hal_brx_stats_routes_print(zof_out *out);
// One row per next hop of every ECMP container.  A next hop without a
// counter, with a failed read or that is no IP next hop shows zero counts,
// an empty address and RIF -1, never its neighbour's.
void hal_brx_stats_ecmp_print(zof_out *out);

} // extern "C"
