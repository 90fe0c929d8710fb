// ACL-driven mirroring (SPAN) module (HAL_BRX_MODULE_SPAN); its sessions are
// in hal_brx_flx_span.h.
#pragma once

#include "hal_brx_module.h"

extern "C" {

struct hal_brx_span_module_data;
HAL_BRX_MODULE_DECLARE(span, span, hal_brx_module_chip_ops, hal_brx_span_module_data);

} // extern "C"
