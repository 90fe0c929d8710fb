// Usage thresholds of the resource manager's tables and the utilisation of
// its hardware tables, as the model keeps them.
#include <kq_api_rm_thresholds.h>

#include <map>
#include <utility>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

using Pair = std::pair<uint32_t, uint32_t>;

// Each map is keyed by table type, and a missing key carries meaning: no thresholds for that type,
// or a utilisation of 0. The SDK and hardware thresholds number their types apart, so they sit in
// separate maps with separate upper bounds.
struct State {
    std::map<uint32_t, Pair> sdk;
    std::map<uint32_t, Pair> hw;
    std::map<uint32_t, uint32_t> hw_utilization;
};

State &state()
{
    // Made on first use and not deleted, so the registrations below can run during static
    // initialisation and the maps still stand while other statics are destroyed at exit.
    static auto *s = new State;
    return *s;
}

// Assigns into the same State object, so thresholds and utilisation figures are dropped together
// while references to the maps stay valid.
[[maybe_unused]] const bool kReset = on_reset([] { state() = State{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_rm_sdk_table_thresholds_set", "kq_api_rm_sdk_table_thresholds_get",
           "kq_api_rm_hw_table_thresholds_set", "kq_api_rm_hw_table_thresholds_get", "kq_api_rm_hw_utilization_get"});

// Shared body of the two set calls, which differ only in the map and the highest type they pass.
// The caller also passes its own name, since __func__ here would give thresholds_set.
kq_status_t thresholds_set(const char *name, std::map<uint32_t, Pair> &table, uint32_t max, kq_api_handle_t handle,
                           kq_access_cmd_t cmd, uint32_t type, uint32_t first, uint32_t second)
{
    Call c(name);
    c.args("cmd=%d type=%u first=%u second=%u", static_cast<int>(cmd), type, first, second);
    return api_call(c, handle, [&] {
        // The bound is inclusive, and it is tested before the command, so an out-of-range type
        // answers PARAM_ERROR whatever the command.
        if (type > max)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_ADD) {
            // Equal thresholds pass: 80 and 80 are stored, while 90 and 80 are refused and leave
            // an earlier pair as it was.
            if (first > second)
                return KQ_STATUS_PARAM_ERROR;
            // A second ADD for the same type replaces the pair; there is no already-exists answer.
            table[type] = {first, second};
            return KQ_STATUS_SUCCESS;
        }
        // The two thresholds are ignored here. The erase count tells a removed pair from one that
        // was not there.
        if (cmd == KQ_ACCESS_CMD_DELETE)
            return table.erase(type) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t thresholds_get(const char *name, const std::map<uint32_t, Pair> &table, uint32_t max,
                           kq_api_handle_t handle, uint32_t type, uint32_t *first, uint32_t *second)
{
    Call c(name);
    c.args("type=%u", type);
    return api_call(c, handle, [&] {
        if (!first || !second)
            return KQ_STATUS_PARAM_NULL;
        if (type > max)
            return KQ_STATUS_PARAM_ERROR;
        // A type without a pair answers ENTRY_NOT_FOUND, and both outputs keep what the caller had
        // in them.
        auto it = table.find(type);
        if (it == table.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *first = it->second.first;
        *second = it->second.second;
        return KQ_STATUS_SUCCESS;
    });
}

}  // namespace

extern "C" {

kq_status_t kq_api_rm_sdk_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t table_type,
                                               uint32_t first_threshold, uint32_t second_threshold)
{
    return thresholds_set(__func__, state().sdk, KQ_RM_SDK_THRESHOLD_TABLE_TYPE_MAX, handle, cmd, table_type, first_threshold,
                          second_threshold);
}

kq_status_t kq_api_rm_sdk_table_thresholds_get(kq_api_handle_t handle, uint32_t table_type,
                                               uint32_t *first_threshold, uint32_t *second_threshold)
{
    return thresholds_get(__func__, state().sdk, KQ_RM_SDK_THRESHOLD_TABLE_TYPE_MAX, handle, table_type, first_threshold,
                          second_threshold);
}

kq_status_t kq_api_rm_hw_table_thresholds_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t table_type,
                                              uint32_t first_threshold, uint32_t second_threshold)
{
    return thresholds_set(__func__, state().hw, KQ_RM_HW_TABLE_TYPE_MAX, handle, cmd, table_type, first_threshold,
                          second_threshold);
}

kq_status_t kq_api_rm_hw_table_thresholds_get(kq_api_handle_t handle, uint32_t table_type,
                                              uint32_t *first_threshold, uint32_t *second_threshold)
{
    return thresholds_get(__func__, state().hw, KQ_RM_HW_TABLE_TYPE_MAX, handle, table_type, first_threshold,
                          second_threshold);
}

kq_status_t kq_api_rm_hw_utilization_get(kq_api_handle_t handle, uint32_t table_type,
                                         kq_rm_hw_utilization_t *utilization)
{
    Call c("kq_api_rm_hw_utilization_get");
    c.args("type=%u", table_type);
    return api_call(c, handle, [&] {
        if (!utilization)
            return KQ_STATUS_PARAM_NULL;
        if (table_type > KQ_RM_HW_TABLE_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        // A type whose figure was not set reads as 0 with SUCCESS, unlike the threshold calls,
        // which answer ENTRY_NOT_FOUND.
        auto it = state().hw_utilization.find(table_type);
        utilization->hw_table_type = table_type;
        utilization->utilization = it == state().hw_utilization.end() ? 0 : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_rm_hw_utilization_set(uint32_t table_type, uint32_t utilization)
{
    // Overwrites an earlier figure; kq_api_rm_hw_utilization_get hands it back unscaled.
    state().hw_utilization[table_type] = utilization;
}

}  // extern "C"
