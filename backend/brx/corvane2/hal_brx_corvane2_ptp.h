// PTP module of corvane2 module (HAL_BRX_MODULE_PTP).
#pragma once

#include "../hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(tq2_ptp, tq2_ptp, hal_brx_module_chip_ops, void);

} // extern "C"
