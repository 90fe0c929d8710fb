// Health-event texts and the extended debug dump of the model.
#include <kq_api_dbg.h>

#include <array>
#include <cstring>
#include <vector>

#include "sdk_call.h"

namespace {

// Turns health-event numbers into texts and keeps the extended dump requests that pass their
// checks. A request is checked and appended inside api_call; no dump is written here, only the
// request is stored. The two read-backs take the model mutex themselves and read the same list by
// position, which starts again at 0 once the reset hook has cleared it.
std::vector<kq_dbg_extra_info_t> &dumps()
{
    static auto *d = new std::vector<kq_dbg_extra_info_t>;
    return *d;
}

[[maybe_unused]] const bool kReset = kqsdk::on_reset([] { dumps().clear(); });
[[maybe_unused]] const bool kCalls = kqsdk::calls({"kq_api_dbg_generate_dump_extra"});

template <size_t N>
const char *text_of(const std::array<const char *, N> &texts, int value)
{
    // The sign is tested before the cast, which would turn a negative value into a huge index. The
    // null test covers gaps in a table: severity 2 gives "ERROR", 0 and 5 give "UNKNOWN".
    return value >= 0 && static_cast<size_t>(value) < N && texts[value] ? texts[value] : "UNKNOWN";
}

constexpr std::array<const char *, 5> kSeverityTexts{nullptr, "FATAL", "ERROR", "CRITICAL", "NOTICE"};
constexpr std::array<const char *, KQ_HEALTH_CAUSE_MAX + 1> kCauseTexts{
    "NONE",      "CMD_TIMEOUT", "FW_ERROR",    "DRIVER_STALL", "BUS_ERROR", "MEMORY_ERROR",
    "DUMP_DONE", "DUMP_FAILED", "ECC_ERROR",   "THERMAL",      "FW_HANG"};

}  // namespace

extern "C" {

const char *kq_health_severity_str(int severity)
{
    return text_of(kSeverityTexts, severity);
}

const char *kq_health_event_cause_str(int cause)
{
    return text_of(kCauseTexts, cause);
}

kq_status_t kq_api_dbg_generate_dump_extra(kq_api_handle_t handle, const kq_dbg_extra_info_t *info)
{
    kqsim::Call c("kq_api_dbg_generate_dump_extra");
    if (info && c.recording())
        c.args("dev=%u path=%.*s flags=%u,%u,%u,%u", info->dev_id, KQ_DBG_DUMP_PATH_MAX, info->path,
               info->include_tables, info->include_registers, info->include_firmware, info->include_crash_state);
    return kqsdk::api_call(c, handle, [info] {
        if (!info)
            return KQ_STATUS_PARAM_NULL;
        // strnlen returns the full array size when it finds no terminator, so the next test
        // refuses both an empty path and an unterminated one.
        const size_t len = strnlen(info->path, sizeof info->path);
        if (len == 0 || len == sizeof info->path)
            return KQ_STATUS_PARAM_ERROR;
        dumps().push_back(*info);
        return KQ_STATUS_SUCCESS;
    });
}

uint32_t kq_sim_dbg_dump_extra_count(void)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    return static_cast<uint32_t>(dumps().size());
}

int kq_sim_dbg_dump_extra_get(uint32_t i, kq_dbg_extra_info_t *info)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    if (i >= dumps().size() || !info)
        return -1;
    *info = dumps()[i];
    return 0;
}

}  // extern "C"
