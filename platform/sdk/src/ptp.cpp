// The SDK's PTP mode (kq_api_ptp_init_set).
#include <kq_api_ptp.h>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// -1 means no mode has been set since start or the last reset, which keeps that state apart from
// every real mode.
int &last_mode()
{
    static int mode = -1;
    return mode;
}

[[maybe_unused]] const bool kReset = on_reset([] { last_mode() = -1; });
[[maybe_unused]] const bool kCalls = calls({"kq_api_ptp_init_set"});

} // namespace

kq_status_t kq_api_ptp_init_set(kq_api_handle_t handle, const kq_ptp_params_t *params)
{
    Call c(__func__);
    c.args("handle=%lu mode=%d", handle, params ? static_cast<int>(params->ptp_mode) : -1);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        if (params->ptp_mode > KQ_PTP_MODE_POLLING)
            return KQ_STATUS_PARAM_ERROR;
        // Reached only after validation, so a refused call leaves the previous mode in place.
        last_mode() = static_cast<int>(params->ptp_mode);
        return KQ_STATUS_SUCCESS;
    });
}

// Returns the last accepted mode, reading it under the model mutex.
int kq_sim_ptp_mode_last(void)
{
    std::lock_guard lk(kqsim::model_mutex());
    return last_mode();
}
