/*
 * kq_api_rm_thresholds.h - the SDK resource manager's usage thresholds of
 * its software (SDK) and hardware tables, and the utilisation of a hardware
 * table.
 *
 * A threshold pair is added (command 1) or deleted (command 3) per table
 * type; a get answers ENTRY_NOT_FOUND for a type without thresholds, a delete
 * of a missing pair ENTRY_NOT_FOUND too.  Software table types run 0..41,
 * hardware table types 0..11 (PARAM_ERROR beyond).
 */
#ifndef KQ_API_RM_THRESHOLDS_H
#define KQ_API_RM_THRESHOLDS_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_RM_SDK_THRESHOLD_TABLE_TYPE_MAX 41u
#define KQ_RM_HW_TABLE_TYPE_MAX 11u

typedef struct kq_rm_hw_utilization {
    uint32_t hw_table_type;
    uint32_t utilization;  /* per cent of the table in use */
} kq_rm_hw_utilization_t;

KQ_NODISCARD kq_status_t kq_api_rm_sdk_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t table_type,
                                               uint32_t first_threshold, uint32_t second_threshold);
KQ_NODISCARD kq_status_t kq_api_rm_sdk_table_thresholds_get(kq_api_handle_t handle, uint32_t table_type,
                                               uint32_t *first_threshold, uint32_t *second_threshold);
KQ_NODISCARD kq_status_t kq_api_rm_hw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t table_type,
                                              uint32_t first_threshold, uint32_t second_threshold);
KQ_NODISCARD kq_status_t kq_api_rm_hw_table_thresholds_get(kq_api_handle_t handle, uint32_t table_type,
                                              uint32_t *first_threshold, uint32_t *second_threshold);
KQ_NODISCARD kq_status_t kq_api_rm_hw_utilization_get(kq_api_handle_t handle, uint32_t table_type,
                                         kq_rm_hw_utilization_t *utilization);

/* Simulation: the share of a hardware table in use. */
void kq_sim_rm_hw_utilization_set(uint32_t table_type, uint32_t utilization);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_RM_THRESHOLDS_H */
