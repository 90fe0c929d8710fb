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

// HAL_BRX_PLACEHOLDER(trap channels): every channel counts as carrying a
// row whose group's own policer is bound there.
uint32_t hal_brx_host_ifc_channel_flags(uint32_t, uint32_t)
{
    return HAL_BRX_TRAP_FLAG_POLICER_BIND;
}

// HAL_BRX_PLACEHOLDER(reflexive ACLs): the reflexive ACLs' trap-group policer
// node comes with them.
void hal_brx_rflx_policer_zof_init(void) {}

} // extern "C"
