/* The daemon's QoS and hashing records that it hands to the backend's
 * datapath operations: priority maps and the profile objects that carry a
 * backend profile, the scheduler, ECN/RED and shaper configurations of a
 * port, and the ECMP and hash settings.  Only the fields the backend reads
 * are named; the rest of each record is the daemon's own. */
#ifndef KESTD_HAL_QOS_H
#define KESTD_HAL_QOS_H

#include <stddef.h>
#include <stdint.h>

#include "hal_datapath_infra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of a priority map: a PCP (with its DEI) or a DSCP value and the
 * switch priority and color it stands for (priority -1: no entry). */
typedef struct hal_qos_prio_map_entry {
    int32_t value;
    int32_t dei;
    int32_t priority;
    int32_t color;
} hal_qos_prio_map_entry;

typedef struct hal_qos_prio_map {
    int32_t count;
    hal_qos_prio_map_entry entries[];
} hal_qos_prio_map;

/* The daemon's priority profile: its backend form lives in the second word. */
typedef struct hal_qos_prio_profile_object {
    void *daemon;
    void *backend_profile;
} hal_qos_prio_profile_object;

#define HAL_QOS_TC_COUNT 8

/* A port's scheduler: the DWRR weight per traffic class (0 strict, 1..100
 * a weight, -1 DWRR with weight 0). */
typedef struct hal_qos_sched_config {
    uint8_t daemon[4608];
    int32_t weight[16];
} hal_qos_sched_config;

/* A port's ECN/RED: per traffic class the enables, thresholds in bytes and
 * probability (low byte), and the list of traffic classes to configure. */
typedef struct hal_qos_ecn_red_config {
    uint8_t daemon[20];
    uint8_t ecn_enable[HAL_QOS_TC_COUNT];
    uint8_t red_enable[HAL_QOS_TC_COUNT];
    uint32_t min_threshold[HAL_QOS_TC_COUNT];
    uint32_t max_threshold[HAL_QOS_TC_COUNT];
    uint32_t probability[HAL_QOS_TC_COUNT];
    uint8_t daemon2[36];
    hal_int_list *tc_list;
} hal_qos_ecn_red_config;

/* A traffic-class or port shaper; a rate 0 means no shaper. */
typedef struct hal_qos_shaper_config {
    uint8_t daemon[16];
    uint32_t min_rate;  /* kbit/s */
    uint32_t max_rate;  /* kbit/s */
} hal_qos_shaper_config;

/* The daemon's ECMP settings. */
typedef struct hal_ecmp_settings {
    uint8_t resilient_enabled;
    uint32_t group_size;
    uint32_t max_nh_paths;  /* 0: the number of configured switch ports */
} hal_ecmp_settings;

/* The daemon's hash settings. */
typedef struct hal_hash_settings {
    uint32_t seed;
} hal_hash_settings;

/* Weighted-ECMP weight normalisation, as the backend last applied it. */
extern uint8_t wecmp_wt_normalisation_enabled;
extern uint32_t wecmp_max_cum_wt;

#ifdef __cplusplus
}
static_assert(offsetof(hal_qos_sched_config, weight) == 4608, "scheduler record");
static_assert(offsetof(hal_qos_ecn_red_config, ecn_enable) == 20 && offsetof(hal_qos_ecn_red_config, red_enable) == 28 &&
                  offsetof(hal_qos_ecn_red_config, min_threshold) == 36 &&
                  offsetof(hal_qos_ecn_red_config, max_threshold) == 68 &&
                  offsetof(hal_qos_ecn_red_config, probability) == 100 &&
                  offsetof(hal_qos_ecn_red_config, tc_list) == 168,
              "ECN/RED record");
static_assert(offsetof(hal_qos_shaper_config, min_rate) == 16 && offsetof(hal_qos_shaper_config, max_rate) == 20,
              "shaper record");
static_assert(offsetof(hal_qos_prio_profile_object, backend_profile) == sizeof(void *), "profile object");
#endif

#endif /* KESTD_HAL_QOS_H */
