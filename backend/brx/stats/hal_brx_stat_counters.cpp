// Counter bindings of the statistics module: bridge (vFID) and vport flow
// counters, router-interface and default-route counters, ECMP next-hop
// counters and the GRE tunnels' overlay router interfaces.
#include <cstdio>
#include "core/hal_brx_status.h"
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_acl.h>

#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_text.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route.h"
#include "core/hal_brx_log.h"
#include "nexthop/hal_brx_nexthop.h"
#include "nexthop/hal_brx_ecmp.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_stat.h"
#include "hal_brx_stat_data.h"
#include "hal_brx_stat_counters.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

// What set-all, clear-all and their callbacks share.
struct walk_ctx {
    hal_brx_backend *backend;
    uint8_t result;
};

hal_brx_stat_module_data *stat_data(hal_brx_backend *backend)
{
    // The SDK wrappers' callers without a backend (a next hop's counter
    // made by the wrapper alone) have no statistics module to ask.
    if (!backend)
        return nullptr;
    hal_brx_module *engine = hal_brx_stat_engine_get(backend);
    return engine ? hal_brx::data_of<HAL_BRX_MODULE_STATISTICS>(engine) : nullptr;
}

template <class Entry, class Key>
Entry *table_find(hash_table_t *ht, const Key &key)
{
    void *v = nullptr;
    if (!ht || !hash_table_find(ht, &key, sizeof key, &v))
        return nullptr;
    return static_cast<Entry *>(v);
}

template <class Key>
void table_drop(hash_table_t *ht, const Key &key)
{
    hash_table_delete(ht, &key, sizeof key, nullptr);
}

// A stored binding always names a counter.
void check_counter(uint32_t counter_id)
{
    KESTD_FATAL_ASSERT(counter_id != 0);
}

// The prefix text of route messages.
struct prefix_text {
    explicit prefix_text(const kq_ip_prefix_t *p) { hw_ip_prefix_to_str(p, buf); }
    char buf[128] = {};
};

hal_brx_stats_route_key route_key(uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    hal_brx_stats_route_key k;
    std::memset(&k, 0, sizeof k);
    k.vrid = vrid;
    if (prefix)
        k.prefix = *prefix;
    return k;
}

} // namespace

// ---- the counter kinds ---------------------------------------------------------------
//
// Bridges, vports, router interfaces and routes bind a counter the same way:
// find the binding in the kind's table, bind a counter in the SDK and record
// it, release it, clear it, and walk the objects that may carry one.  Each
// kind describes itself once (its key, table, SDK calls and the words of its
// log lines); the operations below are written once over that description.

