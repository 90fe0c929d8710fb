// Trap-group policer bindings: one policer per (partition, trap group).
#include <kq_api_host_ifc_policer.h>

#include <functional>
#include <map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using Binding = std::map<uint64_t, uint64_t>;  // (swid, group) -> policer

// Holds the bindings that the set and get calls and the registry callbacks share. It is created on
// first use because those callbacks are registered during static initialization, and it is never
// destroyed.
Binding &binds()
{
    static Binding *b = new Binding;
    return *b;
}

[[maybe_unused]] const bool kReset = on_reset([] { binds().clear(); });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_host_ifc_policer_bind_set", "kq_api_host_ifc_policer_bind_get"});

// The same value serves as map key and as the binding's registry id, so the text callback can take
// it apart again. Swid 2 and group 5 give 8589934597.
uint64_t key(uint8_t swid, uint32_t group) { return uint64_t{swid} << 32 | group; }

const registry::Kind kBinding = registry::kind("host_ifc_policer_binding");
const registry::Kind kPolicer = registry::kind("policer");

// A binding, (swid << 32) | trap group, names its policer: a policer is not
// destroyed while a group is bound to it.  It reads back as the policer id.
[[maybe_unused]] const bool kNames =
    registry::add_names({{"host_ifc_policer_binding", "policer", KQ_STATUS_ENTRY_NOT_FOUND}});
// Lets the registry count, find, list, read and describe bindings straight from the map, so no
// second copy has to be kept in step.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "host_ifc_policer_binding",
    [] { return static_cast<uint32_t>(binds().size()); },
    [](uint64_t id) { return binds().count(id) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // The walk ends as soon as fn returns true.
        for (const auto &[k, id] : binds())
            if (fn(k))
                return;
    },
    [](uint64_t id, void *out) {
        // Writes a kq_policer_id_t, whose size is given below, and leaves out untouched when the
        // binding doesn't exist.
        auto b = binds().find(id);
        if (b == binds().end())
            return false;
        *static_cast<kq_policer_id_t *>(out) = b->second;
        return true;
    },
    sizeof(kq_policer_id_t),
    [](uint64_t id) {
        // at() throws for an unknown id, so this may only be asked about a binding that exists.
        return "swid " + std::to_string(id >> 32) + " group " + std::to_string(static_cast<uint32_t>(id)) + " " +
               registry::text({kPolicer, binds().at(id)});
    },
});

// Both limits are inclusive.
bool in_range(uint8_t swid, uint32_t group)
{
    return swid <= KQ_HOST_IFC_POLICER_SWID_MAX && group <= KQ_HOST_IFC_POLICER_GROUP_MAX;
}

}  // namespace

extern "C" {

// Binds or unbinds one policer. Binding never replaces: a group bound to another policer has to be
// unbound first.
kq_status_t kq_api_host_ifc_policer_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                             uint32_t trap_group, kq_policer_id_t policer_id)
{
    Call c("kq_api_host_ifc_policer_bind_set");
    c.args("cmd=%d swid=%u group=%u id=%lu", cmd, swid, trap_group, static_cast<unsigned long>(policer_id));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!in_range(swid, trap_group))
            return KQ_STATUS_PARAM_ERROR;
        auto b = binds().find(key(swid, trap_group));
        switch (cmd) {
        case KQ_ACCESS_CMD_BIND:
            // The policer is checked before the existing binding, so an unknown id is reported
            // even when the group is already taken.
            if (const kq_status_t status = registry::check(kBinding, {{kPolicer, policer_id}}); status)
                return status;
            // Repeating the same bind succeeds and changes nothing. With the group bound to
            // policer 7, binding 7 again succeeds and binding 8 is refused.
            if (b != binds().end())
                return b->second == policer_id ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_BOUND;
            // The registry's record and the map entry are made together and must be removed
            // together, as the unbind does; the record is what holds the policer against
            // destruction.
            registry::keep({kBinding, key(swid, trap_group)}, {{kPolicer, policer_id}});
            binds()[key(swid, trap_group)] = policer_id;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_UNBIND:
            // The caller must name the policer that is bound, so a stale id can't remove a newer
            // binding.
            if (b == binds().end() || b->second != policer_id)
                return KQ_STATUS_ENTRY_NOT_BOUND;
            // This reads the key through b, so it has to come before the erase that invalidates
            // the iterator.
            registry::forget({kBinding, b->first});
            binds().erase(b);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_host_ifc_policer_bind_get(kq_api_handle_t handle, uint8_t swid, uint32_t trap_group,
                                             kq_policer_id_t *policer_id)
{
    Call c("kq_api_host_ifc_policer_bind_get");
    c.args("swid=%u group=%u", swid, trap_group);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!policer_id)
            return KQ_STATUS_PARAM_NULL;
        if (!in_range(swid, trap_group))
            return KQ_STATUS_PARAM_ERROR;
        // find() keeps a query from creating a binding, as indexing the map would.
        auto b = binds().find(key(swid, trap_group));
        if (b == binds().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *policer_id = b->second;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
