// The packet parser of the model: the port parser attributes and the flex
// parser's objects, each checked against the objects it names.
#include <kq_api_flex_parser.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Models the parser as port attributes plus a chain of objects: transitions lead to parse points,
// and parse points and registers use extraction points. The API calls change the maps of one
// shared Model and, alongside, the registry's record of which object names which, so a map and its
// references must change together. Extraction and parse points can be created only after init, and
// deinit wants them and the transitions gone. The registry kinds let other code count, find, walk
// and describe the objects, and kq_sim_flex_parser_state_get sums them up for tests.
struct Model {
    // What the getter returns until a caller sets attributes, and what a reset brings back.
    kq_port_parser_attr_t attr{1, KQ_PORT_PARSE_DEPTH_DEFAULT, 0, 0, 0};
    bool initialised = false;
    // One counter serves extraction points and parse points: creating one of each on a fresh model
    // gives 1 and 2. It starts at 1 because a parse point's fexp_id of 0 means none. Ids of
    // destroyed objects are not handed out again before a reset.
    uint32_t next_id = 1;
    // Only the presence of the id matters; the bool is not read.
    std::map<uint32_t, bool> fexps;                     // id
    std::map<uint32_t, kq_flex_parser_fpp_t> fpps;      // id -> record
    // An entry with an empty list is a register that was created but has no extraction points set.
    std::map<uint8_t, std::vector<kq_flex_parser_ext_point_t>> registers;  // gp reg -> points
    // The value half of the key is the record's own value field, so one header can have several
    // transitions, one for each value.
    std::map<std::pair<uint32_t, uint32_t>, kq_flex_parser_transition_t> transitions;  // (header, value)
};

Model &model()
{
    // Created on first use and kept until the process ends, whatever order the static initialisers
    // below run in.
    static auto *m = new Model;
    return *m;
}

const registry::Kind kFexp = registry::kind("flex_fexp");
const registry::Kind kFpp = registry::kind("flex_fpp");
const registry::Kind kRegister = registry::kind("flex_register");
const registry::Kind kTransition = registry::kind("flex_transition");

uint64_t transition_id(uint32_t header, uint32_t value)
{
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. Header 2 with value
    // 5 gives 0x200000005.
    return static_cast<uint64_t>(header) << 32 | value;
}

// Hands each key to fn in ascending order until fn returns true. It needs keys that convert to a
// number, so transitions, keyed by a pair, have their own loop.
template <class Map>
void walk_keys(const Map &map, const std::function<bool(uint64_t)> &fn)
{
    for (const auto &[key, v] : map)
        if (fn(key))
            return;
}

