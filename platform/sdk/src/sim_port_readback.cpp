// Per-port values the model reports that no other port file keeps: the
// capability and FEC capability, PTP parameters, loopback filter,
// forwarding mode, head-of-line times, priority tagging and the dynamic MAC
// limit, and the switch-wide parsing depth and lifetime limit.
#include <kq_api_port_readback.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// These initial values serve twice: values() returns them for a port without an entry, and a first
// write to any one field starts the rest of a new entry from them. Changing one changes what an
// untouched port reports.
struct PortValues {
    kq_port_capability_t capability{};
    std::vector<kq_port_fec_capability_t> fec;
    kq_port_ptp_params_t ptp{2, 0};  // no receive role, PTP off
    uint32_t loopback_filter = 2;    // enabled
    uint32_t forwarding_mode = 1;    // store-and-forward
    uint32_t hll_max = 0;
    uint32_t hll_stall = 0;
    uint32_t prio_tagged = 1;        // untagged
    uint32_t uc_limit = 0;
};

// The per-port entries sit beside the two switch-wide values, so a reset can replace them all in
// one assignment.
struct State {
    std::unordered_map<uint32_t, PortValues> ports;
    uint16_t parsing_depth = 96;
    uint64_t sll = 0;
};

State &st()
{
    // Never freed, so callbacks and late calls do not meet a destroyed object at shutdown.
    static auto *s = new State;
    return *s;
}

// Drops every port entry and returns the parsing depth to 96 and the lifetime limit to 0.
[[maybe_unused]] const bool kReset = on_reset([] { st() = State{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_capability_get", "kq_api_port_fec_capability_get", "kq_api_port_ptp_params_get",
           "kq_api_port_loopback_filter_set", "kq_api_port_loopback_filter_get", "kq_api_port_forwarding_mode_get",
           "kq_api_port_parsing_depth_get", "kq_api_port_sll_get", "kq_api_port_hll_get",
           "kq_api_vlan_port_prio_tagged_set", "kq_api_vlan_port_prio_tagged_get", "kq_api_fdb_uc_limit_port_set",
           "kq_api_fdb_uc_limit_port_get"});

// What an unknown port reads: the defaults, without making an entry.
const PortValues &values(uint32_t log_port)
{
    // Static because the function returns a reference, which must outlive the call. A reference
    // into the map instead lasts only until that entry is erased or the state is reset, so callers
    // copy what they need at once.
    static const PortValues kDefaults;
    auto it = st().ports.find(log_port);
    return it == st().ports.end() ? kDefaults : it->second;
}

// One per-port value read back as kept.
template <class V, class Read>
kq_status_t port_read(const char *name, kq_api_handle_t handle, uint32_t log_port, V *out, Read read)
{
    // The name is passed in because this helper serves several entry points, and each has to be
    // recorded under its own name.
    Call c(name);
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        // Checked before read is called, so a null output costs no lookup. The reader picks one
        // field out of the entry or the defaults, and its result is copied to the caller.
        if (!out)
            return KQ_STATUS_PARAM_NULL;
        *out = read(values(log_port));
        return KQ_STATUS_SUCCESS;
    });
}

} // namespace