namespace {

// How a binding is named in log lines ("vfid 5", "route [0]:10.0.0.0/24");
// built only when a line is written.
struct subject {
    char buf[160] = {};
    const char *str() const { return buf; }
};

// Where a kind's no-engine line is written from.
enum class op { find, add, unset };

// What most kinds say and do; a kind states only where it differs.
struct kind_defaults {
    using entry = hal_brx_stats_counter_entry;
    // The line of a set that finds the binding made already.
    static constexpr const char *exists_line = "Counter %d entry already exists for %s";
    // A failed bind or record also says "Failed to allocate counter", and a
    // counter the SDK bound before failing is released.
    static constexpr bool alloc_failure_lines = true;
    // The status that leaves the object uncounted without an error: no
    // counter left.  Said in a debug line.
    static bool uncounted(kq_status_t st) { return st == KQ_STATUS_NO_RESOURCES; }
    static constexpr bool uncounted_line = true;
    // An unset that finds nothing says so once; a clear of nothing fails.
    static constexpr bool unset_missing_twice = false;
    static constexpr bool clear_missing_ok = false;
    // A set-all stops at the first object that cannot be counted.
    static constexpr bool set_all_stops = true;
    // What goes with a released binding besides its counter: nothing.
    template <class Key>
    static void unlist(hal_brx_backend *, const Key &)
    {
    }
    // A counter whose release the chip refused is lost sight of, unless the
    // kind keeps it (kept(), destroy()) until its object is gone.
    static constexpr bool keeps_refused = false;
    // A binding no switch governs, which an unset-all leaves in place: none.
    template <class Entry>
    static bool switch_free(hal_brx_backend *, const Entry &)
    {
        return false;
    }
};

// A kind keyed by a number that is also its table key; its log lines name
// the binding by that number (name_format) and say which operation found no
// engine (no_engine_lines, by op).
template <class Self, class Key>
struct id_kind : kind_defaults {
    using key_type = Key;
    static Key table_key(Key k) { return k; }
    static Key key_of(const entry &e) { return static_cast<Key>(e.key); }
    static uint32_t entry_key(Key k) { return k; }
    static subject name(Key k)
    {
        subject s;
        std::snprintf(s.buf, sizeof s.buf, Self::name_format, k);
        return s;
    }
    static void no_engine(op o, Key k) { HAL_BRX_ERR(Self::no_engine_lines[static_cast<int>(o)], k); }
};

struct bridge_kind : id_kind<bridge_kind, uint16_t> {  // by vFID
    static constexpr const char *name_format = "vfid %d";
    static constexpr const char *no_engine_lines[] = {
        "ERR Failed to find counter entry for vfid %d, invalid stat engine",
        "ERR Failed to add counter entry for vfid %d, invalid stat engine",
        "ERR Failed to unset counter entry for vfid %d, invalid engine"};
    static hash_table_t *table(hal_brx_stat_module_data *d) { return d->bridge_ht; }
    static uint32_t counter_type() { return HAL_BRX_COUNTER_BRIDGE; }
    static kq_status_t bind(uint16_t vfid, uint32_t type, uint32_t *id)
    {
        return hal_brx_sdk_bridge_counter_set(brx_handle, vfid, type, id);
    }
    static kq_status_t unbind(uint16_t vfid, uint32_t type, uint32_t id)
    {
        return hal_brx_sdk_bridge_counter_unset(brx_handle, vfid, type, &id);
    }
    // A counter whose unbind the chip refused still holds the bridge: the
    // next binding of the vFID would be refused while nothing names it.
    static constexpr bool keeps_refused = true;
    static std::multimap<uint32_t, hal_brx_stats_kept_counter> &kept(hal_brx_stat_module_data *d)
    {
        return d->bridge_kept;
    }
    static kq_status_t destroy(uint32_t type, uint32_t id) { return hal_brx_sdk_flow_counter_unset(brx_handle, type, id); }
    static kq_status_t clear(uint16_t vfid, uint32_t id) { return hal_brx_sdk_bridge_counter_clear(brx_handle, vfid, &id); }
    // A bridge that is gone says so twice; clearing it is no failure.
    static constexpr bool unset_missing_twice = true;
    static constexpr bool clear_missing_ok = true;
};

struct vport_kind : id_kind<vport_kind, uint32_t> {  // by vport lid
    static constexpr const char *name_format = "vport 0x%x";
    static constexpr const char *no_engine_lines[] = {
        "ERR Failed to find counter entry for vport_lid %d, invalid stat engine",
        "ERR Failed to add counter entry for vport 0x%x, invalid stat engine",
        "ERR Failed to unset counter entry for vport 0x%x, invalid stat engine"};
    static hash_table_t *table(hal_brx_stat_module_data *d) { return d->vport_ht; }
    static uint32_t counter_type() { return HAL_BRX_COUNTER_VPORT; }
    static kq_status_t bind(uint32_t lid, uint32_t type, uint32_t *id)
    {
        return hal_brx_sdk_vport_counter_set(brx_handle, lid, type, id);
    }
    static kq_status_t unbind(uint32_t lid, uint32_t type, uint32_t id)
    {
        return hal_brx_sdk_vport_counter_unset(brx_handle, lid, type, &id);
    }
    static constexpr bool keeps_refused = true;
    static std::multimap<uint32_t, hal_brx_stats_kept_counter> &kept(hal_brx_stat_module_data *d)
    {
        return d->vport_kept;
    }
    static kq_status_t destroy(uint32_t type, uint32_t id) { return hal_brx_sdk_flow_counter_unset(brx_handle, type, id); }
    // Its poll entry and device go with the counter.
    static void unlist(hal_brx_backend *backend, uint32_t lid)
    {
        hal_brx_stats_intf_del(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_VPORT, lid);
    }
    static kq_status_t clear(uint32_t lid, uint32_t id) { return hal_brx_sdk_vport_counter_clear(brx_handle, lid, &id); }
    // A vport of a bridge that is not VLAN-aware is counted whatever the
    // switches say, for as long as it is bound: only its own unset ends that.
    static bool switch_free(hal_brx_backend *backend, const entry &e)
    {
        const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, key_of(e));
        return vport && hal_brx_stats_bridge_is_vlan_unaware(backend, vport->bridge_id);
    }
};

struct rif_kind : id_kind<rif_kind, kq_router_interface_t> {  // by RIF id
    static constexpr const char *name_format = "rif %d";
    static constexpr const char *no_engine_lines[] = {"ERR Failed to find counter for rif - %dinvalid stat engine",
                                                      "ERR Failed to add  counter for rif - %dinvalid stat engine",
                                                      "ERR Failed to unset counter for rif - %dinvalid stat engine"};
    static hash_table_t *table(hal_brx_stat_module_data *d) { return d->rif_ht; }
    // Enhanced router counters when the switch asks for them.
    static uint32_t counter_type() { return hal_brx_stats_router_enhanced == 1 ? 1 : 0; }
    static kq_status_t bind(kq_router_interface_t rif, uint32_t type, uint32_t *id)
    {
        const kq_router_counter_type_t t = type;
        return hal_brx_sdk_router_interface_counter_set(brx_handle, &t, rif, id);
    }
    static kq_status_t unbind(kq_router_interface_t rif, uint32_t type, uint32_t id)
    {
        const kq_router_counter_type_t t = type;
        return hal_brx_sdk_router_interface_counter_unset(brx_handle, &t, rif, &id);
    }
    static constexpr bool keeps_refused = true;
    static std::multimap<uint32_t, hal_brx_stats_kept_counter> &kept(hal_brx_stat_module_data *d)
    {
        return d->rif_kept;
    }
    static kq_status_t destroy(uint32_t type, uint32_t id)
    {
        const kq_router_counter_type_t t = type;
        return hal_brx_sdk_router_counter_unset(brx_handle, &t, id);
    }
    // Its poll entry and device go with the counter.
    static void unlist(hal_brx_backend *backend, kq_router_interface_t rif)
    {
        hal_brx_stats_intf_del(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_RIF, rif);
    }
    static kq_status_t clear(kq_router_interface_t rif, uint32_t id)
    {
        return hal_brx_sdk_router_interface_counter_clear(brx_handle, rif, &id);
    }
    // A refused router counter is reported once and not unbound.
    static constexpr bool alloc_failure_lines = false;
};

// A route as its callers name it; the table key is route_key() of it.
struct route_ref {
    uint32_t vrid;
    const kq_ip_prefix_t *prefix;
};