// A parse point names its extraction point, a register's extraction points
// name theirs, a transition ((header << 32) | value) names its parse point:
// none is destroyed while named.  A parse point reads back as the SDK's
// record, a transition as kq_flex_parser_transition_t.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"flex_fpp", "flex_fexp", KQ_STATUS_ENTRY_NOT_FOUND},
    {"flex_register", "flex_fexp", KQ_STATUS_ENTRY_NOT_FOUND},
    {"flex_transition", "flex_fpp", KQ_STATUS_ENTRY_NOT_FOUND},
});
// Ids arrive as 64 bits and are range-tested before they are narrowed, so a large one cannot match
// by its low half. The null reader and size 0 mean there is no record to copy out.
[[maybe_unused]] const bool kFexpKind = registry::add_kind({
    "flex_fexp",
    [] { return static_cast<uint32_t>(model().fexps.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && model().fexps.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_keys(model().fexps, fn); },
    nullptr,
    0,
    // An extraction point holds nothing of its own: what names it says what
    // it is for.
    [](uint64_t) { return std::string(); },
});
[[maybe_unused]] const bool kFppKind = registry::add_kind({
    "flex_fpp",
    [] { return static_cast<uint32_t>(model().fpps.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && model().fpps.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_keys(model().fpps, fn); },
    [](uint64_t id, void *out) {
        // An id too wide for the map is treated as not found.
        auto it = id <= UINT32_MAX ? model().fpps.find(static_cast<uint32_t>(id)) : model().fpps.end();
        if (it == model().fpps.end())
            return false;
        *static_cast<kq_flex_parser_fpp_t *>(out) = it->second;
        return true;
    },
    sizeof(kq_flex_parser_fpp_t),
    [](uint64_t id) {
        // Works on a copy, so that the extraction point's id can be blanked in the raw bytes and
        // described by registry::text instead. The id must exist, since at() throws otherwise.
        kq_flex_parser_fpp_t fpp = model().fpps.at(static_cast<uint32_t>(id));
        const uint32_t fexp = fpp.fexp_id;
        fpp.fexp_id = 0;
        return registry::raw(fpp) + " fexp " + (fexp ? registry::text({kFexp, fexp}) : std::string("none"));
    },
});
[[maybe_unused]] const bool kRegisterKind = registry::add_kind({
    "flex_register",
    [] { return static_cast<uint32_t>(model().registers.size()); },
    [](uint64_t id) { return id <= UINT8_MAX && model().registers.count(static_cast<uint8_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_keys(model().registers, fn); },
    nullptr,
    0,
    // The register's number is the caller's; its extraction points in the
    // order given.
    [](uint64_t id) {
        // A register without points ends after the word "points". Otherwise each point adds its
        // kind, "@", its offset and its extraction point.
        std::string out = "gp " + std::to_string(id) + " points";
        for (const kq_flex_parser_ext_point_t &p : model().registers.at(static_cast<uint8_t>(id)))
            out += " " + std::to_string(p.kind) + "@" + std::to_string(p.offset) + " " + registry::text({kFexp, p.fexp_id});
        return out;
    },
});
// The 64-bit id splits into header (high half) and value (low half). Both halves are used in full,
// so no range test is needed.
[[maybe_unused]] const bool kTransitionKind = registry::add_kind({
    "flex_transition",
    [] { return static_cast<uint32_t>(model().transitions.size()); },
    [](uint64_t id) { return model().transitions.count({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)}) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[key, t] : model().transitions)
            if (fn(transition_id(key.first, key.second)))
                return;
    },
    [](uint64_t id, void *out) {
        auto it = model().transitions.find({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
        if (it == model().transitions.end())
            return false;
        *static_cast<kq_flex_parser_transition_t *>(out) = it->second;
        return true;
    },
    sizeof(kq_flex_parser_transition_t),
    [](uint64_t id) {
        const kq_flex_parser_transition_t &t =
            model().transitions.at({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
        // The number after "value" comes from the id and the one after "match" from the record.
        // They agree because the transition call builds its key from the record's value.
        return "from " + std::to_string(id >> 32) + " value " + std::to_string(static_cast<uint32_t>(id)) + " kind " +
               std::to_string(t.kind) + " to " + std::to_string(t.to_kind) + " " + registry::text({kFpp, t.fpp_id}) +
               " match " + std::to_string(t.value);
    },
});
// Whether the flex parser is initialised, in the chip's picture.  The port
// parser attributes are left out (picture_table.cpp says why).
[[maybe_unused]] const bool kPicture = registry::add_setting(
    "flex_parser",
    [](std::vector<std::string> &out) {
        // An uninitialised parser adds no line at all.
        if (model().initialised)
            out.push_back("initialised");
    },
    registry::Shown::attribute);

// Turns an extraction point id into the reference list the registry takes. Id 0 gives an empty
// list, so a parse point without an extraction point has nothing to be checked or held.
std::vector<registry::Ref> fexp_named(uint32_t fexp_id)
{
    if (!fexp_id)
        return {};
    return {{kFexp, fexp_id}};
}

bool valid_register(const kq_register_key_t &key)
{
    // gp_reg counts from 0, so KQ_FLEX_PARSER_GP_REGS itself is already out of range.
    return key.kind == 0 && key.gp_reg < KQ_FLEX_PARSER_GP_REGS;
}

// Also restarts next_id, so ids from before a reset are given out again after it.
[[maybe_unused]] const bool kReset = on_reset([] { model() = Model{}; });
// The entries ending in a number have the form of the target string that
// kq_api_flex_parser_fexp_set builds from its command.
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_parser_attr_get", "kq_api_port_parser_attr_set", "kq_api_flex_parser_init_set",
           "kq_api_flex_parser_deinit_set", "kq_api_flex_parser_fexp_set", "kq_api_flex_parser_fexp_set:12",
           "kq_api_flex_parser_fexp_set:13", "kq_api_flex_parser_fpp_set", "kq_api_register_set",
           "kq_api_flex_parser_reg_ext_point_set", "kq_api_flex_parser_transition_set"});

}  // namespace

extern "C" {

kq_status_t kq_api_port_parser_attr_get(kq_api_handle_t handle, kq_port_parser_attr_t *attr)
{
    Call c("kq_api_port_parser_attr_get");
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        *attr = model().attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_parser_attr_set(kq_api_handle_t handle, const kq_port_parser_attr_t *attr)
{
    Call c("kq_api_port_parser_attr_set");
    if (c.recording() && attr)
        c.args("mode=%u depth=%u sub=%u", attr->mode, attr->parse_depth, attr->sub_mode);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        // Depths 1 to 256 are accepted, both ends included. A refused call leaves the stored
        // attributes as they were.
        if (attr->parse_depth == 0 || attr->parse_depth > 256)
            return KQ_STATUS_PARAM_RANGE;
        model().attr = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_flex_parser_init_set(kq_api_handle_t handle, const kq_flex_parser_init_params_t *params)
{
    Call c("kq_api_flex_parser_init_set");
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // The parameters only have to be present; their content is not read. A second init without
        // a deinit between is refused.
        if (model().initialised)
            return KQ_STATUS_ALREADY_INITIALIZED;
        model().initialised = true;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_flex_parser_deinit_set(kq_api_handle_t handle)
{
    Call c("kq_api_flex_parser_deinit_set");
    return api_call(c, handle, [&]() -> kq_status_t {
        Model &m = model();
        if (!m.initialised)
            return KQ_STATUS_NOT_INITIALIZED;
        // Extraction points, parse points and transitions have to be gone first. Registers are not
        // counted here, but one that still has points keeps their extraction points in being.
        if (!m.fexps.empty() || !m.fpps.empty() || !m.transitions.empty())
            return KQ_STATUS_BUSY;
        m.initialised = false;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_flex_parser_fexp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t *fexp_id)
{
    char target[48];
    // Gives the call a target of its own for each command, on top of the plain function name. The
    // name, the colon and the longest int take 40 bytes with the terminator.
    std::snprintf(target, sizeof target, "kq_api_flex_parser_fexp_set:%d", static_cast<int>(cmd));
    Call c("kq_api_flex_parser_fexp_set", target);
    // Logged before the call runs, so CREATE shows the number the caller left in fexp_id and not
    // the new id.
    c.args("cmd=%d id=%u", cmd, fexp_id ? *fexp_id : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!fexp_id)
            return KQ_STATUS_PARAM_NULL;
        Model &m = model();
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            // Only CREATE asks for an initialised parser.
            if (!m.initialised)
                return KQ_STATUS_NOT_INITIALIZED;
            *fexp_id = m.next_id++;
            m.fexps[*fexp_id] = true;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (!m.fexps.count(*fexp_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The registry has to agree before the map entry goes; on a refusal the extraction
            // point stays as it was.
            if (const kq_status_t status = registry::remove({kFexp, *fexp_id}); status)
                return status;
            m.fexps.erase(*fexp_id);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_flex_parser_fpp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t *fpp_id,
                                       kq_flex_parser_fpp_t *fpp)
{
    Call c("kq_api_flex_parser_fpp_set");
    if (c.recording())
        c.args("cmd=%d id=%u type=%u b20=%u w24=%u w28=%u", cmd, fpp_id ? *fpp_id : 0u, fpp ? fpp->fpp_type : 0u,
               fpp ? fpp->hdr_len : 0u, fpp ? fpp->hdr_len_mode : 0u, fpp ? fpp->fexp_id : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!fpp_id || !fpp)
            return KQ_STATUS_PARAM_NULL;
        Model &m = model();
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            if (!m.initialised)
                return KQ_STATUS_NOT_INITIALIZED;
            // CREATE takes type 1 and no other.
            if (fpp->fpp_type != 1)
                return KQ_STATUS_PARAM_ERROR;
            // Checked before an id is drawn, so a refused CREATE uses up no number and leaves the
            // caller's fpp_id untouched.
            if (const kq_status_t status = registry::check(kFpp, fexp_named(fpp->fexp_id)); status)
                return status;
            *fpp_id = m.next_id++;
            // The reference is recorded under the new id, which exists only now; that is why the
            // check above and this step are separate.
            registry::keep({kFpp, *fpp_id}, fexp_named(fpp->fexp_id));
            m.fpps[*fpp_id] = *fpp;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_SET:
            if (!m.fpps.count(*fpp_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Moves the reference from the old extraction point to the new one. It comes before
            // the record is overwritten, so a refusal keeps the old record and its reference.
            if (const kq_status_t status = registry::name({kFpp, *fpp_id}, fexp_named(fpp->fexp_id)); status)
                return status;
            m.fpps[*fpp_id] = *fpp;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DESTROY:
            if (!m.fpps.count(*fpp_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Refused while a transition still leads here, in which case the record is kept.
            if (const kq_status_t status = registry::remove({kFpp, *fpp_id}); status)
                return status;
            m.fpps.erase(*fpp_id);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_register_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_register_key_t *key,
                                uint32_t *count)
{
    Call c("kq_api_register_set");
    c.args("cmd=%d reg=%u", cmd, key ? key->gp_reg : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !count)
            return KQ_STATUS_PARAM_NULL;
        // Handles one register per call, so a count other than 1 is refused like a bad register
        // key.
        if (*count != 1 || !valid_register(*key))
            return KQ_STATUS_PARAM_RANGE;
        Model &m = model();
        auto it = m.registers.find(key->gp_reg);
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            if (it != m.registers.end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            // operator[] inserts the register with an empty list of points.
            m.registers[key->gp_reg];
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (it == m.registers.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // A register keeps its extraction points until they are unset.
            if (!it->second.empty())
                return KQ_STATUS_RESOURCE_IN_USE;
            registry::forget({kRegister, key->gp_reg});
            m.registers.erase(it);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_flex_parser_reg_ext_point_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_register_key_t key,
                                                 const kq_flex_parser_ext_point_t *points, uint32_t *count)
{
    Call c("kq_api_flex_parser_reg_ext_point_set");
    if (c.recording()) {
        std::string text;
        // The loop condition also covers null points or count, as this runs before the null test.
        // At most 8 points are written out, while the count logged below stays the full one.
        for (uint32_t i = 0; points && count && i < *count && i < 8; ++i) {
            char one[48];
            // Gives text such as "0@4/1,0@8/2": kind, offset, extraction point. One item needs at
            // most 34 bytes.
            std::snprintf(one, sizeof one, "%s%u@%u/%u", i ? "," : "", points[i].kind, points[i].offset,
                          points[i].fexp_id);
            text += one;
        }
        c.args("cmd=%d reg=%u count=%u points=%s", cmd, key.gp_reg, count ? *count : 0u, text.c_str());
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!points || !count)
            return KQ_STATUS_PARAM_NULL;
        Model &m = model();
        auto it = m.registers.find(key.gp_reg);
        // An invalid key is answered as not found here, where kq_api_register_set answers
        // PARAM_RANGE.
        if (!valid_register(key) || it == m.registers.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (cmd == KQ_ACCESS_CMD_SET) {
            // One reference for each point, in the caller's order. No id is skipped, 0 included,
            // unlike in fexp_named.
            std::vector<registry::Ref> named;
            for (uint32_t i = 0; i < *count; ++i)
                named.push_back({kFexp, points[i].fexp_id});
            if (const kq_status_t status = registry::name({kRegister, key.gp_reg}, named); status)
                return status;
            // Replaces the whole list and does not append: setting 2 points on a register that had
            // 3 leaves 2. It runs only once the registry has accepted all the references.
            it->second.assign(points, points + *count);
            return KQ_STATUS_SUCCESS;
        }
        // Takes away all points at once, whatever points and count contain, though both must still
        // be non-null. The register itself stays and can then be destroyed.
        if (cmd == KQ_ACCESS_CMD_UNSET) {
            if (it->second.empty())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            registry::forget({kRegister, key.gp_reg});
            it->second.clear();
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_flex_parser_transition_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                              kq_flex_parser_header_t from, kq_flex_parser_transition_t to)
{
    Call c("kq_api_flex_parser_transition_set");
    c.args("cmd=%d from=%u fpp=%u value=%u", cmd, from.header, to.fpp_id, to.value);
    return api_call(c, handle, [&]() -> kq_status_t {
        Model &m = model();
        // The parse point is not part of the key, so a second SET with the same header and value
        // redirects the existing transition.
        const std::pair<uint32_t, uint32_t> key{from.header, to.value};
        if (cmd == KQ_ACCESS_CMD_SET) {
            // The parse point has to be accepted by the registry before the transition is stored;
            // otherwise an earlier transition under this key stays in force.
            if (const kq_status_t status =
                    registry::name({kTransition, transition_id(key.first, key.second)}, {{kFpp, to.fpp_id}});
                status)
                return status;
            m.transitions[key] = to;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_UNSET) {
            // Matches on header and value alone and ignores the fpp_id passed in. The reference is
            // forgotten only when a transition was really erased, which frees its parse point for
            // destruction.
            if (!m.transitions.erase(key))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            registry::forget({kTransition, transition_id(key.first, key.second)});
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

void kq_sim_flex_parser_state_get(kq_sim_flex_parser_state_t *state)
{
    // This reader does not go through api_call, so it takes the model mutex itself and holds it
    // until it returns, giving counts from one moment.
    std::lock_guard g(kqsim::model_mutex());
    if (!state)
        return;
    const Model &m = model();
    *state = kq_sim_flex_parser_state_t{};
    state->initialised = m.initialised;
    state->fexps = static_cast<uint32_t>(m.fexps.size());
    state->fpps = static_cast<uint32_t>(m.fpps.size());
    state->registers = static_cast<uint32_t>(m.registers.size());
    // Adds up the points of all registers, starting from the 0 the cleared state holds: registers
    // with 2, 0 and 3 points give 5.
    for (const auto &[reg, points] : m.registers)
        state->ext_points += static_cast<uint32_t>(points.size());
    state->transitions = static_cast<uint32_t>(m.transitions.size());
    state->parse_depth = m.attr.parse_depth;
}

}  // extern "C"
