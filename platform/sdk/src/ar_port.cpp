// Per-port adaptive-routing state of the model: the link utilisation
// threshold of each logical port, kept as it was programmed.
#include <kq_api_ar.h>

#include <unordered_map>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The map is created on first use and kept on the heap for the life of the process, so it can be
// used during static initialisation and is not destroyed at exit.
std::unordered_map<uint32_t, uint32_t> &thresholds()
{
    static auto *m = new std::unordered_map<uint32_t, uint32_t>;
    return *m;
}

[[maybe_unused]] const bool kReset = on_reset([] { thresholds().clear(); });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_ar_link_utilization_threshold_set", "kq_api_ar_link_utilization_threshold_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_ar_link_utilization_threshold_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     uint32_t log_port, const uint32_t *threshold)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d lid=0x%x threshold=%u", static_cast<int>(cmd), log_port, threshold ? *threshold : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The pointer is tested before the command, so an UNSET needs a non-null threshold too,
        // although its value is not used.
        if (!threshold)
            return KQ_STATUS_PARAM_NULL;
        if (cmd == KQ_ACCESS_CMD_SET) {
            // A second SET for the same port replaces the first, and the value is stored without a
            // range check.
            thresholds()[log_port] = *threshold;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_UNSET) {
            // back to the chip's default, whether or not one was set
            thresholds().erase(log_port);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_ar_link_utilization_threshold_get(kq_api_handle_t handle, uint32_t log_port,
                                                     uint32_t *threshold)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!threshold)
            return KQ_STATUS_PARAM_NULL;
        // Looking up with find keeps a read from creating an entry. After SET of 70 the port reads
        // 70; after UNSET it has no entry, and the caller's threshold is left untouched.
        auto it = thresholds().find(log_port);
        if (it == thresholds().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *threshold = it->second;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
