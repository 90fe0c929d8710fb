// ACL-driven mirroring (SPAN) module (HAL_BRX_MODULE_SPAN).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(span, span, hal_brx_module_chip_ops, void);

} // extern "C"
