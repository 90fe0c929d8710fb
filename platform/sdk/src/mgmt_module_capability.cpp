// Media capability of the model's transceivers, per (slot, module) as tests
// load them; an empty cage reports no capability.
#include <kq_api_mgmt_capability.h>

#include <map>
#include <utility>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

std::map<std::pair<uint8_t, uint8_t>, kq_mgmt_phy_module_capability_t> &caps()
{
    static auto *m = new std::map<std::pair<uint8_t, uint8_t>, kq_mgmt_phy_module_capability_t>;
    return *m;
}

[[maybe_unused]] const bool kReset = on_reset([] { caps().clear(); });
[[maybe_unused]] const bool kCalls = calls({"kq_mgmt_phy_module_capability_get"});

}  // namespace

extern "C" {

kq_status_t kq_mgmt_phy_module_capability_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                              kq_mgmt_phy_module_capability_t *admin,
                                              kq_mgmt_phy_module_capability_t *oper,
                                              kq_mgmt_phy_module_capability_t *capability)
{
    Call c(__func__);
    if (c.recording())
        c.args("slot=%u module=%u", id ? id->slot_id : 0u, id ? id->module_id : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!id || !admin || !oper || !capability)
            return KQ_STATUS_PARAM_NULL;
        *admin = kq_mgmt_phy_module_capability_t{};
        *oper = kq_mgmt_phy_module_capability_t{};
        auto it = caps().find({id->slot_id, id->module_id});
        *capability = it == caps().end() ? kq_mgmt_phy_module_capability_t{} : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap)
{
    if (cap)
        caps()[{slot_id, module_id}] = *cap;
    else
        caps().erase({slot_id, module_id});
}

}  // extern "C"
