// ECMP containers: a next-hop list and an attribute record per container,
// ids the model hands out (never 0), clones that copy both.
#include <kq_api_ecmp.h>
#include <kq_api_router.h>

#include <algorithm>
#include <vector>

#include "counter_model.h"
#include "object_table.h"
#include "router_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The pool starts at 1 and ends here, so an id is between 1 and 16777215, and 0 stays free to mean
// no container.
constexpr uint32_t kEcmpLast = 0xffffff;

// One container. next_hops is what the API caller configured; operational is a second list that
// counts only while own_operational is true, even when it is empty. A clone copies all four
// fields.
struct Ecmp {
    std::vector<kq_next_hop_t> next_hops;
    kq_ecmp_attributes_t attrs{};
    bool own_operational = false;  // a test set the operational list
    std::vector<kq_next_hop_t> operational;
};

struct EcmpState {
    ObjectTable<uint32_t, Ecmp> containers;
    IdPool ids{1, kEcmpLast};
    std::vector<uint32_t> marked_used;  // by tests
};

EcmpState &state()
{
    // Made on first use and never deleted, so the static initialisers below, and code that runs
    // while the process exits, can reach it whatever order objects are built or destroyed in.
    static EcmpState *s = new EcmpState;
    return *s;
}

// The bool exists so that its initialiser registers the handler at load time. Containers, ids and
// marks go together: a mark left behind would make DESTROY refuse a new container that got the
// same id.
[[maybe_unused]] const bool kReset = on_reset([] {
    state().containers.clear();
    state().ids.reset();
    state().marked_used.clear();
});
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_router_ecmp_set", "kq_api_router_ecmp_attributes_set", "kq_api_router_ecmp_attributes_get",
           "kq_api_router_ecmp_clone_set", "kq_api_router_ecmp_iter_get", "kq_api_router_ecmp_get",
           "kq_api_router_operational_ecmp_get"});

// The count-first read of one of a container's next-hop lists.
kq_status_t next_hops_read(const char *function, kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_next_hop_t *nh_list,
                           uint32_t *nh_count, bool operational)
{
    // Both list getters come through here and pass their own name, so the log shows the API
    // function that was called and not this helper.
    Call c(function);
    if (c.recording())
        c.args("handle=%lu ecmp=%u count=%u list=%d", handle, ecmp_id, nh_count ? *nh_count : 0, nh_list ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!nh_count)
            return KQ_STATUS_PARAM_NULL;
        const Ecmp *e = state().containers.find(ecmp_id);
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Without a list set by a test, the operational read falls back to the configured next
        // hops.
        const auto &list = operational && e->own_operational ? e->operational : e->next_hops;
        // Only a call with a buffer has its count passed through list_count_lowered; a call with a
        // null list keeps the count it gave. The work is done on a local, which is written back to
        // the caller whatever status list_read returns.
        uint32_t asked = nh_list ? list_count_lowered(function, *nh_count) : *nh_count;
        const kq_status_t st = list_read(list, nh_list, &asked);
        *nh_count = asked;
        return st;
    });
}

const registry::Kind kEcmp = registry::kind("ecmp");
const registry::Kind kRif = registry::kind("rif");

}  // namespace

