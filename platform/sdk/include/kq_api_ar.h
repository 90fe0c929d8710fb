/*
 * kq_api_ar.h - per-port adaptive-routing settings of the SDK: the link
 * utilisation threshold of a logical port.
 */
#ifndef KQ_API_AR_H
#define KQ_API_AR_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* cmd SET (15) stores *threshold (bits per second) for log_port; UNSET (16)
 * puts the port back to the chip's default (no threshold; the value is not
 * read).  PARAM_NULL without a threshold, CMD_UNSUPPORTED for other
 * commands. */
KQ_NODISCARD kq_status_t kq_api_ar_link_utilization_threshold_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     uint32_t log_port, const uint32_t *threshold);
/* The port's threshold; ENTRY_NOT_FOUND when none is set. */
KQ_NODISCARD kq_status_t kq_api_ar_link_utilization_threshold_get(kq_api_handle_t handle, uint32_t log_port,
                                                     uint32_t *threshold);


/* ---- adaptive routing of the router ------------------------------------ */

/* Sets adaptive routing up with its buffer mode (0, or 1 ingress); a second
 * call answers ALREADY_INITIALIZED (31). */
KQ_NODISCARD kq_status_t kq_api_ar_init_set(kq_api_handle_t handle, uint32_t buffer_mode);

typedef uint32_t kq_ar_profile_key_t;

typedef struct kq_ar_profile_attr {
    uint32_t mode;
    uint8_t shaper_step;
    uint8_t free_step;
    uint8_t reserved[2];
    uint32_t elephant_enable;
    uint32_t prob_enable;
    uint32_t only_elephant;
    uint32_t busy_threshold;
} kq_ar_profile_attr_t;

typedef struct kq_ar_classification_action {
    uint32_t action;
} kq_ar_classification_action_t;

/* A classifier's match record (2192 bytes; the model keeps it whole). */
typedef struct kq_ar_classifier_attr {
    uint8_t match[2064];
    uint32_t match_count;       /* 2064 */
    uint8_t reserved0[104];
    uint8_t field_width[4];     /* 2172 to 2175 */
    uint32_t field_value[2];    /* 2176, 2180 */
    uint32_t action;            /* 2184 */
    uint32_t reserved1;
} kq_ar_classifier_attr_t;

typedef struct kq_ar_congestion_thresholds {
    uint32_t low;
    uint32_t medium;
    uint32_t high;
} kq_ar_congestion_thresholds_t;

typedef struct kq_ar_shaper_rate {
    uint16_t to_up;
    uint16_t to_down;
} kq_ar_shaper_rate_t;

typedef struct kq_ar_counters {
    uint64_t fwd_change;        /* packets whose forwarding changed */
    uint64_t other[3];
} kq_ar_counters_t;

/* Configuration steps, each cmd SET (15) only (CMD_UNSUPPORTED otherwise);
 * NOT_INITIALIZED before kq_api_ar_init_set. */
KQ_NODISCARD kq_status_t kq_api_ar_profile_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ar_profile_key_t *key,
                                  const kq_ar_profile_attr_t *attr);
KQ_NODISCARD kq_status_t kq_api_ar_default_classification_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                 const kq_ar_classification_action_t *action);
KQ_NODISCARD kq_status_t kq_api_ar_classifier_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t classifier_id,
                                     const kq_ar_classifier_attr_t *attr, const kq_ar_profile_key_t *key);
KQ_NODISCARD kq_status_t kq_api_ar_congestion_threshold_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               const kq_ar_congestion_thresholds_t *thresholds);
KQ_NODISCARD kq_status_t kq_api_ar_shaper_rate_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ar_shaper_rate_t *rate);
/* cmd READ (31): the counters as kq_sim_ar_counters_set left them. */
KQ_NODISCARD kq_status_t kq_api_ar_counters_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ar_counters_t *counters);

#ifdef __cplusplus
}
static_assert(sizeof(kq_ar_classifier_attr_t) == 2192 && offsetof(kq_ar_classifier_attr_t, field_width) == 2172 &&
              offsetof(kq_ar_classifier_attr_t, action) == 2184);
#endif

#endif /* KQ_API_AR_H */
