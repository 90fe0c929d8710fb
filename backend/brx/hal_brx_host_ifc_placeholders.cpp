// Placeholders for the parts of the host interface that are not built yet;
// the rule is in hal_brx_chip_placeholders.h.
#include "hal_brx_host_ifc.h"
#include "hal_brx_host_ifc_internal.h"
#include "hal_brx_host_ifc_policer.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(table dump framework): the rows of "Backend Trap ID
// Table" print nothing yet.
void hal_brx_trap_info_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