// Describes one next hop by content, so that equal next hops give equal text. Two labels 100 and
// 200 with weight 1, action 0 and priority 2 read "type 4 labels 100 200", then the address and
// RIF, then "weight 1 action 0 prio 2".
std::string kqsdk::next_hop_text(const kq_next_hop_t &nh)
{
    static const registry::Kind kTunnel = registry::kind("tunnel");
    static const registry::Kind kMc = registry::kind("mc_container");
    const auto &k = nh.next_hop_key.next_hop_key_entry;
    std::string out = "type " + std::to_string(nh.next_hop_key.type) + " ";
    switch (nh.next_hop_key.type) {
    case 1: out += registry::ip_text(k.ip.address) + " " + registry::text({kRif, k.ip.rif}); break;
    case 2:
        out += registry::ip_text(k.tunnel.underlay_dip) + " " + registry::text({kTunnel, k.tunnel.tunnel_id});
        break;
    case 3: out += registry::text({kMc, k.mc.container_id}); break;
    case 4:
        out += "labels";
        // The count comes from the caller's record as stored, so it is capped here before it
        // drives the loop over the labels.
        for (uint32_t i = 0; i < std::min<uint32_t>(k.mpls.label_count, KQ_NEXT_HOP_MPLS_LABELS_MAX); ++i)
            out += " " + std::to_string(k.mpls.labels[i].label);
        out += " " + registry::ip_text(k.mpls.address) + " " + registry::text({kRif, k.mpls.rif});
        break;
    default: out += registry::raw(k.raw);
    }
    const kq_next_hop_data_t &d = nh.next_hop_data;
    // Only the presence of a counter is written, not its id, so next hops that differ just in
    // which nonzero counter they use give the same text.
    out += " weight " + std::to_string(d.weight) + " action " + std::to_string(d.action) + " prio " +
           std::to_string(d.trap_prio) + (d.counter_id ? " counted" : "");
    return out;
}

namespace {

// An ECMP container names the RIFs of its IP next hops (not refused when
// missing), read back as its attributes.
[[maybe_unused]] const bool kNames = registry::add_names({{"ecmp", "rif", KQ_STATUS_SUCCESS}});
// Ids arrive as 64 bits and the table key has 32, so the range is tested before the cast;
// otherwise 0x100000001 would be taken for container 1. The describing function at the end does no
// such test and dereferences the lookup, so it must be given an id that exists.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "ecmp",
    [] { return static_cast<uint32_t>(state().containers.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && state().containers.find(static_cast<uint32_t>(id)) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        // The walk stops as soon as fn returns true.
        for (auto *n = state().containers.first(0); n; n = ObjectTable<uint32_t, Ecmp>::next(n))
            if (fn(n->first))
                return;
    },
    [](uint64_t id, void *out) {
        const Ecmp *e = id <= UINT32_MAX ? state().containers.find(static_cast<uint32_t>(id)) : nullptr;
        if (e)
            *static_cast<kq_ecmp_attributes_t *>(out) = e->attrs;
        return e != nullptr;
    },
    sizeof(kq_ecmp_attributes_t),
    [](uint64_t id) {
        // Members in order of their descriptions: the chip spreads flows
        // over a set, not a list.
        const Ecmp &e = *state().containers.find(static_cast<uint32_t>(id));
        std::vector<std::string> members;
        for (const kq_next_hop_t &nh : e.next_hops)
            members.push_back(next_hop_text(nh));
        // Next hops A, B and B, A give the same text after the sort. Duplicates are kept, so a
        // member listed twice still differs from one listed once.
        std::sort(members.begin(), members.end());
        std::string out = "attrs " + registry::raw(e.attrs) + " next hops";
        for (const std::string &m : members)
            out += " [" + m + "]";
        return out;
    },
});

// Gives one reference per IP next hop, repeats included: two next hops on RIF 5 yield two
// references. The type is tested before ip.rif is read because the type decides which part of the
// key entry applies.
std::vector<registry::Ref> named_rifs(const std::vector<kq_next_hop_t> &next_hops)
{
    std::vector<registry::Ref> refs;
    for (const kq_next_hop_t &nh : next_hops)
        if (nh.next_hop_key.type == 1)
            refs.push_back({kRif, nh.next_hop_key.next_hop_key_entry.ip.rif});
    return refs;
}

// A container a test marked as named by an object the model does not keep.
bool marked_used(uint32_t id)
{
    return std::find(state().marked_used.begin(), state().marked_used.end(), id) != state().marked_used.end();
}

// The flow counters the next hops name are bound to the container (all or
// none; a counter that does not exist refuses the whole list).
kq_status_t bind_counters(uint32_t id, const std::vector<kq_next_hop_t> &next_hops)
{
    // One entry per next hop, in list order, with 0 where the next hop names no counter.
    std::vector<uint32_t> ids;
    ids.reserve(next_hops.size());
    for (const kq_next_hop_t &nh : next_hops)
        ids.push_back(nh.next_hop_data.counter_id);
    return ecmp_counters_bind(id, ids.data(), static_cast<uint32_t>(ids.size()));
}

