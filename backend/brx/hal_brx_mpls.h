// MPLS module (HAL_BRX_MODULE_MPLS).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(mpls, mpls, hal_brx_module_chip_ops, void);

} // extern "C"
