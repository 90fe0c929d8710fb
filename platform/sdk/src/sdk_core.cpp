// SDK handle, version, hardware information, initialisation, warm restart,
// API logger, dumps and log verbosity.
#include <kq_api.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

constexpr size_t kVerbosityModules = 18;  // system + the SDK's modules

// All the state of this file in one object, whose member initialisers are the state before any
// call. A new field needs its starting value here, because reset simply assigns a fresh Sdk.
struct Sdk {
    std::unordered_set<kq_api_handle_t> handles;
    // Starts above 0 because 0 stands for no handle: kq_api_close writes it and handle_open
    // refuses it. Numbers only go up, so a closed handle is not given out again before a reset.
    kq_api_handle_t next_handle = 0x5d00;
    kq_log_cb_t log_cb = nullptr;
    // Empty until kq_api_sdk_init_set succeeds; its size is how readers tell whether that has
    // happened.
    std::vector<uint8_t> init_block;
    bool issu = false;
    kq_dbg_api_logger_params_t logger{};
    bool logger_on = false;
    std::array<uint8_t, kVerbosityModules> module_level{};
    std::array<uint8_t, kVerbosityModules> api_level{};
    kq_api_sdk_version_t version = default_version();

    static kq_api_sdk_version_t default_version()
    {
        kq_api_sdk_version_t v{};
        std::strcpy(v.kq_sdk, "1.0.0");
        std::strcpy(v.kq_api, "1.0.0");
        std::strcpy(v.kq_kqd, "1.0.0");
        return v;
    }
};

Sdk &sdk()
{
    static Sdk *s = new Sdk;
    return *s;
}

// Also closes all handles and restarts their numbering, so a handle kept from before a reset can
// equal one opened after it.
[[maybe_unused]] const bool kReset = on_reset([] { sdk() = Sdk{}; });
// Turns each module name in the setter list into a quoted call name with its comma, so the
// registered names follow the list by themselves.
#define KQ_VERBOSITY_SETTER_NAME(m) "kq_api_" #m "_log_verbosity_level_set",
[[maybe_unused]] const bool kCalls = calls({"kq_api_open", "kq_api_close", "kq_api_kq_sdk_version_get",
                                           "kq_api_device_hw_info_get", "kq_api_sdk_init_set", "kq_api_issu_start_set",
                                           "kq_api_issu_end_set", "kq_api_dbg_api_logger_set", "kq_api_dbg_generate_dump",
                                           KQ_API_VERBOSITY_SETTERS(KQ_VERBOSITY_SETTER_NAME)});
#undef KQ_VERBOSITY_SETTER_NAME

// Both levels are checked even when the target selects only one, so a bad module level fails a
// call meant for the API level alone. Nothing is stored on failure.
kq_status_t set_verbosity(size_t module, kq_log_verbosity_target_t target, kq_verbosity_level_t module_level,
                          kq_verbosity_level_t api_level)
{
    if (target > KQ_LOG_VERBOSITY_TARGET_BOTH || module_level > KQ_VERBOSITY_LEVEL_MAX ||
        api_level > KQ_VERBOSITY_LEVEL_MAX)
        return KQ_STATUS_PARAM_ERROR;
    // Each test excludes the opposite target, so BOTH passes the two of them and stores both
    // levels.
    if (target != KQ_LOG_VERBOSITY_TARGET_API)
        sdk().module_level[module] = static_cast<uint8_t>(module_level);
    if (target != KQ_LOG_VERBOSITY_TARGET_MODULE)
        sdk().api_level[module] = static_cast<uint8_t>(api_level);
    return KQ_STATUS_SUCCESS;
}

// Index of each verbosity setter, in the order of KQ_API_VERBOSITY_SETTERS.
enum VerbosityIndex : size_t {
#define KQ_VERBOSITY_INDEX(m) kVerbosity_##m,
    // Expands to one index per setter, counting from 0, which leaves kVerbosityCount equal to the
    // length of the list.
    KQ_API_VERBOSITY_SETTERS(KQ_VERBOSITY_INDEX)
#undef KQ_VERBOSITY_INDEX
    kVerbosityCount
};
// A setter added to the list without raising kVerbosityModules stops the build here, instead of
// indexing past the level arrays.
static_assert(kVerbosityCount == kVerbosityModules);

}  // namespace

namespace kqsdk {

bool handle_open(kq_api_handle_t handle)
{
    return handle != 0 && sdk().handles.count(handle) != 0;
}

}  // namespace kqsdk

extern "C" {

// Does not use api_call, as there is no open handle to check yet. An injected fault is answered
// before anything changes, so it hands out no handle.
kq_status_t kq_api_open(kq_log_cb_t log_cb, kq_api_handle_t *handle)
{
    Call c(__func__);
    c.args("cb=%s", log_cb ? "set" : "NULL");
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!handle)
        return c.done(KQ_STATUS_PARAM_NULL);
    *handle = sdk().next_handle++;
    sdk().handles.insert(*handle);
    // One callback is kept for all handles: a later open replaces it, also with null.
    sdk().log_cb = log_cb;
    return c.done(KQ_STATUS_SUCCESS);
}

kq_status_t kq_api_close(kq_api_handle_t *handle)
{
    Call c(__func__);
    c.args("handle=%lu", handle ? *handle : 0UL);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!handle)
        return c.done(KQ_STATUS_PARAM_NULL);
    // The erase doubles as the check, since it returns 0 for a handle that is not open. Closing
    // the same variable twice fails the second time, because the first close set it to 0.
    if (!sdk().handles.erase(*handle))
        return c.done(KQ_STATUS_INVALID_HANDLE);
    *handle = 0;
    return c.done(KQ_STATUS_SUCCESS);
}

