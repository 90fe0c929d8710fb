// NAT module (HAL_BRX_MODULE_NAT).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(nat, nat, hal_brx_module_chip_ops, void);

} // extern "C"
