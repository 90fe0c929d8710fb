// Counters of the model: flow counters by type (singles and bulks with
// consecutive ids) and router counters by extended type, each pool with a
// capacity; the bindings of counters to bridges, unicast routes, router
// interfaces and ECMP next hops; and the resource manager's view of the
// counter tables.
#include <kq_api_counter.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "counter_model.h"
#include "fdb_model.h"
#include "router_model.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The flow and router capacities are starting values for each counter type, not for the pools as a
// whole: packet counters and packet-and-byte counters may each reach 1,048,576. The kq_sim
// capacity calls change them at run time.
constexpr uint32_t kFlowCapacity = 1u << 20;
constexpr uint32_t kRouterCapacity = 1u << 16;
// Upper limit of one bulk request, inclusive: 65536 counters pass, 65537 are a parameter error.
constexpr uint32_t kBulkMax = 65536;
// Doubles as an index into the three-slot router arrays and as the upper bound in
// kq_sim_router_counter_capacity_set, so it has to stay below 3.
constexpr uint32_t kRouterNoExtended = KQ_SIM_ROUTER_COUNTER_NO_EXTENDED_TYPE;

// The type also indexes flow_used and flow_capacity. For a counter that counts packets only, bytes
// stays 0, because both kq_sim writers test the type before they touch it.
struct FlowCounter {
    uint32_t type = 0;
    // 0 is free to mean single because flow_next starts at 1 and bulk_create refuses to start a
    // bulk at 0.
    uint32_t bulk = 0;  // first id of its bulk, 0 for a single counter
    uint64_t packets = 0;
    uint64_t bytes = 0;
};

// Kept under the first id of the bulk. bulk_destroy compares both fields with the caller's
// attributes before it releases anything.
struct Bulk {
    uint32_t type = 0;
    uint32_t num = 0;
};

// bound and rif mirror the entry in rif_bind and change together with it. Unbinding clears only
// bound, so rif means something only while bound is true.
struct RouterCounter {
    uint32_t type = 0;  // basic, enhanced, or kRouterNoExtended
    bool bound = false;
    uint16_t rif = 0;
    kq_router_counter_set_t counts{};
};

// A unicast route as a binding key: router, version, address and mask bytes.
struct RouteKey {
    // Layout: bytes 0-1 router id, byte 2 IP version, byte 3 zero, bytes 4-19 address, bytes 20-35
    // mask. An IPv4 prefix fills only 4-7 and 20-23.
    std::array<uint8_t, 36> bytes{};
    // Compares all 36 bytes, the unused ones included, so a key has to start zeroed, as route_key
    // makes sure.
    bool operator==(const RouteKey &) const = default;
};
struct RouteKeyHash {
    // Hashes the same 36 bytes that equality compares, so equal keys hash alike. The view carries
    // an explicit length because zero bytes inside a key must not end it.
    size_t operator()(const RouteKey &k) const
    {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char *>(k.bytes.data()), k.bytes.size()));
    }
};

// The whole state of the counter model. The used counts have to follow the maps: a path that adds
// or erases a counter also adjusts flow_used or router_used, since the capacity checks read those
// and not the maps. The kq_sim functions below lock kqsim::model_mutex before they touch it.
struct Counters {
    std::unordered_map<uint32_t, FlowCounter> flows;
    // The members of a destroyed bulk land here too, but a new bulk takes nothing from this list,
    // as it needs consecutive ids.
    std::vector<uint32_t> flow_free;  // released ids, reused last-in first-out by single counters
    // The lowest id not handed out yet. Starting at 1 keeps 0 free to mean no counter. It wraps to
    // 0 once 0xFFFFFFFF is given to a single counter, which the create functions read as
    // exhausted.
    uint32_t flow_next = 1;
    // Slot 0 only pads the array, so that the type can be the index without an offset.
    std::array<uint32_t, 3> flow_capacity{0, kFlowCapacity, kFlowCapacity};  // by type 1, 2
    std::array<uint32_t, 3> flow_used{};
    std::unordered_map<uint32_t, Bulk> bulks;

    std::unordered_map<uint32_t, RouterCounter> routers;
    IdPool router_ids{1, 0xFFFFFFFEu};
    // Indexed by router counter type: 0 basic, 1 enhanced, 2 without an extended type, the order
    // table_use reports them in.
    std::array<uint32_t, 3> router_capacity{kRouterCapacity, kRouterCapacity, kRouterCapacity};
    std::array<uint32_t, 3> router_used{};

    // In the bridge, vport and route maps an object has at most one flow counter, while one
    // counter may serve many objects; each entry stands for one bind_one.
    std::unordered_map<uint16_t, uint32_t> bridge_bind;
    std::unordered_map<uint32_t, uint32_t> vport_bind;
    std::unordered_map<RouteKey, uint32_t, RouteKeyHash> route_bind;
    // The values here are router counter ids, not flow counter ids. The relation is one to one: a
    // RIF has one counter and a counter one RIF.
    std::unordered_map<uint16_t, uint32_t> rif_bind;
    // An id may appear more than once in a list, and each appearance has its own hold on the
    // counter.
    std::unordered_map<uint32_t, std::vector<uint32_t>> ecmp_bind;  // counters of the container's next hops
};

// Every access goes through this function, so the model is built at first use, whichever static
// initializer comes first.
Counters &model()
{
    // Allocated and not deleted, so no destructor runs at exit while other code may still call in.
    static auto *m = new Counters;
    return *m;
}

