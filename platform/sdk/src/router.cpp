// The router itself: its set-up, its virtual routers, the router MACs of
// its RIFs and the adaptive-routing settings of the router, plus the
// resource-manager use of tables the model does not count itself.
#include <kq_api_ar.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <kq_sim_router.h>

#include <array>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "object_table.h"
#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The RIF is part of the key, so the same MAC on two RIFs makes two entries, and deleting one
// leaves the other.
struct MacKey {
    uint16_t rif = 0;
    std::array<uint8_t, 6> mac{};
    bool operator==(const MacKey &) const = default;
};

struct MacKeyHash {
    size_t operator()(const MacKey &k) const
    {
        // The 16-bit RIF and the 48-bit MAC fill the 64 bits exactly, so different keys pack to
        // different values: RIF 1 with 00:00:00:00:00:02 gives 0x0001000000000002.
        uint64_t v = k.rif;
        for (uint8_t b : k.mac)
            v = v << 8 | b;
        // Each step from here (xor with a right shift, multiplication by an odd number) can be
        // undone in 64 bits, so mixing adds no collisions before the cast. It spreads MACs that
        // differ only in their last byte over the whole value.
        v ^= v >> 31;
        v *= 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(v ^ (v >> 29));
    }
};

// The state shared by the calls below. The router and adaptive routing have separate set-up flags,
// and neither set-up call looks at the other's. A new member also needs a line in the reset hook
// below.
struct RouterState {
    bool initialised = false;
    kq_router_general_param_t general{};
    // Kept from the first set-up; vr_count limits the ids that kq_api_router_set may give.
    kq_router_resources_param_t resources{};
    // Ordered by id, because kq_api_router_vrid_iter_get walks upwards and resumes after a given
    // id.
    std::map<uint32_t, kq_router_attributes_t> vrs;
    // Moves up with each id given, is not lowered by a delete, and returns to 0 at every valid
    // kq_api_router_init_set, even a repeated one.
    uint32_t next_vr = 0;  // the id the next add gives
    // Each entry is filed under its RIF as scope, which lets the MACs of one RIF be listed or
    // erased without a walk over the rest. The stored byte carries no information; the key's
    // presence is what counts.
    ObjectTable<MacKey, uint8_t, MacKeyHash> macs;
    // Limits the whole table, not one RIF. The reset hook repeats this number, so the two must
    // change together.
    uint32_t mac_capacity = 65536;
    // RIFs marked as used through kq_sim_rif_in_use_set, apart from the references the registry
    // counts.
    std::unordered_set<uint32_t> rif_in_use;
    bool ar_initialised = false;
    std::map<uint32_t, kq_ar_classifier_attr_t> classifiers;
    kq_ar_counters_t ar_counters{};
    // Table type to the pair (used, size); the free figure is worked out when asked for.
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> table_use;
};

RouterState &state()
{
    // Made on first use and not deleted, so registrations that run at load time find it whatever
    // the order in which source files initialise.
    static RouterState *s = new RouterState;
    return *s;
}

// Resets member by member, so a member left out here would carry its value into the next run. The
// starting values must match those in RouterState.
[[maybe_unused]] const bool kReset = on_reset([] {
    state().macs.clear();
    RouterState &s = state();
    s.initialised = false;
    s.general = {};
    s.resources = {};
    s.vrs.clear();
    s.next_vr = 0;
    s.mac_capacity = 65536;
    s.rif_in_use.clear();
    s.ar_initialised = false;
    s.classifiers.clear();
    s.ar_counters = {};
    s.table_use.clear();
});
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_router_init_set", "kq_api_router_set", "kq_api_router_get", "kq_api_router_vrid_iter_get",
           "kq_api_router_interface_mac_set", "kq_api_router_interface_mac_get",
           "kq_api_ar_init_set", "kq_api_ar_profile_set", "kq_api_ar_default_classification_set",
           "kq_api_ar_classifier_set", "kq_api_ar_congestion_threshold_set", "kq_api_ar_shaper_rate_set",
           "kq_api_ar_counters_get"});

// The registry gives the same number for a name whether its row is registered yet or not, so
// asking for "rif" here does not depend on another source file having initialised first.
const registry::Kind kMac = registry::kind("router_mac");
const registry::Kind kRif = registry::kind("rif");

