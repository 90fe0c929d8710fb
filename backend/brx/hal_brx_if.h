// Interfaces (INTERFACE) module (HAL_BRX_MODULE_INTERFACE).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(if, if, hal_brx_module_chip_ops, void);

} // extern "C"
