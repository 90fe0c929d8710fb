// The model's packet buffer: shared pools (the SDK's seven default pools and
// the user's), each logical port's reserved and shared buffer lists, the
// switch-priority to priority-group and to IEEE priority maps, and the
// consumption the reserved entries add up to.
#include <kq_api_cos_buffer.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kqsim_core.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Caps the entries one set call may carry. The set calls below test the same bound before
// recording the caller's array, so an oversized count never drives a read there.
constexpr uint32_t kListMax = 100;
// Inclusive: priority groups run from 0 to 9. Group 9 is the one the consumption call also counts
// as management.
constexpr uint32_t kPgMax = 9;
// Inclusive as well: traffic classes run from 0 to 16, and class 16 is counted as management. The
// priority count below is exclusive, so its last valid index is 15.
constexpr uint32_t kTcMax = 16;
constexpr uint32_t kPrioCount = 16;

// Everything the calls share. Pools are keyed by pool id, and the lists, maps and limits by
// logical port. A port with no key in a map has nothing set, and the readers then fall back to an
// empty list, zeros or the chip's limit.
struct State {
    ObjectTable<uint32_t, kq_cos_pool_attr_t> pools;  // scope 0 default, 1 user
    // Ids for user pools only. The default pools get fixed ids from KQ_COS_DEFAULT_POOL_ID_BASE
    // upward and never pass through this allocator.
    IdPool ids{1, KQ_COS_USER_POOL_MAX};
    std::unordered_map<uint32_t, std::vector<kq_cos_port_buff_attr_t>> reserved;
    std::unordered_map<uint32_t, std::vector<kq_cos_port_shared_buff_attr_t>> shared;
    std::unordered_map<uint32_t, std::array<uint8_t, kPrioCount>> pg_maps;
    std::unordered_map<uint32_t, uint32_t> headroom_limits;
    // IEEE priority for each switch priority. The zeros given here last only until seed() writes
    // -1, which means no mapping was set.
    std::array<int, kPrioCount> ieee{};
    bool seeded = false;
};

State &state()
{
    // Built on first use, so the static registrations below can rely on it whatever the
    // initialisation order, and never deleted, so it is still there while other statics are torn
    // down at exit.
    static auto *s = new State;
    return *s;
}

// The SDK's default pools, as a chip starts.
void seed()
{
    // Runs once per reset, guarded by the flag, so repeated calls cost nothing and don't undo
    // edits to the default pools. Code that needs the default pools or the IEEE table has to call
    // this first.
    State &s = state();
    if (s.seeded)
        return;
    s.seeded = true;
    s.ieee.fill(-1);
    struct Row {
        uint32_t type, dir, size, mode, buffer;
    };
    // Columns follow Row: type, direction, size, mode, buffer type. The last column is 1 for the
    // two descriptor pools, which is what pool_check compares with an entry's type.
    static constexpr Row kDefaults[] = {
        {KQ_COS_POOL_TYPE_INGRESS_DATA, KQ_COS_POOL_DIR_INGRESS, 4096, KQ_COS_POOL_MODE_DYNAMIC, 0},
        {KQ_COS_POOL_TYPE_EGRESS_DATA, KQ_COS_POOL_DIR_EGRESS, 4096, KQ_COS_POOL_MODE_DYNAMIC, 0},
        {KQ_COS_POOL_TYPE_INGRESS_DESC, KQ_COS_POOL_DIR_INGRESS, 2048, KQ_COS_POOL_MODE_DYNAMIC, 1},
        {KQ_COS_POOL_TYPE_EGRESS_DESC, KQ_COS_POOL_DIR_EGRESS, 2048, KQ_COS_POOL_MODE_DYNAMIC, 1},
        {KQ_COS_POOL_TYPE_INGRESS_MGMT, KQ_COS_POOL_DIR_INGRESS, 256, KQ_COS_POOL_MODE_STATIC, 0},
        {KQ_COS_POOL_TYPE_EGRESS_MGMT, KQ_COS_POOL_DIR_EGRESS, 256, KQ_COS_POOL_MODE_STATIC, 0},
        {KQ_COS_POOL_TYPE_MC, KQ_COS_POOL_DIR_EGRESS, 1024, KQ_COS_POOL_MODE_STATIC, 0},
    };
    // Scope 0 keeps these apart from user pools in listings. A pool's id is the base plus its type
    // value, so it is the same after every reset.
    for (const Row &r : kDefaults)
        s.pools.add(0, KQ_COS_DEFAULT_POOL_ID_BASE + r.type, kq_cos_pool_attr_t{r.dir, r.size, r.mode, r.buffer, 0, r.type});
}

