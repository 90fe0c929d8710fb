// ECMP and LAG hash parameters of the model, kept per lid, and the
// switch-wide LAG hash flow parameters.
#include <kq_api_hash.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// One lid's settings for one hash kind. Both lists hold the caller's values in the caller's order,
// duplicates included, because they are assigned whole and not merged.
struct PortHash {
    kq_port_hash_params_t params{};
    std::vector<uint32_t> enables;
    std::vector<uint32_t> fields;
};

struct Model {
    // Indexed directly by KQ_SIM_PORT_HASH_ECMP or KQ_SIM_PORT_HASH_LAG, so those constants have
    // to stay within 0 and 1. A lid can have an entry in both maps, and the two are independent.
    std::map<uint32_t, PortHash> by_kind[2];
    // Empty until the first successful set, which keeps "not configured" distinct from "configured
    // with zeros".
    std::optional<kq_lag_hash_flow_params_t> lag_flow;
};

Model &model()
{
    // Built on first use and not freed, so it can be reached from another file's static
    // initialiser and still exists while static objects are being destroyed.
    static auto *m = new Model;
    return *m;
}

// Joins a list for the call log, so {3, 7, 9} becomes "3,7,9". It runs before the arguments are
// validated and so has to cope with bad ones: a null list gives empty text, and a count above
// KQ_PORT_HASH_LIST_MAX is cut off at that limit.
std::string list_text(const uint32_t *list, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; list && i < count && i < KQ_PORT_HASH_LIST_MAX; ++i) {
        if (i)
            text += ',';
        text += std::to_string(list[i]);
    }
    return text;
}

// Shared body of the ECMP and LAG setters, which differ in the logged call name and in the map
// that kind selects. Kind is used as an index without a check, so callers must pass one of the two
// constants.
kq_status_t port_hash_set(const char *func, int kind, kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                          const kq_port_hash_params_t *params, const uint32_t *enables, uint32_t enable_count,
                          const uint32_t *fields, uint32_t field_count)
{
    Call c(func);
    // The list texts are built only when the call is being recorded. Params may still be null
    // here, hence the zeros in its place.
    if (c.recording())
        c.args("cmd=%d lid=0x%x seed=%u symmetric=%u enables=%s fields=%s", cmd, lid, params ? params->seed : 0u,
               params ? params->symmetric : 0u, list_text(enables, enable_count).c_str(),
               list_text(fields, field_count).c_str());
    return api_call(c, handle, [&] {
        if (cmd != KQ_ACCESS_CMD_SET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // A null list is accepted when its count is zero. The order of these checks decides the
        // status when several things are wrong: an unsupported command with null params reports
        // the command.
        if (!params || (enable_count && !enables) || (field_count && !fields))
            return KQ_STATUS_PARAM_NULL;
        if (lid == 0)
            return KQ_STATUS_INVALID_PORT;
        if (params->hash_type > 1 || params->symmetric > 1 || enable_count > KQ_PORT_HASH_LIST_MAX ||
            field_count > KQ_PORT_HASH_LIST_MAX)
            return KQ_STATUS_PARAM_ERROR;
        // Nothing is stored until every check has passed, so a refused call leaves the lid's
        // earlier settings intact. The first set for a lid creates its entry here.
        PortHash &h = model().by_kind[kind][lid];
        h.params = *params;
        // A set replaces both lists entirely. A zero count leaves an empty list, not the previous
        // one.
        h.enables.assign(enables, enables + enable_count);
        h.fields.assign(fields, fields + field_count);
        return KQ_STATUS_SUCCESS;
    });
}

// Count is both input and output. With five stored values, a count of 3 copies three and leaves 3,
// while a null buffer or a count of 0 copies nothing and returns 5. A null count skips the list
// altogether.
void copy_out(const std::vector<uint32_t> &from, uint32_t *to, uint32_t *count)
{
    if (!count)
        return;
    if (!to || *count == 0) {
        *count = static_cast<uint32_t>(from.size());
        return;
    }
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(from.size()));
    std::copy_n(from.begin(), n, to);
    *count = n;
}

// Assigning a fresh Model clears both maps and the flow parameters in one step, while model()
// keeps returning the same object.
[[maybe_unused]] const bool kReset = on_reset([] { model() = Model{}; });
// Each port's ECMP and LAG hash settings (type, symmetry, enables and fields
// in the order given) and the switch-wide LAG flow parameters, in the chip's
// picture.  A port's seed is left out: it is the seed stored when the port's
// hash was configured, so it follows the order of the daemon's hash writes
// (a seed written after the ports' configuration does not reach them) rather
// than what the chip holds.
[[maybe_unused]] const bool kPicture = registry::add_setting(
    "port_hash",
    [](std::vector<std::string> &out) {
        // No line is produced before the flow parameters are set, so an unset model and one set to
        // zeros give different pictures.
        if (model().lag_flow)
            out.push_back("lag flow " + registry::raw(*model().lag_flow));
    },
    registry::Shown::attribute);
