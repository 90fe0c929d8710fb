/*
 * SDK tunnel counter wrappers.
 */
#include "hal_brx_sdk_tunnel_wrap.h"

#include "core/hal_brx_log.h"

extern "C" {

kq_status_t hal_brx_sdk_tunnel_counter_get(kq_api_handle_t handle, uint32_t tunnel_id, kq_tunnel_counter_t *out)
{
    // A null record never reaches the SDK, but its PARAM_NULL takes the same path as an SDK
    // failure and is logged below.
    const kq_status_t st =
        out ? kq_api_tunnel_counter_get(handle, KQ_ACCESS_CMD_READ, tunnel_id, out) : KQ_STATUS_PARAM_NULL;
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter get for tunnel id %d failed: %s", static_cast<int>(tunnel_id), kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_tunnel_counter_clear(kq_api_handle_t handle, uint32_t tunnel_id)
{
    // Clearing is a read with READ_CLEAR, which needs somewhere to put the values. They are
    // dropped on return, so a caller who wants the last counts must read them first.
    kq_tunnel_counter_t scratch{};
    const kq_status_t st = kq_api_tunnel_counter_get(handle, KQ_ACCESS_CMD_READ_CLEAR, tunnel_id, &scratch);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter clear for tunnel id %d failed: %s", static_cast<int>(tunnel_id),
                    kq_status_str(st));
    return st;
}

}  // extern "C"
