/*
 * hal_brx_sdk_tunnel_wrap.h - read and clear of a tunnel's counters.
 */
#ifndef HAL_BRX_SDK_TUNNEL_WRAP_H
#define HAL_BRX_SDK_TUNNEL_WRAP_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_port_counter.h>
#include "core/hal_brx_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PARAM_NULL without a record; the SDK status otherwise (logged on failure). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_tunnel_counter_get(kq_api_handle_t handle, uint32_t tunnel_id, kq_tunnel_counter_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_tunnel_counter_clear(kq_api_handle_t handle, uint32_t tunnel_id);

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_SDK_TUNNEL_WRAP_H */
