// ECMP and next hops (NEXTHOP) module (HAL_BRX_MODULE_NEXTHOP).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(nexthop, nexthop, hal_brx_module_chip_ops, void);

} // extern "C"
