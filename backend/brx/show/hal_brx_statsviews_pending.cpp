// Record printers of the counter bindings, until their owners bring them.
#include "hal_brx_statsviews_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-2 and overlay dumps): prints nothing yet
void hal_brx_stats_bridge_vfid_entry_zof_print(const hal_brx_stats_counter_entry *, zof_out *, uint32_t) {}

// HAL_BRX_PLACEHOLDER(layer-2 and overlay dumps): prints nothing yet
void hal_brx_stats_vport_entry_zof_print(const hal_brx_stats_counter_entry *, zof_out *, uint32_t) {}

// HAL_BRX_PLACEHOLDER(layer-3 dumps): prints nothing yet
void hal_brx_stats_rif_entry_zof_print(const hal_brx_stats_counter_entry *, zof_out *, uint32_t) {}

// HAL_BRX_PLACEHOLDER(layer-3 dumps): prints nothing yet
void hal_brx_stats_route_entry_zof_print(const hal_brx_stats_route_entry *, zof_out *, uint32_t, uint64_t *) {}

} // extern "C"