// Shared by CREATE and clone. The caller's id is written only on success, so a failed call leaves
// it as it was.
kq_status_t add_container(const Ecmp &e, kq_ecmp_id_t &id)
{
    EcmpState &s = state();
    uint32_t n = 0;
    if (!s.ids.alloc(n))
        return KQ_STATUS_NO_RESOURCES;
    // Binding needs the new id, so the id is taken first and handed back if the counters are
    // refused. The container is named and stored only after this, which leaves nothing else to
    // undo.
    if (kq_status_t st = bind_counters(n, e.next_hops); st != KQ_STATUS_SUCCESS) {
        s.ids.release(n);
        return st;
    }
    registry::name({kEcmp, n}, named_rifs(e.next_hops));
    s.containers.add(0, n, e);
    id = n;
    return KQ_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// The id is an input for GET, SET and DESTROY and an output for CREATE. GET and DESTROY are dealt
// with before the list checks, since those checks apply only to a list being written.
kq_status_t kq_api_router_ecmp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ecmp_id_t *ecmp_id,
                                   kq_next_hop_t *nh_list, uint32_t *nh_count)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d ecmp=%u count=%u list=%d", handle, static_cast<int>(cmd), ecmp_id ? *ecmp_id : 0,
               nh_count ? *nh_count : 0, nh_list ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!ecmp_id || !nh_count)
            return KQ_STATUS_PARAM_NULL;
        EcmpState &s = state();
        if (cmd == KQ_ACCESS_CMD_GET) {
            const Ecmp *e = s.containers.find(*ecmp_id);
            return e ? list_read(e->next_hops, nh_list, nh_count) : KQ_STATUS_ENTRY_NOT_FOUND;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (!s.containers.find(*ecmp_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // A mark set through kq_sim_ecmp_use_set stands in for a user the registry knows
            // nothing of, so it is tested separately from registry::remove below.
            if (marked_used(*ecmp_id))
                return KQ_STATUS_RESOURCE_IN_USE;
            // The registry can still refuse here, so this comes before the entry, its counters and
            // its id are given up. The id goes back to the pool last, when nothing is kept under
            // it any more.
            if (const kq_status_t st = registry::remove({kEcmp, *ecmp_id}); st != KQ_STATUS_SUCCESS)
                return st;
            s.containers.erase(*ecmp_id);
            ecmp_counters_unbind(*ecmp_id);
            s.ids.release(*ecmp_id);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_CREATE && cmd != KQ_ACCESS_CMD_SET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (*nh_count > KQ_ECMP_NEXT_HOPS_MAX)
            return KQ_STATUS_PARAM_RANGE;
        // A count of 0 with a null list is accepted and gives an empty container; a null list is
        // an error only when next hops are promised.
        if (*nh_count && !nh_list)
            return KQ_STATUS_PARAM_NULL;
        if (cmd == KQ_ACCESS_CMD_SET) {
            Ecmp *e = s.containers.find(*ecmp_id);
            if (!e)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            std::vector<kq_next_hop_t> next_hops(nh_list, nh_list + *nh_count);
            // The binding can fail, so it runs before the names and the stored list change. A
            // refused SET leaves the old next hops in place.
            if (kq_status_t st = bind_counters(*ecmp_id, next_hops); st != KQ_STATUS_SUCCESS)
                return st;
            registry::name({kEcmp, *ecmp_id}, named_rifs(next_hops));
            e->next_hops = std::move(next_hops);
            // A new configuration ends the test's override, so operational reads follow the new
            // next hops again.
            e->own_operational = false;
            return KQ_STATUS_SUCCESS;
        }
        Ecmp e;
        e.next_hops.assign(nh_list, nh_list + *nh_count);
        return add_container(e, *ecmp_id);
    });
}

