// Layer 3 (L3) module (HAL_BRX_MODULE_L3).
#pragma once

#include "hal_brx_module.h"

#define HAL_BRX_AR_PROFILE_NAME_LEN 32

extern "C" {

struct hal_brx_l3_module_data {
    uint8_t ar_capable;            // adaptive routing, set by the chip hook
    const char *ar_profile_name;
    uint8_t ar_cvnx;
};

HAL_BRX_MODULE_DECLARE(l3, l3, hal_brx_module_chip_ops, hal_brx_l3_module_data);

uint8_t hal_brx_is_chip_ar_capable(void);
uint8_t hal_brx_is_chip_ar_cvnx(void);
// Copies the chip's adaptive-routing profile name (at most 32 characters)
// into name; copies nothing on a chip without one.
void hal_brx_l3_ar_profile_name_get(hal_brx_backend *handle, char *name);

} // extern "C"
