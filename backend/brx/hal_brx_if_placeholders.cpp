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

// HAL_BRX_PLACEHOLDER(vport counters): no counter is bound to a vport yet.
void hal_brx_stats_vport_set(hal_brx_backend *, hal_brx_if_t *, uint32_t, uint32_t) {}

// HAL_BRX_PLACEHOLDER(vport counters): no counter is bound to a vport yet.
void hal_brx_stats_vport_unset(hal_brx_backend *, uint32_t, uint32_t) {}
