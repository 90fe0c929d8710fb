// Port mirroring model: SPAN sessions with their parameters, state and
// analyzer, and the (port, direction) pairs that feed them.
#include <kq_api_span.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// One mirroring session. It starts disabled and without an analyzer, and analyzer_params has
// meaning only while analyzer is set. A port mirrored in both directions stands twice in ports,
// once for each mirror.
struct Session {
    kq_span_session_params_t params{};
    uint8_t enabled = 0;
    std::optional<uint32_t> analyzer;
    kq_span_analyzer_port_params_t analyzer_params{};
    std::vector<uint32_t> ports;  // feeding ports, in the order added
};

// The session one (port, direction) pair feeds. Unlike a session, a mirror starts out enabled.
struct Mirror {
    kq_span_session_id_t session = 0;
    uint8_t enabled = 1;
};

// The slot index in sessions is the session id, and an empty slot is a free id. The mirrors map
// and each session's ports list describe the same links from two sides, so mirror_add and
// mirror_delete change both.
struct State {
    std::array<std::optional<Session>, KQ_SPAN_SESSION_ID_MAX + 1> sessions;
    std::map<std::pair<uint32_t, uint32_t>, Mirror> mirrors;  // (lid, direction)
    bool initialised = false;
    uint32_t init_version = 0;
};

// The first trap id of the sessions' CPU-sampler copies; one per session.
constexpr uint32_t kSamplerTrapBase = 1089;

State &st()
{
    static auto *s = new State;
    return *s;
}