extern "C" {

kq_status_t kq_api_port_capability_get(kq_api_handle_t handle, uint32_t log_port, kq_port_capability_t *capability)
{
    return port_read("kq_api_port_capability_get", handle, log_port, capability,
                     [](const PortValues &v) { return v.capability; });
}

kq_status_t kq_api_port_fec_capability_get(kq_api_handle_t handle, uint32_t log_port,
                                           kq_port_fec_capability_t *list, uint32_t *count)
{
    Call c("kq_api_port_fec_capability_get");
    // Logs the count the caller passed in, before it is overwritten below. Null pointers are
    // logged as 0, because the null check has not run yet.
    if (c.recording())
        c.args("lid=0x%x count=%u list=%d", log_port, count ? *count : 0u, list ? 1 : 0);
    return api_call(c, handle, [&] {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const auto &fec = values(log_port).fec;
        // A null list is a size query only when count is 0. With any other count the caller claims
        // room it did not supply, and the call is refused.
        if (!list) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(fec.size());
            return KQ_STATUS_SUCCESS;
        }
        // The caller's count first goes through list_count_lowered, then is capped at the number
        // of entries kept, so the copy never reads past the end of fec. If the lowered count is 4
        // and 6 entries are kept, 4 are copied and count becomes 4.
        const uint32_t n = std::min<uint32_t>(list_count_lowered("kq_api_port_fec_capability_get", *count),
                                              static_cast<uint32_t>(fec.size()));
        std::copy(fec.begin(), fec.begin() + n, list);
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_ptp_params_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                       kq_port_ptp_params_t *params)
{
    Call c("kq_api_port_ptp_params_get");
    c.args("cmd=%d lid=0x%x", static_cast<int>(cmd), log_port);
    return api_call(c, handle, [&] {
        // The command is tested before the pointer, so a wrong command with null params returns
        // CMD_UNSUPPORTED.
        if (cmd != KQ_ACCESS_CMD_GET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        *params = values(log_port).ptp;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_loopback_filter_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode)
{
    Call c("kq_api_port_loopback_filter_set");
    c.args("lid=0x%x mode=%u", log_port, mode);
    return api_call(c, handle, [&] {
        // Only 1 and 2 are modes. 0 is refused too, so this cannot be treated as a plain on/off
        // flag.
        if (mode != 1 && mode != 2)
            return KQ_STATUS_PARAM_ERROR;
        // Creates the port's entry if needed; its other fields then start from the defaults and go
        // on reading as before.
        st().ports[log_port].loopback_filter = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_loopback_filter_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode)
{
    return port_read("kq_api_port_loopback_filter_get", handle, log_port, mode,
                     [](const PortValues &v) { return v.loopback_filter; });
}

kq_status_t kq_api_port_forwarding_mode_get(kq_api_handle_t handle, uint32_t log_port, kq_port_forwarding_mode_t *mode)
{
    return port_read("kq_api_port_forwarding_mode_get", handle, log_port, mode, [](const PortValues &v) {
        // One kept value fills both fields of the result, so they can never differ here.
        return kq_port_forwarding_mode_t{v.forwarding_mode, v.forwarding_mode};
    });
}

kq_status_t kq_api_port_parsing_depth_get(kq_api_handle_t handle, uint16_t *depth)
{
    Call c("kq_api_port_parsing_depth_get");
    return api_call(c, handle, [&] {
        // A switch-wide value, so there is no port to look up and nothing that could be unknown.
        if (!depth)
            return KQ_STATUS_PARAM_NULL;
        *depth = st().parsing_depth;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_sll_get(kq_api_handle_t handle, uint64_t *sll)
{
    Call c("kq_api_port_sll_get");
    return api_call(c, handle, [&] {
        if (!sll)
            return KQ_STATUS_PARAM_NULL;
        *sll = st().sll;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_hll_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *hll_max, uint32_t *hll_stall)
{
    Call c("kq_api_port_hll_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        // Both pointers are checked before either is written, so a failed call leaves the caller's
        // variables as they were.
        if (!hll_max || !hll_stall)
            return KQ_STATUS_PARAM_NULL;
        *hll_max = values(log_port).hll_max;
        *hll_stall = values(log_port).hll_stall;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_vlan_port_prio_tagged_set(kq_api_handle_t handle, uint32_t log_port, uint32_t state)
{
    Call c("kq_api_vlan_port_prio_tagged_set");
    c.args("lid=0x%x state=%u", log_port, state);
    return api_call(c, handle, [&] {
        // As with the loopback filter, the states are 1 and 2, and 0 is an error.
        if (state != 1 && state != 2)
            return KQ_STATUS_PARAM_ERROR;
        st().ports[log_port].prio_tagged = state;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_vlan_port_prio_tagged_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *state)
{
    return port_read("kq_api_vlan_port_prio_tagged_get", handle, log_port, state,
                     [](const PortValues &v) { return v.prio_tagged; });
}

kq_status_t kq_api_fdb_uc_limit_port_set(kq_api_handle_t handle, uint32_t log_port, uint32_t limit)
{
    Call c("kq_api_fdb_uc_limit_port_set");
    c.args("lid=0x%x limit=%u", log_port, limit);
    return api_call(c, handle, [&] {
        // Any 32-bit limit is accepted, 0 included, which is also what an unset port reads. The
        // value is kept for the getter and is not applied to anything in this file.
        st().ports[log_port].uc_limit = limit;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_limit_port_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *limit)
{
    return port_read("kq_api_fdb_uc_limit_port_get", handle, log_port, limit,
                     [](const PortValues &v) { return v.uc_limit; });
}

void kq_sim_port_fec_capability_set(uint32_t log_port, const kq_port_fec_capability_t *list, uint32_t count)
{
    // Replaces the whole list. A null list counts as empty whatever count says: adding 0 to a null
    // pointer is allowed in C++, so assign gets an empty range and clears the old entries.
    st().ports[log_port].fec.assign(list, list + (list ? count : 0));
}

void kq_sim_port_ptp_params_set(uint32_t log_port, const kq_port_ptp_params_t *params)
{
    // Null leaves the earlier parameters in place and creates no entry, unlike the FEC setter
    // above, where null clears.
    if (params)
        st().ports[log_port].ptp = *params;
}

void kq_sim_port_forwarding_mode_set(uint32_t log_port, uint32_t mode)
{
    // Stored without a range check, so a test can make the getter report any value, in both fields
    // of its result.
    st().ports[log_port].forwarding_mode = mode;
}

void kq_sim_port_hll_set(uint32_t log_port, uint32_t hll_max, uint32_t hll_stall)
{
    // Both times are replaced together; to change one, the caller has to pass the other again.
    st().ports[log_port].hll_max = hll_max;
    st().ports[log_port].hll_stall = hll_stall;
}

void kq_sim_parsing_depth_set(uint16_t depth)
{
    // Holds for the whole switch until the next call or a reset.
    st().parsing_depth = depth;
}

void kq_sim_sll_set(uint64_t sll)
{
    st().sll = sll;
}

} // extern "C"
