/*
 * SDK resource-manager wrappers.
 */
#include "hal_brx_sdk_rm_wrap.h"

#include "core/hal_brx_log.h"

namespace {

// Bit t set: software table type t is one the backend handles.
constexpr uint64_t k_sw_types = 0x37820E00B4Full;
// The highest bit set in the mask above, so the two constants must change together: a type added
// above 41 needs both its bit and a larger maximum.
constexpr uint32_t k_sw_type_max = 41;
constexpr uint32_t k_hw_type_max = 11;

// Threshold writes accept just these two commands; the setters turn any other away before the SDK
// sees it.
bool threshold_cmd(kq_access_cmd_t cmd)
{
    return cmd == KQ_ACCESS_CMD_ADD || cmd == KQ_ACCESS_CMD_DELETE;
}

// Hands the status back unchanged, so a wrapper can log and return in one expression. Success
// writes nothing.
HAL_BRX_NODISCARD kq_status_t logged(kq_status_t st, kq_access_cmd_t cmd, uint32_t type)
{
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR CMD %s for resource %d failed: rc=%s", kq_access_cmd_str(cmd), static_cast<int>(type),
                    kq_status_str(st));
    return st;
}

}  // namespace

extern "C" {

bool hal_brx_sdk_rm_sw_table_type_is_supported(uint32_t type)
{
    // The range test must come first: shifting a 64-bit value by 64 or more is undefined. Type 6
    // finds bit 6 set and passes, type 4 finds a clear bit, and type 42 stops at the range test.
    return type <= k_sw_type_max && ((k_sw_types >> type) & 1u);
}

bool hal_brx_sdk_rm_hw_table_type_is_supported(uint32_t type)
{
    // Accepts 0, 2, 3 and 6 to 11; 12 and above fail the range test.
    return type <= k_hw_type_max && type != 1 && type != 4 && type != 5;
}

kq_status_t hal_brx_sdk_rm_sw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t type,
                                                   uint32_t first, uint32_t second)
{
    // This return bypasses logged(), so a refused type or command leaves no error line.
    if (!hal_brx_sdk_rm_sw_table_type_is_supported(type) || !threshold_cmd(cmd))
        return KQ_STATUS_CMD_UNSUPPORTED;
    return logged(kq_api_rm_sdk_table_thresholds_set(handle, cmd, type, first, second), cmd, type);
}

kq_status_t hal_brx_sdk_rm_sw_table_thresholds_get(kq_api_handle_t handle, uint32_t type, uint32_t *first,
                                                   uint32_t *second)
{
    if (!hal_brx_sdk_rm_sw_table_type_is_supported(type))
        return KQ_STATUS_CMD_UNSUPPORTED;
    // The SDK getter takes no command; KQ_ACCESS_CMD_GET is here just to name the operation in the
    // error line.
    return logged(kq_api_rm_sdk_table_thresholds_get(handle, type, first, second), KQ_ACCESS_CMD_GET, type);
}

kq_status_t hal_brx_sdk_rm_sw_free_entries_by_type_get(kq_api_handle_t handle, uint32_t type, uint32_t *free_entries)
{
    if (!hal_brx_sdk_rm_sw_table_type_is_supported(type))
        return KQ_STATUS_CMD_UNSUPPORTED;
    return logged(kq_api_rm_free_entries_by_type_get(handle, type, free_entries), KQ_ACCESS_CMD_GET, type);
}

kq_status_t hal_brx_sdk_rm_sw_table_utilization_get(kq_api_handle_t handle, const uint32_t *types, uint32_t *count,
                                                    kq_rm_table_utilization_t *records)
{
    // A zero count passes even with null types: the loop below has nothing to check and the SDK
    // call still goes ahead.
    if (!count || (*count && !types))
        return KQ_STATUS_PARAM_NULL;
    // The whole list is checked before the SDK call, so one bad type refuses the request with no
    // partial result. With {0, 4, 8} the loop stops at the 4 and the SDK is not called.
    for (uint32_t i = 0; i < *count; ++i) {
        if (!hal_brx_sdk_rm_sw_table_type_is_supported(types[i]))
            return KQ_STATUS_CMD_UNSUPPORTED;
    }
    const kq_status_t st = kq_api_rm_sdk_table_utilization_get(handle, types, count, records);
    // Logs by itself because logged() reports a single type and this call has a list. The count in
    // the message is read after the call, so it is whatever the SDK left there.
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR CMD %s for resource list count %d failed: rc=%s", kq_access_cmd_str(KQ_ACCESS_CMD_GET),
                    static_cast<int>(*count), kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_rm_hw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t type,
                                                   uint32_t first, uint32_t second)
{
    if (!hal_brx_sdk_rm_hw_table_type_is_supported(type) || !threshold_cmd(cmd))
        return KQ_STATUS_CMD_UNSUPPORTED;
    return logged(kq_api_rm_hw_table_thresholds_set(handle, cmd, type, first, second), cmd, type);
}

kq_status_t hal_brx_sdk_rm_hw_table_thresholds_get(kq_api_handle_t handle, uint32_t type, uint32_t *first,
                                                   uint32_t *second)
{
    if (!hal_brx_sdk_rm_hw_table_type_is_supported(type))
        return KQ_STATUS_CMD_UNSUPPORTED;
    return logged(kq_api_rm_hw_table_thresholds_get(handle, type, first, second), KQ_ACCESS_CMD_GET, type);
}

kq_status_t hal_brx_sdk_rm_hw_utilization_get(kq_api_handle_t handle, uint32_t type,
                                              kq_rm_hw_utilization_t *utilization)
{
    if (!hal_brx_sdk_rm_hw_table_type_is_supported(type))
        return KQ_STATUS_CMD_UNSUPPORTED;
    return logged(kq_api_rm_hw_utilization_get(handle, type, utilization), KQ_ACCESS_CMD_GET, type);
}

}  // extern "C"
