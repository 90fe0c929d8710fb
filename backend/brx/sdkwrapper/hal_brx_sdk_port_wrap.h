/*
 * hal_brx_sdk_port_wrap.h - SDK port calls as the backend makes them.
 */
#ifndef HAL_BRX_SDK_PORT_WRAP_H
#define HAL_BRX_SDK_PORT_WRAP_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets a port's administrative state (1 up, 2 down).  While a warm start is
 * in progress a state other than up (1 or 3) may touch hardware that was
 * preserved across the restart, so the driver's access control is opened
 * around it. */
kq_status_t hal_brx_sdk_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                       kq_port_admin_state_t state);

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_SDK_PORT_WRAP_H */