struct route_kind : kind_defaults {
    using entry = hal_brx_stats_route_entry;
    using key_type = route_ref;
    static hash_table_t *table(hal_brx_stat_module_data *d) { return d->route_ht; }
    static hal_brx_stats_route_key table_key(route_ref r) { return route_key(r.vrid, r.prefix); }
    static route_ref key_of(const entry &e) { return {e.key.vrid, &e.key.prefix}; }
    static hal_brx_stats_route_key entry_key(route_ref r) { return table_key(r); }
    static uint32_t counter_type() { return HAL_BRX_COUNTER_UC_ROUTE; }
    static subject name(route_ref r)
    {
        subject s;
        std::snprintf(s.buf, sizeof s.buf, "route [%d]:%s", r.vrid, prefix_text(r.prefix).buf);
        return s;
    }
    static void no_engine(op o, route_ref r)
    {
        const char *verb = o == op::find ? "find" : o == op::add ? "add" : "unset";
        HAL_BRX_ERR("ERR Failed to %s counter for %s invalid stat engine", verb, name(r).str());
    }
    // The SDK is handed the table key's copy of the prefix.
    static kq_status_t bind(route_ref r, uint32_t type, uint32_t *id)
    {
        const hal_brx_stats_route_key k = table_key(r);
        return hal_brx_sdk_router_uc_route_counter_set(brx_handle, static_cast<uint16_t>(r.vrid), &k.prefix, type,
                                                       id);
    }
    static void unbind(route_ref r, uint32_t type, uint32_t id)
    {
        const hal_brx_stats_route_key k = table_key(r);
        hal_brx_sdk_router_uc_route_counter_unset(brx_handle, static_cast<uint16_t>(r.vrid), &k.prefix, type, &id);
    }
    static kq_status_t clear(route_ref r, uint32_t id)
    {
        const hal_brx_stats_route_key k = table_key(r);
        return hal_brx_sdk_router_uc_route_counter_clear(brx_handle, static_cast<uint16_t>(r.vrid), &k.prefix, &id);
    }
    static constexpr const char *exists_line = "Counter %d already exists for %s";
    // A route the SDK does not hold, or no counter left: the route goes
    // uncounted without a word.
    static bool uncounted(kq_status_t st) { return st == KQ_STATUS_ENTRY_NOT_FOUND || st == KQ_STATUS_NO_RESOURCES; }
    static constexpr bool uncounted_line = false;
    // One route that cannot be counted does not keep the others from it.
    static constexpr bool set_all_stops = false;
};

template <class K>
typename K::entry *binding_find(hal_brx_stat_module_data *d, const typename K::key_type &key)
{
    auto *e = d ? table_find<typename K::entry>(K::table(d), K::table_key(key)) : nullptr;
    if (e)
        check_counter(e->counter_id);
    return e;
}

template <class K>
typename K::entry *binding_entry_find(hal_brx_backend *backend, const typename K::key_type &key)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        K::no_engine(op::find, key);
        return nullptr;
    }
    return table_find<typename K::entry>(K::table(d), K::table_key(key));
}

// The binding of a clear or a read; an error line when there is none.
template <class K>
typename K::entry *binding_lookup(hal_brx_backend *backend, const typename K::key_type &key)
{
    auto *e = binding_find<K>(stat_data(backend), key);
    if (!e)
        HAL_BRX_ERR("ERR Failed to find counter entry for %s", K::name(key).str());
    return e;
}

// Lets go of the counters kept for an object that lives on (their unbind was
// refused, and the object was not deleted since): the chip may still have one
// bound to it, and would refuse the object a second.  One the chip still
// refuses stays kept.
template <class K>
void binding_kept_release(hal_brx_stat_module_data *d, const typename K::key_type &key)
{
    auto &kept = K::kept(d);
    auto [it, last] = kept.equal_range(K::entry_key(key));
    while (it != last) {
        if (K::unbind(key, it->second.counter_type, it->second.counter_id) != KQ_STATUS_SUCCESS) {
            ++it;
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d kept for %s released", it->second.counter_id,
                       K::name(key).str());
        it = kept.erase(it);
    }
}

// Binds a counter to the object and records it; registered() runs once it is
// recorded (a kind's poll entry).  1 also when the object goes uncounted.
template <class K, class Registered>
HAL_BRX_NODISCARD uint8_t binding_add(hal_brx_backend *backend, const typename K::key_type &key, Registered &&registered)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        K::no_engine(op::add, key);
        return 0;
    }
    if (auto *e = binding_find<K>(d, key)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, K::exists_line, e->counter_id, K::name(key).str());
        return 1;
    }
    if constexpr (K::keeps_refused)
        binding_kept_release<K>(d, key);
    const uint32_t type = K::counter_type();
    uint32_t id = 0;
    kq_status_t st = K::bind(key, type, &id);
    if (st == KQ_STATUS_SUCCESS && id == 0)
        st = KQ_STATUS_ERROR;
    if (K::uncounted(st)) {
        if (K::uncounted_line)
            HAL_BRX_DBG("Counter exhausted during alloc/bind for %s: %s", K::name(key).str(), kq_status_str(st));
        return 1;
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d alloc/bind for %s failed: %s", id, K::name(key).str(), kq_status_str(st));
        if (K::alloc_failure_lines) {
            HAL_BRX_ERR("ERR Failed to allocate counter %d for %s status: %s", id, K::name(key).str(),
                        kq_status_str(st));
            if (id)
                K::unbind(key, type, id);
        }
        return 0;
    }
    auto *e = static_cast<typename K::entry *>(HAL_BRX_CALLOC(1, sizeof(typename K::entry)));
    e->key = K::entry_key(key);
    e->counter_type = type;
    e->counter_id = id;
    const auto table_key = K::table_key(key);
    if (!hash_table_add(K::table(d), &table_key, sizeof table_key, e)) {
        HAL_BRX_ERR("ERR Failed to add counter entry for %s", K::name(key).str());
        if (K::alloc_failure_lines)
            HAL_BRX_ERR("ERR Failed to allocate counter %d for %s status: %s", id, K::name(key).str(),
                        kq_status_str(st));
        K::unbind(key, type, id);
        std::free(e);
        return 0;
    }
    registered();
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d allocated for %s status: %s", id, K::name(key).str(),
                   kq_status_str(st));
    return 1;
}

