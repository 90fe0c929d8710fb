// PTP row of corvane2: the common PTP module's record and functions, with
// the chip's own initialisation.
#include "hal_brx_corvane2.h"

#include "../hal_brx_ptp.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(chip PTP): the chip's PTP trap registration and SDK
// PTP set-up; until then the common initialisation runs.
uint8_t hal_brx_tq2_ptp_module_init(hal_brx_module_init_ctx *ctx)
{
    return hal_brx_ptp_module_init(ctx);
}

void hal_brx_tq2_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)
{
    hal_brx::chip_ptp_platform_module_ops_set<hal_brx_tq2_ptp_module_init>(ops);
}

} // extern "C"
