/*
 * hal_brx_sdk_rm_wrap.h - the SDK resource manager's tables as the backend
 * uses them: which table types it handles, their usage thresholds, free
 * entries and utilisation.
 *
 * A table type the backend does not handle, or a threshold command other
 * than add (1) and delete (3), answers CMD_UNSUPPORTED (10) without an SDK
 * call; SDK failures are logged and returned.
 */
#ifndef HAL_BRX_SDK_RM_WRAP_H
#define HAL_BRX_SDK_RM_WRAP_H

#include <stdbool.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_rm_thresholds.h>
#include "core/hal_brx_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Software (SDK) tables handled: 0, 1, 2, 3, 6, 8, 9, 11, 21, 22, 23, 29,
 * 35, 36, 37, 38, 40, 41.  Hardware tables: 0..11 but 1, 4 and 5. */
bool hal_brx_sdk_rm_sw_table_type_is_supported(uint32_t type);
bool hal_brx_sdk_rm_hw_table_type_is_supported(uint32_t type);

HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_sw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t type,
                                                   uint32_t first, uint32_t second);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_sw_table_thresholds_get(kq_api_handle_t handle, uint32_t type, uint32_t *first,
                                                   uint32_t *second);
/* Free entries of a software table. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_sw_free_entries_by_type_get(kq_api_handle_t handle, uint32_t type, uint32_t *free_entries);
/* One utilisation record per type of types[0..*count) in one SDK call (the
 * SDK writes back how many it filled); every type must be one the backend
 * handles.  NULL count, or NULL types with a count: PARAM_NULL (12). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_sw_table_utilization_get(kq_api_handle_t handle, const uint32_t *types, uint32_t *count,
                                                    kq_rm_table_utilization_t *records);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_hw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t type,
                                                   uint32_t first, uint32_t second);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_hw_table_thresholds_get(kq_api_handle_t handle, uint32_t type, uint32_t *first,
                                                   uint32_t *second);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_rm_hw_utilization_get(kq_api_handle_t handle, uint32_t type,
                                              kq_rm_hw_utilization_t *utilization);

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_SDK_RM_WRAP_H */
