// Driver bring-up: device list and open, device path table, register
// access, chip detection, and driver post-initialisation.
#pragma once

#include <cstdint>

#include <kq_api.h>
#include <kqd.h>

#include "hal_brx_platform.h"
#include "hal_brx_sdk_handle.h"
#include "hal_brx_status.h"

// Chip types.
#define HAL_BRX_CHIP_TYPE_UNKNOWN 0u
#define HAL_BRX_CHIP_TYPE_CORVANE 6u
#define HAL_BRX_CHIP_TYPE_CORVANE_A1 8u
#define HAL_BRX_CHIP_TYPE_CORVANE2 9u
#define HAL_BRX_CHIP_TYPE_CORVANE3 11u
#define HAL_BRX_CHIP_TYPE_CORVANE4 13u
#define HAL_BRX_CHIP_TYPE_CORVANE5 15u

// The MGIR device id of each chip generation.
#define HAL_BRX_MGIR_DEVICE_ID_CORVANE 0xCA01u
#define HAL_BRX_MGIR_DEVICE_ID_CORVANE2 0xCA02u
#define HAL_BRX_MGIR_DEVICE_ID_CORVANE3 0xCA03u
#define HAL_BRX_MGIR_DEVICE_ID_CORVANE4 0xCA04u
#define HAL_BRX_MGIR_DEVICE_ID_CORVANE5 0xCA05u

extern "C" {

struct hal_brx_swid_entry {
    uint8_t swid;      // partition number 0..7
    uint32_t type;     // partition type from the device profile
    uint32_t reserved;
};

// Switch partitions of the device profile: a growable array.
struct hal_brx_swid_kvec {
    uint64_t count;
    uint64_t capacity;
    hal_brx_swid_entry *entries;
};

extern uint32_t brx_chip_type;
extern hal_brx_swid_kvec brx_swid_kvec;
extern uint32_t kq_HAL_BRX_verb_level;

// Text of a driver status ("Unknown return code" outside 0..19).
const char *hal_brx_kqd_status_str(int status);
// Name of a chip type ("" for unused numbers, "UNKNOWN" for 0).
const char *hal_brx_chip_type_name(uint32_t chip_type);

HAL_BRX_NODISCARD uint8_t hal_brx_platform_kqd_preinit(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_kqd_postinit(hal_brx_backend *handle);
uint32_t hal_brx_platform_kqd_chip_type_get(void);
void hal_brx_init_chip_specific_limits(uint32_t chip_type);

HAL_BRX_NODISCARD uint8_t hal_brx_kqd_preinit(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_kqd_chip_init(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_kqd_postinit(hal_brx_backend *handle);
HAL_BRX_NODISCARD int hal_brx_kqd_kernel_dpt_set(kqd_handle_t kqd_handle, uint8_t dev_id);
HAL_BRX_NODISCARD uint8_t hal_brx_kqd_profiles_set(kqd_handle_t kqd_handle, uint8_t dev_id, uint32_t profile_kind,
                                 hal_brx_platform_sdk_config *sdk_config);
HAL_BRX_NODISCARD uint8_t hal_brx_kqd_golden_profile_set(kqd_handle_t kqd_handle, uint8_t dev_id, uint32_t profile_kind,
                                       hal_brx_platform_sdk_config *sdk_config);
HAL_BRX_NODISCARD uint8_t hal_brx_kqd_swids_from_profile_get(hal_brx_platform_sdk_config *sdk_config);
HAL_BRX_NODISCARD uint8_t hal_brx_kqd_user_space_dpt_set(uint8_t dev_id);

} // extern "C"
