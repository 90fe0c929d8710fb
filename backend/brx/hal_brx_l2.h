// Layer 2 (L2) module (HAL_BRX_MODULE_L2).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(l2, l2, hal_brx_module_chip_ops, void);

} // extern "C"