// A router MAC belongs to its RIF: the RIF must exist, and takes its MACs
// with it when deleted (so they do not keep it).  A MAC's key is no number:
// the kind is counted, not named.
[[maybe_unused]] const bool kNames = registry::add_names({{"router_mac", "rif", KQ_STATUS_ENTRY_NOT_FOUND}});
[[maybe_unused]] const bool kMacKind =
    registry::add_kind({"router_mac", [] { return static_cast<uint32_t>(state().macs.size()); }});
// The router_mac row has no describe function, so this points the coverage check to the setting of
// the same name, whose lines carry the MACs.
[[maybe_unused]] const bool kMacPicturedBy = registry::pictured_by("router_mac", "router_mac");
// Each RIF's router MACs, the virtual routers' attributes and the
// adaptive-routing classifiers, in the chip's picture.
[[maybe_unused]] const bool kMacPicture = registry::add_setting("router_mac", [](std::vector<std::string> &out) {
    // The RIF is written by its content, not its number, so chips with the same RIFs under other
    // ids give the same lines.
    state().macs.each([&](const MacKey &k, uint8_t) {
        out.push_back(registry::text({kRif, k.rif}) + " " + registry::hex(k.mac.data(), 6));
    });
}, registry::Shown::attribute);
[[maybe_unused]] const bool kVrPicture = registry::add_setting("vr", [](std::vector<std::string> &out) {
    // The id stays out of the line because the model hands it out; two virtual routers with equal
    // attributes therefore give two equal lines.
    for (const auto &[id, attrs] : state().vrs)
        out.push_back(vr_text(id));
    // A classifier's id is chosen by the caller, so unlike a virtual router's it belongs in the
    // line.
    for (const auto &[id, attr] : state().classifiers)
        out.push_back("ar classifier " + std::to_string(id) + " " + registry::raw(attr));
}, registry::Shown::attribute);

// Reads six bytes from mac without a null test, so callers test the pointer first.
MacKey mac_key(kq_router_interface_t rif, const uint8_t *mac)
{
    MacKey k;
    k.rif = rif;
    std::memcpy(k.mac.data(), mac, 6);
    return k;
}

// Adaptive-routing configuration steps share one shape.
template <class Body>
kq_status_t ar_step(Call &c, kq_api_handle_t handle, kq_access_cmd_t cmd, const void *record, Body body)
{
    // The order decides the answer when several things are wrong: command first, then record, then
    // set-up. A null record before kq_api_ar_init_set thus answers PARAM_NULL, not
    // NOT_INITIALIZED. The body runs only once all three tests pass.
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_SET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!record)
            return KQ_STATUS_PARAM_NULL;
        if (!state().ar_initialised)
            return KQ_STATUS_NOT_INITIALIZED;
        return body();
    });
}

}  // namespace

namespace kqsdk {

// Describes a virtual router by its attributes in hex, without its id. An id that names none gives
// "vr missing" and not an error, so a description can still be written.
std::string vr_text(uint32_t vrid)
{
    const auto it = state().vrs.find(vrid);
    return it == state().vrs.end() ? "vr missing" : "vr{" + registry::raw(it->second) + "}";
}

// A RIF counts as used when either a test has marked it or some object holds a registry reference
// to it. Its router MACs do not count, since they are added without recording a reference.
bool rif_in_use_by_others(uint16_t rif)
{
    return state().rif_in_use.count(rif) != 0 || registry::users({registry::kind("rif"), rif}) != 0;
}

void rif_router_macs_forget(uint16_t rif)
{
    // Removes every entry filed under this RIF when it was added. There are no registry references
    // to give back, because adding a MAC only checks the RIF.
    state().macs.erase_scope(rif);
}

// Returns false and leaves both outputs alone when no figures were set for the type, so the caller
// can keep its own count.
bool rm_table_use_override(uint32_t type, uint32_t &used, uint32_t &free)
{
    const auto it = state().table_use.find(type);
    if (it == state().table_use.end())
        return false;
    used = it->second.first;
    // Stops at 0 instead of wrapping below it: 30 used of 100 leaves 70 free, and 120 used of 100
    // leaves 0.
    free = it->second.second > used ? it->second.second - used : 0;
    return true;
}

}  // namespace kqsdk

