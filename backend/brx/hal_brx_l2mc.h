// Layer-2 multicast (L2MC) module (HAL_BRX_MODULE_L2MC).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(l2mc, l2mc, hal_brx_module_chip_ops, void);

} // extern "C"
