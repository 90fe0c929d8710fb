// Asynchronous route mode: every SDK route call carries a cookie of one
// growing sequence; the SDK acknowledges cookies later.  From the last
// cookie issued and the last acknowledged the backend answers whether a
// route, a queued resync job or a deferred ECMP deletion is in hardware.
#pragma once

#include "hal_brx_l3_route.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <ctime>
#include <hal_if.h>
#include <hal_route.h>
#include <kq_api.h>

extern "C" {

// The route cookies of the asynchronous route mode.
uint8_t hal_brx_l3_async_rt_mode_enabled(void);
void hal_brx_l3_async_rt_new_cookie(hal_brx_backend *backend, uint64_t *cookie, uint32_t *version);
HAL_BRX_NODISCARD kq_status_t hal_brx_l3_async_rt_handle_status(hal_brx_backend *backend, kq_status_t status);
void hal_brx_l3_async_rt_set_ack_cookie(hal_brx_backend *backend, uint64_t cookie);
bool hal_brx_l3_async_rt_hw_installed(hal_brx_backend *backend, const uint64_t *cookie, const uint32_t *version);
void hal_brx_l3_async_rt_get_cookie(hal_brx_backend *backend, uint64_t *cookie, uint32_t *version,
                                    uint64_t *ack_cookie, uint32_t *ack_version);
void hal_brx_l3_async_rt_get_cookie_ts(hal_brx_backend *backend, struct timespec *issue_time,
                                       struct timespec *ack_time);
uint32_t hal_brx_l3_async_rt_get_last_op_mode(hal_brx_backend *backend);
void hal_brx_l3_async_rt_get_sync_stats(hal_brx_backend *backend, uint64_t *sync_completions,
                                        uint32_t *mode_transitions);
// The 3-second completion poll.
void hal_brx_async_rt_completion_info_get_cb(void *ctx);
// Frees a queued resync job with the payload it still owns (the engine's
// end).
void hal_brx_l3_resync_job_free(void *job);

// Slots.
bool hal_brx_ecmp_users_exists(hal_brx_backend *backend, const struct hal_if_key *key);
bool hal_brx_l3_is_any_cleaup_pending(hal_brx_backend *backend);
bool hal_brx_l3_route_hw_installed(hal_brx_backend *backend, struct hal_route *route);
void hal_brx_l3_insert_pending_resync_job(hal_brx_backend *backend, void *payload);
bool hal_brx_l3_poll_pending_resync_job(hal_brx_backend *backend, void **payload);
bool hal_brx_l3_async_route_mode_enabled(hal_brx_backend *backend);

} // extern "C"
