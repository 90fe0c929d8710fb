// Per-trap group and action (kq_api_host_ifc_trap_id_ext_set).
#include <kq_api_host_ifc_trap.h>

#include <unordered_map>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct TrapSetting {
    uint32_t group;
    uint32_t action;
};

std::unordered_map<uint32_t, TrapSetting> &traps()
{
    static auto *t = new std::unordered_map<uint32_t, TrapSetting>;
    return *t;
}

[[maybe_unused]] const bool kReset = on_reset([] { traps().clear(); });
[[maybe_unused]] const bool kCalls = calls({"kq_api_host_ifc_trap_id_ext_set"});

} // namespace

kq_status_t kq_api_host_ifc_trap_id_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_host_ifc_trap_key_t *key, const kq_host_ifc_trap_attr_t *attr)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d type=%u trap=%u group=%u action=%u", handle, static_cast<int>(cmd),
           key ? key->type : 0u, key ? key->trap_id : 0u, attr ? attr->trap_group : 0u,
           attr ? attr->trap_action : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !attr)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_SET && cmd != KQ_ACCESS_CMD_UNSET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (key->type != KQ_HOST_IFC_TRAP_KEY_TRAP_ID || key->trap_id > KQ_TRAP_ID_MAX)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_UNSET)
            return traps().erase(key->trap_id) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        traps()[key->trap_id] = TrapSetting{attr->trap_group, attr->trap_action};
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_trap_id_get(uint32_t trap_id, uint32_t *trap_group, uint32_t *trap_action)
{
    std::lock_guard lk(kqsim::model_mutex());
    auto it = traps().find(trap_id);
    if (it == traps().end())
        return -1;
    if (trap_group)
        *trap_group = it->second.group;
    if (trap_action)
        *trap_action = it->second.action;
    return 0;
}
