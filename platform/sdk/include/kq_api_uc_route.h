/* Completion of asynchronous unicast route calls, and the simulator's
 * controls of the unicast route model.  Conventions as in kq_api.h.
 *
 * The router works asynchronously when kq_api_router_init_set asked for it
 * (async_route_enable) and the SDK initialisation block's asynchronous-mode
 * word is set: a unicast route set, edit, add or delete is then applied and
 * answers KQ_STATUS_ACCEPTED (37); the route data's cookie is what the
 * completion read later reports. */
#ifndef KQ_API_UC_ROUTE_H
#define KQ_API_UC_ROUTE_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The cookie of the newest completed route call (0 before any completed). */
KQ_NODISCARD kq_status_t kq_api_router_req_completion_info_get(kq_api_handle_t handle, uint64_t *cookie);

/* ---- for tests ----------------------------------------------------------- */

/* Makes the route calls up to cookie complete: the completion read answers
 * it from now on.  kq_sim_reset sets 0. */
void kq_sim_uc_route_complete(uint64_t cookie);
/* The newest cookie a route call the chip took carried (0 before any): what
 * the chip acknowledges once it has installed everything it took. */
uint64_t kq_sim_uc_route_taken_cookie(void);
/* Unicast routes held over every virtual router. */
uint32_t kq_sim_uc_route_count(void);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_UC_ROUTE_H */
