// Switch-wide layer-2 settings: kept as given, read back by the simulator
// controls.
#include <kq_api_switch.h>
#include <kq_api_port_readback.h>

#include <map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Setters check their arguments and write into one State record, which the kq_sim_switch functions
// and the ethertype getter read back. The record is reached through st() alone, so the reset hook
// and the text listing for the registry work on the same values. A setting that was not made has a
// fixed answer: -1 for the learning and isolation modes, 0 for an ethertype. A refused call leaves
// the record as it was.
struct State {
    std::map<uint8_t, uint32_t> learn_mode;     // by swid
    std::map<uint16_t, uint16_t> ethertypes;    // by index
    int32_t isolate_mode = -1;
};

State &st()
{
    // Built on first use and not deleted, so it stays valid whatever the order in which static
    // objects go at exit.
    static State *s = new State;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] { st() = State{}; });
// Learning mode per partition, the ethertypes and the isolation mode, in
// the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("switch", [](std::vector<std::string> &out) {
    for (const auto &[swid, mode] : st().learn_mode)
        out.push_back("swid " + std::to_string(swid) + " learn " + std::to_string(mode));
    for (const auto &[index, type] : st().ethertypes)
        out.push_back("ethertype " + std::to_string(index) + " " + std::to_string(type));
    // Written even when nothing was set, as -1; the two maps above add a line only for entries
    // they hold.
    out.push_back("isolate mode " + std::to_string(st().isolate_mode));
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_fdb_learn_mode_set", "kq_api_port_vlan_ethertype_set", "kq_api_port_vlan_ethertype_get", "kq_api_port_isolate_mode_set"});

} // namespace

extern "C" {

kq_status_t kq_api_fdb_learn_mode_set(kq_api_handle_t handle, uint8_t swid, uint32_t mode)
{
    Call c(__func__);
    c.args("swid=%u mode=%u", swid, mode);
    return api_call(c, handle, [&] {
        if (mode > 2)
            return KQ_STATUS_PARAM_ERROR;
        st().learn_mode[swid] = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_vlan_ethertype_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           const kq_vlan_ethertype_t *ethertypes, uint32_t count)
{
    Call c(__func__);
    c.args("cmd=%d ethertype=0x%x index=%u count=%u", static_cast<int>(cmd), ethertypes ? ethertypes[0].ethertype : 0u,
           ethertypes ? ethertypes[0].index : 0u, count);
    return api_call(c, handle, [&] {
        if (!ethertypes || count == 0)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // The command was checked above, so the else branch means DELETE. ADD overwrites: index 1
        // given twice in one list keeps the later ethertype. Deleting an index that is not held
        // changes nothing and still succeeds.
        for (uint32_t i = 0; i < count; ++i) {
            if (cmd == KQ_ACCESS_CMD_ADD)
                st().ethertypes[ethertypes[i].index] = ethertypes[i].ethertype;
            else
                st().ethertypes.erase(ethertypes[i].index);
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_isolate_mode_set(kq_api_handle_t handle, const kq_port_isolate_params_t *params)
{
    Call c(__func__);
    c.args("mode=%u", params ? params->mode : 0u);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // Just 0 and 1 pass, so a stored mode cannot be mistaken for the -1 of an unset one.
        if (params->mode > 1)
            return KQ_STATUS_PARAM_ERROR;
        st().isolate_mode = static_cast<int32_t>(params->mode);
        return KQ_STATUS_SUCCESS;
    });
}

int32_t kq_sim_switch_learn_mode(uint8_t swid)
{
    auto it = st().learn_mode.find(swid);
    return it == st().learn_mode.end() ? -1 : static_cast<int32_t>(it->second);
}

uint16_t kq_sim_switch_vlan_ethertype(uint16_t index)
{
    auto it = st().ethertypes.find(index);
    // 0 also comes back for an index stored with ethertype 0, which the setter accepts.
    return it == st().ethertypes.end() ? 0 : it->second;
}

int32_t kq_sim_switch_isolate_mode(void)
{
    return st().isolate_mode;
}


kq_status_t kq_api_port_vlan_ethertype_get(kq_api_handle_t handle, kq_vlan_ethertype_info_t *ethertypes,
                                           uint32_t *count)
{
    Call c("kq_api_port_vlan_ethertype_get");
    c.args("count=%u", count ? *count : 0u);
    return api_call(c, handle, [&] {
        if (!ethertypes || !count)
            return KQ_STATUS_PARAM_NULL;
        uint32_t n = 0;
        for (const auto &[index, ethertype] : st().ethertypes) {
            // On entry *count is the room in the list, on return the number written. With three
            // ethertypes held and room for two, the two lowest indexes are copied and *count stays
            // 2.
            if (n == *count)
                break;
            ethertypes[n++] = kq_vlan_ethertype_info_t{ethertype, 0, 0};
        }
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

} // extern "C"
