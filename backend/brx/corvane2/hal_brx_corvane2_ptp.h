// PTP row of corvane2: the common PTP module with the chip's initialisation.
#pragma once

#include "../hal_brx_module.h"

extern "C" {

uint8_t hal_brx_tq2_ptp_module_init(hal_brx_module_init_ctx *ctx);
void hal_brx_tq2_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops);

} // extern "C"
