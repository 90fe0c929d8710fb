/*
 * kq_api_hash.h - ECMP and LAG hashing: the per-port hash parameters with
 * their lists of field enables and fields (SDK hash identifiers), and the
 * switch-wide LAG hash flow parameters.
 */
#ifndef KQ_API_HASH_H
#define KQ_API_HASH_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Three 32-bit words. */
typedef struct kq_port_hash_params {
    uint32_t hash_type;   /* 0 crc */
    uint32_t symmetric;   /* 0 or 1 */
    uint32_t seed;
} kq_port_hash_params_t;

/* Four 32-bit words. */
typedef struct kq_lag_hash_flow_params {
    uint32_t hash_type;   /* 0 crc, 1 xor */
    uint32_t field_mask;
    uint32_t seed;
    uint32_t symmetric;
} kq_lag_hash_flow_params_t;

#define KQ_PORT_HASH_LIST_MAX 128

/* cmd 15 (set): replaces the port's (or LAG's) lists; lid 0 answers
 * INVALID_PORT, a hash type above 1, a symmetric switch above 1 or a list
 * longer than KQ_PORT_HASH_LIST_MAX PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_port_hash_params_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                                                    const kq_port_hash_params_t *params, const uint32_t *enables,
                                                    uint32_t enable_count, const uint32_t *fields,
                                                    uint32_t field_count);
KQ_NODISCARD kq_status_t kq_api_lag_port_hash_flow_params_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                                                 const kq_port_hash_params_t *params, const uint32_t *enables,
                                                 uint32_t enable_count, const uint32_t *fields, uint32_t field_count);
KQ_NODISCARD kq_status_t kq_api_lag_hash_flow_params_set(kq_api_handle_t handle, const kq_lag_hash_flow_params_t *params);
/* The switch-wide parameters last set (all 0 before any); PARAM_NULL
 * without a record. */
KQ_NODISCARD kq_status_t kq_api_lag_hash_flow_params_get(kq_api_handle_t handle, kq_lag_hash_flow_params_t *params);

/* ---- simulator control (tests) ---------------------------------------- */

enum kq_sim_port_hash_kind { KQ_SIM_PORT_HASH_ECMP = 0, KQ_SIM_PORT_HASH_LAG = 1 };
/* What a lid was last given: 0, or -1 when it was never set.  The lists
 * follow the count-first rule (NULL list: the count only). */
int kq_sim_port_hash_get(int kind, uint32_t lid, kq_port_hash_params_t *params, uint32_t *enables,
                         uint32_t *enable_count, uint32_t *fields, uint32_t *field_count);
/* Lids with hash parameters of a kind. */
uint32_t kq_sim_port_hash_count(int kind);
/* The switch-wide LAG hash flow parameters last set; -1 before any. */
int kq_sim_lag_hash_flow_params_get(kq_lag_hash_flow_params_t *params);

#ifdef __cplusplus
}
static_assert(sizeof(kq_port_hash_params_t) == 12 && sizeof(kq_lag_hash_flow_params_t) == 16, "hash records");
#endif

#endif /* KQ_API_HASH_H */
