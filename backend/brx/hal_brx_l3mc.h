// Layer-3 multicast (L3MC) module (HAL_BRX_MODULE_L3MC).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(l3mc, l3mc, hal_brx_module_chip_ops, void);

} // extern "C"
