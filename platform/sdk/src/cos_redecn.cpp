// The model's RED/ECN: the general parameters, profiles numbered by the
// model, bindings of a profile to (port, traffic class, flow type) and the
// enables per (port, traffic class).  A bound profile cannot be deleted.
#include <kq_api_cos_redecn.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using BindKey = std::tuple<uint32_t, uint8_t, uint32_t>;  // lid, tc, flow type

// All RED/ECN state in one object, so that a reset can replace it whole. Each value in bindings is
// meant to be a key in profiles; the binding and delete calls keep it so by going through the
// registry.
struct Model {
    // Empty until the general parameters are first set, which lets readers tell "never set" from a
    // set of zeros.
    std::optional<kq_cos_redecn_global_t> general;
    std::map<uint32_t, kq_cos_redecn_profile_attr_t> profiles;
    // Goes up with each added profile and does not come down on delete, so a deleted id is not
    // handed out again before a reset. The first profile gets id 1.
    uint32_t next_id = 1;
    std::map<BindKey, uint32_t> bindings;
    std::map<std::pair<uint32_t, uint8_t>, kq_cos_redecn_enable_params_t> enables;
};

// Created on first use and not deleted, so the registrations below do not depend on static
// initialisation order across source files.
Model &model()
{
    static auto *m = new Model;
    return *m;
}

// The two kinds are looked up here, ahead of the registrations further down, because objects in
// one source file are initialised in the order they are written.
const registry::Kind kProfile = registry::kind("redecn_profile");
const registry::Kind kBinding = registry::kind("redecn_binding");

// A binding of (port, traffic class, flow type) names its profile, which
// must exist and is not deleted while bound.  A profile reads back as
// kq_cos_redecn_profile_attr_t; a binding ((lid << 32) | (tc << 8) | flow
// type) as its profile id (uint32_t).
uint64_t binding_id(const BindKey &k)
{
    // The lid is widened before the shift, as shifting a 32-bit value by 32 is undefined. Port
    // 0x10001, class 3, flow type 1 gives 0x1000100000301. The flow type must fit in the low 8
    // bits, or it would run into the class.
    return static_cast<uint64_t>(std::get<0>(k)) << 32 | static_cast<uint64_t>(std::get<1>(k)) << 8 | std::get<2>(k);
}

// The inverse of binding_id(): 0x1000100000301 splits into lid 0x10001, class 3 and flow type 1.
// The two must change together, since the registry hands back ids made by the other.
BindKey binding_key(uint64_t id)
{
    return BindKey{static_cast<uint32_t>(id >> 32), static_cast<uint8_t>(id >> 8), static_cast<uint32_t>(id & 0xff)};
}

[[maybe_unused]] const bool kNames =
    registry::add_names({{"redecn_binding", "redecn_profile", KQ_STATUS_ENTRY_NOT_FOUND}});
// Describes profiles to the registry through callbacks: count, existence, iteration, read and
// text. They go to model() on each call, so they follow the state after a reset.
[[maybe_unused]] const bool kProfileKind = registry::add_kind({
    "redecn_profile",
    [] { return static_cast<uint32_t>(model().profiles.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && model().profiles.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Iteration ends early once fn returns true.
        for (const auto &[id, p] : model().profiles)
            if (fn(id))
                return;
    },
    [](uint64_t id, void *out) {
        // An id too large for a profile is sent straight to end(), so it is answered as missing.
        // out is written only on a hit and must have room for the attribute struct whose size is
        // given below.
        auto it = id <= UINT32_MAX ? model().profiles.find(static_cast<uint32_t>(id)) : model().profiles.end();
        if (it != model().profiles.end())
            *static_cast<kq_cos_redecn_profile_attr_t *>(out) = it->second;
        return it != model().profiles.end();
    },
    sizeof(kq_cos_redecn_profile_attr_t),
    [](uint64_t id) { return registry::raw(model().profiles.at(static_cast<uint32_t>(id))); },
});
// Describes bindings the same way, with the packed binding_id() as the id and the bound profile's
// id as the value read back.
[[maybe_unused]] const bool kBindingKind = registry::add_kind({
    "redecn_binding",
    [] { return static_cast<uint32_t>(model().bindings.size()); },
    [](uint64_t id) { return (id & 0xff) < KQ_COS_REDECN_FLOW_TYPES && model().bindings.count(binding_key(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[k, id] : model().bindings)
            if (fn(binding_id(k)))
                return;
    },
    [](uint64_t id, void *out) {
        auto it = model().bindings.find(binding_key(id));
        if (it != model().bindings.end())
            *static_cast<uint32_t *>(out) = it->second;
        return it != model().bindings.end();
    },
    sizeof(uint32_t),
    [](uint64_t id) {
        // Names the port, class and flow type from the id's own bits and then the profile it
        // points to. at() requires that the binding exists.
        return registry::port_text(static_cast<uint32_t>(id >> 32)) + " tc " + std::to_string((id >> 8) & 0xff) +
               " flow " + std::to_string(id & 0xff) + " " +
               registry::text({kProfile, model().bindings.at(binding_key(id))});
    },
});
// The global settings and each (port, class)'s enables, in the chip's
// picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("redecn", [](std::vector<std::string> &out) {
    // The general parameters belong to no port, so they are printed once, and only after they have
    // been set.
    if (model().general)
        out.push_back("general " + registry::raw(*model().general));
    // Enables are left out when the port is gone or when their raw text is empty.
    for (const auto &[key, e] : model().enables)
        if (!registry::port_gone(key.first) && !registry::raw(e).empty())
            out.push_back(registry::port_text(key.first) + " tc " + std::to_string(key.second) + " " +
                          registry::raw(e));
}, registry::Shown::attribute);