extern "C" {

kq_status_t kq_api_router_init_set(kq_api_handle_t handle, const kq_router_general_param_t *general,
                                   const kq_router_resources_param_t *resources)
{
    Call c(__func__);
    // The argument text is made before the null tests in the body, so each field falls back to 0
    // for a null record. The guard skips this work when nothing is recorded.
    if (c.recording())
        c.args("ipv4=%u ipv6=%u ipv4_mc=%u ipv6_mc=%u rpf=%u async=%u ack_interval=%u ack_threshold=%u "
               "vrs=%u rifs=%u v4_neigh_min=%u v6_neigh_min=%u v4_route_min=%u v6_route_min=%u v4_neigh_max=%u "
               "v6_neigh_max=%u v4_mc_max=%u v6_mc_max=%u param17=%u",
               general ? general->ipv4_enable : 0, general ? general->ipv6_enable : 0,
               general ? general->ipv4_mc_enable : 0, general ? general->ipv6_mc_enable : 0,
               general ? general->rpf_enable : 0, general ? general->async_route_enable : 0,
               general ? general->ack_send_interval : 0, general ? general->ack_flush_threshold : 0,
               resources ? resources->vr_count : 0, resources ? resources->rif_count : 0,
               resources ? resources->ipv4_neigh_min : 0, resources ? resources->ipv6_neigh_min : 0,
               resources ? resources->ipv4_uc_route_min : 0, resources ? resources->ipv6_uc_route_min : 0,
               resources ? resources->ipv4_neigh_max : 0, resources ? resources->ipv6_neigh_max : 0,
               resources ? resources->ipv4_mc_route_max : 0, resources ? resources->ipv6_mc_route_max : 0,
               resources ? resources->router_param : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!general || !resources)
            return KQ_STATUS_PARAM_NULL;
        RouterState &s = state();
        // Runs before the test for an earlier set-up, so a repeated call restarts the ids at 0
        // while the virtual routers stay. This is how an ADD can later meet an id that is still
        // taken.
        s.next_vr = 0;
        if (s.initialised) {
            // The tables stay as the first set-up sized them; how route
            // calls complete is a setting of this SDK initialisation.
            s.general.async_route_enable = general->async_route_enable;
            s.general.ack_send_interval = general->ack_send_interval;
            s.general.ack_flush_threshold = general->ack_flush_threshold;
            // The caller gets this status although the three completion settings above have been
            // taken over; the other fields of both records are ignored.
            return KQ_STATUS_ALREADY_INITIALIZED;
        }
        s.initialised = true;
        s.general = *general;
        s.resources = *resources;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_router_attributes_t *attrs,
                              kq_router_id_t *vrid)
{
    Call c(__func__);
    // For ADD the id is an output and may hold anything on entry, so it is recorded as -1, as a
    // null pointer is.
    if (c.recording())
        c.args("cmd=%d vrid=%d ipv4=%u ipv6=%u ipv4_mc=%u ipv6_mc=%u uc_action=%u mc_action=%u",
               static_cast<int>(cmd), cmd == KQ_ACCESS_CMD_ADD || !vrid ? -1 : static_cast<int>(*vrid),
               attrs ? attrs->ipv4_enable : 0, attrs ? attrs->ipv6_enable : 0, attrs ? attrs->ipv4_mc_enable : 0,
               attrs ? attrs->ipv6_mc_enable : 0, attrs ? attrs->uc_default_action : 0,
               attrs ? attrs->mc_default_action : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Every command needs the pointer: ADD writes the new id through it, EDIT and DELETE read
        // the id from it.
        if (!vrid)
            return KQ_STATUS_PARAM_NULL;
        RouterState &s = state();
        if (!s.initialised)
            return KQ_STATUS_NOT_INITIALIZED;
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD: {
            if (!attrs)
                return KQ_STATUS_PARAM_NULL;
            // Ids must stay below the configured count and within KQ_ROUTER_ID_MAX. With vr_count
            // 2, ids 0 and 1 are given and a third ADD answers NO_RESOURCES.
            if (s.next_vr >= s.resources.vr_count || s.next_vr > KQ_ROUTER_ID_MAX)
                return KQ_STATUS_NO_RESOURCES;
            // The id is used up and written out before the test for an existing entry. If 0 and 1
            // survive a repeated set-up, the first two ADDs answer ENTRY_ALREADY_EXISTS with ids 0
            // and 1, and the third makes 2 if vr_count allows it. The caller thus learns which
            // routers it already has.
            const uint32_t id = s.next_vr++;
            *vrid = static_cast<kq_router_id_t>(id);
            // The router keeps what an earlier set-up made.
            if (s.vrs.count(id))
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            s.vrs[id] = *attrs;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_EDIT: {
            if (!attrs)
                return KQ_STATUS_PARAM_NULL;
            const auto it = s.vrs.find(*vrid);
            if (it == s.vrs.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Replaces the whole record, so the caller must pass the attributes it wants to keep
            // as well.
            it->second = *attrs;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DELETE:
            return s.vrs.erase(*vrid) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_router_get(kq_api_handle_t handle, kq_router_id_t vrid, kq_router_attributes_t *attrs)
{
    Call c(__func__);
    if (c.recording())
        c.args("vrid=%u", vrid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attrs)
            return KQ_STATUS_PARAM_NULL;
        const auto it = state().vrs.find(vrid);
        if (it == state().vrs.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *attrs = it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_vrid_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_router_id_t *key,
                                        const void *, kq_router_id_t *vrid_list, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d key=%u count=%u", static_cast<int>(cmd), key ? *key : 0, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const auto &vrs = state().vrs;
        // A null list asks for the number of virtual routers, and only with a count of 0. This is
        // answered before the command is looked at, so the command does not matter here.
        if (!vrid_list) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(vrs.size());
            return KQ_STATUS_SUCCESS;
        }
        // The room in the list is saved and the count cleared at once, so each refusal below
        // leaves the caller with a count of 0.
        const uint32_t max = *count;
        *count = 0;
        auto it = vrs.begin();
        if (cmd == KQ_ACCESS_CMD_GET_NEXT) {
            if (!key)
                return KQ_STATUS_PARAM_NULL;
            // Starts at the first id above the key, so the key itself need not exist any more.
            // With routers 0, 2 and 5, key 2 and key 3 both continue at 5, and key 5 ends in
            // ENTRY_NOT_FOUND.
            it = vrs.upper_bound(*key);
        } else if (cmd != KQ_ACCESS_CMD_GET_FIRST) {
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
        // Without this, a list with no room would give the same answer as the end of the walk.
        if (max == 0)
            return KQ_STATUS_PARAM_ERROR;
        uint32_t n = 0;
        for (; it != vrs.end() && n < max; ++it)
            vrid_list[n++] = static_cast<kq_router_id_t>(it->first);
        *count = n;
        return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

kq_status_t kq_api_router_interface_mac_get(kq_api_handle_t handle, kq_router_interface_t rif, uint8_t *macs,
                                            uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("rif=%u count=%u", rif, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        // Tells a missing RIF from one that has no MACs: the latter answers SUCCESS with a count
        // of 0.
        if (!rif_exists(rif))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        auto &t = state().macs;
        using Table = std::remove_reference_t<decltype(t)>;
        if (!macs) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            // Counting walks only this RIF's chain, not the whole table.
            uint32_t n = 0;
            for (auto *e = t.first(rif); e; e = Table::next(e))
                ++n;
            *count = n;
            return KQ_STATUS_SUCCESS;
        }
        const uint32_t max = *count;
        uint32_t n = 0;
        // MACs are written back to back, the third at byte 12, so the buffer must hold six times
        // the count passed in. If the RIF has more than fit, the rest are left out and the call
        // still succeeds: room for 2 of 3 returns 2.
        for (auto *e = t.first(rif); e && n < max; e = Table::next(e))
            std::memcpy(macs + 6 * n++, e->first.mac.data(), 6);
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_interface_mac_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                            const uint8_t *mac, uint32_t count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d rif=%u mac=%02x:%02x:%02x:%02x:%02x:%02x count=%u", static_cast<int>(cmd), rif,
               mac ? mac[0] : 0, mac ? mac[1] : 0, mac ? mac[2] : 0, mac ? mac[3] : 0, mac ? mac[4] : 0,
               mac ? mac[5] : 0, count);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!mac)
            return KQ_STATUS_PARAM_NULL;
        // One MAC is taken per call; several need several calls.
        if (count != 1)
            return KQ_STATUS_PARAM_ERROR;
        RouterState &s = state();
        const MacKey key = mac_key(rif, mac);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
            // This only asks, using the status of the row registered above, so nothing has to be
            // undone when a later test refuses the MAC.
            if (const kq_status_t st = registry::check(kMac, {{kRif, rif}}); st != KQ_STATUS_SUCCESS)
                return st;
            // Tested before the capacity, so adding a known MAC to a full table answers
            // ENTRY_ALREADY_EXISTS and not NO_RESOURCES.
            if (s.macs.find(key))
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            if (s.macs.size() >= s.mac_capacity)
                return KQ_STATUS_NO_RESOURCES;
            // The first argument is the scope that listing and rif_router_macs_forget look up
            // later; it must be the same RIF as in the key.
            return s.macs.add(rif, key, 1);
        case KQ_ACCESS_CMD_DELETE:
            // The RIF is not checked here, so a missing RIF and a missing MAC both answer
            // ENTRY_NOT_FOUND.
            return s.macs.erase(key) == KQ_STATUS_SUCCESS ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_ar_init_set(kq_api_handle_t handle, uint32_t buffer_mode)
{
    Call c(__func__);
    if (c.recording())
        c.args("buffer_mode=%u", buffer_mode);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (buffer_mode > 1)
            return KQ_STATUS_PARAM_ERROR;
        if (state().ar_initialised)
            return KQ_STATUS_ALREADY_INITIALIZED;
        // Opens the calls that go through ar_step; only the reset hook closes them again. The
        // buffer mode is checked but not kept.
        state().ar_initialised = true;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_ar_profile_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ar_profile_key_t *key,
                                  const kq_ar_profile_attr_t *attr)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d key=%u mode=%u shaper_step=%u free_step=%u elephant=%u prob=%u only_elephant=%u busy=%u",
               static_cast<int>(cmd), key ? *key : 0, attr ? attr->mode : 0, attr ? attr->shaper_step : 0,
               attr ? attr->free_step : 0, attr ? attr->elephant_enable : 0, attr ? attr->prob_enable : 0,
               attr ? attr->only_elephant : 0, attr ? attr->busy_threshold : 0);
    // Folding both pointers into one lets ar_step answer PARAM_NULL when either is missing. The
    // profile is checked and recorded as a call, but not stored.
    return ar_step(c, handle, cmd, key && attr ? attr : nullptr, [] { return KQ_STATUS_SUCCESS; });
}

kq_status_t kq_api_ar_default_classification_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                 const kq_ar_classification_action_t *action)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d action=%u", static_cast<int>(cmd), action ? action->action : 0);
    return ar_step(c, handle, cmd, action, [] { return KQ_STATUS_SUCCESS; });
}

kq_status_t kq_api_ar_classifier_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t classifier_id,
                                     const kq_ar_classifier_attr_t *attr, const kq_ar_profile_key_t *key)
{
    Call c(__func__);
    if (c.recording()) {
        // Counts the bytes of the record that are not zero, so the recorded call hints at content
        // beyond the fields it prints. The loop does not run for a null record.
        uint32_t nonzero = 0;
        for (size_t i = 0; attr && i < sizeof *attr; ++i)
            nonzero += reinterpret_cast<const uint8_t *>(attr)[i] != 0;
        c.args("cmd=%d id=%u key=%u size=%zu w2064=%u b2172=%u b2173=%u b2174=%u b2175=%u w2176=%u w2180=%u "
               "w2184=%u nonzero=%u",
               static_cast<int>(cmd), classifier_id, key ? *key : 0, sizeof(kq_ar_classifier_attr_t),
               attr ? attr->match_count : 0, attr ? attr->field_width[0] : 0, attr ? attr->field_width[1] : 0,
               attr ? attr->field_width[2] : 0, attr ? attr->field_width[3] : 0, attr ? attr->field_value[0] : 0,
               attr ? attr->field_value[1] : 0, attr ? attr->action : 0, nonzero);
    }
    return ar_step(c, handle, cmd, attr && key ? attr : nullptr, [&] {
        // Stored under the caller's id, replacing an earlier classifier. The profile key must be
        // given but is not kept.
        state().classifiers[classifier_id] = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_ar_congestion_threshold_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               const kq_ar_congestion_thresholds_t *thresholds)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d low=%u medium=%u high=%u", static_cast<int>(cmd), thresholds ? thresholds->low : 0,
               thresholds ? thresholds->medium : 0, thresholds ? thresholds->high : 0);
    return ar_step(c, handle, cmd, thresholds, [] { return KQ_STATUS_SUCCESS; });
}

kq_status_t kq_api_ar_shaper_rate_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ar_shaper_rate_t *rate)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d to_up=%u to_down=%u", static_cast<int>(cmd), rate ? rate->to_up : 0,
               rate ? rate->to_down : 0);
    return ar_step(c, handle, cmd, rate, [] { return KQ_STATUS_SUCCESS; });
}

