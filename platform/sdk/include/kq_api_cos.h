/*
 * kq_api_cos.h - per-port classification and egress mapping of the SDK:
 * PCP/DEI and DSCP to switch-priority maps, the switch-priority to PCP/DEI
 * and DSCP rewrite maps, the switch-priority to traffic-class map, the
 * multicast-aware traffic-class mode and PFC per switch priority.
 *
 * Every map is kept per logical port (a front-panel port or a LAG) and is
 * complete from the start: every packet value maps to switch priority 0,
 * color 0, and every switch priority to traffic class 0, until set.
 */
#ifndef KQ_API_COS_H
#define KQ_API_COS_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_COS_PCP_DEI_COUNT 16   /* PCP 0..7 x DEI 0..1 */
#define KQ_COS_DSCP_COUNT 64
#define KQ_COS_PRIO_COUNT 16      /* switch priorities 0..15 */
#define KQ_COS_TC_MAX 15

typedef struct kq_cos_pcp_dei {
    uint8_t pcp;  /* 0..7 */
    uint8_t dei;  /* 0..1 */
} kq_cos_pcp_dei_t;

typedef struct kq_cos_priority_color {
    uint8_t priority;  /* 0..14 */
    uint8_t color;     /* 0..2 */
} kq_cos_priority_color_t;

/* Map count entries (packet value i to priority/color i).  A value or a
 * priority/color out of range answers PARAM_ERROR and nothing is written;
 * NULL lists with a non-zero count PARAM_NULL. */
KQ_NODISCARD kq_status_t kq_api_cos_port_pcpdei_to_prio_set(kq_api_handle_t handle, uint32_t log_port,
                                               const kq_cos_pcp_dei_t *pcp_dei,
                                               const kq_cos_priority_color_t *prio_color, uint32_t count);
/* *count in: the room of both lists; out: the entries written (the whole
 * map, in packet-value order, cut to the room).  NULL lists or a room of 0
 * answer the map's size only. */
KQ_NODISCARD kq_status_t kq_api_cos_port_pcpdei_to_prio_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_pcp_dei_t *pcp_dei,
                                               kq_cos_priority_color_t *prio_color, uint32_t *count);
KQ_NODISCARD kq_status_t kq_api_cos_port_dscp_to_prio_set(kq_api_handle_t handle, uint32_t log_port, const uint8_t *dscp,
                                             const kq_cos_priority_color_t *prio_color, uint32_t count);
KQ_NODISCARD kq_status_t kq_api_cos_port_dscp_to_prio_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *dscp,
                                             kq_cos_priority_color_t *prio_color, uint32_t *count);

/* Egress rewrite: priority/color i is written as packet value i. */
KQ_NODISCARD kq_status_t kq_api_cos_port_prio_to_pcpdei_rewrite_set(kq_api_handle_t handle, uint32_t log_port,
                                                       const kq_cos_priority_color_t *prio_color,
                                                       const kq_cos_pcp_dei_t *pcp_dei, uint32_t count);
KQ_NODISCARD kq_status_t kq_api_cos_port_prio_to_dscp_rewrite_set(kq_api_handle_t handle, uint32_t log_port,
                                                     const kq_cos_priority_color_t *prio_color, const uint8_t *dscp,
                                                     uint32_t count);

/* Switch priority 0..15 to traffic class 0..15; set takes ADD or EDIT
 * (CMD_UNSUPPORTED otherwise), PARAM_ERROR out of range. */
KQ_NODISCARD kq_status_t kq_api_cos_port_tc_prio_map_get(kq_api_handle_t handle, uint32_t log_port, uint8_t priority,
                                            uint8_t *traffic_class);
KQ_NODISCARD kq_status_t kq_api_cos_port_tc_prio_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            uint8_t priority, uint8_t traffic_class);

/* Multicast-aware traffic classes: mode 0 or 1 (PARAM_ERROR otherwise). */
KQ_NODISCARD kq_status_t kq_api_cos_port_tc_mcaware_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *mode);
KQ_NODISCARD kq_status_t kq_api_cos_port_tc_mcaware_set(kq_api_handle_t handle, uint32_t log_port, uint8_t mode);

/* PFC of one switch priority 0..15: mode 0 off, 1 receive, 2 transmit,
 * 3 both (PARAM_ERROR otherwise). */
KQ_NODISCARD kq_status_t kq_api_port_pfc_enable_set(kq_api_handle_t handle, uint32_t log_port, uint8_t priority, uint32_t mode);

/* ---- simulator control (tests) ---------------------------------------- */

/* The rewrite of priority/color to packet value last set: 0 with the value
 * -1 when never set. */
int kq_sim_cos_pcpdei_rewrite_get(uint32_t log_port, uint8_t priority, uint8_t color, kq_cos_pcp_dei_t *pcp_dei);
int kq_sim_cos_dscp_rewrite_get(uint32_t log_port, uint8_t priority, uint8_t color, uint8_t *dscp);
/* The PFC mode of (port, priority): 0..3, or -1 when never set. */
int kq_sim_port_pfc_get(uint32_t log_port, uint8_t priority);

#ifdef __cplusplus
}
static_assert(sizeof(kq_cos_pcp_dei_t) == 2 && sizeof(kq_cos_priority_color_t) == 2, "CoS map records");
#endif

#endif /* KQ_API_COS_H */
