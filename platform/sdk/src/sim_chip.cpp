// Fatal-failure detection switch and TCAM optimisation texts of the model.
#include <kq_api_chip.h>

#include <array>

#include "sdk_call.h"

namespace {

// Keeps one process-wide switch that an SDK call sets and a simulation getter reads, and turns two
// kinds of small integer into text through fixed tables. The setter changes the switch inside the
// callable it hands to api_call, while the getter takes the model lock itself. The switch stays -1
// until a call is accepted, then holds 1 or 0, and a model reset puts -1 back.
int fatal_failure_detection = -1;

[[maybe_unused]] const bool kReset = kqsdk::on_reset([] { fatal_failure_detection = -1; });
[[maybe_unused]] const bool kCalls = kqsdk::calls({"kq_api_dbg_fatal_failure_detection_set"});

// The range test runs before the index, so a negative or too large value gives "UNKNOWN", not a
// null pointer: with three texts, 2 gives "DISABLED" and 3 gives "UNKNOWN".
template <size_t N>
const char *text_of(const std::array<const char *, N> &texts, int value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? texts[value] : "UNKNOWN";
}

constexpr std::array<const char *, 3> kOptModeTexts{"DYNAMIC", "STATIC", "DISABLED"};
constexpr std::array<const char *, 6> kOptParamTexts{"NONE",          "REPLICATION_16", "REPLICATION_8",
                                                     "REPLICATION_4", "REPLICATION_2",  "REPLICATION_0"};

} // namespace

extern "C" {

kq_status_t kq_api_dbg_fatal_failure_detection_set(kq_api_handle_t handle, kq_access_cmd_t cmd)
{
    kqsim::Call c("kq_api_dbg_fatal_failure_detection_set");
    c.args("cmd=%d", static_cast<int>(cmd));
    return kqsdk::api_call(c, handle, [cmd] {
        // Refusing other commands first leaves the earlier setting in place.
        if (cmd != KQ_ACCESS_CMD_ENABLE && cmd != KQ_ACCESS_CMD_DISABLE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        fatal_failure_detection = cmd == KQ_ACCESS_CMD_ENABLE ? 1 : 0;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_fatal_failure_detection_get(void)
{
    std::lock_guard lock(kqsim::model_mutex());
    return fatal_failure_detection;
}

const char *kq_tcam_opt_mode_str(int mode)
{
    return text_of(kOptModeTexts, mode);
}

const char *kq_tcam_opt_mode_param_str(int param)
{
    return text_of(kOptParamTexts, param);
}

} // extern "C"