// Takes a recorded binding apart (its record stays for the caller).  A
// counter the chip would not let go is kept, by a kind that keeps them, until
// its object is gone (binding_unbound_free): the record goes, and nothing
// else would name the counter.
template <class K>
void binding_unbind(hal_brx_backend *backend, const typename K::entry &e)
{
    K::unlist(backend, K::key_of(e));
    if constexpr (K::keeps_refused) {
        if (K::unbind(K::key_of(e), e.counter_type, e.counter_id) == KQ_STATUS_SUCCESS)
            return;
        if (hal_brx_stat_module_data *d = stat_data(backend)) {
            K::kept(d).emplace(e.key, hal_brx_stats_kept_counter{e.counter_type, e.counter_id});
            HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d kept for %s until it goes", e.counter_id,
                           K::name(K::key_of(e)).str());
        }
    } else {
        K::unbind(K::key_of(e), e.counter_type, e.counter_id);
    }
}

// Destroys the counters kept for an object the chip holds no more: its
// bindings went with it.  One the chip still refuses stays kept.
template <class K>
void binding_unbound_free(hal_brx_backend *backend, const typename K::key_type &key)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d)
        return;
    auto &kept = K::kept(d);
    auto [it, last] = kept.equal_range(K::entry_key(key));
    while (it != last) {
        if (K::destroy(it->second.counter_type, it->second.counter_id) != KQ_STATUS_SUCCESS) {
            ++it;
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from %s", it->second.counter_id,
                       K::name(key).str());
        it = kept.erase(it);
    }
}

// Releases the object's binding, if it has one.
template <class K>
void binding_release(hal_brx_backend *backend, const typename K::key_type &key)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        K::no_engine(op::unset, key);
        return;
    }
    auto *e = binding_find<K>(d, key);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for %s", K::name(key).str());
        if (K::unset_missing_twice)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter entry not found for %s", K::name(key).str());
        return;
    }
    const uint32_t id = e->counter_id;
    binding_unbind<K>(backend, *e);
    table_drop(K::table(d), K::table_key(key));
    std::free(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from %s", id, K::name(key).str());
}

template <class K>
HAL_BRX_NODISCARD uint8_t binding_clear(hal_brx_backend *backend, const typename K::key_type &key)
{
    auto *e = binding_find<K>(stat_data(backend), key);
    if (!e) {
        if (K::clear_missing_ok) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for %s", K::name(key).str());
            return 1;
        }
        HAL_BRX_ERR("ERR Failed to find counter entry for %s", K::name(key).str());
        return 0;
    }
    const uint32_t id = e->counter_id;
    const kq_status_t st = K::clear(key, id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d clear for %s failed: %s", id, K::name(key).str(), kq_status_str(st));
        return 0;
    }
    return 1;
}

// One object of a set-all walk: counted unless it is already; set() binds
// it and answers as the kind's set does.
template <class K, class Set>
int set_all_step(walk_ctx *ctx, const typename K::key_type &key, Set &&set)
{
    if (binding_find<K>(stat_data(ctx->backend), key))
        return HASH_TABLE_WALK_CONTINUE;
    const uint8_t rv = set();
    if (rv == 1)
        return HASH_TABLE_WALK_CONTINUE;
    ctx->result = rv;
    HAL_BRX_ERR("ERR Failed to set counter for %s", K::name(key).str());
    return K::set_all_stops ? HASH_TABLE_WALK_STOP : HASH_TABLE_WALK_CONTINUE;
}

// The end of a set-all: what a failed walk bound is released again.
template <class K>
HAL_BRX_NODISCARD uint8_t set_all_done(hal_brx_backend *backend, const walk_ctx &ctx);

template <class K>
int unset_all_cb(void *value, void *arg)
{
    auto *e = static_cast<typename K::entry *>(value);
    auto *backend = static_cast<hal_brx_backend *>(arg);
    if (K::switch_free(backend, *e))
        return HASH_TABLE_WALK_CONTINUE;
    binding_unbind<K>(backend, *e);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

template <class K>
void binding_unset_all(hal_brx_backend *backend)
{
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(K::table(d), unset_all_cb<K>, backend);
}

template <class K>
int clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    if (!binding_clear<K>(ctx->backend, K::key_of(*static_cast<typename K::entry *>(value))))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

template <class K>
HAL_BRX_NODISCARD uint8_t binding_clear_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(K::table(d), clear_all_cb<K>, &ctx);
    return ctx.result;
}

template <class K>
HAL_BRX_NODISCARD uint8_t set_all_done(hal_brx_backend *backend, const walk_ctx &ctx)
{
    if (ctx.result != 1)
        binding_unset_all<K>(backend);
    return ctx.result;
}

void no_registration() {}

} // namespace

