// Logical networks (LOGICAL NETWORK) module (HAL_BRX_MODULE_LN).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(ln, ln, hal_brx_module_chip_ops, void);

} // extern "C"