// Returns true for an empty list without reading tcs, so null is fine with count 0. For any other
// count, callers must reject null first.
bool classes_ok(const uint8_t *tcs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (tcs[i] >= KQ_COS_REDECN_TC_COUNT)
            return false;
    return true;
}

// Assigning a fresh Model clears everything at once and sets next_id back to 1, so profile
// numbering starts over after a reset.
[[maybe_unused]] const bool kReset = on_reset([] { model() = Model{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_cos_redecn_general_param_set", "kq_api_cos_redecn_profile_set",
           "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_get",
           "kq_api_cos_redecn_tc_enable_set", "kq_api_cos_redecn_tc_enable_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_cos_redecn_general_param_set(kq_api_handle_t handle, const kq_cos_redecn_global_t *params)
{
    Call c(__func__);
    // The trace line is built before the null check inside the call, so params has to be tested
    // here as well before it is read.
    if (c.recording() && params)
        c.args("source=%u weight=%u", params->source_congestion_detection_only, params->weight);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        model().general = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_redecn_profile_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_cos_redecn_profile_attr_t *attr, uint32_t *profile_id)
{
    Call c(__func__);
    // Logs the id as passed in. For an add that is whatever the caller's variable held, not the
    // number assigned later.
    if (c.recording())
        c.args("cmd=%d profile=%u min=%u max=%u prob=%u", cmd, profile_id ? *profile_id : 0u,
               attr ? attr->min_threshold : 0u, attr ? attr->max_threshold : 0u,
               attr ? attr->drop_probability : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // profile_id is needed by all commands: delete and edit read it, add writes the new id to
        // it.
        if (!profile_id)
            return KQ_STATUS_PARAM_NULL;
        Model &m = model();
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            // The order matters: first the profile must exist, then the registry must agree to let
            // it go, and only then is it erased. If remove() fails, for instance because the
            // profile is still bound, its status is returned and the profile stays.
            if (!m.profiles.count(*profile_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            if (const kq_status_t st = registry::remove({kProfile, *profile_id}); st != KQ_STATUS_SUCCESS)
                return st;
            m.profiles.erase(*profile_id);
            return KQ_STATUS_SUCCESS;
        }
        // Delete has already returned by this point, so it needs no attr. The command is tested
        // before attr, so an unknown command is reported as unsupported even with a null attr.
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        // Equal thresholds are allowed; only a minimum above the maximum is refused. The drop
        // probability may be 0 to 100.
        if (attr->min_threshold > attr->max_threshold || attr->drop_probability > 100)
            return KQ_STATUS_PARAM_ERROR;
        // An edit replaces all the attributes under the same id, so existing bindings pick up the
        // new values without being touched.
        if (cmd == KQ_ACCESS_CMD_EDIT) {
            auto it = m.profiles.find(*profile_id);
            if (it == m.profiles.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            it->second = *attr;
            return KQ_STATUS_SUCCESS;
        }
        *profile_id = m.next_id++;
        // *profile_id already holds the new number here. Since the checks come first, a refused
        // add uses up no id.
        m.profiles[*profile_id] = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_redecn_profile_tc_bind_set(kq_api_handle_t handle, uint32_t log_port, kq_access_cmd_t cmd,
                                                  const uint8_t *traffic_classes, uint32_t count, uint32_t flow_type,
                                                  uint32_t profile_id)
{
    Call c(__func__);
    // Only the first class is logged, with -1 standing for an empty or null list.
    if (c.recording())
        c.args("lid=0x%x cmd=%d tc=%d count=%u flow=%u profile=%u", log_port, cmd,
               traffic_classes && count ? traffic_classes[0] : -1, count, flow_type, profile_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Must precede classes_ok(), which reads the list without testing the pointer.
        if (count && !traffic_classes)
            return KQ_STATUS_PARAM_NULL;
        if (!classes_ok(traffic_classes, count) || flow_type >= KQ_COS_REDECN_FLOW_TYPES)
            return KQ_STATUS_PARAM_ERROR;
        Model &m = model();
        if (cmd == KQ_ACCESS_CMD_BIND) {
            // Checks that the profile may be named by a binding before anything is stored. This
            // happens even with count 0, so a bind with no classes still reports a bad profile.
            if (const kq_status_t st = registry::check(kBinding, {{kProfile, profile_id}}); st != KQ_STATUS_SUCCESS)
                return st;
            // Looks at all the classes first, so one that is taken fails the call with none bound.
            // Binding again to the same profile is refused too: an unbind has to come first.
            for (uint32_t i = 0; i < count; ++i)
                if (m.bindings.count({log_port, traffic_classes[i], flow_type}))
                    return KQ_STATUS_ENTRY_ALREADY_BOUND;
            for (uint32_t i = 0; i < count; ++i) {
                const BindKey k{log_port, traffic_classes[i], flow_type};
                // The registry's record and the bindings map must change together. The record is
                // what the profile's delete relies on to see that it is in use, and unbinding
                // undoes both.
                registry::name({kBinding, binding_id(k)}, {{kProfile, profile_id}});
                m.bindings[k] = profile_id;
            }
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_UNBIND)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // As with binding, all classes are checked before the first is removed, so a failed unbind
        // changes nothing. profile_id is not compared: the port, class and flow type decide what
        // is unbound.
        for (uint32_t i = 0; i < count; ++i)
            if (!m.bindings.count({log_port, traffic_classes[i], flow_type}))
                return KQ_STATUS_ENTRY_NOT_BOUND;
        for (uint32_t i = 0; i < count; ++i) {
            const BindKey k{log_port, traffic_classes[i], flow_type};
            // Dropping the registry's record is what lets the profile be deleted once its last
            // binding is gone.
            registry::forget({kBinding, binding_id(k)});
            m.bindings.erase(k);
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_redecn_profile_tc_bind_get(kq_api_handle_t handle, uint32_t log_port, uint8_t traffic_class,
                                                  uint32_t flow_type, uint32_t *profile_id)
{
    Call c(__func__);
    c.args("lid=0x%x tc=%u flow=%u", log_port, traffic_class, flow_type);
    return api_call(c, handle, [&] {
        if (!profile_id)
            return KQ_STATUS_PARAM_NULL;
        if (traffic_class >= KQ_COS_REDECN_TC_COUNT || flow_type >= KQ_COS_REDECN_FLOW_TYPES)
            return KQ_STATUS_PARAM_ERROR;
        auto it = model().bindings.find({log_port, traffic_class, flow_type});
        // A valid key without a binding is an error here and *profile_id is left alone, unlike the
        // enable getter below, which answers with defaults.
        if (it == model().bindings.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *profile_id = it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_redecn_tc_enable_set(kq_api_handle_t handle, uint32_t log_port,
                                            const uint8_t *traffic_classes, uint32_t count,
                                            const kq_cos_redecn_enable_params_t *params)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x tc=%d count=%u red=%u ecn=%u", log_port, traffic_classes && count ? traffic_classes[0] : -1,
               count, params ? params->red_enable : 0u, params ? params->ecn_enable : 0u);
    return api_call(c, handle, [&] {
        if (!params || (count && !traffic_classes))
            return KQ_STATUS_PARAM_NULL;
        // One bad class or switch rejects the whole call before any class is written.
        if (!classes_ok(traffic_classes, count) || params->red_enable > 1 || params->ecn_enable > 1)
            return KQ_STATUS_PARAM_ERROR;
        // The same parameters go to each listed class, replacing what it had. Classes not listed
        // keep theirs, and count 0 succeeds without storing anything.
        for (uint32_t i = 0; i < count; ++i)
            model().enables[{log_port, traffic_classes[i]}] = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_redecn_tc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint8_t traffic_class,
                                            kq_cos_redecn_enable_params_t *params)
{
    Call c(__func__);
    c.args("lid=0x%x tc=%u", log_port, traffic_class);
    return api_call(c, handle, [&] {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        if (traffic_class >= KQ_COS_REDECN_TC_COUNT)
            return KQ_STATUS_PARAM_ERROR;
        // A class that was never set reads as a zeroed struct, so both RED and ECN are off, and
        // the lookup adds no entry.
        auto it = model().enables.find({log_port, traffic_class});
        *params = it == model().enables.end() ? kq_cos_redecn_enable_params_t{} : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

// Returns -1 until the general parameters have been set, then 0. It does not run through api_call
// and so takes the model mutex itself; params may be null to ask only whether they were set.
int kq_sim_redecn_general_get(kq_cos_redecn_global_t *params)
{
    std::lock_guard g(kqsim::model_mutex());
    if (!model().general)
        return -1;
    if (params)
        *params = *model().general;
    return 0;
}

}  // extern "C"
