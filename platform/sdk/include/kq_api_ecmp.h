/* The switch-wide ECMP hash parameters.  Conventions as in kq_api.h. */
#ifndef KQ_API_ECMP_H
#define KQ_API_ECMP_H

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four 32-bit words, as the SDK configuration block carries them. */
typedef struct kq_router_ecmp_hash_params {
    uint32_t hash_type;
    uint32_t seed_kind;
    uint32_t symmetric; /* 0 or 1 */
    uint32_t seed;
} kq_router_ecmp_hash_params_t;

/* Keeps the parameters; the first set after the router exists answers
 * SUCCESS, a later one ALREADY_INITIALIZED (31) and keeps the first.  A
 * symmetric switch above 1 answers PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_hash_params_set(kq_api_handle_t handle, const kq_router_ecmp_hash_params_t *params);
/* The parameters kept (all 0 before any set).  PARAM_NULL without a record. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_hash_params_get(kq_api_handle_t handle, kq_router_ecmp_hash_params_t *params);

/* ---- simulator control (tests) ---------------------------------------- */

/* The parameters kept: 0, or -1 before any set. */
int kq_sim_ecmp_hash_params_get(kq_router_ecmp_hash_params_t *params);

/* Marks (used 1) or clears a container as named by an object the model does
 * not keep itself: its destroy answers RESOURCE_IN_USE (29) while marked.
 * 0, or -1 when no such container exists (the mark is kept anyway). */
int kq_sim_ecmp_use_set(uint32_t ecmp_id, int used);

#ifdef __cplusplus
}
static_assert(sizeof(kq_router_ecmp_hash_params_t) == 16, "ECMP hash parameters record");
#endif

#endif /* KQ_API_ECMP_H */
