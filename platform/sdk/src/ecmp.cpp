// The switch-wide ECMP hash parameters of the model: set once per SDK life.
#include <kq_api_ecmp.h>

#include <optional>
#include <string>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Holds one optional set of hash parameters that the setter, both getters and the chip's picture
// share. The first valid set fills it and later ones are refused until the reset hook empties it.
// The API getter and the simulator getter differ in how they report that nothing was set.
std::optional<kq_router_ecmp_hash_params_t> &kept()
{
    static auto *p = new std::optional<kq_router_ecmp_hash_params_t>;
    return *p;
}

[[maybe_unused]] const bool kReset = on_reset([] { kept().reset(); });
// The switch-wide parameters once set, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting(
    "ecmp_hash",
    [](std::vector<std::string> &out) {
        // Before the first successful set the picture gets no line at all, rather than a line of
        // zeros.
        if (kept())
            out.push_back(registry::raw(*kept()));
    },
    registry::Shown::attribute);
[[maybe_unused]] const bool kCalls = calls({"kq_api_router_ecmp_hash_params_set", "kq_api_router_ecmp_hash_params_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_router_ecmp_hash_params_set(kq_api_handle_t handle, const kq_router_ecmp_hash_params_t *params)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu type=%u kind=%u symmetric=%u seed=%u", handle, params ? params->hash_type : 0,
               params ? params->seed_kind : 0, params ? params->symmetric : 0, params ? params->seed : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        if (params->symmetric > 1)
            return KQ_STATUS_PARAM_ERROR;
        // Even a repeat of the same values is refused; the argument checks come first, so a bad
        // call reports its own error.
        if (kept())
            return KQ_STATUS_ALREADY_INITIALIZED;
        kept() = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_ecmp_hash_params_get(kq_api_handle_t handle, kq_router_ecmp_hash_params_t *params)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Before any set the caller gets a zeroed struct and success, so this call alone cannot
        // tell unset from all zeros.
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        *params = kept() ? *kept() : kq_router_ecmp_hash_params_t{};
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_ecmp_hash_params_get(kq_router_ecmp_hash_params_t *params)
{
    // Unset is told apart here with -1, and a null pointer may be passed just to ask.
    if (!kept())
        return -1;
    if (params)
        *params = *kept();
    return 0;
}

}  // extern "C"
