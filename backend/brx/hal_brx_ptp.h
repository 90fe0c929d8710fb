// Precision time protocol (PTP) of the first-generation chips module (HAL_BRX_MODULE_PTP).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(ptp, ptp, hal_brx_module_chip_ops, void);

} // extern "C"
