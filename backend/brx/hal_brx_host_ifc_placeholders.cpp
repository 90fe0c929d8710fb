// Placeholders for the parts of the host interface that are not built yet;
// the rule is in hal_brx_chip_placeholders.h.
#include "hal_brx_host_ifc.h"
#include "hal_brx_host_ifc_internal.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(CPU policers): no trap group is policed yet.
uint8_t hal_brx_trap_policer_init(void)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(CPU policers): no group has a policer to count.
uint8_t hal_brx_trap_policer_counter_get(hal_brx_backend *, uint32_t, uint64_t *out)
{
    if (out)
        *out = 0;
    return 1;
}

// HAL_BRX_PLACEHOLDER(SDK health check): nothing watches the SDK yet.
void hal_brx_health_check_start(hal_brx_backend *, uint8_t) {}

// HAL_BRX_PLACEHOLDER(SDK health check): no timer to remove.
void hal_brx_health_check_stop(void) {}

// HAL_BRX_PLACEHOLDER(SDK health check): health events are dropped.
void hal_brx_health_event_rx(hal_brx_backend *, const kq_receive_info_t *) {}

// HAL_BRX_PLACEHOLDER(table dump framework): the rows of "Backend Trap ID
// Table" print nothing yet.
void hal_brx_trap_info_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