// A reset assigns a fresh value into the same object: references to the model itself stay good,
// but pointers and iterators to its entries do not survive.
[[maybe_unused]] const bool kReset = on_reset([] { model() = Counters{}; });
[[maybe_unused]] const bool kCalls = calls({
    "kq_api_flow_counter_set", "kq_api_flow_counter_get", "kq_api_flow_counter_clear_set",
    "kq_api_flow_counter_bulk_set", "kq_api_router_counter_set", "kq_api_router_counter_extended_set",
    "kq_api_router_counter_clear_set", "kq_api_router_counter_extended_get", "kq_api_bridge_counter_bind_set",
    "kq_api_bridge_counter_bind_get", "kq_api_port_vport_counter_bind_set", "kq_api_port_vport_counter_bind_get",
    "kq_api_router_uc_route_counter_bind_set",
    "kq_api_router_uc_route_counter_bind_get", "kq_api_router_interface_counter_bind_set",
    "kq_api_router_interface_counter_bind_get", "kq_api_router_ecmp_counter_bind_set",
    "kq_api_rm_sdk_table_utilization_get", "kq_api_rm_free_entries_by_type_get",
});

// Also the guard for array indexes: flow_create and bulk_create use the type as an index into
// flow_used, so a type must pass here first.
bool flow_type_ok(uint32_t type)
{
    return type == KQ_FLOW_COUNTER_TYPE_PACKETS || type == KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES;
}

// The pointer leads into the map. It survives the insertion of other counters, but not the release
// of this one or a reset.
FlowCounter *flow(uint32_t id)
{
    auto it = model().flows.find(id);
    return it == model().flows.end() ? nullptr : &it->second;
}

const registry::Kind kFlow = registry::kind("flow_counter");
const registry::Kind kBinding = registry::kind("flow_counter_binding");

// A flow counter is named by every object bound to it (a bridge, vport,
// route, RIF, ECMP next hop, tunnel rule or binding, ACL rule) and is not
// destroyed while bound; a binding to a missing counter is refused.
[[maybe_unused]] const bool kNames =
    registry::add_names({{"flow_counter_binding", "flow_counter", KQ_STATUS_ENTRY_NOT_FOUND},
                         {"flow_counter_binding", "bridge", KQ_STATUS_ENTRY_NOT_FOUND}});
// Registry ids are 64 bits wide and counter ids 32, so the existence test checks the range before
// it casts. Without that, 0x100000001 would be cut to 1 and be taken for counter 1.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "flow_counter",
    [] { return static_cast<uint32_t>(model().flows.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && flow(static_cast<uint32_t>(id)) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        // A callback that returns true ends the walk. The order is that of the hash map, so not
        // sorted, and the callback must not create or destroy flow counters while the loop runs.
        for (const auto &[id, c] : model().flows)
            if (fn(id))
                return;
    },
    nullptr,
    0,
    // Its type and whether it is one of a bulk; its values move without the
    // library, and what counts through it says so in its own description.
    [](uint64_t id) {
        // The pointer is used without a test, so a description may be asked only for an id that
        // exists.
        const FlowCounter *f = flow(static_cast<uint32_t>(id));
        return "type " + std::to_string(f->type) + (f->bulk ? " bulk" : "");
    },
});

const registry::Kind kRouter = registry::kind("router_counter");
const registry::Kind kRifBinding = registry::kind("router_counter_binding");

// A router counter is named by the RIF it is bound to (the binding's id is
// the RIF) and is not destroyed while bound.  It reads back as
// kq_sim_router_counter_t.
[[maybe_unused]] const bool kRouterNames =
    registry::add_names({{"router_counter_binding", "router_counter", KQ_STATUS_ENTRY_NOT_FOUND}});
// The reader answers false for an unknown id, whereas the description uses at(), which throws, and
// so needs an id that exists.
[[maybe_unused]] const bool kRouterKind = registry::add_kind({
    "router_counter",
    [] { return static_cast<uint32_t>(model().routers.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && model().routers.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[id, c] : model().routers)
            if (fn(id))
                return;
    },
    [](uint64_t id, void *out) {
        // An id beyond 32 bits is sent straight to end() and not cast, for the same reason as in
        // the existence test.
        auto it = id <= UINT32_MAX ? model().routers.find(static_cast<uint32_t>(id)) : model().routers.end();
        if (it == model().routers.end())
            return false;
        const RouterCounter &r = it->second;
        *static_cast<kq_sim_router_counter_t *>(out) = kq_sim_router_counter_t{r.type, r.bound, r.rif, r.counts};
        return true;
    },
    sizeof(kq_sim_router_counter_t),
    [](uint64_t id) {
        static const registry::Kind kRif = registry::kind("rif");
        const RouterCounter &r = model().routers.at(static_cast<uint32_t>(id));
        return "type " + std::to_string(r.type) + (r.bound ? " bound " + registry::text({kRif, r.rif}) : "");
    },
});
// The id here is the RIF, so the range test is against 16 bits: 65541 would otherwise be cast to 5
// and match the binding of RIF 5.
[[maybe_unused]] const bool kRifBindingKind = registry::add_kind({
    "router_counter_binding",
    [] { return static_cast<uint32_t>(model().rif_bind.size()); },
    [](uint64_t id) { return id <= UINT16_MAX && model().rif_bind.count(static_cast<uint16_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[rif, id] : model().rif_bind)
            if (fn(rif))
                return;
    },
    nullptr,
    0,
    [](uint64_t id) {
        static const registry::Kind kRif = registry::kind("rif");
        return registry::text({kRif, id}) + " " + registry::text({kRouter, model().rif_bind.at(static_cast<uint16_t>(id))});
    },
});

// Adds one hold on the counter, to be matched by one unbind_one. It does not check the id:
// flow_bind and ecmp_counters_bind ask registry::check first, and flow_counter_use looks the
// counter up.
void bind_one(uint32_t id)
{
    registry::hold(kBinding, {{kFlow, id}});
}

// An id that is no flow counter is passed over, so a caller can go on and erase its own map entry
// in either case.
void unbind_one(uint32_t id)
{
    if (flow(id))
        registry::drop({{kFlow, id}});
}

// Asks the registry and not the maps above, so holds that other models took through
// flow_counter_use count as well. Any answer but success is treated as bound.
bool counter_bound(uint32_t id)
{
    return registry::in_use({kFlow, id}) != KQ_STATUS_SUCCESS;
}