kq_status_t kq_api_ar_counters_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ar_counters_t *counters)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d", static_cast<int>(cmd));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!counters)
            return KQ_STATUS_PARAM_NULL;
        *counters = state().ar_counters;
        // Clears only after the copy above, so the caller receives the values that are wiped. A
        // plain READ leaves them for the next call.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            state().ar_counters = {};
        return KQ_STATUS_SUCCESS;
    });
}

uint32_t kq_sim_vr_count(void)
{
    // The kq_sim calls do not go through api_call, so they take the model mutex themselves.
    std::lock_guard lk(kqsim::model_mutex());
    return static_cast<uint32_t>(state().vrs.size());
}

uint32_t kq_sim_router_mac_count(void)
{
    std::lock_guard lk(kqsim::model_mutex());
    return static_cast<uint32_t>(state().macs.size());
}

int kq_sim_router_mac_present(kq_router_interface_t rif, const uint8_t *mac)
{
    std::lock_guard lk(kqsim::model_mutex());
    // The pointer is tested first because mac_key copies from it; a null MAC answers 0.
    return mac && state().macs.find(mac_key(rif, mac)) ? 1 : 0;
}

void kq_sim_router_mac_capacity_set(uint32_t capacity)
{
    std::lock_guard lk(kqsim::model_mutex());
    // Only later ADDs are measured against the new limit. Lowering it below the current number
    // keeps the MACs already there.
    state().mac_capacity = capacity;
}

