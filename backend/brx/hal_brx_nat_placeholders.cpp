// Placeholders of the NAT module for the table printers that come with later
// work (see hal_brx_chip_placeholders.h for the rule).
#include "hal_brx_nat.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL printers): the NAT instance prints nothing yet.
void hal_brx_nat_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

// HAL_BRX_PLACEHOLDER(ACL printers): NAT rule records print nothing yet.
void hal_brx_nat_rule_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

// HAL_BRX_PLACEHOLDER(ACL printers): NAT config rule records print nothing yet.
void hal_brx_nat_config_rule_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