RouterCounter *router(uint32_t id)
{
    auto it = model().routers.find(id);
    return it == model().routers.end() ? nullptr : &it->second;
}

// The type must have passed flow_type_ok. Released ids go first, then flow_next: with 1, 2 and 3
// in use, destroying 2 and then 1 makes the next three creates return 1, 2 and 4. On failure id is
// left as it was.
kq_status_t flow_create(uint32_t type, uint32_t &id)
{
    Counters &m = model();
    // Greater-or-equal and not just equal, because kq_sim_flow_counter_capacity_set may have
    // lowered the capacity below what is in use.
    if (m.flow_used[type] >= m.flow_capacity[type])
        return KQ_STATUS_NO_RESOURCES;
    if (!m.flow_free.empty()) {
        id = m.flow_free.back();
        m.flow_free.pop_back();
    } else {
        if (m.flow_next == 0)  // every id handed out
            return KQ_STATUS_NO_RESOURCES;
        id = m.flow_next++;
    }
    m.flows.emplace(id, FlowCounter{type, 0, 0, 0});
    ++m.flow_used[type];
    return KQ_STATUS_SUCCESS;
}

// The id must exist and be unbound, since neither is tested here. The used count is lowered before
// the erase because the type is read from the entry. The record in bulks is left to bulk_destroy.
void flow_release(uint32_t id)
{
    Counters &m = model();
    auto it = m.flows.find(id);
    --m.flow_used[it->second.type];
    m.flows.erase(it);
    m.flow_free.push_back(id);
}

}  // namespace

// Only the sign of delta matters: a positive value adds one hold, whatever its size, and any other
// value drops one. An id that is no counter is ignored and the caller is not told.
void kqsdk::flow_counter_use(uint32_t id, int delta)
{
    if (!flow(id))
        return;
    if (delta > 0)
        bind_one(id);
    else
        unbind_one(id);
}

