// Services of the multicast container manager whose work comes later (see
// hal_brx_chip_placeholders.h for the rule).
#include "utils/hal_brx_mc_container.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): the manager's two tables print nothing yet.
void hal_brx_mc_container_anchor_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_mc_container_nh_list_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