// Sessions, mirrors and the initialised flag go together, so kq_api_span_init_set can succeed
// again after a reset.
[[maybe_unused]] const bool kReset = on_reset([] { st() = State{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_span_session_set", "kq_api_span_session_get", "kq_api_span_session_state_set",
           "kq_api_span_session_state_get", "kq_api_span_analyzer_set", "kq_api_span_analyzer_get",
           "kq_api_span_mirror_set", "kq_api_span_mirror_get", "kq_api_span_mirror_state_set",
           "kq_api_span_init_set", "kq_api_span_session_trap_id_get"});

// Turns an id into its session, or null when the id is out of range or the slot is free. The range
// test comes first because it guards the array index. The pointer aims into the slot itself, so it
// must not be used once the session is destroyed or the state is reset.
Session *session(kq_span_session_id_t id)
{
    return id <= KQ_SPAN_SESSION_ID_MAX && st().sessions[id] ? &*st().sessions[id] : nullptr;
}

const registry::Kind kSession = registry::kind("span_session");
const registry::Kind kMirror = registry::kind("span_mirror");

// Packs a mirror's key into the single 64-bit id the registry works with: port in the upper half,
// direction in the lower. Port 0x10001 with direction 1 gives 0x1000100000001. The cast must come
// before the shift, as shifting a 32-bit value by 32 is undefined. The callbacks below undo it
// with id >> 32 and a cast to uint32_t.
uint64_t mirror_id(uint32_t lid, uint32_t direction)
{
    return static_cast<uint64_t>(lid) << 32 | direction;
}

// A session by its content: its parameters, state and analyzer (the ports
// feeding it are the mirrors' own lines, each naming it).
std::string describe_session(const Session &s)
{
    const kq_span_session_params_t &p = s.params;
    char head[160];
    std::snprintf(head, sizeof head, "type %u qos %u prio %u tp %u vid %u et %u pcp %u dei %u dscp %u ecn %u ttl %u ",
                  p.span_type, p.qos_mode, p.switch_prio, p.tp, p.vid, p.vlan_ethertype_id, p.pcp, p.dei, p.dscp,
                  p.ecn, p.ttl);
    std::string out = head;
    out += "dmac " + registry::hex(p.mac_dest, sizeof p.mac_dest) + " smac " + registry::hex(p.mac_src, sizeof p.mac_src);
    out += " dst " + registry::ip_text(p.dest_ip) + " src " + registry::ip_text(p.src_ip);
    out += " truncate " + std::to_string(p.truncate) + "/" + std::to_string(p.truncate_size) + " encap " +
           std::to_string(p.encap_version) + " state " + std::to_string(s.enabled) + " analyzer ";
    // The conditional covers the whole tail, so a session without an analyzer ends in "none" and
    // its leftover analyzer_params are not shown.
    out += s.analyzer ? registry::port_text(*s.analyzer) + " cng " + std::to_string(s.analyzer_params.cng_mng) : "none";
    return out;
}

// A session, read back as kq_sim_span_session_t; a mirror ((lid << 32) |
// direction) names the session it feeds, read back as kq_sim_span_mirror_t.
[[maybe_unused]] const bool kSessionKind = registry::add_kind({
    "span_session",
    [] {
        return static_cast<uint32_t>(std::count_if(st().sessions.begin(), st().sessions.end(),
                                                   [](const std::optional<Session> &s) { return s.has_value(); }));
    },
    [](uint64_t id) { return id <= KQ_SPAN_SESSION_ID_MAX && session(static_cast<kq_span_session_id_t>(id)); },
    [](const std::function<bool(uint64_t)> &fn) {
        // Visits the used slots in rising id order and stops as soon as fn returns true. The
        // mirror kind keeps the same convention.
        for (uint32_t i = 0; i <= KQ_SPAN_SESSION_ID_MAX; ++i)
            if (st().sessions[i] && fn(i))
                return;
    },
    [](uint64_t id, void *out) {
        // The range is tested on the full 64-bit id before it is narrowed, so that a large id
        // cannot be cut down to one that happens to exist.
        const Session *s = id <= KQ_SPAN_SESSION_ID_MAX ? session(static_cast<kq_span_session_id_t>(id)) : nullptr;
        // The output is written only when the session exists. A missing analyzer reads back as 0,
        // which cannot be confused with a real one because kq_api_span_analyzer_set refuses port
        // 0.
        if (s)
            *static_cast<kq_sim_span_session_t *>(out) =
                kq_sim_span_session_t{s->analyzer ? *s->analyzer : 0u, s->enabled, s->params};
        return s != nullptr;
    },
    sizeof(kq_sim_span_session_t),
    [](uint64_t id) { return describe_session(*session(static_cast<kq_span_session_id_t>(id))); },
});
[[maybe_unused]] const bool kMirrorKind = registry::add_kind({
    "span_mirror",
    [] { return static_cast<uint32_t>(st().mirrors.size()); },
    [](uint64_t id) { return st().mirrors.count({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)}) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Goes in map order, by port and then direction, handing out packed ids. The loop holds a
        // live iterator, so fn must not erase the mirror it is being shown.
        for (const auto &[key, m] : st().mirrors)
            if (fn(mirror_id(key.first, key.second)))
                return;
    },
    [](uint64_t id, void *out) {
        auto it = st().mirrors.find({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
        if (it != st().mirrors.end())
            *static_cast<kq_sim_span_mirror_t *>(out) = kq_sim_span_mirror_t{it->second.session, it->second.enabled};
        return it != st().mirrors.end();
    },
    sizeof(kq_sim_span_mirror_t),
    [](uint64_t id) {
        // Needs an id that exists: at() throws std::out_of_range for any other. The session
        // describer above likewise dereferences its lookup without a test.
        const Mirror &m = st().mirrors.at({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)});
        return registry::port_text(static_cast<uint32_t>(id >> 32)) + " direction " +
               std::to_string(static_cast<uint32_t>(id)) + " " + registry::text({kSession, m.session}) + " state " +
               std::to_string(m.enabled);
    },
});
// Whether the mirroring was initialised, and with which header version.
[[maybe_unused]] const bool kInitPicture = registry::add_setting(
    "span",
    [](std::vector<std::string> &out) {
        // Adds no line before initialisation, so an absent line means "not initialised" and a line
        // with version 0 means it was initialised with version 0.
        if (st().initialised)
            out.push_back("init version " + std::to_string(st().init_version));
    },
    registry::Shown::attribute);
// Declares that mirrors refer to sessions, with the status that goes with the pair. The check and
// name calls in mirror_add and the remove call for a session use these same two kinds.
[[maybe_unused]] const bool kNames = registry::add_names({{"span_mirror", "span_session", KQ_STATUS_ENTRY_NOT_FOUND}});

// True if any session sends its copies to this port. An empty optional does not equal any value,
// so sessions without an analyzer drop out of the comparison by themselves.
bool is_analyzer(uint32_t lid)
{
    return std::any_of(st().sessions.begin(), st().sessions.end(),
                       [&](const std::optional<Session> &s) { return s && s->analyzer == lid; });
}

// True if the port feeds a session in either direction, whether or not that mirror is enabled.
// Together with is_analyzer it keeps one rule from both ends: a port is not a mirror source and an
// analyzer at once.
bool is_mirror_port(uint32_t lid)
{
    return std::any_of(st().mirrors.begin(), st().mirrors.end(), [&](const auto &m) { return m.first.first == lid; });
}

bool valid_direction(uint32_t direction)
{
    return direction == KQ_SPAN_DIRECTION_INGRESS || direction == KQ_SPAN_DIRECTION_EGRESS;
}

// Takes the lowest free slot, so ids are reused: with 0, 1 and 2 in use and 1 destroyed, the next
// session gets 1 again. When all slots are taken it answers KQ_STATUS_NO_RESOURCES and leaves *id
// alone.
kq_status_t session_create(const kq_span_session_params_t &params, kq_span_session_id_t *id)
{
    for (uint32_t i = 0; i <= KQ_SPAN_SESSION_ID_MAX; ++i) {
        if (!st().sessions[i]) {
            st().sessions[i].emplace();
            st().sessions[i]->params = params;
            *id = static_cast<kq_span_session_id_t>(i);
            return KQ_STATUS_SUCCESS;
        }
    }
    return KQ_STATUS_NO_RESOURCES;
}

// Links a port and direction to a session in three places: the registry, the mirrors map and the
// session's ports list. All refusals come before the two local writes, so a failed add leaves the
// model's own state unchanged.
kq_status_t mirror_add(uint32_t lid, uint32_t direction, kq_span_session_id_t id)
{
    // The session pointer fetched next is used later without a null test, so this check has to
    // turn away an id that has no session.
    if (const kq_status_t status = registry::check(kMirror, {{kSession, id}}); status)
        return status;
    Session *s = session(id);
    // The key does not include the session, so a port and direction can feed one session at a
    // time. Moving it to another takes a delete first.
    if (st().mirrors.count({lid, direction}))
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    if (is_analyzer(lid))
        return KQ_STATUS_RESOURCE_IN_USE;
    // Recorded only after the duplicate and analyzer tests have passed; otherwise a refused mirror
    // would leave a reference to the session behind.
    if (const kq_status_t status = registry::name({kMirror, mirror_id(lid, direction)}, {{kSession, id}}); status)
        return status;
    st().mirrors[{lid, direction}] = Mirror{id, 1};
    s->ports.push_back(lid);
    return KQ_STATUS_SUCCESS;
}

kq_status_t mirror_delete(uint32_t lid, uint32_t direction, kq_span_session_id_t id)
{
    auto it = st().mirrors.find({lid, direction});
    Session *s = session(id);
    // The caller must name the session the mirror really feeds. A mismatch is answered like a
    // missing mirror, and nothing is removed.
    if (it == st().mirrors.end() || it->second.session != id || !s)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    registry::forget({kMirror, mirror_id(lid, direction)});
    st().mirrors.erase(it);
    // Removes a single occurrence, so a port that also feeds this session in the other direction
    // keeps its second entry. The find cannot miss, because mirror_add put one entry in the list
    // for each mirror.
    s->ports.erase(std::find(s->ports.begin(), s->ports.end(), lid));
    return KQ_STATUS_SUCCESS;
}

} // namespace