namespace {

// Membership of a bulk is tested before the binding, so a bound bulk member answers PARAM_ERROR
// and not RESOURCE_IN_USE.
kq_status_t flow_destroy(uint32_t id)
{
    const FlowCounter *c = flow(id);
    if (!c)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    if (c->bulk)
        return KQ_STATUS_PARAM_ERROR;  // a bulk goes as a whole
    if (counter_bound(id))
        return KQ_STATUS_RESOURCE_IN_USE;
    flow_release(id);
    return KQ_STATUS_SUCCESS;
}

// Ids come from flow_next alone, as released ids need not be consecutive. With flow_next at 5, a
// bulk of 4 gets base 5 and ids 5 to 8, and flow_next becomes 9. The checks all come before the
// first change, so a refused bulk leaves the model and base untouched.
kq_status_t bulk_create(const kq_flow_counter_bulk_attr_t &attr, uint32_t &base)
{
    Counters &m = model();
    if (!flow_type_ok(attr.counter_type) || attr.counter_num == 0 || attr.counter_num > kBulkMax)
        return KQ_STATUS_PARAM_ERROR;
    const uint32_t type = attr.counter_type;
    // The first comparison protects the subtraction: with the capacity lowered to 10 and 12 in
    // use, 10 - 12 would wrap to a huge number of free entries.
    if (m.flow_capacity[type] < m.flow_used[type] || m.flow_capacity[type] - m.flow_used[type] < attr.counter_num)
        return KQ_STATUS_NO_RESOURCES;
    // Keeps flow_next from wrapping inside a bulk. At 0xFFFFFFFE one counter still fits and leaves
    // flow_next at 0xFFFFFFFF, while two are refused.
    if (m.flow_next == 0 || 0xFFFFFFFFu - m.flow_next < attr.counter_num)
        return KQ_STATUS_NO_RESOURCES;
    base = m.flow_next;
    m.flow_next += attr.counter_num;
    for (uint32_t i = 0; i < attr.counter_num; ++i)
        m.flows.emplace(base + i, FlowCounter{type, base, 0, 0});
    m.flow_used[type] += attr.counter_num;
    m.bulks.emplace(base, Bulk{type, attr.counter_num});
    return KQ_STATUS_SUCCESS;
}

// The caller has to repeat the type and number the bulk was created with. An id from the middle of
// a bulk is not found, because only the base is a key.
kq_status_t bulk_destroy(const kq_flow_counter_bulk_attr_t &attr, uint32_t base)
{
    Counters &m = model();
    auto it = m.bulks.find(base);
    if (it == m.bulks.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    if (it->second.type != attr.counter_type || it->second.num != attr.counter_num)
        return KQ_STATUS_PARAM_ERROR;
    // All members are checked before one is released, so a bound member leaves the bulk whole:
    // with ids 5 to 8 and only 8 bound, 5 to 7 stay too.
    for (uint32_t i = 0; i < it->second.num; ++i)
        if (counter_bound(base + i))
            return KQ_STATUS_RESOURCE_IN_USE;
    // Released in rising order, so the highest id ends up last in flow_free and is the first to be
    // reused: after ids 5 to 8 go, the next single counter is 8.
    for (uint32_t i = 0; i < it->second.num; ++i)
        flow_release(base + i);
    // Erased only after the loop, which still reads the count through the iterator.
    m.bulks.erase(it);
    return KQ_STATUS_SUCCESS;
}

// The type is used as an index unchecked, so callers pass a constant or a value they have tested.
kq_status_t router_create(uint32_t type, uint32_t &id)
{
    Counters &m = model();
    // The capacity is tested first, so a full type does not draw an id from the pool that no
    // counter would then own.
    if (m.router_used[type] >= m.router_capacity[type] || !m.router_ids.alloc(id))
        return KQ_STATUS_NO_RESOURCES;
    RouterCounter c;
    c.type = type;
    m.routers.emplace(id, c);
    ++m.router_used[type];
    return KQ_STATUS_SUCCESS;
}

// The type must be the one the counter was created with: the basic call can destroy only counters
// without an extended type, and the extended call only those of the type it names.
kq_status_t router_destroy(uint32_t type, uint32_t id)
{
    Counters &m = model();
    auto it = m.routers.find(id);
    if (it == m.routers.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    if (it->second.type != type)
        return KQ_STATUS_PARAM_ERROR;
    // The registry refuses while a RIF binding names the counter. This has to come before the
    // count, map and id pool change, so that a refusal leaves them in step.
    if (const kq_status_t st = registry::remove({kRouter, id}); st != KQ_STATUS_SUCCESS)
        return st;
    --m.router_used[type];
    m.routers.erase(it);
    m.router_ids.release(id);
    return KQ_STATUS_SUCCESS;
}

// The router counter calls share one body: create or destroy of one type.
kq_status_t router_set(kq_access_cmd_t cmd, uint32_t type, kq_router_counter_id_t *id)
{
    // Tested ahead of the command because both commands dereference it: create writes the new id
    // there, destroy reads the id from it.
    if (!id)
        return KQ_STATUS_PARAM_NULL;
    switch (cmd) {
    case KQ_ACCESS_CMD_CREATE: return router_create(type, *id);
    case KQ_ACCESS_CMD_DESTROY: return router_destroy(type, *id);
    default: return KQ_STATUS_CMD_UNSUPPORTED;
    }
}

// The binding rule every object kind shares: one counter per object; the
// counter must exist and counts the binding.
template <class Map>
kq_status_t flow_bind(Map &bindings, const typename Map::key_type &key, kq_access_cmd_t cmd, uint32_t id)
{
    auto it = bindings.find(key);
    if (cmd == KQ_ACCESS_CMD_BIND) {
        // The counter is checked before the existing binding, so a missing counter answers
        // ENTRY_NOT_FOUND even when the object is already bound to another.
        if (const kq_status_t st = registry::check(kBinding, {{kFlow, id}}); st != KQ_STATUS_SUCCESS)
            return st;
        // Binding the same counter again succeeds without a second hold, so one unbind is still
        // enough. An object bound to 5 must be unbound before it can take 7.
        if (it != bindings.end())
            return it->second == id ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_BOUND;
        // The map entry and the hold are made together and removed together below; one without the
        // other would leave a counter that cannot be destroyed, or one destroyed while still
        // named.
        bindings.emplace(key, id);
        bind_one(id);
        return KQ_STATUS_SUCCESS;
    }
    if (cmd == KQ_ACCESS_CMD_UNBIND) {
        if (it == bindings.end())
            return KQ_STATUS_ENTRY_NOT_BOUND;
        // The caller must name the counter that is bound; a stale or mistaken id changes nothing.
        if (it->second != id)
            return KQ_STATUS_PARAM_ERROR;
        unbind_one(id);
        bindings.erase(it);
        return KQ_STATUS_SUCCESS;
    }
    return KQ_STATUS_CMD_UNSUPPORTED;
}

// An object without a binding answers ENTRY_NOT_FOUND here, while an unbind in flow_bind answers
// ENTRY_NOT_BOUND. On failure id is not written.
template <class Map>
kq_status_t flow_bound(const Map &bindings, const typename Map::key_type &key, uint32_t *id)
{
    if (!id)
        return KQ_STATUS_PARAM_NULL;
    auto it = bindings.find(key);
    if (it == bindings.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    *id = it->second;
    return KQ_STATUS_SUCCESS;
}

// A prefix as a binding key; false for an unknown version or host bits set.
bool route_key(kq_router_id_t vrid, const kq_ip_prefix_t &p, RouteKey &k)
{
    if (p.version != KQ_IP_VERSION_IPV4 && p.version != KQ_IP_VERSION_IPV6)
        return false;
    // Clears what a reused key may hold. The bytes IPv4 leaves unused have to be 0, or two keys
    // for the same prefix would not compare equal.
    k = RouteKey{};
    // The key has room for two bytes of router id, and callers test it against KQ_ROUTER_ID_MAX
    // first. Byte order does not matter, as the key is only compared and hashed.
    std::memcpy(k.bytes.data(), &vrid, 2);
    k.bytes[2] = static_cast<uint8_t>(p.version);
    const size_t len = p.version == KQ_IP_VERSION_IPV4 ? 4 : 16;
    const void *addr = p.version == KQ_IP_VERSION_IPV4 ? static_cast<const void *>(&p.prefix.ipv4.addr)
                                                       : static_cast<const void *>(&p.prefix.ipv6.addr);
    const void *mask = p.version == KQ_IP_VERSION_IPV4 ? static_cast<const void *>(&p.prefix.ipv4.mask)
                                                       : static_cast<const void *>(&p.prefix.ipv6.mask);
    std::memcpy(k.bytes.data() + 4, addr, len);
    std::memcpy(k.bytes.data() + 20, mask, len);
    for (size_t i = 0; i < len; ++i)
        if (k.bytes[4 + i] & ~k.bytes[20 + i])
            return false;
    return true;
}

std::string prefix_text(const kq_ip_prefix_t *p)
{
    if (!p)
        return "NULL";
    char a[INET6_ADDRSTRLEN] = "?", m[INET6_ADDRSTRLEN] = "?";
    if (p->version == KQ_IP_VERSION_IPV4) {
        inet_ntop(AF_INET, &p->prefix.ipv4.addr, a, sizeof a);
        inet_ntop(AF_INET, &p->prefix.ipv4.mask, m, sizeof m);
    } else if (p->version == KQ_IP_VERSION_IPV6) {
        inet_ntop(AF_INET6, &p->prefix.ipv6.addr, a, sizeof a);
        inet_ntop(AF_INET6, &p->prefix.ipv6.mask, m, sizeof m);
    }
    return std::string(a) + "/" + m;
}

// Used and free entries of a counter table.
std::pair<uint32_t, uint32_t> table_use(uint32_t type)
{
    const Counters &m = model();
    // Stops at 0 when the capacity was lowered below the use, where a plain subtraction would
    // wrap.
    auto left = [](uint32_t cap, uint32_t used) { return cap > used ? cap - used : 0u; };
    switch (type) {
    case KQ_RM_SDK_TABLE_TYPE_UNICAST_MAC:
        return {kqsdk::fdb_used(), 0};
    // Free entries are worked out for each type and then added, so an overfull type does not eat
    // into the other: capacities of 10 and 10 with 12 and 3 in use give 15 used and 7 free.
    case KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER:
        return {m.flow_used[1] + m.flow_used[2],
                left(m.flow_capacity[1], m.flow_used[1]) + left(m.flow_capacity[2], m.flow_used[2])};
    case KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER_BASIC:
        return {m.router_used[0], left(m.router_capacity[0], m.router_used[0])};
    case KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER_ENHANCED:
        return {m.router_used[1], left(m.router_capacity[1], m.router_used[1])};
    case KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER:
        return {m.router_used[2], left(m.router_capacity[2], m.router_used[2])};
    default: {
        // Types without a case above start as an empty table of size 0, unless
        // rm_table_use_override supplies figures.
        uint32_t used = 0, free = 0;
        rm_table_use_override(type, used, free);
        return {used, free};
    }
    }
}

}  // namespace

namespace kqsdk {

bool flow_counter_exists(uint32_t id) { return flow(id) != nullptr; }

// packets and bytes are written only when the counter exists, and must not be null.
bool flow_counter_totals(uint32_t id, uint64_t *packets, uint64_t *bytes)
{
    const FlowCounter *c = flow(id);
    if (!c)
        return false;
    *packets = c->packets;
    *bytes = c->bytes;
    return true;
}

// Works in three steps: collect and check the new ids, release the old set, then hold the new one.
// A counter in both sets loses its hold for a moment and gets it back before the function returns.
kq_status_t ecmp_counters_bind(uint32_t ecmp_id, const uint32_t *ids, uint32_t count)
{
    std::vector<uint32_t> bound;
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == 0)
            continue;
        // Nothing has been changed yet at this point, so returning here keeps the container's old
        // counters bound.
        if (const kq_status_t st = registry::check(kBinding, {{kFlow, ids[i]}}); st != KQ_STATUS_SUCCESS)
            return st;
        bound.push_back(ids[i]);
    }
    ecmp_counters_unbind(ecmp_id);
    // One hold for each list entry, repeated ids included; ecmp_counters_unbind drops them in the
    // same number.
    for (uint32_t id : bound)
        bind_one(id);
    // The old entry is gone by now, so emplace does insert. A list of nothing but zeros leaves no
    // entry, and the container then counts as not bound.
    if (!bound.empty())
        model().ecmp_bind.emplace(ecmp_id, std::move(bound));
    return KQ_STATUS_SUCCESS;
}

// A RIF binding lives in three places, the counter's bound flag, the registry and rif_bind, and
// all three are cleared here. If the registry entry stayed, router_destroy would keep refusing the
// counter.
void rif_counter_release(uint16_t rif)
{
    Counters &m = model();
    auto it = m.rif_bind.find(rif);
    if (it == m.rif_bind.end())
        return;
    if (RouterCounter *r = router(it->second))
        r->bound = false;
    registry::forget({kRifBinding, rif});
    m.rif_bind.erase(it);
}

void vport_counter_release(uint32_t vport)
{
    auto it = model().vport_bind.find(vport);
    if (it == model().vport_bind.end())
        return;
    // The hold is dropped before the erase because the id is read through the iterator.
    unbind_one(it->second);
    model().vport_bind.erase(it);
}

void ecmp_counters_unbind(uint32_t ecmp_id)
{
    auto it = model().ecmp_bind.find(ecmp_id);
    if (it == model().ecmp_bind.end())
        return;
    // Drops one hold for each entry, so a counter listed twice is released twice.
    for (uint32_t id : it->second)
        unbind_one(id);
    model().ecmp_bind.erase(it);
}

}  // namespace kqsdk

extern "C" {

kq_status_t kq_api_flow_counter_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_flow_counter_type_t type,
                                    kq_flow_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d type=%u id=%u", static_cast<int>(cmd), type, counter_id ? *counter_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!counter_id)
            return KQ_STATUS_PARAM_NULL;
        // Destroy goes by the id alone; the type argument is not looked at.
        if (cmd == KQ_ACCESS_CMD_DESTROY)
            return flow_destroy(*counter_id);
        if (cmd != KQ_ACCESS_CMD_CREATE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!flow_type_ok(type))
            return KQ_STATUS_PARAM_ERROR;
        const kq_status_t st = flow_create(type, *counter_id);
        // The first recording held whatever the caller had left in the id, so a successful create
        // is recorded again with the id it was given.
        if (st == KQ_STATUS_SUCCESS && c.recording())
            c.args("cmd=%d type=%u id=%u", static_cast<int>(cmd), type, *counter_id);
        return st;
    });
}

