// Ingress sFlow sampling of the model's ports and the samples each dropped.
#include <kq_api_port_feature.h>

#include <unordered_map>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Holds what one logical port was programmed with, plus its drop count. The two live and die
// together: deleting the sampling discards the count, and a later ADD begins again from zero.
struct Sampling {
    kq_port_sflow_params_t params{};
    uint64_t dropped = 0;
};

// The table is created on first use and deliberately not destroyed, so it can be reached during
// static initialisation and at exit whatever the order of the translation units. A port without
// sampling has no entry at all, which is how the calls below tell "not found" from "configured".
std::unordered_map<uint32_t, Sampling> &samplings()
{
    static auto *m = new std::unordered_map<uint32_t, Sampling>;
    return *m;
}

[[maybe_unused]] const bool kReset = on_reset([] { samplings().clear(); });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_sflow_set", "kq_api_port_sflow_get", "kq_api_port_sflow_statistics_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_port_sflow_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                  const kq_port_sflow_params_t *params)
{
    Call c("kq_api_port_sflow_set");
    c.args("cmd=%d lid=0x%x ratio=%u", cmd, log_port, params ? params->ratio : 0);
    return api_call(c, handle, [&] {
        auto it = samplings().find(log_port);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
        case KQ_ACCESS_CMD_EDIT:
            if (!params)
                return KQ_STATUS_PARAM_NULL;
            // A ratio of zero is refused for ADD and EDIT alike, and before the existence checks,
            // so a bad record on an unknown port answers KQ_STATUS_PARAM_ERROR.
            if (params->ratio == 0)
                return KQ_STATUS_PARAM_ERROR;
            if (cmd == KQ_ACCESS_CMD_ADD && it != samplings().end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            if (cmd == KQ_ACCESS_CMD_EDIT && it == samplings().end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // For ADD the index operator creates the entry with dropped at 0; for EDIT it finds
            // the old one. Assigning only params keeps the drops counted so far across an EDIT.
            samplings()[log_port].params = *params;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DELETE:
            if (it == samplings().end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            samplings().erase(it);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_port_sflow_get(kq_api_handle_t handle, uint32_t log_port, kq_port_sflow_params_t *params)
{
    Call c("kq_api_port_sflow_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        auto it = samplings().find(log_port);
        if (it == samplings().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *params = it->second.params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_sflow_statistics_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             uint64_t *dropped)
{
    Call c("kq_api_port_sflow_statistics_get");
    c.args("cmd=%d lid=0x%x", cmd, log_port);
    return api_call(c, handle, [&] {
        if (!dropped)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        auto it = samplings().find(log_port);
        if (it == samplings().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *dropped = it->second.dropped;
        // The old value has already been handed out, so nothing is lost by the clear: with 7
        // drops, READ_CLEAR answers 7 and the next read answers 0.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            it->second.dropped = 0;
        return KQ_STATUS_SUCCESS;
    });
}

// Feeds the counter that kq_api_port_sflow_statistics_get reads. It does not go through api_call,
// so it takes the model mutex itself. A port without sampling gives -1 and no entry is made for
// it.
int kq_sim_port_sflow_drops_add(uint32_t log_port, uint64_t n)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    auto it = samplings().find(log_port);
    if (it == samplings().end())
        return -1;
    it->second.dropped += n;
    return 0;
}

}  // extern "C"
