/*
 * kq_api_port_feature.h - per-port feature calls of the SDK: CoS default
 * priority, trust and rewrite; storm-control policers per traffic type;
 * ingress sFlow sampling and its drop count; port isolation lists.
 *
 * Records cross the SDK boundary with a fixed layout (checked below).
 */
#ifndef KQ_API_PORT_FEATURE_H
#define KQ_API_PORT_FEATURE_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CoS ----------------------------------------------------------------- */

/* Which header field a port trusts for the packet's switch priority. */
typedef enum kq_cos_trust_level {
    KQ_COS_TRUST_LEVEL_PORT = 0,
    KQ_COS_TRUST_LEVEL_L2 = 1,
    KQ_COS_TRUST_LEVEL_L3 = 2,
    KQ_COS_TRUST_LEVEL_BOTH = 3
} kq_cos_trust_level_t;

/* Rewrite enables, each a 32-bit boolean. */
typedef struct kq_cos_rewrite_enable {
    uint32_t rewrite_pcp;
    uint32_t rewrite_dscp;
    uint32_t rewrite_exp;
} kq_cos_rewrite_enable_t;

/* Default switch priority of untrusted traffic: 0 to 15, PARAM_RANGE above.
 * A port never set reads 0. */
KQ_NODISCARD kq_status_t kq_api_cos_port_default_prio_set(kq_api_handle_t handle, uint32_t log_port, uint8_t prio);
KQ_NODISCARD kq_status_t kq_api_cos_port_default_prio_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *prio);
/* Trust level 0 to 3, PARAM_ERROR otherwise.  A port never set reads 0. */
KQ_NODISCARD kq_status_t kq_api_cos_port_trust_set(kq_api_handle_t handle, uint32_t log_port, kq_cos_trust_level_t trust);
KQ_NODISCARD kq_status_t kq_api_cos_port_trust_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_trust_level_t *trust);
/* Rewrite enables; booleans other than 0 and 1 are PARAM_ERROR.  A port
 * never set reads all 0. */
KQ_NODISCARD kq_status_t kq_api_cos_port_rewrite_enable_set(kq_api_handle_t handle, uint32_t log_port,
                                               kq_cos_rewrite_enable_t rewrite);
KQ_NODISCARD kq_status_t kq_api_cos_port_rewrite_enable_get(kq_api_handle_t handle, uint32_t log_port,
                                               kq_cos_rewrite_enable_t *rewrite);

/* ---- policers and storm control ---------------------------------------- */

/* Policer attributes, twelve 32-bit words. */
typedef struct kq_policer_attributes {
    uint32_t meter_type;   /* 0 packets, 1 bytes */
    uint32_t cbs;          /* committed burst, as an exponent */
    uint32_t ebs;          /* excess burst, as an exponent */
    uint32_t cir;          /* committed rate */
    uint32_t yellow_action;
    uint32_t red_action;
    uint32_t eir;          /* excess rate */
    uint32_t rate_type;    /* 1 single rate */
    uint32_t color_aware;
    uint32_t is_host_ifc_policer;
    uint32_t ir_units;     /* 0: 10^6 */
    uint32_t reserved;
} kq_policer_attributes_t;

/* Packet types a storm-control policer limits, each a 32-bit boolean. */
typedef struct kq_port_packet_types {
    uint32_t uc;
    uint32_t mc;
    uint32_t bc;
    uint32_t uuc;
    uint32_t umc;
} kq_port_packet_types_t;

typedef struct kq_port_storm_control_params {
    kq_port_packet_types_t packet_types;
    kq_policer_attributes_t policer_params;
} kq_port_storm_control_params_t;

/* Storm-control policer of one (port, storm-control id): ADD creates it
 * (ENTRY_ALREADY_EXISTS when it exists), EDIT changes it and DELETE removes
 * it (both ENTRY_NOT_FOUND when missing); ADD and EDIT need params
 * (PARAM_NULL) with a non-zero committed rate and burst exponents 4 to 24
 * (PARAM_ERROR).  CMD_UNSUPPORTED for other commands. */
KQ_NODISCARD kq_status_t kq_api_port_storm_control_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                          uint32_t storm_control_id,
                                          const kq_port_storm_control_params_t *params);
/* ENTRY_NOT_FOUND when the port has no policer of that id. */
KQ_NODISCARD kq_status_t kq_api_port_storm_control_get(kq_api_handle_t handle, uint32_t log_port,
                                          uint32_t storm_control_id, kq_port_storm_control_params_t *params);

/* ---- sFlow --------------------------------------------------------------- */

typedef struct kq_port_sflow_params {
    uint32_t ratio;      /* one sample per ratio packets */
    uint32_t deviation;
    kq_port_packet_types_t packet_types;
} kq_port_sflow_params_t;

/* Ingress sampling of a port: ADD (ENTRY_ALREADY_EXISTS when sampling is
 * on), EDIT and DELETE (ENTRY_NOT_FOUND when it is off); ADD and EDIT need
 * params (PARAM_NULL) and a ratio above 0 (PARAM_ERROR).  DELETE forgets
 * the drop count. */
KQ_NODISCARD kq_status_t kq_api_port_sflow_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                  const kq_port_sflow_params_t *params);
/* ENTRY_NOT_FOUND for a port without sampling. */
KQ_NODISCARD kq_status_t kq_api_port_sflow_get(kq_api_handle_t handle, uint32_t log_port, kq_port_sflow_params_t *params);
/* Samples the port dropped: READ (31) reads, READ_CLEAR (32) reads and
 * clears; ENTRY_NOT_FOUND without sampling. */
KQ_NODISCARD kq_status_t kq_api_port_sflow_statistics_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             uint64_t *dropped);

/* ---- isolation ----------------------------------------------------------- */

/* The ports log_port must not send to: ADD adds the listed ports (those
 * present are kept), DELETE removes them (ENTRY_NOT_FOUND when one is not
 * in the list, nothing removed), DELETE_ALL empties the list.  PARAM_NULL
 * without a list where one is needed; CMD_UNSUPPORTED otherwise. */
KQ_NODISCARD kq_status_t kq_api_port_isolate_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                    const uint32_t *ports, uint32_t count);
/* Count-first read of the list. */
KQ_NODISCARD kq_status_t kq_api_port_isolate_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *ports,
                                    uint32_t *count);

/* ---- simulator control (tests) ---------------------------------------- */

/* Counts n more dropped samples on a port with sampling on; -1 without. */
int kq_sim_port_sflow_drops_add(uint32_t log_port, uint64_t n);

#ifdef __cplusplus
static_assert(sizeof(kq_policer_attributes_t) == 48, "policer attributes layout");
static_assert(sizeof(kq_port_storm_control_params_t) == 68, "storm-control parameters layout");
static_assert(sizeof(kq_port_sflow_params_t) == 28, "sFlow record layout");
}
#endif

#endif /* KQ_API_PORT_FEATURE_H */