kq_status_t kq_api_flow_counter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_flow_counter_id_t counter_id,
                                    kq_flow_counter_set_t *set)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d id=%u", static_cast<int>(cmd), counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!set)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        FlowCounter *f = flow(counter_id);
        if (!f)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        set->flow_counter_packets = f->packets;
        set->flow_counter_bytes = f->bytes;
        // Cleared after the copy, so the caller gets the totals up to this read and the next read
        // starts from 0.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            f->packets = f->bytes = 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_flow_counter_clear_set(kq_api_handle_t handle, kq_flow_counter_id_t counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("id=%u", counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Members of a bulk and bound counters can be cleared as well; neither the bulk nor the
        // bindings are affected.
        FlowCounter *f = flow(counter_id);
        if (!f)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        f->packets = f->bytes = 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_flow_counter_bulk_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         kq_flow_counter_bulk_attr_t attr, kq_flow_counter_bulk_t *bulk)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d type=%u num=%u base=%u", static_cast<int>(cmd), attr.counter_type, attr.counter_num,
               bulk ? *bulk : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!bulk)
            return KQ_STATUS_PARAM_NULL;
        // attr serves both commands: for create it says what to make, for destroy it must match
        // what was made.
        if (cmd == KQ_ACCESS_CMD_DESTROY)
            return bulk_destroy(attr, *bulk);
        if (cmd != KQ_ACCESS_CMD_CREATE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        const kq_status_t st = bulk_create(attr, *bulk);
        if (st == KQ_STATUS_SUCCESS && c.recording())
            c.args("cmd=%d type=%u num=%u base=%u", static_cast<int>(cmd), attr.counter_type, attr.counter_num,
                   *bulk);
        return st;
    });
}

