// Multicast-container manager (MC_CONTAINER) module (HAL_BRX_MODULE_MC_CONTAINER).
#pragma once

#include "../hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(mc_container, mc_container, hal_brx_module_chip_ops, void);

} // extern "C"
