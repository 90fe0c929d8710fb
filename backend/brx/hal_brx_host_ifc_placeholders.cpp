// Placeholders for the parts of the host interface that are not built yet;
// the rule is in hal_brx_chip_placeholders.h.
#include "hal_brx_host_ifc_internal.h"
#include "hal_brx_host_ifc_policer.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(trap channels): every partition counts as having every
// group's channel until the channels are built.
uint8_t hal_brx_host_ifc_channel_created(uint32_t, uint32_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(trap channels): the channels of the groups that keep
// a policer of their own count as carrying a row that binds it.
uint32_t hal_brx_host_ifc_channel_flags(uint32_t, uint32_t group)
{
    return group < HAL_BRX_TRAP_GROUP_COUNT && (brx_trap_policer_info_tbl[group].flags & HAL_BRX_TRAP_POL_OWN)
               ? HAL_BRX_TRAP_FLAG_POLICER_BIND
               : 0;
}

// HAL_BRX_PLACEHOLDER(reflexive ACLs): the reflexive ACLs' trap-group policer
// node comes with them.
void hal_brx_rflx_policer_zof_init(void) {}

} // extern "C"
