// Accepted frame types per logical port: what was set is read back.
#include <kq_api_vlan_frame_types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "registry.h"

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps a table from logical port to accepted frame types, written by the set call and read by the
// get call, each running its body through api_call. A port never set has no entry, and the get
// answers 1 for all three types. The reset hook empties the table, which takes every port back to
// that answer.
std::unordered_map<uint32_t, kq_vlan_frame_types_t> &types_by_lid()
{
    // Made on first use, so the order of static initialisers does not matter, and never deleted,
    // so no destructor at exit can take it from a late caller.
    static auto *m = new std::unordered_map<uint32_t, kq_vlan_frame_types_t>;
    return *m;
}

[[maybe_unused]] const bool kReset = on_reset([] { types_by_lid().clear(); });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_vlan_port_accptd_frm_types_set", "kq_api_vlan_port_accptd_frm_types_get"});

} // namespace

extern "C" {

kq_status_t kq_api_vlan_port_accptd_frm_types_set(kq_api_handle_t handle, uint32_t log_port,
                                                  const kq_vlan_frame_types_t *types)
{
    Call c(__func__);
    // The arguments are read before the lambda's null check, so a null pointer has to be ruled out
    // here too.
    if (c.recording() && types)
        c.args("lid=0x%x untagged=%u prio=%u tagged=%u", log_port, types->allow_untagged, types->allow_priotagged,
               types->allow_tagged);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!types)
            return KQ_STATUS_PARAM_NULL;
        // Tested before the store, so a refused call, say with allow_tagged 2, leaves the port's
        // earlier entry as it was.
        if (types->allow_untagged > 1 || types->allow_priotagged > 1 || types->allow_tagged > 1)
            return KQ_STATUS_PARAM_ERROR;
        types_by_lid()[log_port] = *types;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_vlan_port_accptd_frm_types_get(kq_api_handle_t handle, uint32_t log_port,
                                                  kq_vlan_frame_types_t *types)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!types)
            return KQ_STATUS_PARAM_NULL;
        // A find, not operator[], which would insert 0, 0, 0 for an unset port and make later
        // reads answer that instead of 1, 1, 1.
        auto it = types_by_lid().find(log_port);
        *types = it == types_by_lid().end() ? kq_vlan_frame_types_t{1, 1, 1} : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

} // extern "C"