[[maybe_unused]] const bool kCalls = calls({"kq_api_router_ecmp_port_hash_params_set",
                                            "kq_api_lag_port_hash_flow_params_set", "kq_api_lag_hash_flow_params_set",
                                            "kq_api_lag_hash_flow_params_get"});

}  // namespace

// Removes the LAG entry alone; an ECMP entry under the same lid stays. A lid without an entry is
// fine. Unlike the kq_sim_ readers below, it takes no lock itself.
void kqsdk::lag_port_hash_drop(uint32_t lag_lid)
{
    model().by_kind[KQ_SIM_PORT_HASH_LAG].erase(lag_lid);
}

extern "C" {

kq_status_t kq_api_router_ecmp_port_hash_params_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                                                    const kq_port_hash_params_t *params, const uint32_t *enables,
                                                    uint32_t enable_count, const uint32_t *fields,
                                                    uint32_t field_count)
{
    return port_hash_set("kq_api_router_ecmp_port_hash_params_set", KQ_SIM_PORT_HASH_ECMP, handle, cmd, lid, params,
                         enables, enable_count, fields, field_count);
}

kq_status_t kq_api_lag_port_hash_flow_params_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                                                 const kq_port_hash_params_t *params, const uint32_t *enables,
                                                 uint32_t enable_count, const uint32_t *fields, uint32_t field_count)
{
    return port_hash_set("kq_api_lag_port_hash_flow_params_set", KQ_SIM_PORT_HASH_LAG, handle, cmd, lid, params,
                         enables, enable_count, fields, field_count);
}

kq_status_t kq_api_lag_hash_flow_params_set(kq_api_handle_t handle, const kq_lag_hash_flow_params_t *params)
{
    Call c("kq_api_lag_hash_flow_params_set");
    if (c.recording() && params)
        c.args("type=%u mask=0x%x seed=%u symmetric=%u", params->hash_type, params->field_mask, params->seed,
               params->symmetric);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // Refused before the store, so the earlier parameters stay in force.
        if (params->hash_type > 1)
            return KQ_STATUS_PARAM_ERROR;
        model().lag_flow = *params;
        return KQ_STATUS_SUCCESS;
    });
}

// Before any set this succeeds and returns all-zero parameters. kq_sim_lag_hash_flow_params_get
// returns -1 in that state, so use that one to tell the two apart.
kq_status_t kq_api_lag_hash_flow_params_get(kq_api_handle_t handle, kq_lag_hash_flow_params_t *params)
{
    Call c("kq_api_lag_hash_flow_params_get");
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        *params = model().lag_flow ? *model().lag_flow : kq_lag_hash_flow_params_t{};
        return KQ_STATUS_SUCCESS;
    });
}

// Each output pointer is optional, and the lists follow the count rules of copy_out. Returns -1
// for an unknown kind or a lid with no entry, leaving the outputs untouched.
int kq_sim_port_hash_get(int kind, uint32_t lid, kq_port_hash_params_t *params, uint32_t *enables,
                         uint32_t *enable_count, uint32_t *fields, uint32_t *field_count)
{
    std::lock_guard g(kqsim::model_mutex());
    // Guards the index into the two-element array below.
    if (kind != KQ_SIM_PORT_HASH_ECMP && kind != KQ_SIM_PORT_HASH_LAG)
        return -1;
    // Looked up with find, because operator[] would create an entry for the lid and change what
    // kq_sim_port_hash_count reports.
    const auto &m = model().by_kind[kind];
    auto it = m.find(lid);
    if (it == m.end())
        return -1;
    if (params)
        *params = it->second.params;
    copy_out(it->second.enables, enables, enable_count);
    copy_out(it->second.fields, fields, field_count);
    return 0;
}

// Number of lids configured for the kind. An unknown kind gives 0, the same answer as a kind with
// no entries.
uint32_t kq_sim_port_hash_count(int kind)
{
    std::lock_guard g(kqsim::model_mutex());
    if (kind != KQ_SIM_PORT_HASH_ECMP && kind != KQ_SIM_PORT_HASH_LAG)
        return 0;
    return static_cast<uint32_t>(model().by_kind[kind].size());
}

int kq_sim_lag_hash_flow_params_get(kq_lag_hash_flow_params_t *params)
{
    std::lock_guard g(kqsim::model_mutex());
    // Both "not set yet" and a null output pointer give -1.
    if (!model().lag_flow || !params)
        return -1;
    *params = *model().lag_flow;
    return 0;
}

}  // extern "C"
