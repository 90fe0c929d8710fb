// Media capability of the model's transceivers, per (slot, module) as tests
// load them; a module without one reports no family.
#include <kq_api_mgmt_module.h>
#include <kq_sim_module_capability.h>

#include <map>
#include <mutex>
#include <utility>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Maps a slot and module pair to the capability record a test has loaded for it. The setter stores
// a record and the getter returns it along with the board's speeds; both accept only slot 0 and
// module ids the board has.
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
                                              kq_mgmt_phy_module_speed_t *admin, kq_mgmt_phy_module_speed_t *oper,
                                              kq_mgmt_phy_module_capability_t *capability)
{
    Call c("kq_mgmt_phy_module_capability_get");
    c.args("slot=%u module=%u", id ? id->slot_id : 0, id ? id->module_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!id || !capability)
            return KQ_STATUS_PARAM_NULL;
        const kqsim::Device *d = kqsim::board_device(255);
        // Module ids start at 0, so a board with 32 modules accepts 0 to 31.
        if (!d || id->slot_id != 0 || id->module_id >= d->modules)
            return KQ_STATUS_PARAM_ERROR;
        // A module with no stored entry is not an error: the caller gets a zeroed record and
        // success.
        auto it = caps().find({id->slot_id, id->module_id});
        *capability = it != caps().end() ? it->second : kq_mgmt_phy_module_capability_t{};
        // Both speeds come from the board, not from the loaded record, so admin and oper are
        // always equal here. Either pointer may be null.
        const kq_mgmt_phy_module_speed_t speeds{d->speeds, {}};
        if (admin)
            *admin = speeds;
        if (oper)
            *oper = speeds;
        c.record(capability, sizeof *capability);
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap)
{
    std::lock_guard lock(kqsim::model_mutex());
    const kqsim::Device *d = kqsim::board_device(255);
    if (!cap || !d || slot_id != 0 || module_id >= d->modules)
        return -1;
    // Loading the same module again replaces its earlier record.
    caps()[{slot_id, module_id}] = *cap;
    return 0;
}

}  // extern "C"
