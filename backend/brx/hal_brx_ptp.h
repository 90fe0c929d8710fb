// Precision time protocol (PTP) module (HAL_BRX_MODULE_PTP).  corvane and
// corvane_a1 use it as it is; the later chips' PTP rows run on the same
// record and functions and only bring their own initialisation.
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(ptp, ptp, hal_brx_module_chip_ops, void);

} // extern "C"

namespace hal_brx {

// The generic operations of a chip PTP row: the common module's, with the
// chip's init.
template <uint8_t (*Init)(hal_brx_module_init_ctx *)>
void chip_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)
{
    hal_brx_ptp_platform_module_ops_set(ops);
    ops->init_cb = Init;
}

} // namespace hal_brx

// A later chip's PTP row (hal_brx_<tq>_ptp_module_init and its generic
// operations setter), declared (use inside extern "C").
#define HAL_BRX_CHIP_PTP_DECLARE(tq)                                                   \
    uint8_t hal_brx_##tq##_ptp_module_init(hal_brx_module_init_ctx *ctx);              \
    void hal_brx_##tq##_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)
