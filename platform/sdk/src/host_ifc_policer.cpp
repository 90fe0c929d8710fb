// Trap-group policer bindings: one policer per (partition, trap group).
#include <kq_api_host_ifc_policer.h>

#include <map>

#include "policer_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using Binding = std::map<uint64_t, uint64_t>;  // (swid, group) -> policer

Binding &binds()
{
    static Binding *b = new Binding;
    return *b;
}

[[maybe_unused]] const bool kReset = on_reset([] { binds().clear(); });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_host_ifc_policer_bind_set", "kq_api_host_ifc_policer_bind_get"});

uint64_t key(uint8_t swid, uint32_t group) { return uint64_t{swid} << 32 | group; }

bool in_range(uint8_t swid, uint32_t group)
{
    return swid <= KQ_HOST_IFC_POLICER_SWID_MAX && group <= KQ_HOST_IFC_POLICER_GROUP_MAX;
}

}  // namespace

uint32_t kqsdk::policer_bind_count(uint64_t policer_id)
{
    uint32_t n = 0;
    for (const auto &[k, id] : binds())
        n += id == policer_id;
    return n;
}

extern "C" {

kq_status_t kq_api_host_ifc_policer_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                             uint32_t trap_group, kq_policer_id_t policer_id)
{
    Call c("kq_api_host_ifc_policer_bind_set");
    c.args("cmd=%d swid=%u group=%u id=%lu", cmd, swid, trap_group, static_cast<unsigned long>(policer_id));
    return api_call(c, handle, [&] {
        if (!in_range(swid, trap_group))
            return KQ_STATUS_PARAM_ERROR;
        auto b = binds().find(key(swid, trap_group));
        switch (cmd) {
        case KQ_ACCESS_CMD_BIND:
            if (!policer_exists(policer_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            if (b != binds().end())
                return b->second == policer_id ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_BOUND;
            binds()[key(swid, trap_group)] = policer_id;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_UNBIND:
            if (b == binds().end() || b->second != policer_id)
                return KQ_STATUS_ENTRY_NOT_BOUND;
            binds().erase(b);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_host_ifc_policer_bind_get(kq_api_handle_t handle, uint8_t swid, uint32_t trap_group,
                                             kq_policer_id_t *policer_id)
{
    Call c("kq_api_host_ifc_policer_bind_get");
    c.args("swid=%u group=%u", swid, trap_group);
    return api_call(c, handle, [&] {
        if (!policer_id)
            return KQ_STATUS_PARAM_NULL;
        if (!in_range(swid, trap_group))
            return KQ_STATUS_PARAM_ERROR;
        auto b = binds().find(key(swid, trap_group));
        if (b == binds().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *policer_id = b->second;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_host_ifc_policer_bound(uint8_t swid, uint32_t trap_group, kq_policer_id_t *policer_id)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    auto b = binds().find(key(swid, trap_group));
    if (b == binds().end())
        return -1;
    if (policer_id)
        *policer_id = b->second;
    return 0;
}

uint32_t kq_sim_host_ifc_policer_bind_count(void)
{
    std::lock_guard<std::recursive_mutex> lock(kqsim::model_mutex());
    return static_cast<uint32_t>(binds().size());
}

}  // extern "C"
