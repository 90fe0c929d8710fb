// Placeholders of the ACL core: the flex engine's operations, the services of
// the ACL applications, SPAN and the host interface it calls, and the bond
// walk, each doing the least its caller needs (see hal_brx_chip_placeholders.h
// for the rule).
#include <hash_table.h>

#include "hal_brx_acl.h"
#include "hal_brx_flx_span.h"
#include "hal_brx_hash.h"
#include "hal_brx_if.h"
#include "hal_brx_log.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL printers): policer records print nothing yet.
void hal_brx_acl_policer_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

// HAL_BRX_PLACEHOLDER(ACL printers): SPAN session records print nothing yet.
void hal_brx_span_session_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