void kq_sim_sdk_version_set(const char *sdk_text, const char *api_text, const char *kqd_text)
{
    std::lock_guard lock(kqsim::model_mutex());
    kq_api_sdk_version_t &v = sdk().version;
    // All fields are cleared first, so a null text leaves its field empty rather than keeping the
    // earlier one.
    v = kq_api_sdk_version_t{};
    // as a field of the SDK's record: a text of 64 bytes or more fills it
    // without a terminator
    auto fill = [](char (&field)[64], const char *text) {
        if (text)
            std::memcpy(field, text, std::min(std::strlen(text), sizeof(field)));
    };
    fill(v.kq_sdk, sdk_text);
    fill(v.kq_api, api_text);
    fill(v.kq_kqd, kqd_text);
}

kq_status_t kq_api_kq_sdk_version_get(kq_api_handle_t handle, kq_api_sdk_version_t *version)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!version)
            return KQ_STATUS_PARAM_NULL;
        *version = sdk().version;
        return KQ_STATUS_SUCCESS;
    });
}

// The structure is filled in and recorded whatever the board's firmware status is, and that status
// becomes the answer of the call.
kq_status_t kq_api_device_hw_info_get(kq_api_handle_t handle, kq_device_hw_info_t *hw_info)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!hw_info)
            return KQ_STATUS_PARAM_NULL;
        hw_info->chip_type = kqsim::board().sdk_chip_type;
        c.record(hw_info, sizeof *hw_info);
        return static_cast<kq_status_t>(kqsim::board().fw_status);
    });
}

kq_status_t kq_api_sdk_init_set(kq_api_handle_t handle, const void *init_params)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    // The block is recorded before the handle is checked, so any non-null pointer must have
    // KQ_API_SDK_INIT_SIZE readable bytes behind it.
    if (init_params)
        c.record(init_params, KQ_API_SDK_INIT_SIZE);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!init_params)
            return KQ_STATUS_PARAM_NULL;
        auto p = static_cast<const uint8_t *>(init_params);
        // Keeps a copy, so the caller's buffer is not needed afterwards, and a repeated call
        // replaces the block. The unicast route model reads its asynchronous mode from this copy.
        sdk().init_block.assign(p, p + KQ_API_SDK_INIT_SIZE);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_issu_start_set(kq_api_handle_t handle)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        sdk().issu = true;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_issu_end_set(kq_api_handle_t handle)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        sdk().issu = false;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_dbg_api_logger_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                      const kq_dbg_api_logger_params_t *params)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d mode=%u dir=%s", handle, static_cast<int>(cmd), params ? params->mode : 0,
           params ? params->log_dir : "NULL");
    if (params)
        c.record(params, sizeof *params);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_ENABLE && cmd != KQ_ACCESS_CMD_DISABLE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // The mode matters only when enabling; a disable is accepted with any mode.
        if (cmd == KQ_ACCESS_CMD_ENABLE && params->mode > KQ_DBG_API_LOGGER_MODE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        // Stored on disable as well, so the kept parameters are those of the last accepted call
        // and logger_on tells whether they are in force.
        sdk().logger = *params;
        sdk().logger_on = cmd == KQ_ACCESS_CMD_ENABLE;
        return KQ_STATUS_SUCCESS;
    });
}

// Writes no dump: it only checks the path, and an empty one gets the same status as null.
kq_status_t kq_api_dbg_generate_dump(kq_api_handle_t handle, const char *path)
{
    Call c(__func__);
    c.args("handle=%lu path=%s", handle, path ? path : "NULL");
    return api_call(c, handle, [&]() -> kq_status_t { return path && *path ? KQ_STATUS_SUCCESS : KQ_STATUS_PARAM_NULL; });
}

// Defines one exported setter per module. Since __func__ is taken inside each expansion, every
// setter is recorded, and can be faulted, under its own name.
#define KQ_API_VERBOSITY_DEF(m)                                                                    \
    kq_status_t kq_api_##m##_log_verbosity_level_set(kq_api_handle_t handle,                       \
                                                     kq_log_verbosity_target_t target,             \
                                                     kq_verbosity_level_t module_level,            \
                                                     kq_verbosity_level_t api_level)               \
    {                                                                                              \
        Call c(__func__);                                                                          \
        c.args("handle=%lu target=%d module=%d api=%d", handle, static_cast<int>(target),          \
               static_cast<int>(module_level), static_cast<int>(api_level));                       \
        return api_call(c, handle,                                                                 \
                        [&]() -> kq_status_t { return set_verbosity(kVerbosity_##m, target, module_level, api_level); }); \
    }
KQ_API_VERBOSITY_SETTERS(KQ_API_VERBOSITY_DEF)
#undef KQ_API_VERBOSITY_DEF

size_t kq_sim_sdk_init_block(void *buf, size_t len)
{
    std::lock_guard g(kqsim::model_mutex());
    const auto &b = sdk().init_block;
    // Copies no more than the smaller of the buffer and the block, and a null buffer only asks for
    // the size.
    if (buf && !b.empty())
        std::memcpy(buf, b.data(), std::min(len, b.size()));
    // Returns the full stored size, not the bytes copied, so a caller can tell a short or missing
    // block by comparing it with the length it asked for.
    return b.size();
}

}  // extern "C"
