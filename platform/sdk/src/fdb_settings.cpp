// FDB settings of the model that only the read-backs use: per partition the
// learning control and learn mode, the switch's source-miss protection drop
// counter and each bridge's IGMPv3 state.  Tests set them through kq_sim_fdb.h.
#include <kq_api_fdb.h>
#include <kq_sim_fdb.h>

#include <map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Stores values that tests plant through the kq_sim setters and the API getters hand back; nothing
// here acts on them. Both sides share one Settings object, keyed by partition or FID except for
// the single drop counter. A getter that finds no entry answers with a default and adds none. The
// picture callback lists the planted entries, and a model reset returns everything to defaults.
struct Settings {
    std::map<uint8_t, kq_fdb_learn_ctrl_t> learn_ctrl;
    std::map<uint8_t, uint32_t> learn_mode;
    uint64_t src_miss_drops = 0;
    std::map<uint16_t, uint32_t> igmpv3;
};

Settings &st()
{
    static Settings *s = new Settings;
    return *s;
}

// Assigning a fresh object empties the maps and zeroes the drop counter in one step.
[[maybe_unused]] const bool kReset = on_reset([] { st() = Settings{}; });
// Learning control and mode per partition and IGMPv3 per FID, in the chip's
// picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("fdb_learn", [](std::vector<std::string> &out) {
    // The maps are ordered, so lines come out by ascending partition or FID whatever order tests
    // set them in. Only planted entries appear, not the defaults a getter would report.
    for (const auto &[swid, ctrl] : st().learn_ctrl)
        out.push_back("swid " + std::to_string(swid) + " ctrl " + registry::raw(ctrl));
    for (const auto &[swid, mode] : st().learn_mode)
        out.push_back("swid " + std::to_string(swid) + " mode " + std::to_string(mode));
    for (const auto &[fid, on] : st().igmpv3)
        out.push_back("igmpv3 fid " + std::to_string(fid) + " " + std::to_string(on));
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_fdb_global_params_get", "kq_api_fdb_learn_mode_get", "kq_api_fdb_src_miss_protect_drop_cntr_get",
           "kq_api_fdb_igmpv3_state_get"});

// The highest FID the IGMPv3 getter answers for: 4095 is accepted, 4096 gets PARAM_RANGE.
constexpr uint16_t k_max_igmpv3_fid = 4095;

} // namespace

extern "C" {

kq_status_t kq_api_fdb_global_params_get(kq_api_handle_t handle, kq_swid_t swid, kq_fdb_learn_ctrl_t *params)
{
    Call c(__func__);
    c.args("swid=%u", swid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // Uses find, since operator[] would insert an entry and a mere read would then show in the
        // picture.
        const auto it = st().learn_ctrl.find(swid);
        *params = it == st().learn_ctrl.end() ? kq_fdb_learn_ctrl_t{} : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_learn_mode_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *mode)
{
    Call c(__func__);
    c.args("swid=%u", swid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        // A partition with no planted mode reads as 1, not 0.
        const auto it = st().learn_mode.find(swid);
        *mode = it == st().learn_mode.end() ? 1u : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_src_miss_protect_drop_cntr_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint64_t *packets)
{
    Call c(__func__);
    c.args("cmd=%d", static_cast<int>(cmd));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!packets)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_GET && cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        *packets = st().src_miss_drops;
        // GET and READ leave the counter alone; READ_CLEAR zeroes it after the old value has been
        // handed out.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            st().src_miss_drops = 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_igmpv3_state_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_fid_t fid, uint32_t *state)
{
    Call c(__func__);
    c.args("cmd=%d fid=%u", static_cast<int>(cmd), fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!state)
            return KQ_STATUS_PARAM_NULL;
        // The command is judged before the FID, so a wrong command with FID 5000 gives
        // CMD_UNSUPPORTED.
        if (cmd != KQ_ACCESS_CMD_GET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (fid > k_max_igmpv3_fid)
            return KQ_STATUS_PARAM_RANGE;
        const auto it = st().igmpv3.find(fid);
        *state = it == st().igmpv3.end() ? 0u : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_fdb_learn_ctrl_set(kq_swid_t swid, const kq_fdb_learn_ctrl_t *params)
{
    // Null plants a zeroed record. It reads back like a partition never set, but it does appear in
    // the picture.
    st().learn_ctrl[swid] = params ? *params : kq_fdb_learn_ctrl_t{};
}

void kq_sim_fdb_learn_mode_set(kq_swid_t swid, uint32_t mode) { st().learn_mode[swid] = mode; }

// Replaces the count and does not add to it.
void kq_sim_fdb_src_miss_drops_set(uint64_t packets) { st().src_miss_drops = packets; }

void kq_sim_fdb_igmpv3_state_set(kq_fid_t fid, uint32_t state) { st().igmpv3[fid] = state; }

} // extern "C"