// The limit a port reports when no override was stored for it. A chip name not listed here gets
// the final value.
uint32_t chip_headroom_limit()
{
    const std::string &chip = kqsim::board().chip;
    if (chip == "corvane2")
        return 9059;
    if (chip == "corvane3")
        return 6798;
    if (chip == "corvane4")
        return 6592;
    if (chip == "corvane5")
        return 5397;
    return 5141;
}

// A range test, so it holds only while the descriptor types stay contiguous in the enum, from
// ingress port to egress traffic class.
bool descriptor_type(uint32_t type)
{
    return type >= KQ_COS_BUFF_INGRESS_PORT_DESC && type <= KQ_COS_BUFF_EGRESS_TC_DESC;
}

// Types of which a port may hold one entry per pool. The pool is then part of the entry's
// identity, so same_key compares pool ids for them and pool_check refuses "no pool".
bool per_pool_type(uint32_t type)
{
    return type == KQ_COS_BUFF_INGRESS_PORT || type == KQ_COS_BUFF_EGRESS_PORT ||
           type == KQ_COS_BUFF_INGRESS_PORT_DESC || type == KQ_COS_BUFF_EGRESS_PORT_DESC;
}

// Two accepted ranges: from 0 up to the multicast port type, and the descriptor types. Any other
// value is refused by list_set.
bool type_known(uint32_t type)
{
    return type <= KQ_COS_BUFF_MC_PORT || descriptor_type(type);
}

// Only types that use the index are bounded: for example, priority group 9 passes and 10 fails,
// and multicast switch priority 15 passes and 16 fails. For the remaining types any index is
// accepted.
bool index_ok(uint32_t type, uint32_t index)
{
    switch (type) {
    case KQ_COS_BUFF_INGRESS_PG:
    case KQ_COS_BUFF_INGRESS_PG_DESC:
        return index <= kPgMax;
    case KQ_COS_BUFF_EGRESS_TC:
    case KQ_COS_BUFF_EGRESS_TC_DESC:
        return index <= kTcMax;
    case KQ_COS_BUFF_MC_SP:
        return index < kPrioCount;
    default:
        return true;
    }
}

const registry::Kind kPool = registry::kind("cos_pool");

// A port's reserved and shared buffer lists name the pools their entries
// take from: a pool is not destroyed while a port's list names it.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"cos_port_reserved_buffers", "cos_pool", KQ_STATUS_ENTRY_NOT_FOUND},
    {"cos_port_shared_buffers", "cos_pool", KQ_STATUS_ENTRY_NOT_FOUND},
});
[[maybe_unused]] const bool kPoolKind = registry::add_kind({
    "cos_pool",
    [] {
        seed();
        return static_cast<uint32_t>(state().pools.size());
    },
    [](uint64_t id) { return id <= UINT32_MAX && state().pools.find(static_cast<uint32_t>(id)) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        seed();
        // Default pools come first, then user pools. The walk ends as soon as the callback returns
        // true.
        for (uint64_t scope : {0u, 1u})
            for (auto *n = state().pools.first(scope); n; n = state().pools.next(n))
                if (fn(n->first))
                    return;
    },
    [](uint64_t id, void *out) {
        // Seeding comes before the lookup so a default pool can be read even when no SDK call has
        // run yet. The output is written only if the pool exists.
        seed();
        const kq_cos_pool_attr_t *p = id <= UINT32_MAX ? state().pools.find(static_cast<uint32_t>(id)) : nullptr;
        if (p)
            *static_cast<kq_cos_pool_attr_t *>(out) = *p;
        return p != nullptr;
    },
    sizeof(kq_cos_pool_attr_t),
    [](uint64_t id) {
        // The chip's own pools keep their fixed ids; a user pool's id is the
        // model's choice.
        const std::string own = id >= KQ_COS_DEFAULT_POOL_ID_BASE ? "default " + std::to_string(id) + " " : "";
        // The lookup result is dereferenced without a test, so this must be called only for an id
        // that exists.
        return own + registry::raw(*state().pools.find(static_cast<uint32_t>(id)));
    },
});

