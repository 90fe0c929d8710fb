// Transceiver modules (SFP) module (HAL_BRX_MODULE_SFP).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(sfp, sfp, hal_brx_module_chip_ops, void);

} // extern "C"
