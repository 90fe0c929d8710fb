// Placeholders of the interface keys and records: services of the bond
// module, the multihoming handlers and the routing module that are not built
// yet (see hal_brx_chip_placeholders.h for the rule).
#include "hal_brx_if_keys.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_log.h"

// HAL_BRX_PLACEHOLDER(multihoming interface handlers): no decapsulation interface is set up yet.
uint8_t hal_brx_if_handle_dt_intf(hal_brx_backend *, hal_brx_if_t *ifp, uint16_t, uint8_t)
{
    ifp->ifp_flags &= ~HAL_BRX_IFP_FLAG_DT_INTF;
    return 1;
}

