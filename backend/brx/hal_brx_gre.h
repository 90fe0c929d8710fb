// GRE tunnels (GRE) module (HAL_BRX_MODULE_GRE).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(gre, gre, hal_brx_module_chip_ops, void);

} // extern "C"
