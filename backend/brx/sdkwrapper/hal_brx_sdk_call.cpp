/*
 * Out-of-line halves of the SDK call wrappers: one emits a trace record after a call, the other
 * switches driver access for issu_access_guard.
 */
#include "hal_brx_sdk_call.h"

#include <kestd_log.h>

#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"

namespace hal_brx {

void sdk_api_trace(const char *file, const char *func, int line, sdk_api id, uint32_t cmd, kq_status_t status)
{
    // Failure statuses within the range are traced too; the tracepoint is queried only once the
    // other tests pass.
    if (status >= 0 && status <= KQ_STATUS_MAX && lttng_logging && kestd_tracelog_sdk_set_api_enabled())
        _kestd_tracelog_sdk_api_tp_sdk_set_api_dbg(4, file, func, line, static_cast<uint32_t>(id), cmd, status);
}

void dpt_access_control_set(uint8_t dev_id, kqd_access_control_t access)
{
    // Nonzero means failure; the guard's constructor and destructor get no result, so this log
    // line is the only sign.
    if (kqd_status_t st = kqd_dpt_set_access_control(dev_id, access))
        HAL_BRX_ERR("ERR failed to set access control in user space DPT, for device %d. error: %s\n", dev_id,
                    hal_brx_kqd_status_str(st));
}

}  // namespace hal_brx