void kq_sim_rif_in_use_set(kq_router_interface_t rif, int on)
{
    std::lock_guard lk(kqsim::model_mutex());
    // A mark, not a count: switching it on twice is undone by switching it off once.
    if (on)
        state().rif_in_use.insert(rif);
    else
        state().rif_in_use.erase(rif);
}

int kq_sim_router_init_get(kq_router_general_param_t *general, kq_router_resources_param_t *resources)
{
    std::lock_guard lk(kqsim::model_mutex());
    // Before the first set-up the answer is -1 and neither output is written. Afterwards either
    // pointer may be null to skip that record.
    if (!state().initialised)
        return -1;
    if (general)
        *general = state().general;
    if (resources)
        *resources = state().resources;
    return 0;
}

int kq_sim_ar_classifier_get(uint32_t id, kq_ar_classifier_attr_t *attr)
{
    std::lock_guard lk(kqsim::model_mutex());
    // A null attr turns the call into a test of whether the classifier exists.
    const auto it = state().classifiers.find(id);
    if (it == state().classifiers.end())
        return -1;
    if (attr)
        *attr = it->second;
    return 0;
}

void kq_sim_ar_counters_set(const kq_ar_counters_t *counters)
{
    std::lock_guard lk(kqsim::model_mutex());
    // A null pointer sets all counters back to zero.
    state().ar_counters = counters ? *counters : kq_ar_counters_t{};
}

int kq_sim_rm_table_use_set(uint32_t type, uint32_t used, uint32_t size)
{
    std::lock_guard lk(kqsim::model_mutex());
    if (type > KQ_RM_SDK_TABLE_TYPE_MAX)
        return -1;
    // The pair is stored as given, even with used above size; rm_table_use_override sees to it
    // that the free figure does not go below 0.
    state().table_use[type] = {used, size};
    return 0;
}

}  // extern "C"
