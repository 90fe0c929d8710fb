// Flood groups of vFIDs: one multicast container per (partition, vFID).  A
// container stays in use while a flood group names it.
#include <kq_api_l2.h>
#include <kq_sim_flood.h>

#include "mc_model.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps the multicast container that each (partition, vFID) pair floods to. The set call packs the
// pair into one key and hands it to bind or unbind, which change the table and the registry's
// record of who names which container together; the two must stay in step. The get call reads the
// table alone. The registry callbacks look up, walk, copy out and describe the same table, and a
// model reset empties it.
struct FloodState {
    ObjectTable<uint32_t, uint32_t> groups;  // (swid << 16 | fid) -> container
};

FloodState &state()
{
    // Built on first use and not destroyed, so it can be reached from static initialisers in
    // whatever order they run and during exit.
    static FloodState *s = new FloodState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    state().groups.clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_fdb_flood_set", "kq_api_fdb_flood_get"});

uint32_t key_of(kq_swid_t swid, kq_fid_t fid)
{
    // The low 16 bits hold the FID and the bits above them the partition: swid 1 with fid 100
    // gives 65536 + 100 = 65636.
    return static_cast<uint32_t>(swid) << 16 | fid;
}

const registry::Kind kFlood = registry::kind("fdb_flood");
const registry::Kind kContainer = registry::kind("mc_container");

// A flood group (swid << 16 | vFID) names its container.
[[maybe_unused]] const bool kNames = registry::add_names({{"fdb_flood", "mc_container", KQ_STATUS_PARAM_ERROR}});
[[maybe_unused]] const bool kKind = registry::add_kind({
    "fdb_flood",
    [] { return static_cast<uint32_t>(state().groups.size()); },
    [](uint64_t key) { return key <= UINT32_MAX && state().groups.find(static_cast<uint32_t>(key)) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Scope 0 holds the whole table, since bind adds each group there. The walk ends early
        // once fn returns true.
        for (auto *n = state().groups.first(0); n; n = ObjectTable<uint32_t, uint32_t>::next(n))
            if (fn(n->first))
                return;
    },
    [](uint64_t key, void *out) {
        // The range test comes before the narrowing cast; without it key 0x100010064 would be cut
        // to 0x10064 and match another group.
        const uint32_t *bound = key <= UINT32_MAX ? state().groups.find(static_cast<uint32_t>(key)) : nullptr;
        if (bound)
            *static_cast<uint32_t *>(out) = *bound;
        return bound != nullptr;
    },
    sizeof(uint32_t),
    [](uint64_t key) {
        // Needs the key of a group in the table, as the lookup result is dereferenced directly.
        return "swid " + std::to_string(key >> 16) + " " + registry::fid_text(static_cast<uint32_t>(key & 0xffff)) +
               " " + registry::text({kContainer, *state().groups.find(static_cast<uint32_t>(key))});
    },
});

kq_status_t bind(kq_access_cmd_t cmd, uint32_t key, uint32_t container)
{
    // An unusable container is reported before a duplicate ADD is.
    kq_status_t st = registry::check(kFlood, {{kContainer, container}});
    if (st != KQ_STATUS_SUCCESS)
        return st;
    uint32_t *bound = state().groups.find(key);
    if (bound && cmd == KQ_ACCESS_CMD_ADD)
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    // Named in the registry before the table changes, so a refusal leaves the old binding in
    // place.
    st = registry::name({kFlood, key}, {{kContainer, container}});
    if (st != KQ_STATUS_SUCCESS)
        return st;
    // SET reaches either branch, replacing a binding or making a new one; ADD gets here only when
    // there was none.
    if (bound)
        *bound = container;
    else
        state().groups.add(0, key, container);
    return KQ_STATUS_SUCCESS;
}

kq_status_t unbind(uint32_t key)
{
    const uint32_t *bound = state().groups.find(key);
    if (!bound)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    registry::forget({kFlood, key});
    return state().groups.erase(key);
}

}  // namespace


extern "C" {

kq_status_t kq_api_fdb_flood_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                 uint32_t container_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u fid=%u container=%u", static_cast<int>(cmd), swid, fid, container_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        const uint32_t key = key_of(swid, fid);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
        case KQ_ACCESS_CMD_SET:
            return bind(cmd, key, container_id);
        case KQ_ACCESS_CMD_DELETE:
            return unbind(key);
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_fdb_flood_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *flood_vector)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!flood_vector)
            return KQ_STATUS_PARAM_NULL;
        // A pair without a flood group is no error: it reads back as 0 with success.
        const uint32_t *bound = state().groups.find(key_of(swid, fid));
        *flood_vector = bound ? *bound : 0u;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
