// The MPLS module: on and off, ILM tables, in-segments keyed by (ILM
// table, label) that forward to ECMP containers, and the MPLS attribute of
// router interfaces.
#include <kq_api_mpls.h>
#include <kq_sim.h>

#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct MplsState {
    bool initialised = false;
    kq_mpls_general_params_t params{};
    std::set<kq_mpls_ilm_table_t> tables;
    std::map<std::pair<kq_mpls_ilm_table_t, uint32_t>, kq_mpls_in_segment_data_t> segments;
    std::map<kq_router_interface_t, kq_mpls_router_interface_attributes_t> rif_attrs;
};

MplsState &state()
{
    static MplsState *s = new MplsState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] { state() = MplsState{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_mpls_init_set", "kq_api_mpls_deinit_set", "kq_api_mpls_ilm_init_set",
           "kq_api_mpls_in_segment_set", "kq_api_mpls_in_segment_get",
           "kq_api_mpls_router_interface_attributes_set"});

uint32_t ecmp_of(const kq_mpls_in_segment_data_t &d)
{
    return d.nhlfe_type == KQ_MPLS_NHLFE_TYPE_ECMP ? d.ecmp_id : 0;
}

const registry::Kind kSegment = registry::kind("mpls_in_segment");
const registry::Kind kEcmp = registry::kind("ecmp");

// An in-segment whose next hop is an ECMP container names it.
[[maybe_unused]] const bool kNames = registry::add_names({{"mpls_in_segment", "ecmp", KQ_STATUS_PARAM_ERROR}});
[[maybe_unused]] const bool kKind =
    registry::add_kind({"mpls_in_segment", [] { return static_cast<uint32_t>(state().segments.size()); }});

void ecmp_use(uint32_t id, int delta)
{
    if (!id)
        return;
    if (delta > 0)
        registry::hold(kSegment, {{kEcmp, id}});
    else
        registry::drop({{kEcmp, id}});
}

kq_status_t segment_set(kq_access_cmd_t cmd, const kq_mpls_in_segment_key_t &key,
                        const kq_mpls_in_segment_data_t *data)
{
    MplsState &s = state();
    if (!s.initialised)
        return KQ_STATUS_NOT_INITIALIZED;
    if (!s.tables.count(key.ilm_table))
        return KQ_STATUS_ENTRY_NOT_FOUND;
    const auto k = std::make_pair(key.ilm_table, key.in_label);
    const auto it = s.segments.find(k);
    if (cmd == KQ_ACCESS_CMD_DESTROY) {
        if (it == s.segments.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        ecmp_use(ecmp_of(it->second), -1);
        s.segments.erase(it);
        return KQ_STATUS_SUCCESS;
    }
    if (cmd != KQ_ACCESS_CMD_CREATE && cmd != KQ_ACCESS_CMD_EDIT)
        return KQ_STATUS_CMD_UNSUPPORTED;
    if (!data)
        return KQ_STATUS_PARAM_NULL;
    if (ecmp_of(*data)) {
        if (const kq_status_t st = registry::check(kSegment, {{kEcmp, ecmp_of(*data)}}); st != KQ_STATUS_SUCCESS)
            return st;
    }
    if (cmd == KQ_ACCESS_CMD_CREATE && it != s.segments.end())
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    if (cmd == KQ_ACCESS_CMD_EDIT && it == s.segments.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    ecmp_use(ecmp_of(*data), 1);
    if (it != s.segments.end())
        ecmp_use(ecmp_of(it->second), -1);
    s.segments[k] = *data;
    return KQ_STATUS_SUCCESS;
}

}  // namespace


extern "C" {

kq_status_t kq_api_mpls_init_set(kq_api_handle_t handle, const kq_mpls_general_params_t *params)
{
    Call c(__func__);
    if (c.recording() && params)
        c.args("label_min=%u label_max=%u reserved_max=%u p3=%u p4=%u p5=%u p6=%u p7=%u p8=%u",
               params->label_id_range_min, params->label_id_range_max, params->reserved_label_max,
               params->param[0], params->param[1], params->param[2], params->param[3], params->param[4],
               params->param[5]);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        if (state().initialised)
            return KQ_STATUS_ALREADY_INITIALIZED;
        if (params->label_id_range_min > params->label_id_range_max)
            return KQ_STATUS_PARAM_ERROR;
        state().initialised = true;
        state().params = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mpls_deinit_set(kq_api_handle_t handle)
{
    Call c(__func__);
    return api_call(c, handle, [&]() -> kq_status_t {
        MplsState &s = state();
        if (!s.initialised)
            return KQ_STATUS_NOT_INITIALIZED;
        s.initialised = false;
        s.tables.clear();
        for (const auto &[key, data] : s.segments)
            ecmp_use(ecmp_of(data), -1);
        s.segments.clear();
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mpls_ilm_init_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mpls_ilm_table_t table)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d table=%u", static_cast<int>(cmd), table);
    return api_call(c, handle, [&]() -> kq_status_t {
        MplsState &s = state();
        if (!s.initialised)
            return KQ_STATUS_NOT_INITIALIZED;
        if (cmd == KQ_ACCESS_CMD_ADD || cmd == KQ_ACCESS_CMD_CREATE)
            return s.tables.insert(table).second ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS;
        if (cmd != KQ_ACCESS_CMD_DESTROY)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!s.tables.count(table))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        for (const auto &e : s.segments)
            if (e.first.first == table)
                return KQ_STATUS_RESOURCE_IN_USE;
        s.tables.erase(table);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mpls_in_segment_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                       const kq_mpls_in_segment_key_t *key, const kq_mpls_in_segment_data_t *data)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d table=%u label=%u label_space=%u action=%u pop=%u nhlfe=%u ecmp=%u", static_cast<int>(cmd),
               key ? key->ilm_table : 0, key ? key->in_label : 0, key ? key->label_space : 0,
               data ? data->action : 0, data ? data->num_labels_to_pop : 0, data ? data->nhlfe_type : 0,
               data ? data->ecmp_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key)
            return KQ_STATUS_PARAM_NULL;
        return segment_set(cmd, *key, data);
    });
}

kq_status_t kq_api_mpls_in_segment_get(kq_api_handle_t handle, const kq_mpls_in_segment_key_t *key,
                                       kq_mpls_in_segment_data_t *data)
{
    Call c(__func__);
    if (c.recording())
        c.args("table=%u label=%u", key ? key->ilm_table : 0, key ? key->in_label : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !data)
            return KQ_STATUS_PARAM_NULL;
        const auto it = state().segments.find({key->ilm_table, key->in_label});
        if (it == state().segments.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *data = it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mpls_router_interface_attributes_set(kq_api_handle_t handle, kq_router_interface_t rif,
                                                        const kq_mpls_router_interface_attributes_t *attrs)
{
    Call c(__func__);
    if (c.recording())
        c.args("rif=%u mpls_enable=%u", rif, attrs ? attrs->mpls_enable : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attrs)
            return KQ_STATUS_PARAM_NULL;
        if (!rif_exists(rif))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        state().rif_attrs[rif] = *attrs;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_mpls_initialised(void)
{
    return state().initialised ? 1 : 0;
}

int kq_sim_mpls_ilm_table_exists(kq_mpls_ilm_table_t table)
{
    return state().tables.count(table) ? 1 : 0;
}

int kq_sim_mpls_rif_attributes_get(kq_router_interface_t rif, kq_mpls_router_interface_attributes_t *attrs)
{
    const auto it = state().rif_attrs.find(rif);
    if (it == state().rif_attrs.end() || !attrs)
        return -1;
    *attrs = it->second;
    return 0;
}

}  // extern "C"