kq_status_t kq_api_router_counter_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d id=%u", static_cast<int>(cmd), counter_id ? *counter_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        const kq_status_t st = router_set(cmd, kRouterNoExtended, counter_id);
        // Success implies that counter_id is not null, because router_set refuses null, so it can
        // be dereferenced without another test.
        if (st == KQ_STATUS_SUCCESS && c.recording())
            c.args("cmd=%d id=%u", static_cast<int>(cmd), *counter_id);
        return st;
    });
}

kq_status_t kq_api_router_counter_extended_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               kq_router_counter_type_t type, kq_router_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d type=%u id=%u", static_cast<int>(cmd), type, counter_id ? *counter_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        // router_create indexes its arrays with this type without a test of its own, so an unknown
        // type has to stop here.
        if (type > KQ_ROUTER_COUNTER_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        const kq_status_t st = router_set(cmd, type, counter_id);
        if (st == KQ_STATUS_SUCCESS && c.recording())
            c.args("cmd=%d type=%u id=%u", static_cast<int>(cmd), type, *counter_id);
        return st;
    });
}

kq_status_t kq_api_router_counter_clear_set(kq_api_handle_t handle, kq_router_counter_id_t counter_id, uint8_t all)
{
    Call c(__func__);
    if (c.recording())
        c.args("id=%u all=%u", counter_id, all);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Clears the values but puts counts.type back, since the whole structure is overwritten.
        auto zero = [](RouterCounter &r) {
            const uint32_t type = r.counts.type;
            r.counts = kq_router_counter_set_t{};
            r.counts.type = type;
        };
        // With all set, counter_id is ignored and need not name a counter; the call succeeds even
        // when there are none.
        if (all) {
            for (auto &[id, r] : model().routers)
                zero(r);
            return KQ_STATUS_SUCCESS;
        }
        RouterCounter *r = router(counter_id);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        zero(*r);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_counter_extended_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               kq_router_counter_id_t counter_id, kq_router_counter_set_t *set)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d id=%u", static_cast<int>(cmd), counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!set)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        RouterCounter *r = router(counter_id);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The assignment below overwrites the whole structure, so the type the caller put in it is
        // saved and restored around the copy.
        const uint32_t type = set->type;
        *set = r->counts;
        set->type = type;
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            r->counts = kq_router_counter_set_t{};
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_bridge_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t bridge_id,
                                           kq_flow_counter_id_t counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d bridge=%u counter=%u", static_cast<int>(cmd), bridge_id, counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The bridge must exist to be bound (its binding does not keep it).
        if (cmd == KQ_ACCESS_CMD_BIND) {
            // Only a bind asks for the bridge, so a binding whose bridge has been deleted can
            // still be unbound.
            if (const kq_status_t st = registry::check(kBinding, {{registry::kind("bridge"), bridge_id}}); st)
                return st;
        }
        return flow_bind(model().bridge_bind, bridge_id, cmd, counter_id);
    });
}

kq_status_t kq_api_bridge_counter_bind_get(kq_api_handle_t handle, uint16_t bridge_id,
                                           kq_flow_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("bridge=%u", bridge_id);
    return api_call(c, handle, [&] { return flow_bound(model().bridge_bind, bridge_id, counter_id); });
}

kq_status_t kq_api_port_vport_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t vport,
                                               kq_flow_counter_id_t counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d vport=0x%x counter=%u", static_cast<int>(cmd), vport, counter_id);
    // The type is in the top four bits of the vport: 0x20010064 >> 28 is 2 and passes, 0x10010064
    // gives 1 and is refused. Unbind goes through the same test.
    return api_call(c, handle, [&]() -> kq_status_t {
        // Vports of ports (type 2) and of LAGs (type 3).
        if ((vport >> 28) != 2 && (vport >> 28) != 3)
            return KQ_STATUS_PARAM_ERROR;
        return flow_bind(model().vport_bind, vport, cmd, counter_id);
    });
}

kq_status_t kq_api_port_vport_counter_bind_get(kq_api_handle_t handle, uint32_t vport,
                                               kq_flow_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("vport=0x%x", vport);
    return api_call(c, handle, [&] { return flow_bound(model().vport_bind, vport, counter_id); });
}

kq_status_t kq_api_router_uc_route_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                    kq_router_id_t vrid, const kq_ip_prefix_t *network_addr,
                                                    kq_flow_counter_id_t counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d vrid=%u prefix=%s counter=%u", static_cast<int>(cmd), vrid, prefix_text(network_addr).c_str(),
               counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!network_addr)
            return KQ_STATUS_PARAM_NULL;
        RouteKey key;
        // The router id is tested before the key is built, because route_key copies only two bytes
        // of it. The binding is keyed by router and prefix, and the route itself is not looked up
        // here.
        if (vrid > KQ_ROUTER_ID_MAX || !route_key(vrid, *network_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        return flow_bind(model().route_bind, key, cmd, counter_id);
    });
}

