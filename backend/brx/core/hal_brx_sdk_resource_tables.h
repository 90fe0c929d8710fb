// The SDK's two resource-limit tables as the later chips fill them before
// the SDK is initialised.
#pragma once

#include <cstdint>

#include <kq_rm.h>

// Offsets the backend reads back (32-bit words unless noted).
#define HAL_BRX_RM_TCAM_BYTE_A 0
#define HAL_BRX_RM_TCAM_BYTE_B 4
#define HAL_BRX_RM_ACL_FLEX_RULES_PER_CALL 16
#define HAL_BRX_RM_TCAM_WORD 44
#define HAL_BRX_RM_RIF_COUNT 96
#define HAL_BRX_RM_RIF_INVALID_ID 100
#define HAL_BRX_RM_VIRTUAL_ROUTERS 140
#define HAL_BRX_RM_ECMP_MAX_HW_NHS 148
#define HAL_BRX_RM_RES_ECMP_MAX_HW_NHS 152
#define HAL_BRX_RM_CHIP_PORT_COUNT 304
#define HAL_BRX_RM_LAG_COUNT 328
#define HAL_BRX_RM_PORTS_PER_LAG 332
#define HAL_BRX_RM_SPAN_SESSION_MAX 340
#define HAL_BRX_RM_L2MC_GROUPS 356
#define HAL_BRX_RM_DIVIDED_BYTE 468  // byte
#define HAL_BRX_RM_ACL_CORE_SIZE 4184

extern "C" {

// Which later chip's values a table is filled with.
enum hal_brx_later_chip_index : uint32_t {
    HAL_BRX_LATER_CHIP_CORVANE2 = 0,
    HAL_BRX_LATER_CHIP_CORVANE3 = 1,
    HAL_BRX_LATER_CHIP_CORVANE4 = 2,
    HAL_BRX_LATER_CHIP_CORVANE5 = 3,
    HAL_BRX_LATER_CHIP_COUNT = 4,
};

// Writes the chip's values into a zeroed table.
void hal_brx_sdk_resource_table_fill(rm_resources_t *table, uint32_t chip);
// Fills rm_resource_global, then rm_resource_global_default, with the chip's values.
void hal_brx_sdk_resource_tables_set(uint32_t chip);

} // extern "C"
