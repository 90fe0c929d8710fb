/*
 * SDK port wrappers.
 */
#include "hal_brx_sdk_port_wrap.h"

#include "../hal_brx_log.h"
#include "hal_brx_sdk_call.h"

#include <hal_core.h>
#include <kqd.h>

extern "C" {

kq_status_t hal_brx_sdk_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                       kq_port_admin_state_t state)
{
    // Decided once, before the call: the close must match the open.
    const bool bracket = issu_start && state != KQ_PORT_ADMIN_STATUS_UP &&
                         state != KQ_PORT_ADMIN_STATUS_UP_ONCE;
    hal_brx::issu_access_guard guard(hal_brx::issu_access_guard::decided, bracket);
    return kq_api_port_state_set(handle, log_port, state);
}

}  // extern "C"