kq_status_t kq_api_router_uc_route_counter_bind_get(kq_api_handle_t handle, kq_router_id_t vrid,
                                                    const kq_ip_prefix_t *network_addr,
                                                    kq_flow_counter_id_t *counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("vrid=%u prefix=%s", vrid, prefix_text(network_addr).c_str());
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!network_addr)
            return KQ_STATUS_PARAM_NULL;
        RouteKey key;
        // Uses the same key builder and tests as the bind call, so a prefix accepted there gives
        // the same 36 bytes here.
        if (vrid > KQ_ROUTER_ID_MAX || !route_key(vrid, *network_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        return flow_bound(model().route_bind, key, counter_id);
    });
}

kq_status_t kq_api_router_interface_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     kq_router_counter_id_t counter_id, kq_router_interface_t rif)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d counter=%u rif=%u", static_cast<int>(cmd), counter_id, rif);
    return api_call(c, handle, [&]() -> kq_status_t {
        Counters &m = model();
        // May be null. For a bind, the registry check below returns before r is used; the unbind
        // path tests it.
        RouterCounter *r = router(counter_id);
        auto it = m.rif_bind.find(rif);
        if (cmd == KQ_ACCESS_CMD_BIND) {
            if (const kq_status_t st = registry::check(kRifBinding, {{kRouter, counter_id}}); st != KQ_STATUS_SUCCESS)
                return st;
            // Repeating the same binding succeeds and changes nothing; a RIF with another counter
            // has to be unbound first.
            if (it != m.rif_bind.end())
                return it->second == counter_id ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_BOUND;
            // A router counter serves one RIF at a time, unlike a flow counter: with counter 4 on
            // RIF 10, binding it to RIF 11 is refused.
            if (r->bound)
                return KQ_STATUS_ENTRY_ALREADY_BOUND;
            // The registry entry, the flag with its RIF, and rif_bind describe the same binding
            // and have to be set together; the unbind below and rif_counter_release undo all
            // three.
            registry::keep({kRifBinding, rif}, {{kRouter, counter_id}});
            r->bound = true;
            r->rif = rif;
            m.rif_bind.emplace(rif, counter_id);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_UNBIND) {
            if (it == m.rif_bind.end())
                return KQ_STATUS_ENTRY_NOT_BOUND;
            if (it->second != counter_id)
                return KQ_STATUS_PARAM_ERROR;
            if (r)
                r->bound = false;
            registry::forget({kRifBinding, rif});
            m.rif_bind.erase(it);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

// Looks up from counter to RIF, the reverse of the flow counter get calls, and so reads the
// counter's own fields instead of rif_bind. A missing counter and an unbound one give different
// errors.
kq_status_t kq_api_router_interface_counter_bind_get(kq_api_handle_t handle, kq_router_counter_id_t counter_id,
                                                     kq_router_interface_t *rif)
{
    Call c(__func__);
    if (c.recording())
        c.args("counter=%u", counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!rif)
            return KQ_STATUS_PARAM_NULL;
        const RouterCounter *r = router(counter_id);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (!r->bound)
            return KQ_STATUS_ENTRY_NOT_BOUND;
        *rif = r->rif;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_ecmp_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ecmp_id_t ecmp_id,
                                                const uint32_t *next_hop_offsets,
                                                const kq_flow_counter_id_t *counter_ids, uint32_t count)
{
    Call c(__func__);
    if (c.recording()) {
        std::string ids;
        // Runs before the body's null check, so the loop tests the pointer itself. At most 16 ids
        // are recorded, which bounds the text for a large count.
        for (uint32_t i = 0; counter_ids && i < count && i < 16; ++i) {
            if (i)
                ids += ',';
            ids += std::to_string(counter_ids[i]);
        }
        c.args("cmd=%d ecmp=%u count=%u counters=%s", static_cast<int>(cmd), ecmp_id, count,
               ids.empty() ? "-" : ids.c_str());
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (ecmp_id == 0)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_UNBIND) {
            // Tested here because ecmp_counters_unbind says nothing when there is no binding,
            // while this call has to report it.
            if (!model().ecmp_bind.count(ecmp_id))
                return KQ_STATUS_ENTRY_NOT_BOUND;
            ecmp_counters_unbind(ecmp_id);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_BIND)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!next_hop_offsets || !counter_ids || count == 0)
            return KQ_STATUS_PARAM_NULL;
        // Counters already bound to the container stay; the new ones join them.
        std::vector<uint32_t> ids;
        // A copy, because ecmp_counters_bind replaces the whole set and erases the stored list.
        if (auto it = model().ecmp_bind.find(ecmp_id); it != model().ecmp_bind.end())
            ids = it->second;
        // With 5 and 7 bound, binding 9 passes 5, 7, 9. Binding 7 again gives 5, 7, 7, and that
        // counter then has two holds until the container is unbound.
        ids.insert(ids.end(), counter_ids, counter_ids + count);
        return ecmp_counters_bind(ecmp_id, ids.data(), static_cast<uint32_t>(ids.size()));
    });
}

namespace {
// The hardware table an SDK table lives in: counters in the flow-counter
// table, ACL rules in the TCAM, the rest in the KVD's hash part.
uint32_t hw_table_of(uint32_t sw_type)
{
    constexpr uint32_t kTcam = 0, kKvdHash = 2, kFlowCounter = 8;
    // The ranges are plain numbers of the SDK table type, so a change in that numbering has to be
    // carried over here. For example, 39 gives 8, 36 gives 0 and 12 gives 2.
    if (sw_type >= 38 && sw_type <= 41)
        return kFlowCounter;
    if (sw_type >= 35 && sw_type <= 37)
        return kTcam;
    return kKvdHash;
}
} // namespace