std::string pool_text(uint32_t pool)
{
    return pool == KQ_COS_POOL_NONE ? "no pool" : registry::text({kPool, pool});
}

// A port's list: its entries in the order set, read back through the SDK's
// get calls; tests count the ports that hold one.
template <class Lists>
void walk_ports(const Lists &lists, const std::function<bool(uint64_t)> &fn)
{
    // Visits ports in the map's own order, which is unspecified, and stops once the callback
    // returns true.
    for (const auto &[lid, list] : lists)
        if (fn(lid))
            return;
}
// A port's reserved list reads back as its number of entries (uint32_t).
[[maybe_unused]] const bool kReservedKind = registry::add_kind({
    "cos_port_reserved_buffers",
    [] { return static_cast<uint32_t>(state().reserved.size()); },
    [](uint64_t id) { return state().reserved.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ports(state().reserved, fn); },
    [](uint64_t id, void *out) {
        auto it = state().reserved.find(static_cast<uint32_t>(id));
        if (it == state().reserved.end())
            return false;
        *static_cast<uint32_t *>(out) = static_cast<uint32_t>(it->second.size());
        return true;
    },
    sizeof(uint32_t),
    [](uint64_t id) {
        std::string out = registry::port_text(static_cast<uint32_t>(id));
        // The loop takes each entry by value on purpose: the pool id is zeroed in the copy before
        // its raw text is made, and the stored entry must keep it.
        for (kq_cos_port_buff_attr_t e : state().reserved.at(static_cast<uint32_t>(id))) {
            const uint32_t pool = e.pool_id;
            e.pool_id = 0;
            // The pool is described by its attributes in place of its number, so two states that
            // differ only in the ids handed to user pools give the same text.
            out += " [" + registry::raw(e) + " " + pool_text(pool) + "]";
        }
        return out;
    },
});
// Same shape as the reserved kind, but with no read function and a size of 0, so a shared list is
// described only as text.
[[maybe_unused]] const bool kSharedKind = registry::add_kind({
    "cos_port_shared_buffers",
    [] { return static_cast<uint32_t>(state().shared.size()); },
    [](uint64_t id) { return state().shared.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ports(state().shared, fn); },
    nullptr,
    0,
    [](uint64_t id) {
        std::string out = registry::port_text(static_cast<uint32_t>(id));
        for (kq_cos_port_shared_buff_attr_t e : state().shared.at(static_cast<uint32_t>(id))) {
            const uint32_t pool = e.pool_id;
            e.pool_id = 0;
            out += " [" + registry::raw(e) + " " + pool_text(pool) + "]";
        }
        return out;
    },
});
// Each port's priority-group map, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("cos_pg_map", [](std::vector<std::string> &out) {
    // Maps are kept by port number and nothing here drops one when its port goes, so ports that no
    // longer exist are filtered out at this point.
    for (const auto &[lid, map] : state().pg_maps)
        if (!registry::port_gone(lid))
            out.push_back(registry::port_text(lid) + " " + registry::raw(map));
}, registry::Shown::attribute);

// A pool an entry names: it must exist and be of the entry's kind.
kq_status_t pool_check(registry::Kind list, uint32_t type, uint32_t pool_id)
{
    // Having no pool is allowed only where the entry is identified by its index. A per-pool entry
    // without a pool would have no key.
    if (pool_id == KQ_COS_POOL_NONE)
        return per_pool_type(type) ? KQ_STATUS_PARAM_ERROR : KQ_STATUS_SUCCESS;
    if (const kq_status_t st = registry::check(list, {{kPool, pool_id}}); st != KQ_STATUS_SUCCESS)
        return st;
    // The registry check above has already refused an unknown pool, which is why the pointer is
    // used without a null test.
    const kq_cos_pool_attr_t *p = state().pools.find(pool_id);
    // Both sides are booleans, so this fails when exactly one of them is a descriptor. An ingress
    // port entry naming a descriptor pool gives true against false and is refused.
    if ((p->buffer_type == KQ_COS_POOL_BUFFER_DESCRIPTOR) != descriptor_type(type))
        return KQ_STATUS_PARAM_ERROR;
    return KQ_STATUS_SUCCESS;
}