// Replaces the whole attribute record; nothing is merged with the old one. The two type fields are
// checked before the lookup, so a bad type on a missing container reports PARAM_ERROR, not
// ENTRY_NOT_FOUND.
kq_status_t kq_api_router_ecmp_attributes_set(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id,
                                              const kq_ecmp_attributes_t *attr)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu ecmp=%u w0=%u w1=%u w2=%u w3=%u w4=%u w5=%u", handle, ecmp_id, attr ? attr->ecmp_type : 0,
               attr ? attr->ar_stateless : 0, attr ? attr->container_type : 0, attr ? attr->active_flow_timer : 0,
               attr ? attr->group_size : 0, attr ? attr->max_unbalanced_time : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        if (attr->ecmp_type > KQ_ECMP_TYPE_MAX || attr->container_type > KQ_ECMP_CONTAINER_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        Ecmp *e = state().containers.find(ecmp_id);
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        e->attrs = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_ecmp_attributes_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_ecmp_attributes_t *attr)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu ecmp=%u", handle, ecmp_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        const Ecmp *e = state().containers.find(ecmp_id);
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *attr = e->attrs;
        return KQ_STATUS_SUCCESS;
    });
}

// The clone gets its own id, and its next hops' counters are bound to that id too, so cloning can
// fail on a counter as CREATE can. An operational list set by a test is copied as well; a use mark
// is not, as it belongs to the id.
kq_status_t kq_api_router_ecmp_clone_set(kq_api_handle_t handle, kq_ecmp_id_t old_ecmp_id, kq_ecmp_id_t *new_ecmp_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu old=%u", handle, old_ecmp_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!new_ecmp_id)
            return KQ_STATUS_PARAM_NULL;
        const Ecmp *parent = state().containers.find(old_ecmp_id);
        if (!parent)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        const Ecmp copy = *parent;  // the table may grow under the reference
        return add_container(copy, *new_ecmp_id);
    });
}

kq_status_t kq_api_router_ecmp_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ecmp_id_t *key,
                                        const void *filter, kq_ecmp_id_t *ecmp_list, uint32_t *count)
{
    (void)filter;
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d key=%u count=%u", handle, static_cast<int>(cmd), key ? *key : 0, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        using Table = decltype(state().containers);
        const uint32_t k = key ? *key : 0;
        // A null key is passed on as null and not as key 0, so table_read can tell the two apart.
        // The filter accepts every container, and all of them are in scope 0, the scope
        // add_container stores them under.
        return table_read(
            state().containers, cmd, 0, key ? &k : nullptr, [](const Table::Node &) { return true; },
            [&](const Table::Node &n, uint32_t i) { ecmp_list[i] = n.first; }, ecmp_list == nullptr, count);
    });
}

// Reads the configured list even while a test has set a different operational one.
kq_status_t kq_api_router_ecmp_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_next_hop_t *nh_list,
                                   uint32_t *nh_count)
{
    return next_hops_read(__func__, handle, ecmp_id, nh_list, nh_count, false);
}

kq_status_t kq_api_router_operational_ecmp_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_next_hop_t *nh_list,
                                               uint32_t *nh_count)
{
    return next_hops_read(__func__, handle, ecmp_id, nh_list, nh_count, true);
}

// A null list counts as empty whatever count says, and the container then reports no operational
// next hops. The override lasts until the next SET on the container or a reset.
int kq_sim_ecmp_operational_set(kq_ecmp_id_t ecmp_id, const kq_next_hop_t *list, uint32_t count)
{
    Ecmp *e = state().containers.find(ecmp_id);
    if (!e)
        return -1;
    e->own_operational = true;
    e->operational.assign(list, list + (list ? count : 0));
    return 0;
}

int kq_sim_ecmp_use_set(uint32_t ecmp_id, int used)
{
    auto &m = state().marked_used;
    // Erasing first keeps an id in the list at most once, so one call with used = 0 clears the
    // mark however often it was set. The mark is recorded even when no such container exists; only
    // the return value tells.
    std::erase(m, ecmp_id);
    if (used)
        m.push_back(ecmp_id);
    return state().containers.find(ecmp_id) ? 0 : -1;
}

}  // extern "C"