kq_status_t kq_api_rm_sdk_table_utilization_get(kq_api_handle_t handle, const kq_rm_sdk_table_type_t *types,
                                                uint32_t *count, kq_rm_table_utilization_t *records)
{
    Call c(__func__);
    if (c.recording()) {
        std::string list;
        // Like the ECMP call, this runs ahead of the null checks, so it tests both pointers and
        // stops after 16 types.
        for (uint32_t i = 0; types && count && i < *count && i < 16; ++i) {
            if (i)
                list += ',';
            list += std::to_string(types[i]);
        }
        c.args("types=%s count=%u", list.empty() ? "-" : list.c_str(), count ? *count : 0);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!types || !count || !records)
            return KQ_STATUS_PARAM_NULL;
        // A pass of its own, so that one bad type is refused before a record is written.
        for (uint32_t i = 0; i < *count; ++i)
            if (types[i] > KQ_RM_SDK_TABLE_TYPE_MAX)
                return KQ_STATUS_PARAM_ERROR;
        for (uint32_t i = 0; i < *count; ++i) {
            const auto [used, free] = table_use(types[i]);
            // The size is used plus free and not the configured capacity: with 12 in use and the
            // capacity lowered to 10, it is 12 and the table reads as 100 percent full.
            const uint32_t size = used + free;
            // The product is taken in 64 bits, as 50,000,000 * 100 no longer fits in 32. The
            // result is rounded down, so 2 of 3 gives 66, and an empty size gives 0 instead of a
            // division by zero.
            const uint32_t percent = size ? static_cast<uint32_t>(uint64_t{used} * 100 / size) : 0;
            records[i] = kq_rm_table_utilization_t{types[i], used, size, hw_table_of(types[i]),
                                                   static_cast<uint16_t>(percent), 0};
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_rm_free_entries_by_type_get(kq_api_handle_t handle, kq_rm_sdk_table_type_t type,
                                               uint32_t *free_entries)
{
    Call c(__func__);
    if (c.recording())
        c.args("type=%u", type);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!free_entries)
            return KQ_STATUS_PARAM_NULL;
        if (type > KQ_RM_SDK_TABLE_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        *free_entries = table_use(type).second;
        return KQ_STATUS_SUCCESS;
    });
}

// Lowering the capacity below the current use destroys nothing; it only makes creates fail until
// enough counters are gone.
int kq_sim_flow_counter_capacity_set(uint32_t type, uint32_t capacity)
{
    std::lock_guard lk(kqsim::model_mutex());
    if (!flow_type_ok(type))
        return -1;
    model().flow_capacity[type] = capacity;
    return 0;
}

int kq_sim_router_counter_capacity_set(uint32_t type, uint32_t capacity)
{
    std::lock_guard lk(kqsim::model_mutex());
    // The type is an array index next, so this bound also protects the write.
    if (type > kRouterNoExtended)
        return -1;
    model().router_capacity[type] = capacity;
    return 0;
}

size_t kq_sim_flow_counter_count(uint32_t type)
{
    std::lock_guard lk(kqsim::model_mutex());
    // Type 0 asks for the counters of both types together, bulk members included; an unknown type
    // counts as 0.
    if (type == 0)
        return model().flows.size();
    return flow_type_ok(type) ? model().flow_used[type] : 0;
}

// Adds to the totals, as traffic would. For a packets-only counter the bytes are ignored, not
// refused.
int kq_sim_flow_counter_hit(kq_flow_counter_id_t id, uint64_t packets, uint64_t bytes)
{
    std::lock_guard lk(kqsim::model_mutex());
    FlowCounter *f = flow(id);
    if (!f)
        return -1;
    f->packets += packets;
    if (f->type == KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES)
        f->bytes += bytes;
    return 0;
}

int kq_sim_flow_counter_set(kq_flow_counter_id_t id, uint64_t packets, uint64_t bytes)
{
    std::lock_guard lk(kqsim::model_mutex());
    FlowCounter *f = flow(id);
    if (!f)
        return -1;
    f->packets = packets;
    // Overwrites the totals, and forces bytes to 0 for a packets-only counter, so such a counter
    // cannot show bytes by this route either.
    f->bytes = f->type == KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES ? bytes : 0;
    return 0;
}

int kq_sim_router_counter_hit(kq_router_counter_id_t id, uint64_t packets, uint64_t bytes)
{
    std::lock_guard lk(kqsim::model_mutex());
    RouterCounter *r = router(id);
    if (!r)
        return -1;
    // A hit touches only the two ingress fields; other values are set through the words and basic
    // calls below.
    r->counts.ingress_packets += packets;
    r->counts.ingress_bytes += bytes;
    return 0;
}

int kq_sim_router_counter_words_set(kq_router_counter_id_t id, const uint64_t *words, uint32_t count)
{
    // The copy below relies on this layout, 8 leading bytes followed by nothing but 64-bit words.
    // If the structure changes, the build stops here instead of the words landing in the wrong
    // fields.
    static_assert(sizeof(kq_router_counter_set_t) == 8 + 8 * KQ_ROUTER_COUNTER_BLOCK * KQ_ROUTER_COUNTER_BLOCKS);
    std::lock_guard lk(kqsim::model_mutex());
    RouterCounter *r = router(id);
    // The upper limit on count is what keeps the copy inside the structure.
    if (!r || (count && !words) || count > KQ_ROUTER_COUNTER_BLOCK * KQ_ROUTER_COUNTER_BLOCKS)
        return -1;
    // Skips the 8 leading bytes, so the type is not overwritten. Words beyond count keep their old
    // values: a count of 3 writes bytes 8 to 31 only.
    std::memcpy(reinterpret_cast<unsigned char *>(&r->counts) + 8, words, count * sizeof(uint64_t));
    return 0;
}

int kq_sim_router_counter_basic_set(kq_router_counter_id_t id, const kq_router_counter_basic_t *basic)
{
    std::lock_guard lk(kqsim::model_mutex());
    RouterCounter *r = router(id);
    if (!r || !basic)
        return -1;
    // Replaces the whole basic part with a copy, so fields the caller left at 0 become 0 and do
    // not keep their earlier totals.
    r->counts.basic = *basic;
    return 0;
}

}  // extern "C"