template <class Attr>
bool same_key(const Attr &a, const Attr &b)
{
    // Decides whether a set replaces an entry or adds one. Two priority group entries with index 3
    // match even if their pools differ, while two ingress port entries match only if they name the
    // same pool, whatever their index.
    if (a.type != b.type)
        return false;
    if (per_pool_type(a.type))
        return a.pool_id == b.pool_id;
    return a.index == b.index;
}

// What a port's list names, recorded after each change to it.
template <class Attr>
void list_named(registry::Kind kind, const std::unordered_map<uint32_t, std::vector<Attr>> &lists, uint32_t lid)
{
    // Rebuilt from the whole list each time, not adjusted entry by entry. If the port has no list
    // left, the empty vector is what gets recorded, so its pools are no longer held by it.
    std::vector<registry::Ref> named;
    auto it = lists.find(lid);
    if (it != lists.end())
        for (const Attr &a : it->second)
            if (a.pool_id != KQ_COS_POOL_NONE)
                named.push_back({kPool, a.pool_id});
    registry::keep({kind, lid}, named);
}

template <class Attr>
kq_status_t list_set(registry::Kind kind, std::unordered_map<uint32_t, std::vector<Attr>> &lists,
                     kq_access_cmd_t cmd, uint32_t lid, const Attr *attrs, uint32_t count)
{
    // The two delete commands split the list between them: one removes the descriptor entries, the
    // other all the rest. Neither looks at the caller's array or count, and deleting from a port
    // without a list succeeds.
    if (cmd == KQ_ACCESS_CMD_DELETE_ALL || cmd == KQ_COS_BUFF_CMD_DESC_DELETE_ALL) {
        auto it = lists.find(lid);
        if (it == lists.end())
            return KQ_STATUS_SUCCESS;
        const bool desc = cmd == KQ_COS_BUFF_CMD_DESC_DELETE_ALL;
        std::erase_if(it->second, [&](const Attr &a) { return descriptor_type(a.type) == desc; });
        // An emptied list is removed with its key, because the registry counts and tests ports by
        // whether a key is present.
        if (it->second.empty())
            lists.erase(it);
        // Must follow the erase: the names recorded are read from the list as it stands now, and a
        // stale record would keep blocking the destruction of a pool.
        list_named(kind, lists, lid);
        return KQ_STATUS_SUCCESS;
    }
    if (cmd != KQ_ACCESS_CMD_SET)
        return KQ_STATUS_CMD_UNSUPPORTED;
    if (count && !attrs)
        return KQ_STATUS_PARAM_NULL;
    if (count > kListMax)
        return KQ_STATUS_PARAM_RANGE;
    // Every entry is checked before any is stored. If the third of three entries is bad, the first
    // two are not applied either and the port's list stays as it was.
    for (uint32_t i = 0; i < count; ++i) {
        if (!type_known(attrs[i].type) || !index_ok(attrs[i].type, attrs[i].index))
            return KQ_STATUS_PARAM_ERROR;
        if (const kq_status_t st = pool_check(kind, attrs[i].type, attrs[i].pool_id); st != KQ_STATUS_SUCCESS)
            return st;
    }
    std::vector<Attr> &list = lists[lid];
    for (uint32_t i = 0; i < count; ++i) {
        // A match is overwritten in place and keeps its position; a new key goes to the end.
        // Entries absent from the call are left alone, so a set merges into the list. If one call
        // carries the same key twice, the later entry wins.
        auto it = std::find_if(list.begin(), list.end(), [&](const Attr &a) { return same_key(a, attrs[i]); });
        if (it != list.end())
            *it = attrs[i];
        else
            list.push_back(attrs[i]);
    }
    list_named(kind, lists, lid);
    return KQ_STATUS_SUCCESS;
}

// The fields are unsigned, so upper bounds are enough. The pool size is not limited here, and
// pool_type is not checked because create overrides it and edit ignores it.
bool attr_ok(const kq_cos_pool_attr_t &a)
{
    return a.pool_dir <= KQ_COS_POOL_DIR_EGRESS && a.mode <= KQ_COS_POOL_MODE_BUFFER_UNITS &&
           a.buffer_type <= KQ_COS_POOL_BUFFER_DESCRIPTOR && a.infinite_size <= 1;
}

