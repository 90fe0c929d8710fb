// Deferred destruction of containers in asynchronous route mode: while the
// SDK may still be installing routes that point at a container whose last
// user left, the container stays (skipped by sharing) and a job destroys it
// once the routes queued before it are acknowledged.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

extern "C" {

// Deferred deletion (asynchronous route mode): whether routes issued are
// not all acknowledged yet; queueing a container without users (it stays
// registered, skipped by sharing); destroying a queued one; the periodic
// job; freeing the jobs still queued.
uint8_t hal_brx_is_any_route_pending_completion(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_del_pending_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_delete_pending_ecmp(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
void hal_brx_ecmp_poll_pending_del_job(void *arg);
void hal_brx_ecmp_pending_del_list_free(hal_brx_nexthop_module_data *data);
// The identity of the oldest deferred ECMP deletion; false when none waits.
bool hal_brx_ecmp_pending_del_head_id(hal_brx_backend *backend, hal_brx_ecmp_id *id);

} // extern "C"
