// PTP module of corvane5 module (HAL_BRX_MODULE_PTP).
#pragma once

#include "../hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(tq5_ptp, tq5_ptp, hal_brx_module_chip_ops, void);

} // extern "C"
