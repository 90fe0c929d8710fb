// Statistics (STATISTICS) module (HAL_BRX_MODULE_STATISTICS).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(stat, stat, hal_brx_module_chip_ops, void);

} // extern "C"
