// Services the layer-3 module calls whose own modules are not built yet
// (see hal_brx_chip_placeholders.h for the rule): each does the least its
// caller needs.
#include "hal_brx_l3.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_log.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): nothing is printed yet.
void hal_brx_dump_async_route_info(zof_out *) {}

// HAL_BRX_PLACEHOLDER(layer-3 dumps): the layer-3 tables print nothing yet.
void hal_brx_router_mac_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_host_cache_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_route_cache_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_rif_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_rif_attr_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vrf_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_dvni_pending_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}



} // extern "C"