extern "C" {

// ---- bridge (vFID) counters --------------------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_bridge_vfid_entry_find(hal_brx_backend *backend, uint16_t vfid)
{
    return binding_entry_find<bridge_kind>(backend, vfid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_set(hal_brx_backend *backend, uint16_t vfid)
{
    if (hal_brx_stats_bridge_enabled != 1)
        return 1;
    return binding_add<bridge_kind>(backend, vfid, no_registration);
}

void hal_brx_stats_bridge_vfid_unset(hal_brx_backend *backend, uint16_t vfid)
{
    if (hal_brx_stats_bridge_enabled == 1)
        binding_release<bridge_kind>(backend, vfid);
    // A counter kept since the switch went off goes with its bridge too.
    if (hal_brx_stat_module_data *d = stat_data(backend))
        binding_kept_release<bridge_kind>(d, vfid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_clear(hal_brx_backend *backend, uint16_t vfid)
{
    return binding_clear<bridge_kind>(backend, vfid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_get(hal_brx_backend *backend, uint16_t vfid, kq_flow_counter_set_t *set)
{
    auto *e = binding_lookup<bridge_kind>(backend, vfid);
    if (!e)
        return 0;
    if (set)
        *set = kq_flow_counter_set_t{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_bridge_counter_get(brx_handle, vfid, &id, set);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for vfid %d failed: %s", id, vfid, kq_status_str(st));
        return 0;
    }
    return 1;
}

namespace {

int bridge_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const uint16_t vfid = static_cast<const hal_brx_vfid_entry *>(value)->vfid;
    return set_all_step<bridge_kind>(ctx, vfid, [&] { return hal_brx_stats_bridge_vfid_set(ctx->backend, vfid); });
}

} // namespace

// The walk callback of a vport-mode bridge clear: the vport's counter when
// its (bridge, VLAN) has a vFID.
int hal_brx_stats_bridge_vfid_vport_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const uint32_t lid = static_cast<hal_brx_stats_counter_entry *>(value)->key;
    const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(ctx->backend, lid);
    if (!vport) {
        HAL_BRX_ERR("ERR Failed to find vport lid 0x%x", lid);
        ctx->result = 0;
        return HASH_TABLE_WALK_CONTINUE;
    }
    if (hal_brx_vid_vfid_get(ctx->backend, vport->bridge_id, vport->vlan) != HAL_BRX_VID_VFID_NONE &&
        !hal_brx_stats_vport_clear(ctx->backend, lid))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_vfid_traverse(backend, bridge_set_all_cb, &ctx);
    return set_all_done<bridge_kind>(backend, ctx);
}

void hal_brx_stats_bridge_vfid_unset_all(hal_brx_backend *backend)
{
    binding_unset_all<bridge_kind>(backend);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_clear_all(uint8_t vport_mode, hal_brx_backend *backend)
{
    if (!stat_data(backend))
        return 0;
    if (!vport_mode)
        return binding_clear_all<bridge_kind>(backend);
    walk_ctx ctx{backend, 1};
    hash_table_foreach(stat_data(backend)->vport_ht, hal_brx_stats_bridge_vfid_vport_all_cb, &ctx);
    return ctx.result;
}

bool hal_brx_stats_bridge_is_vlan_unaware(hal_brx_backend *backend, uint32_t bridge_id)
{
    if (bridge_id == 0)
        return false;
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    return b && !(b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
}

// ---- vport counters ----------------------------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_vport_entry_find(hal_brx_backend *backend, uint32_t vport_lid)
{
    return binding_entry_find<vport_kind>(backend, vport_lid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_set(hal_brx_backend *backend, const hal_if_key *key, uint32_t vport_lid,
                                uint32_t bridge_id)
{
    if (key && key->type == HAL_IF_TYPE_PORT && key->ext_vlan == 0)
        return 1;
    // A vport of a bridge that is not VLAN-aware is also shown as a device.
    const bool counted = hal_brx_stats_bridge_is_vlan_unaware(backend, bridge_id);
    if (hal_brx_stats_vport_enabled != 1 && hal_brx_stats_vlan_enabled != 1 && !counted)
        return 1;
    return binding_add<vport_kind>(backend, vport_lid, [&] {
        if (counted && !hal_brx_stats_intf_add(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_VPORT,
                                               vport_lid, key, HAL_BRX_STATS_DEV_KIND_VPORT))
            HAL_BRX_ERR("ERR Failed to register stats for the interface %s", hal_brx::if_text(key).str());
    });
}

void hal_brx_stats_vport_unset(hal_brx_backend *backend, uint32_t vport_lid, uint32_t)
{
    // An existing binding is released whatever the switches and whatever the
    // bridge has become since: a bridge turned VLAN-aware (or deleted) first
    // would otherwise leave its counter and device behind.
    binding_release<vport_kind>(backend, vport_lid);
}

void hal_brx_stats_vport_unbound_free(hal_brx_backend *backend, uint32_t vport_lid)
{
    binding_unbound_free<vport_kind>(backend, vport_lid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_clear(hal_brx_backend *backend, uint32_t vport_lid)
{
    return binding_clear<vport_kind>(backend, vport_lid);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_get(hal_brx_backend *backend, uint32_t vport_lid, hal_brx_stats_counter_set *set)
{
    auto *e = binding_lookup<vport_kind>(backend, vport_lid);
    if (!e)
        return 0;
    kq_flow_counter_set_t flow{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_vport_counter_get(brx_handle, vport_lid, &id, &flow);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for vport 0x%x failed: %s", id, vport_lid, kq_status_str(st));
        return 0;
    }
    if (set) {
        set->rx_bytes = flow.flow_counter_bytes;
        set->rx_packets = flow.flow_counter_packets;
    }
    return 1;
}

int hal_brx_stats_vport_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *vport = static_cast<const hal_brx_if_vport_entry *>(value);
    return set_all_step<vport_kind>(ctx, vport->vport_lid, [&]() -> uint8_t {
        hal_if_key key{};
        if (!hal_brx_lid_to_if_key_quiet(ctx->backend, vport->lid, vport->vlan, vport->int_vid, &key)) {
            // One vport without an interface key does not keep the vports
            // after it from being counted.
            HAL_BRX_ERR("ERR Failed to get interface key for vport 0x%x lid 0x%x", vport->vport_lid, vport->lid);
            return 1;
        }
        // A vport of the port or bond itself (a routed port's, a member's
        // VLAN) is judged by that interface's key, as at its creation: the
        // key made from its VLAN would count a plain port, and a switch
        // written on again would bind counters a switch that was always on
        // never made, and that nothing releases while the port stays.
        hal_if_key own{};
        if (hal_brx_lid_to_if_key_quiet(ctx->backend, vport->lid, 0, 0, &own)) {
            hal_brx_if_t *ifp = hal_brx_ifp_get(ctx->backend, &own);
            if (ifp && hal_brx_ifp_vport_find_by_vid(ctx->backend, ifp, vport->int_vid) == vport)
                key = ifp->hal_if.key;
        }
        return hal_brx_stats_vport_set(ctx->backend, &key, vport->vport_lid, vport->bridge_id);
    });
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_if_mdata *ifd = hal_brx_if_module_data_get(backend);
    if (ifd && ifd->vport_ht)
        hash_table_foreach(ifd->vport_ht, hal_brx_stats_vport_set_all_cb, &ctx);
    return set_all_done<vport_kind>(backend, ctx);
}

void hal_brx_stats_vport_unset_all(hal_brx_backend *backend)
{
    binding_unset_all<vport_kind>(backend);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_clear_all(hal_brx_backend *backend)
{
    return binding_clear_all<vport_kind>(backend);
}

// ---- router-interface counters -------------------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_router_interface_entry_find(hal_brx_backend *backend,
                                                                       kq_router_interface_t rif)
{
    return binding_entry_find<rif_kind>(backend, rif);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_set(hal_brx_backend *backend, const hal_if_key *key,
                                           kq_router_interface_t rif)
{
    const hal_brx_port_info_entry *port =
        key && key->type == HAL_IF_TYPE_PORT ? hal_brx_port_get(backend, key->id) : nullptr;
    if (hal_brx_stats_router_enabled != 1)
        return 1;
    if (issu_start && port && port->issu)
        return 1;
    return binding_add<rif_kind>(backend, rif, [&] {
        // Sub-interfaces and the interface kinds 3 and 4 are shown as devices.
        const bool sub_if =
            key && (key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND) && key->ext_vlan != 0;
        const bool listed_kind = key && (key->type == 3 || key->type == 4);
        if ((sub_if || listed_kind) && !hal_brx_stats_intf_add(hal_brx_stat_engine_get(backend),
                                                               HAL_BRX_STATS_INTF_RIF, rif, key,
                                                               HAL_BRX_STATS_DEV_KIND_RIF))
            HAL_BRX_ERR("ERR Failed to register stats for the interface %s", hal_brx::if_text(key).str());
    });
}

void hal_brx_stats_router_interface_unset(hal_brx_backend *backend, kq_router_interface_t rif)
{
    if (hal_brx_stats_router_enabled == 1)
        binding_release<rif_kind>(backend, rif);
}

void hal_brx_stats_router_interface_unbound_free(hal_brx_backend *backend, kq_router_interface_t rif)
{
    binding_unbound_free<rif_kind>(backend, rif);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_clear(hal_brx_backend *backend, kq_router_interface_t rif)
{
    return binding_clear<rif_kind>(backend, rif);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_get(hal_brx_backend *backend, kq_router_interface_t rif,
                                           hal_brx_stats_counter_set *set)
{
    auto *e = binding_lookup<rif_kind>(backend, rif);
    if (!e)
        return 0;
    kq_router_counter_set_t ext{};
    ext.type = 0;  // the basic set, which every router counter answers
    const kq_router_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_router_interface_counter_get(brx_handle, rif, &id, &ext);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for rif %d failed: %s", id, rif, kq_status_str(st));
        return 0;
    }
    // Bytes and packets sum the same frames: good unicast, multicast and
    // broadcast traffic.
    const kq_router_counter_basic_t &b = ext.basic;
    if (set) {
        set->rx_bytes = b.router_ingress_good_unicast_bytes + b.router_ingress_good_multicast_bytes +
                        b.router_ingress_good_broadcast_bytes;
        set->rx_packets = b.router_ingress_good_unicast_packets + b.router_ingress_good_multicast_packets +
                          b.router_ingress_good_broadcast_packets;
        set->tx_bytes = b.router_egress_good_unicast_bytes + b.router_egress_good_multicast_bytes +
                        b.router_egress_good_broadcast_bytes;
        set->tx_packets = b.router_egress_good_unicast_packets + b.router_egress_good_multicast_packets +
                          b.router_egress_good_broadcast_packets;
    }
    return 1;
}

int hal_brx_stats_router_interface_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *rif = static_cast<const hal_brx_rif_entry *>(value);
    return set_all_step<rif_kind>(
        ctx, rif->id, [&] { return hal_brx_stats_router_interface_set(ctx->backend, &rif->if_key, rif->id); });
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_l3_module_data *l3 = hal_brx_l3_module_data_get(backend);
    if (l3 && l3->rif_ht)
        hash_table_foreach(l3->rif_ht, hal_brx_stats_router_interface_set_all_cb, &ctx);
    return set_all_done<rif_kind>(backend, ctx);
}

void hal_brx_stats_router_interface_unset_all(hal_brx_backend *backend)
{
    binding_unset_all<rif_kind>(backend);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_clear_all(hal_brx_backend *backend)
{
    return binding_clear_all<rif_kind>(backend);
}

// ---- route counters ------------------------------------------------------------------

hal_brx_stats_route_entry *hal_brx_stats_route_entry_find(hal_brx_backend *backend, uint32_t vrid,
                                                          const kq_ip_prefix_t *prefix)
{
    return binding_entry_find<route_kind>(backend, {vrid, prefix});
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_set(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    if (hal_brx_stats_route_enabled != 1)
        return 1;
    return binding_add<route_kind>(backend, {vrid, prefix}, no_registration);
}

void hal_brx_stats_route_unset(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    if (hal_brx_stats_route_enabled == 1)
        binding_release<route_kind>(backend, {vrid, prefix});
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_clear(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    return binding_clear<route_kind>(backend, {vrid, prefix});
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_get(hal_brx_backend *backend, uint32_t vrid, kq_flow_counter_set_t *set,
                                const kq_ip_prefix_t *prefix)
{
    auto *e = binding_lookup<route_kind>(backend, {vrid, prefix});
    if (!e)
        return 0;
    if (set)
        *set = kq_flow_counter_set_t{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st =
        hal_brx_sdk_router_uc_route_counter_get(brx_handle, static_cast<uint16_t>(vrid), &e->key.prefix, &id, set);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for route [%d]:%s failed: %s", id, vrid, prefix_text(prefix).buf,
                    kq_status_str(st));
        return 0;
    }
    return 1;
}

// Default routes only.
int hal_brx_stats_route_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *route = static_cast<const hal_brx_route_cache_entry *>(value);
    uint8_t family = 0, len = 0;
    uint8_t addr[16] = {};
    hw_ip_prefix_to_hal(&family, addr, &len, &route->key.prefix);
    if (len != 0)
        return HASH_TABLE_WALK_CONTINUE;
    const route_ref ref{route->key.vrid, &route->key.prefix};
    return set_all_step<route_kind>(ctx, ref,
                                    [&] { return hal_brx_stats_route_set(ctx->backend, ref.vrid, ref.prefix); });
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_l3_module_data *l3 = hal_brx_l3_module_data_get(backend);
    if (l3 && l3->route_ht)
        hash_table_foreach(l3->route_ht, hal_brx_stats_route_set_all_cb, &ctx);
    return set_all_done<route_kind>(backend, ctx);
}

void hal_brx_stats_route_unset_all(hal_brx_backend *backend)
{
    binding_unset_all<route_kind>(backend);
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_clear_all(hal_brx_backend *backend)
{
    return binding_clear_all<route_kind>(backend);
}

// ---- ECMP next-hop counters ----------------------------------------------------------------

namespace {

// Adaptive containers and nve flood containers carry no next-hop counters.
bool ecmp_countable(const hal_brx_ecmp *ecmp)
{
    return ecmp->ecmp_type != KQ_ECMP_TYPE_ADAPTIVE && ecmp->ecmp_data.container_type != KQ_ECMP_CONTAINER_TYPE_NVE;
}

// The walks act on static IP containers only.
bool ecmp_walked(const hal_brx_ecmp *ecmp)
{
    return ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC && ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_IP;
}

long ecmp_hal_id(const hal_brx_ecmp *ecmp)
{
    return static_cast<long>(ecmp->ecmp_id.hal_id);
}

// A kept next-hop counter, cleared, for a next hop to count with (false:
// none kept, or the chip would not clear the one at hand).
HAL_BRX_NODISCARD bool ecmp_kept_take(hal_brx_stat_module_data *d, kq_flow_counter_id_t *id)
{
    if (!d || d->ecmp_kept.empty() ||
        hal_brx_sdk_ecmp_next_hop_counter_clear(brx_handle, d->ecmp_kept.back()) != KQ_STATUS_SUCCESS)
        return false;
    *id = d->ecmp_kept.back();
    d->ecmp_kept.pop_back();
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %u taken over for an ecmp next hop", *id);
    return true;
}

} // namespace

HAL_BRX_NODISCARD bool hal_brx_stats_ecmp_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    if (hal_brx_stats_ecmp_enabled != 1 || !ecmp_countable(ecmp))
        return true;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &nh = ecmp->ecmp_data.nh_data[i].nh_data;
        if (nh.counter_id || ecmp_kept_take(stat_data(backend), &nh.counter_id))
            continue;
        const kq_status_t st = hal_brx_sdk_ecmp_next_hop_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &nh.counter_id);
        if (st != KQ_STATUS_SUCCESS) {
            if (st != KQ_STATUS_NO_RESOURCES)
                HAL_BRX_ERR("ERR Counter set for ecmp [%ld:%d] idx %u failed: %s", ecmp_hal_id(ecmp),
                            ecmp->ecmp_id.sdk_id, i, kq_status_str(st));
            return false;
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter(s) allocated for ecmp [%ld:%d] status: %s", ecmp_hal_id(ecmp),
                   ecmp->ecmp_id.sdk_id, kq_status_str(KQ_STATUS_SUCCESS));
    return true;
}

void hal_brx_stats_ecmp_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    // Only allocation follows the switch: counters an ECMP holds are released
    // however the switch stands, so turning it off (or destroying the ECMP
    // while off) never leaves them allocated.
    if (!ecmp_countable(ecmp))
        return;
    // The chip binds a container's counters with its next hops: one that
    // holds none (made while the switch was off, or whose allocation ran
    // out) has nothing bound, and an unbind would be refused.
    bool holds = false;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops && !holds; ++i)
        holds = ecmp->ecmp_data.nh_data[i].nh_data.counter_id != 0;
    if (!holds)
        return;
    // A container whose create failed has no SDK id to unbind from; its
    // counters are freed all the same.
    // A refused unbind keeps every id: the chip still binds those counters
    // and would refuse their destruction.
    if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id) &&
        hal_brx_sdk_ecmp_counter_unbind(brx_handle, ecmp->ecmp_id.sdk_id) != KQ_STATUS_SUCCESS)
        return;
    hal_brx_stats_ecmp_unbound_free(backend, ecmp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter(s) deallocated from ecmp [%ld:%d]", ecmp_hal_id(ecmp),
                   ecmp->ecmp_id.sdk_id);
}

void hal_brx_stats_ecmp_unbound_free(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &nh = ecmp->ecmp_data.nh_data[i].nh_data;
        if (!nh.counter_id)
            continue;
        // One the chip would not destroy is kept rather than forgotten.
        if (hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, nh.counter_id) != KQ_STATUS_SUCCESS &&
            d)
            d->ecmp_kept.push_back(nh.counter_id);
        nh.counter_id = 0;
    }
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_clear(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    bool ok = true;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        const kq_flow_counter_id_t id = ecmp->ecmp_data.nh_data[i].nh_data.counter_id;
        if (!id)
            continue;
        const kq_status_t st = hal_brx_sdk_ecmp_next_hop_counter_clear(brx_handle, id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR Counter clear for ecmp [%ld:%d] failed: %s", ecmp_hal_id(ecmp), ecmp->ecmp_id.sdk_id,
                        kq_status_str(st));
            ok = false;
        }
    }
    if (!ok) {
        HAL_BRX_ERR("ERR Counter(s) clear failed for ecmp [%ld:%d]", ecmp_hal_id(ecmp), ecmp->ecmp_id.sdk_id);
        return 0;
    }
    return 1;
}

int hal_brx_stats_ecmp_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    if (!ecmp_walked(ecmp))
        return HASH_TABLE_WALK_CONTINUE;
    const kq_status_t st = hal_brx_hw_ecmp_set(ctx->backend, KQ_ACCESS_CMD_SET, ecmp);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to set ecmp [%ld:%d] counters to hw rv=%s", ecmp_hal_id(ecmp), ecmp->ecmp_id.sdk_id,
                    kq_status_str(st));
        ctx->result = 0;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

namespace {

int ecmp_unset_all_cb(void *value, void *arg)
{
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    if (ecmp_walked(ecmp))
        hal_brx_stats_ecmp_unset(static_cast<hal_brx_backend *>(arg), ecmp);
    return HASH_TABLE_WALK_CONTINUE;
}

int ecmp_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    if (ecmp_walked(ecmp) && !hal_brx_stats_ecmp_clear(ctx->backend, ecmp))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

hash_table_t *ecmp_sdk_id_table(hal_brx_backend *backend)
{
    hal_brx_nexthop_module_data *nh = hal_brx_nexthop_module_data_get(backend);
    if (!nh) {
        HAL_BRX_ERR("ERR Null nexthop module mdata");
        return nullptr;
    }
    return nh->ecmp_sdk_id_ht;
}

} // namespace

HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_set_all(hal_brx_backend *backend)
{
    hash_table_t *ht = ecmp_sdk_id_table(backend);
    if (!ht)
        return 0;
    walk_ctx ctx{backend, 1};
    hash_table_foreach(ht, hal_brx_stats_ecmp_set_all_cb, &ctx);
    if (ctx.result != 1)
        hal_brx_stats_ecmp_unset_all(backend);
    return ctx.result;
}

void hal_brx_stats_ecmp_unset_all(hal_brx_backend *backend)
{
    if (hash_table_t *ht = ecmp_sdk_id_table(backend))
        hash_table_foreach(ht, ecmp_unset_all_cb, backend);
    // The switch off also destroys again the counters kept; one the chip
    // still refuses stays kept.
    if (hal_brx_stat_module_data *d = stat_data(backend)) {
        std::vector<uint32_t> kept;
        kept.swap(d->ecmp_kept);
        for (uint32_t id : kept)
            if (hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, id) != KQ_STATUS_SUCCESS)
                d->ecmp_kept.push_back(id);
    }
}

HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_clear_all(hal_brx_backend *backend)
{
    hash_table_t *ht = ecmp_sdk_id_table(backend);
    if (!ht)
        return 0;
    walk_ctx ctx{backend, 1};
    hash_table_foreach(ht, ecmp_clear_all_cb, &ctx);
    return ctx.result;
}

// ---- GRE tunnels ----------------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_gre_stats_set(hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex)
{
    hal_if_key key{};
    ifindex_to_hal_if_key(tunnel_ifindex, &key);
    const uint8_t rv = hal_brx_stats_router_interface_set(backend, &key, rif);
    if (rv == 1)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Registered stats for GRE tunnel ifindex %d", tunnel_ifindex);
    else
        HAL_BRX_ERR("ERR Failed to register stats for tunnel id %d", tunnel_ifindex);
    return rv;
}

void hal_brx_gre_stats_unset(hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex)
{
    hal_brx_stats_router_interface_unset(backend, rif);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Unregistered stats for GRE tunnel ifindex %d", tunnel_ifindex);
}

} // extern "C"