extern "C" {

kq_status_t kq_api_span_session_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                    const kq_span_session_params_t *params, kq_span_session_id_t *session_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d session=%u type=%u ttl=%u truncate=%u size=%u", static_cast<int>(cmd),
               session_id ? *session_id : 0u, params ? params->span_type : 0u, params ? params->ttl : 0u,
               params ? params->truncate : 0u, params ? params->truncate_size : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The id pointer is needed for every command, since CREATE writes it and the others read
        // it. Parameters may be null only for DESTROY.
        if (!session_id || (!params && cmd != KQ_ACCESS_CMD_DESTROY))
            return KQ_STATUS_PARAM_NULL;
        if (cmd == KQ_ACCESS_CMD_CREATE)
            return session_create(*params, session_id);
        Session *s = session(*session_id);
        if (cmd != KQ_ACCESS_CMD_EDIT && cmd != KQ_ACCESS_CMD_DESTROY)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!s)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (cmd == KQ_ACCESS_CMD_EDIT) {
            // Only the parameters are replaced. The enabled state, the analyzer and the feeding
            // ports carry on through an EDIT.
            s->params = *params;
            return KQ_STATUS_SUCCESS;
        }
        // Mirrors hold the session by id, so the registry is asked before the slot is emptied. Any
        // non-zero status is passed on and the session stays as it was.
        if (const kq_status_t status = registry::remove({kSession, *session_id}); status)
            return status;
        // Emptying the slot discards the analyzer and state as well and frees the id for
        // session_create.
        st().sessions[*session_id].reset();
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_session_get(kq_api_handle_t handle, kq_span_session_id_t session_id,
                                    kq_span_session_params_t *params)
{
    Call c(__func__);
    c.args("session=%u", session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        const Session *s = session(session_id);
        if (!s)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *params = s->params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_session_state_set(kq_api_handle_t handle, kq_span_session_id_t session_id, uint8_t enabled)
{
    Call c(__func__);
    c.args("session=%u enabled=%u", session_id, enabled);
    return api_call(c, handle, [&]() -> kq_status_t {
        Session *s = session(session_id);
        if (!s)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Any non-zero value is stored as 1, so the getter and the description show just 0 or 1.
        s->enabled = enabled ? 1 : 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_session_state_get(kq_api_handle_t handle, kq_span_session_id_t session_id, uint8_t *enabled)
{
    Call c(__func__);
    c.args("session=%u", session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!enabled)
            return KQ_STATUS_PARAM_NULL;
        const Session *s = session(session_id);
        if (!s)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *enabled = s->enabled;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_analyzer_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                     const kq_span_analyzer_port_params_t *params, kq_span_session_id_t session_id)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x session=%u", static_cast<int>(cmd), log_port, session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        Session *s = session(session_id);
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!s)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            // Comparing the optional with the port covers two cases at once: no analyzer set, and
            // a different port set. Both answer KQ_STATUS_ENTRY_NOT_FOUND.
            if (s->analyzer != log_port)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The old analyzer_params stay in place but cannot be seen: both readers test analyzer
            // first, and the next ADD overwrites them.
            s->analyzer.reset();
            return KQ_STATUS_SUCCESS;
        }
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // Zero is kept out because kq_sim_span_session_t uses it to say that there is no analyzer.
        if (log_port == 0)
            return KQ_STATUS_PARAM_ERROR;
        // The counterpart of the is_analyzer test in mirror_add. Both are needed, as either role
        // may be assigned first.
        if (is_mirror_port(log_port))
            return KQ_STATUS_RESOURCE_IN_USE;
        // An ADD on a session that already has an analyzer replaces it without an error. Other
        // sessions are not consulted, so several may share one analyzer port.
        s->analyzer = log_port;
        s->analyzer_params = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_analyzer_get(kq_api_handle_t handle, kq_span_session_id_t session_id, uint32_t *log_port,
                                     kq_span_analyzer_port_params_t *params)
{
    Call c(__func__);
    c.args("session=%u", session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!log_port)
            return KQ_STATUS_PARAM_NULL;
        const Session *s = session(session_id);
        if (!s || !s->analyzer)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *log_port = *s->analyzer;
        // The parameters are optional for the caller; only log_port is required.
        if (params)
            *params = s->analyzer_params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_mirror_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                   uint32_t direction, kq_span_session_id_t session_id)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x direction=%u session=%u", static_cast<int>(cmd), log_port, direction, session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The direction is judged before the command, so an invalid direction answers
        // KQ_STATUS_PARAM_ERROR even with an unsupported command.
        if (!valid_direction(direction))
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_ADD)
            return mirror_add(log_port, direction, session_id);
        if (cmd == KQ_ACCESS_CMD_DELETE)
            return mirror_delete(log_port, direction, session_id);
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_span_mirror_get(kq_api_handle_t handle, uint32_t log_port, uint32_t direction,
                                   kq_span_session_id_t *session_id)
{
    Call c(__func__);
    c.args("lid=0x%x direction=%u", log_port, direction);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!session_id)
            return KQ_STATUS_PARAM_NULL;
        auto it = st().mirrors.find({log_port, direction});
        if (it == st().mirrors.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *session_id = it->second.session;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_mirror_state_set(kq_api_handle_t handle, uint32_t log_port, uint32_t direction,
                                         uint8_t enabled)
{
    Call c(__func__);
    c.args("lid=0x%x direction=%u enabled=%u", log_port, direction, enabled);
    return api_call(c, handle, [&]() -> kq_status_t {
        auto it = st().mirrors.find({log_port, direction});
        if (it == st().mirrors.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Disabling keeps the mirror in place: it still counts as a mirror port, still feeds its
        // session's port list, and still blocks a second ADD.
        it->second.enabled = enabled ? 1 : 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_init_set(kq_api_handle_t handle, const kq_span_init_params_t *params)
{
    Call c(__func__);
    c.args("version=%u", params ? params->version : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        // Initialisation succeeds once until the state is reset. A second call is refused even
        // with the same version, and the first version stays recorded.
        if (st().initialised)
            return KQ_STATUS_ALREADY_INITIALIZED;
        st().initialised = true;
        st().init_version = params->version;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_span_session_trap_id_get(kq_api_handle_t handle, kq_span_session_id_t session_id,
                                            uint32_t *trap_id)
{
    Call c(__func__);
    c.args("session=%u", session_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!trap_id)
            return KQ_STATUS_PARAM_NULL;
        if (!session(session_id))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *trap_id = kSamplerTrapBase;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_span_initialised(uint32_t *version)
{
    // Before initialisation the version written is 0, so the return value, not the version, tells
    // whether the call was made.
    if (version)
        *version = st().init_version;
    return st().initialised ? 1 : 0;
}

// Lists the ports feeding a session in the order they were added, or answers -1 for an unknown
// session. A port mirrored in both directions is listed twice.
int kq_sim_span_mirror_ports(kq_span_session_id_t session_id, uint32_t *lids, int max)
{
    const Session *s = session(session_id);
    if (!s)
        return -1;
    // The result is capped at max, so a full buffer may mean there are more ports: with 5 ports
    // and max 3, three are written and 3 is returned. With lids null nothing is written and the
    // same capped count comes back.
    const int n = std::min(max, static_cast<int>(s->ports.size()));
    for (int i = 0; i < n && lids; ++i)
        lids[i] = s->ports[static_cast<size_t>(i)];
    return n;
}

} // extern "C"
