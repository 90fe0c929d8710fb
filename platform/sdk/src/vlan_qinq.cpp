// QinQ mode per logical port: what was set is read back.
#include <kq_api_vlan_qinq.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "registry.h"

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps one QinQ mode per logical port, shared by the set call, the get call and a "qinq_mode"
// setting that lists the ports in the picture. A port without an entry reads as mode 0, so the
// reset hook only has to clear the map.
std::unordered_map<uint32_t, uint32_t> &mode_by_lid()
{
    static auto *m = new std::unordered_map<uint32_t, uint32_t>;
    return *m;
}

[[maybe_unused]] const bool kReset = on_reset([] { mode_by_lid().clear(); });
// Each port's mode when not the start value (0), in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting(
    "qinq_mode",
    [](std::vector<std::string> &out) {
        // A port set to 1 and then back to 0 still has an entry, so the mode is tested here to
        // show it like a port never set. Entries of ports that are gone stay in the map and are
        // only skipped.
        for (const auto &[lid, mode] : mode_by_lid())
            if (mode != 0 && !registry::port_gone(lid))
                out.push_back(registry::port_text(lid) + " mode " + std::to_string(mode));
    },
    registry::Shown::attribute);
[[maybe_unused]] const bool kCalls = calls({"kq_api_vlan_port_qinq_mode_set", "kq_api_vlan_port_qinq_mode_get"});

} // namespace

extern "C" {

kq_status_t kq_api_vlan_port_qinq_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x mode=%u", log_port, mode);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The mode is unsigned, so one upper bound is enough; the maximum itself is accepted, and
        // a refused mode leaves the stored one unchanged.
        if (mode > KQ_VLAN_QINQ_MODE_MAX)
            return KQ_STATUS_PARAM_RANGE;
        mode_by_lid()[log_port] = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_vlan_port_qinq_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        // Looking up with find keeps a read from adding an entry for the port.
        auto it = mode_by_lid().find(log_port);
        *mode = it == mode_by_lid().end() ? 0u : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

} // extern "C"
