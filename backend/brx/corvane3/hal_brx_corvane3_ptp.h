// PTP module of corvane3 module (HAL_BRX_MODULE_PTP).
#pragma once

#include "../hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(tq3_ptp, tq3_ptp, hal_brx_module_chip_ops, void);

} // extern "C"
