/*
 * kq_api_cos_redecn.h - RED and ECN of egress traffic classes: the
 * switch-wide general parameters, profiles (thresholds in cells and a drop
 * probability) that the SDK numbers, the binding of a profile to (logical
 * port, traffic class, flow type) and the RED/ECN enables per traffic
 * class.
 */
#ifndef KQ_API_COS_REDECN_H
#define KQ_API_COS_REDECN_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_COS_REDECN_TC_COUNT 8
#define KQ_COS_REDECN_FLOW_TYPES 6

typedef struct kq_cos_redecn_global {
    uint32_t source_congestion_detection_only;
    uint32_t weight;
    uint32_t reserved;
} kq_cos_redecn_global_t;

typedef struct kq_cos_redecn_enable_params {
    uint32_t mode;
    uint32_t red_enable;  /* 0 or 1 */
    uint32_t ecn_enable;  /* 0 or 1 */
    uint32_t reserved;
} kq_cos_redecn_enable_params_t;

typedef struct kq_cos_redecn_profile_attr {
    uint32_t mode;
    uint8_t drop_probability;  /* 0..100 */
    uint8_t reserved[3];
    uint32_t min_threshold;    /* cells */
    uint32_t max_threshold;    /* cells */
} kq_cos_redecn_profile_attr_t;

/* PARAM_NULL without parameters. */
KQ_NODISCARD kq_status_t kq_api_cos_redecn_general_param_set(kq_api_handle_t handle, const kq_cos_redecn_global_t *params);
/* ADD (1) creates a profile and writes its id (never 0); EDIT (2) changes
 * one; DELETE (3) removes one: ENTRY_NOT_FOUND when missing,
 * RESOURCE_IN_USE while any binding names it.  A minimum above the maximum
 * or a probability above 100 answers PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_api_cos_redecn_profile_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_cos_redecn_profile_attr_t *attr, uint32_t *profile_id);
/* BIND (25) binds the profile to (port, each listed class, flow type):
 * ENTRY_NOT_FOUND for a missing profile, ENTRY_ALREADY_BOUND when a listed
 * class has a binding of that flow type; UNBIND (26) removes the bindings
 * (ENTRY_NOT_BOUND when one is missing; the profile id is not compared).
 * A class above 7 or a flow type above 5 answers PARAM_ERROR, nothing
 * written. */
KQ_NODISCARD kq_status_t kq_api_cos_redecn_profile_tc_bind_set(kq_api_handle_t handle, uint32_t log_port, kq_access_cmd_t cmd,
                                                  const uint8_t *traffic_classes, uint32_t count, uint32_t flow_type,
                                                  uint32_t profile_id);
/* SUCCESS with the profile id when bound, ENTRY_NOT_FOUND otherwise. */
KQ_NODISCARD kq_status_t kq_api_cos_redecn_profile_tc_bind_get(kq_api_handle_t handle, uint32_t log_port, uint8_t traffic_class,
                                                  uint32_t flow_type, uint32_t *profile_id);
/* The enables of each listed class (classes above 7 or booleans above 1:
 * PARAM_ERROR, nothing written); a class never set reads all 0. */
KQ_NODISCARD kq_status_t kq_api_cos_redecn_tc_enable_set(kq_api_handle_t handle, uint32_t log_port,
                                            const uint8_t *traffic_classes, uint32_t count,
                                            const kq_cos_redecn_enable_params_t *params);
KQ_NODISCARD kq_status_t kq_api_cos_redecn_tc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint8_t traffic_class,
                                            kq_cos_redecn_enable_params_t *params);

/* ---- simulator control (tests) ---------------------------------------- */

/* The general parameters last set: 0, or -1 before any. */
int kq_sim_redecn_general_get(kq_cos_redecn_global_t *params);
/* Profiles and their bindings are the kinds "redecn_profile" (record
 * kq_cos_redecn_profile_attr_t) and "redecn_binding" ((lid << 32) | (tc << 8)
 * | flow type; record the profile id, uint32_t) of kq_sim_objects.h. */

#ifdef __cplusplus
}
static_assert(sizeof(kq_cos_redecn_global_t) == 12 && sizeof(kq_cos_redecn_enable_params_t) == 16 &&
                  sizeof(kq_cos_redecn_profile_attr_t) == 16,
              "RED/ECN records");
#endif

#endif /* KQ_API_COS_REDECN_H */