// The IEEE table is not cleared here: dropping the seeded flag makes the next seed() refill it
// with -1 and add the default pools again.
[[maybe_unused]] const bool kReset = on_reset([] {
    State &s = state();
    s.pools.clear();
    s.ids.reset();
    s.reserved.clear();
    s.shared.clear();
    s.pg_maps.clear();
    s.headroom_limits.clear();
    s.seeded = false;
});
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_cos_shared_buff_pool_set", "kq_api_cos_shared_buff_pool_get", "kq_api_cos_pools_list_get",
           "kq_api_cos_port_buff_type_set", "kq_api_cos_port_shared_buff_type_set", "kq_api_cos_port_buff_type_get",
           "kq_api_cos_port_shared_buff_type_get", "kq_api_cos_port_prio_buff_map_set",
           "kq_api_cos_port_prio_buff_map_get", "kq_api_cos_prio_to_ieeeprio_set", "kq_api_cos_buff_consumption_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_cos_shared_buff_pool_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_cos_pool_attr_t *attr,
                                            uint32_t *pool_id)
{
    Call c(__func__);
    // The arguments are logged before they are validated, so null pointers are replaced by -1 or 0
    // here.
    c.args("cmd=%d pool=%d dir=%u size=%u mode=%u type=%u infinite=%u", cmd, pool_id ? static_cast<int>(*pool_id) : -1,
           attr ? attr->pool_dir : 0u, attr ? attr->pool_size : 0u, attr ? attr->mode : 0u,
           attr ? attr->buffer_type : 0u, attr ? attr->infinite_size : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        seed();
        State &s = state();
        // Needed by each command: create writes the new id through it, while edit and destroy read
        // the id from it.
        if (!pool_id)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE: {
            if (!attr)
                return KQ_STATUS_PARAM_NULL;
            if (!attr_ok(*attr))
                return KQ_STATUS_PARAM_ERROR;
            uint32_t id = 0;
            // Allocated only after the attributes pass, so a refused create doesn't use up an id.
            if (!s.ids.alloc(id))
                return KQ_STATUS_NO_RESOURCES;
            kq_cos_pool_attr_t a = *attr;
            // The caller's pool type is replaced, since destroy relies on this field to tell user
            // pools from default ones.
            a.pool_type = KQ_COS_POOL_TYPE_USER;
            s.pools.add(1, id, a);
            *pool_id = id;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_EDIT: {
            if (!attr)
                return KQ_STATUS_PARAM_NULL;
            kq_cos_pool_attr_t *p = s.pools.find(*pool_id);
            if (!p)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Direction and buffer type are fixed once the pool exists. A changed buffer type
            // would break the match pool_check made for entries already naming the pool. Default
            // pools can be edited too.
            if (!attr_ok(*attr) || attr->pool_dir != p->pool_dir || attr->buffer_type != p->buffer_type)
                return KQ_STATUS_PARAM_ERROR;
            p->pool_size = attr->pool_size;
            p->mode = attr->mode;
            p->infinite_size = attr->infinite_size;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DESTROY: {
            const kq_cos_pool_attr_t *p = s.pools.find(*pool_id);
            if (!p)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            if (p->pool_type != KQ_COS_POOL_TYPE_USER)
                return KQ_STATUS_PARAM_ERROR;
            // The registry is asked first and refuses while a port's list still names the pool.
            // Only after it agrees is the pool erased and its id released for reuse, so no list is
            // left pointing at a reused id.
            if (const kq_status_t st = registry::remove({kPool, *pool_id}); st != KQ_STATUS_SUCCESS)
                return st;
            s.pools.erase(*pool_id);
            s.ids.release(*pool_id);
            return KQ_STATUS_SUCCESS;
        }
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_cos_shared_buff_pool_get(kq_api_handle_t handle, uint32_t pool_id, kq_cos_pool_attr_t *attr)
{
    Call c(__func__);
    c.args("pool=%u", pool_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        seed();
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        const kq_cos_pool_attr_t *p = state().pools.find(pool_id);
        if (!p)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *attr = *p;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_pools_list_get(kq_api_handle_t handle, uint32_t *count, uint32_t *pool_ids)
{
    Call c(__func__);
    c.args("room=%u", count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        seed();
        State &s = state();
        std::vector<uint32_t> ids;
        // Default pools are listed before user pools, in the same scope order as the registry's
        // walk.
        for (uint64_t scope : {0u, 1u})
            for (auto *n = s.pools.first(scope); n; n = decltype(s.pools)::next(n))
                ids.push_back(n->first);
        return list_read(ids, pool_ids, count);
    });
}

kq_status_t kq_api_cos_port_buff_type_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                          const kq_cos_port_buff_attr_t *attrs, uint32_t count)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x count=%u", cmd, log_port, count);
    // Recording comes before validation, so the pointer and count are tested here as well. A call
    // list_set will refuse for its size is logged without its array.
    if (attrs && count && count <= kListMax)
        c.record(attrs, count * sizeof(*attrs));
    return api_call(c, handle, [&]() -> kq_status_t {
        seed();
        return list_set(registry::kind("cos_port_reserved_buffers"), state().reserved, cmd, log_port, attrs, count);
    });
}

kq_status_t kq_api_cos_port_shared_buff_type_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                                 const kq_cos_port_shared_buff_attr_t *attrs, uint32_t count)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x count=%u", cmd, log_port, count);
    if (attrs && count && count <= kListMax)
        c.record(attrs, count * sizeof(*attrs));
    return api_call(c, handle, [&]() -> kq_status_t {
        seed();
        return list_set(registry::kind("cos_port_shared_buffers"), state().shared, cmd, log_port, attrs, count);
    });
}

kq_status_t kq_api_cos_port_buff_type_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_port_buff_attr_t *attrs,
                                          uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u type=%d", log_port, count ? *count : 0u,
           attrs && count && *count ? static_cast<int>(attrs[0].type) : -1);
    return api_call(c, handle, [&]() -> kq_status_t {
        State &s = state();
        // The first element doubles as input: its type selects the headroom limit query. It is
        // therefore read on every call that offers room, including a plain list read, and the
        // caller must fill it in.
        if (count && attrs && *count && attrs[0].type == KQ_COS_BUFF_PORT_HEADROOM_LIMIT) {
            auto it = s.headroom_limits.find(log_port);
            // Clears the caller's element so no old field values survive; the type has to be set
            // again because this wipes it too.
            attrs[0] = kq_cos_port_buff_attr_t{};
            attrs[0].type = KQ_COS_BUFF_PORT_HEADROOM_LIMIT;
            // A limit stored by kq_sim_cos_port_headroom_limit_set wins, even if it is 0.
            // Otherwise the chip's figure is reported.
            attrs[0].size = it == s.headroom_limits.end() ? chip_headroom_limit() : it->second;
            attrs[0].pool_id = KQ_COS_POOL_NONE;
            *count = 1;
            return KQ_STATUS_SUCCESS;
        }
        auto it = s.reserved.find(log_port);
        static const std::vector<kq_cos_port_buff_attr_t> none;
        // Zero room is passed on as a null array, so both ways of offering no space reach
        // list_read as the same request. A port without a list is read as an empty one.
        return list_read(it == s.reserved.end() ? none : it->second, attrs && count && *count ? attrs : nullptr,
                         count);
    });
}

