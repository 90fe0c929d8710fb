// SDK bring-up: hardware information check, SDK basic initialisation and
// SDK initialisation.
#pragma once

#include <cstdint>

#include <kq_api.h>

#include "hal_brx_platform.h"
#include "hal_brx_status.h"

#define HAL_BRX_FW_BOOT_FAILURE_FILE "/var/support/fw_boot_failure"

extern "C" {

extern kq_device_hw_info_t dev_hw_info;

HAL_BRX_NODISCARD uint8_t hal_brx_platform_hw_info_get(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_sdk_basic_init(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_chip_config(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_sdk_init(hal_brx_backend *handle);

} // extern "C"
