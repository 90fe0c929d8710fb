// Placeholders of the MAC table the membership operation calls for the
// interface MAC (see hal_brx_chip_placeholders.h for the rule).
#include <hal_brmac.h>

#include "hal_brx_if_membership.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(MAC table to the hardware): no MAC is programmed yet.
uint8_t hal_brx_add_brmac(hal_brx_backend *, hal_brmac *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(MAC table to the hardware): no MAC is programmed yet.
uint8_t hal_brx_del_brmac(hal_brx_backend *, hal_brmac *)
{
    return 1;
}

} // extern "C"