kq_status_t kq_api_cos_port_shared_buff_type_get(kq_api_handle_t handle, uint32_t log_port,
                                                 kq_cos_port_shared_buff_attr_t *attrs, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u", log_port, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        State &s = state();
        auto it = s.shared.find(log_port);
        static const std::vector<kq_cos_port_shared_buff_attr_t> none;
        return list_read(it == s.shared.end() ? none : it->second, attrs && count && *count ? attrs : nullptr,
                         count);
    });
}

kq_status_t kq_api_cos_port_prio_buff_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                              const uint8_t *prios, const uint8_t *pgs, uint32_t count)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x count=%u", cmd, log_port, count);
    // The count must be bounded before copying, as the buffer holds 16 priorities and 16 groups.
    // The groups start right after the last priority: with a count of 3 they occupy bytes 3 to 5,
    // and 6 bytes are recorded.
    if (prios && pgs && count && count <= kPrioCount) {
        std::array<uint8_t, 2 * kPrioCount> rec{};
        std::copy(prios, prios + count, rec.begin());
        std::copy(pgs, pgs + count, rec.begin() + count);
        c.record(rec.data(), 2 * count);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_SET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (count && (!prios || !pgs))
            return KQ_STATUS_PARAM_NULL;
        // All pairs are checked before the map is touched, so a bad pair leaves the port's map
        // unchanged and doesn't create one.
        for (uint32_t i = 0; i < count; ++i)
            if (prios[i] >= kPrioCount || pgs[i] > kPgMax)
                return KQ_STATUS_PARAM_ERROR;
        // A port's first set creates its map filled with zeros, so priorities not named in the
        // call go to group 0. Later sets change only the priorities they name.
        auto &map = state().pg_maps[log_port];
        for (uint32_t i = 0; i < count; ++i)
            map[prios[i]] = pgs[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_prio_buff_map_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *prios,
                                              uint8_t *pgs, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u", log_port, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        // A size query: without both arrays or without room, the caller is told how many pairs a
        // full read needs.
        if (!prios || !pgs || *count == 0) {
            *count = kPrioCount;
            return KQ_STATUS_SUCCESS;
        }
        auto it = state().pg_maps.find(log_port);
        // Priorities are returned in order from 0. Room for 4 gives priorities 0 to 3 and a count
        // of 4; room for 20 gives 16. A port with no map reads as group 0 throughout, matching
        // what a new map holds.
        const uint32_t n = std::min(*count, kPrioCount);
        for (uint32_t i = 0; i < n; ++i) {
            prios[i] = static_cast<uint8_t>(i);
            pgs[i] = it == state().pg_maps.end() ? 0 : it->second[i];
        }
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_prio_to_ieeeprio_set(kq_api_handle_t handle, const uint8_t *prios, const uint8_t *ieee,
                                            uint32_t count)
{
    Call c(__func__);
    c.args("count=%u", count);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Has to run before the table is written: a first seed() coming later would fill it with
        // -1 and lose these values.
        seed();
        if (count && (!prios || !ieee))
            return KQ_STATUS_PARAM_NULL;
        // IEEE priorities are three bits wide, hence the limit of 7. The whole input is checked
        // before the second loop stores any of it.
        for (uint32_t i = 0; i < count; ++i)
            if (prios[i] >= kPrioCount || ieee[i] > 7)
                return KQ_STATUS_PARAM_ERROR;
        for (uint32_t i = 0; i < count; ++i)
            state().ieee[prios[i]] = ieee[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_buff_consumption_get(kq_api_handle_t handle, kq_cos_buff_consumption_t *consumption)
{
    Call c(__func__);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!consumption)
            return KQ_STATUS_PARAM_NULL;
        *consumption = kq_cos_buff_consumption_t{};
        for (const auto &[lid, list] : state().reserved)
            for (const auto &a : list) {
                // Descriptor entries are left out of all four totals.
                if (descriptor_type(a.type))
                    continue;
                const uint32_t cells = a.size + (a.type == KQ_COS_BUFF_INGRESS_PG && a.is_lossy ? a.headroom : 0);
                // Relies on the enum order: types up to the ingress priority group are ingress,
                // and any later type that isn't a descriptor counts as egress.
                const bool ingress = a.type <= KQ_COS_BUFF_INGRESS_PG;
                (ingress ? consumption->reserved_ingress : consumption->reserved_egress) += cells;
                if (a.type == KQ_COS_BUFF_INGRESS_PG && a.index == kPgMax)
                    consumption->management_ingress += cells;
                // Management figures are a share of the reserved totals, not an addition to them.
                // An egress entry of size 8 for class 16 adds 8 to both reserved_egress and
                // management_egress; for class 3 it adds only to the first.
                if (a.type == KQ_COS_BUFF_EGRESS_TC && a.index == kTcMax)
                    consumption->management_egress += cells;
            }
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_cos_port_headroom_limit_set(uint32_t log_port, uint32_t cells)
{
    state().headroom_limits[log_port] = cells;
}

int kq_sim_cos_ieeeprio_get(uint8_t prio)
{
    // Without this, a read before any other call would find the table's initial zeros and report
    // priority 0 where -1, not set, is meant. An out-of-range priority also gives -1.
    seed();
    return prio < kPrioCount ? state().ieee[prio] : -1;
}

}  // extern "C"
