// The MPLS module: on and off, ILM tables, in-segments keyed by (ILM
// table, label) that forward to ECMP containers, and the MPLS attribute of
// router interfaces.
#include <kq_api_mpls.h>
#include <kq_sim.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps the MPLS switch, the ILM tables, the in-segments and the per-RIF attributes in one state
// object. Initialisation must come first, then an ILM table, and only then can a segment be
// created in it. Each segment holds its table, and its ECMP container if it forwards to one, in
// the object registry, so creating, editing, destroying and deinitialising must each keep those
// holds matched to the stored segments. The RIF attributes stand apart from this: they depend on
// the RIF alone.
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
    // Gives 0 when the segment does not forward to an ECMP container, whatever ecmp_id contains.
    // Checking, holding and dropping all go through this function, so a stray id in another type
    // of segment never takes or releases a hold.
    return d.nhlfe_type == KQ_MPLS_NHLFE_TYPE_ECMP ? d.ecmp_id : 0;
}

const registry::Kind kSegment = registry::kind("mpls_in_segment");
const registry::Kind kEcmp = registry::kind("ecmp");
const registry::Kind kTable = registry::kind("mpls_ilm_table");
const registry::Kind kRifAttributes = registry::kind("mpls_rif_attributes");
const registry::Kind kRif = registry::kind("rif");

// An in-segment names its ILM table, and its ECMP container when that is its
// next hop: neither goes while a segment names it.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"mpls_in_segment", "ecmp", KQ_STATUS_PARAM_ERROR},
    {"mpls_in_segment", "mpls_ilm_table", KQ_STATUS_ENTRY_NOT_FOUND},
    {"mpls_rif_attributes", "rif", KQ_STATUS_ENTRY_NOT_FOUND},
});
[[maybe_unused]] const bool kRifAttributesKind = registry::add_kind({
    "mpls_rif_attributes",
    [] { return static_cast<uint32_t>(state().rif_attrs.size()); },
    [](uint64_t id) { return id <= UINT16_MAX && state().rif_attrs.count(static_cast<kq_router_interface_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // The walk follows the map's ascending RIF order and stops as soon as fn returns true.
        for (const auto &[rif, a] : state().rif_attrs)
            if (fn(rif))
                return;
    },
    [](uint64_t id, void *out) {
        // An id too large for a RIF is treated like one without attributes: the result is false
        // and out is not written.
        auto it = id <= UINT16_MAX ? state().rif_attrs.find(static_cast<kq_router_interface_t>(id)) : state().rif_attrs.end();
        if (it == state().rif_attrs.end())
            return false;
        *static_cast<kq_mpls_router_interface_attributes_t *>(out) = it->second;
        return true;
    },
    sizeof(kq_mpls_router_interface_attributes_t),
});
[[maybe_unused]] const bool kTableKind = registry::add_kind({
    "mpls_ilm_table",
    [] { return static_cast<uint32_t>(state().tables.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && state().tables.count(static_cast<kq_mpls_ilm_table_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (kq_mpls_ilm_table_t t : state().tables)
            if (fn(t))
                return;
    },
});
// Only a count is registered for segments, since their key is a pair and not a single id.
[[maybe_unused]] const bool kKind =
    registry::add_kind({"mpls_in_segment", [] { return static_cast<uint32_t>(state().segments.size()); }});

void ecmp_use(uint32_t id, int delta)
{
    // 0 is what ecmp_of returns for a segment without a container, so callers can pass its result
    // on without testing it.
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
    // Segments cannot be changed before kq_api_mpls_init_set or after the deinit, not even to
    // destroy one.
    if (!s.initialised)
        return KQ_STATUS_NOT_INITIALIZED;
    // The table is checked for every command, ahead of the command itself, so a request on an
    // unknown table reports the table even when the command is unsupported.
    if (const kq_status_t st = registry::check(kSegment, {{kTable, key.ilm_table}}); st != KQ_STATUS_SUCCESS)
        return st;
    // Only table and label form the key. label_space is logged but not part of it, so two requests
    // that differ only there address the same segment.
    const auto k = std::make_pair(key.ilm_table, key.in_label);
    const auto it = s.segments.find(k);
    if (cmd == KQ_ACCESS_CMD_DESTROY) {
        if (it == s.segments.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Both holds are dropped before the erase, because the container id has to be read from
        // the stored segment.
        ecmp_use(ecmp_of(it->second), -1);
        registry::drop({{kTable, key.ilm_table}});
        s.segments.erase(it);
        return KQ_STATUS_SUCCESS;
    }
    if (cmd != KQ_ACCESS_CMD_CREATE && cmd != KQ_ACCESS_CMD_EDIT)
        return KQ_STATUS_CMD_UNSUPPORTED;
    if (!data)
        return KQ_STATUS_PARAM_NULL;
    // The container must be acceptable before anything is changed; segments of other types skip
    // this.
    if (ecmp_of(*data)) {
        if (const kq_status_t st = registry::check(kSegment, {{kEcmp, ecmp_of(*data)}}); st != KQ_STATUS_SUCCESS)
            return st;
    }
    if (cmd == KQ_ACCESS_CMD_CREATE && it != s.segments.end())
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    if (cmd == KQ_ACCESS_CMD_EDIT && it == s.segments.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    // The new container is held before the old one is dropped. Editing a segment from container 5
    // to 7 holds 7 and then drops 5; editing it from 7 to 7 leaves one hold and never lets 7 go
    // unheld in between.
    ecmp_use(ecmp_of(*data), 1);
    if (it != s.segments.end())
        ecmp_use(ecmp_of(it->second), -1);
    else
        registry::hold(kSegment, {{kTable, key.ilm_table}});
    // Creates or overwrites the entry. All refusals are behind this point, so the holds and the
    // stored segment change together.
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
        // A second init is refused and does not update the parameters; they can be set again after
        // a deinit.
        if (state().initialised)
            return KQ_STATUS_ALREADY_INITIALIZED;
        // Equal limits are allowed and give a range of one label.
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
        // Removing the segments in bulk bypasses segment_set, so the holds each one took have to
        // be dropped here. The loop must run before the clear, which discards the container and
        // table ids it needs.
        for (const auto &[key, data] : s.segments) {
            ecmp_use(ecmp_of(data), -1);
            registry::drop({{kTable, key.first}});
        }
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
        // ADD and CREATE do the same thing, and insert reports through its second member whether
        // the table was new.
        if (cmd == KQ_ACCESS_CMD_ADD || cmd == KQ_ACCESS_CMD_CREATE)
            return s.tables.insert(table).second ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS;
        if (cmd != KQ_ACCESS_CMD_DESTROY)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!s.tables.count(table))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The registry can refuse while a segment still names the table, and the table then stays
        // in the set.
        if (const kq_status_t st = registry::remove({kTable, table}); st != KQ_STATUS_SUCCESS)
            return st;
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
        // Only the key is required here; segment_set asks for the data after it has dealt with
        // DESTROY, which needs none.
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
        // There is no test for initialisation: the deinit empties the map, so a lookup then ends
        // in the not-found status.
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
        // The attributes are the RIF's own: they need it to exist but do not
        // keep it from being deleted.
        if (const kq_status_t st = registry::check(kRifAttributes, {{kRif, rif}}); st != KQ_STATUS_SUCCESS)
            return st;
        // Setting the attributes again replaces the earlier ones. No hold is taken on the RIF, and
        // MPLS need not be initialised.
        state().rif_attrs[rif] = *attrs;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_mpls_initialised(void)
{
    return state().initialised ? 1 : 0;
}

}  // extern "C"
