// Bonds (BOND) module (HAL_BRX_MODULE_BOND).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(bond, bond, hal_brx_module_chip_ops, void);

} // extern "C"
