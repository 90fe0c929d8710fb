// Statistics module: the module record, the statistics devices, the
// interface list and the periodic poll, backend operations 15 and 77 to 90,
// 105; then the bulk-counter transaction slots.
#include "hal_brx_stat.h"
#include "core/hal_brx_status.h"
#include "hal_brx_stat_data.h"
#include "hal_brx_stat_counters.h"
#include "hal_brx_stat_zof.h"

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_portsec.h>
#include <hal_stat.h>

#include "hal_brx_backend_slots_stat.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_text.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Keeps traffic counters per ifindex and refreshes them by a periodic poll. Interfaces are listed
// by type and id, in a linked list and an ordered index that hold the same entries in the same
// order; devices sit in a hash table keyed by ifindex, and the ifindex of a listed entry is the
// link between the two. The poll walks the list in batches, reads the counters of an entry and
// copies them to its device, from which the get operation answers. The last part picks, cancels
// and starts bulk-counter transactions on a row of slots and shares no state with the rest.
constexpr uint32_t k_dev_buckets = 2048;
constexpr uint32_t k_bridge_buckets = 1024;
constexpr uint32_t k_vport_buckets_per_port = 128;
constexpr uint32_t k_rif_buckets = 256;
constexpr uint32_t k_route_buckets = 256;

// Type in the upper 32 bits, id in the lower, so keys sort by type first and by id within a type:
// type 1, id 5 gives 0x100000005. The order of the poll and its resume point rest on this.
uint64_t index_key(uint32_t type, uint32_t id)
{
    return (static_cast<uint64_t>(type) << 32) | id;
}

// Any handler type but 1 succeeds without touching the data. Otherwise the poll state is reset at
// each run, while the tables are made only when they do not exist yet.
HAL_BRX_NODISCARD uint8_t stat_own_init(hal_brx_module_init_ctx *ctx)
{
    if (ctx->handler_type != 1)
        return 1;
    hal_brx_stat_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_STATISTICS>(ctx->module);
    d->resume = {0, 0};
    // Starting with a full count makes the first poll call begin a walk at once rather than after
    // a whole period.
    d->poll_count = HAL_BRX_STATS_POLL_PERIOD;
    d->poll_period = HAL_BRX_STATS_POLL_PERIOD;
    d->poll_flags = 0;
    // Run again after an end, the tables of the last bring-up stay, with the
    // counters still bound to what the chip kept.
    if (!d->dev_ht) {
        // dev_ht alone tells whether the tables exist, so everything in this block must be created
        // and released together. It is a plain table; the four counter tables come from the zof
        // allocator and have to go back through its own free.
        d->dev_ht = hash_table_alloc(k_dev_buckets);
        dll_init(&d->intf_list);
        d->bridge_ht = hal_hash_table_zof_alloc("Backend Bridge Counter Table", k_bridge_buckets,
                                                hal_brx_stats_bridge_vfid_entry_zof_print_callback, nullptr, nullptr, 1);
        // The size follows the number of ports: with 64 ports the table gets 64 * 128 = 8192
        // buckets.
        d->vport_ht = hal_hash_table_zof_alloc("Backend VPort Counter Table",
                                               hal_brx_port_count_get(ctx->backend) * k_vport_buckets_per_port,
                                               hal_brx_stats_vport_entry_zof_print_callback, nullptr, nullptr, 1);
        d->rif_ht = hal_hash_table_zof_alloc("Backend Router Interface Counter Table", k_rif_buckets,
                                             hal_brx_stats_rif_entry_zof_print_callback, nullptr, nullptr, 1);
        d->route_ht = hal_hash_table_zof_alloc("Backend Route Counter Table", k_route_buckets,
                                               hal_brx_stats_route_entry_zof_print_callback, nullptr, nullptr, 1);
    }
    // On failure the tables made above stay in the record, and a later run finds them and does not
    // create them again.
    if (hal_brx_stats_zof_init(ctx->backend) != 1) {
        HAL_BRX_ERR("ERR Failed to initialise stats zof");
        return 0;
    }
    return 1;
}

// Returning HASH_TABLE_WALK_REMOVE makes the walk drop the entry, so the table keeps no pointer to
// the value just freed.
int free_walk(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees the values, then the table, by the free that matches its allocation. Taking the pointer by
// reference lets it be cleared at the end: stat_own_init tests dev_ht for null to decide whether
// to build the tables again.
void table_release(hash_table_t *&ht, bool registered)
{
    if (!ht)
        return;
    hash_table_foreach(ht, free_walk, nullptr);
    if (registered)
        hal_hash_table_zof_free(ht);
    else
        hash_table_free(ht);
    ht = nullptr;
}

// Hooks and constants that HAL_BRX_MODULE_DEFINE below takes to build the statistics module.
struct stat_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_STATISTICS;
    static constexpr const char *word = "stat";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_stat_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return stat_own_init(ctx); }
    // Renews only the zof side; tables, devices, interface list and poll position stay as they
    // are.
    static uint8_t own_reinit(hal_brx_module_ctx *ctx)
    {
        if (hal_brx_stats_zof_reinit(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to reinitialise stats zof");
            return 0;
        }
        return 1;
    }
    // Shut-down frees the record's own memory only: nothing is unbound in the
    // SDK and no device is unregistered with the daemon.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_stat_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_STATISTICS>(ctx->module);
        // The list owns the entries and the index only points to them, so they are freed once,
        // through the list, and the index is cleared right after to drop its stale pointers.
        while (auto *e = static_cast<hal_brx_stats_intf_entry *>(dll_dequeue(&d->intf_list)))
            std::free(e);
        d->intf_index.clear();
        table_release(d->dev_ht, false);
        table_release(d->bridge_ht, true);
        table_release(d->vport_ht, true);
        table_release(d->rif_ht, true);
        table_release(d->route_ht, true);
    }
};

// A null engine gives null data, so the callers need a single test for both a missing engine and
// missing data.
hal_brx_stat_module_data *mdata(hal_brx_module *engine)
{
    return engine ? hal_brx::data_of<HAL_BRX_MODULE_STATISTICS>(engine) : nullptr;
}

// The key is the raw int32_t, so each access to the table has to use the same type and size.
// Returns null for an unknown ifindex and when the table has been released.
hal_brx_stats_dev_entry *dev_find(hal_brx_stat_module_data *d, int32_t ifindex)
{
    void *v = nullptr;
    if (!d->dev_ht || !hash_table_find(d->dev_ht, &ifindex, sizeof ifindex, &v))
        return nullptr;
    return static_cast<hal_brx_stats_dev_entry *>(v);
}

} // namespace

HAL_BRX_MODULE_DEFINE(stat, stat, stat_module);

extern "C" {

// ---- devices and the interface list -------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_stats_reg(hal_brx_module *engine, const hal_if_key *key, int32_t ifindex, uint32_t kind)
{
    if (!key)
        return 0;
    // An ifindex of 0 means that there is no kernel interface to attach to. This counts as
    // success, though no device is made.
    if (ifindex == 0) {
        HAL_BRX_DBG("Skip kernel stats registration for 0 ifindex, ifkey %s", hal_brx::if_text(key).str());
        return 1;
    }
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d)
        return 0;
    if (dev_find(d, ifindex))
        return 1;
    auto *dev = static_cast<hal_brx_stats_dev_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_dev_entry)));
    dev->ifindex = ifindex;
    dev->if_key = *key;
    dev->kind = kind;
    if (!hash_table_add(d->dev_ht, &dev->ifindex, sizeof dev->ifindex, dev)) {
        // A device no table holds could never be read, polled or removed:
        // the daemon is not told of it.
        HAL_BRX_ERR("ERR Failed to register stats, add entry failed ifindex - %d", ifindex);
        std::free(dev);
        return 0;
    }
    // The flag is set only once the table holds the device; hal_brx_stats_unreg and the counter
    // update read it to decide whether the daemon is to be told.
    dev->flags |= HAL_BRX_STATS_DEV_REGISTERED;
    hal_stat_dev_reg(ifindex);
    hal_stat_port_set(ifindex, 0);
    return 1;
}

// Does nothing for an ifindex without a device, so callers may pass 0 or an ifindex that was never
// registered.
void hal_brx_stats_unreg(hal_brx_module *engine, int32_t ifindex)
{
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d)
        return;
    void *v = nullptr;
    // The delete hands the value back through v, and from there this function owns the device and
    // frees it.
    if (!hash_table_delete(d->dev_ht, &ifindex, sizeof ifindex, &v))
        return;
    auto *dev = static_cast<hal_brx_stats_dev_entry *>(v);
    if (dev->flags & HAL_BRX_STATS_DEV_REGISTERED)
        hal_stat_dev_unreg(ifindex);
    std::free(dev);
}

// Looks in the ordered index rather than walking the list. The list keeps ownership of the
// returned entry, which is valid until hal_brx_stats_intf_del removes it or the module is freed.
hal_brx_stats_intf_entry *hal_brx_stats_intf_list_find(hal_brx_module *engine, uint32_t type, uint32_t id)
{
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d) {
        HAL_BRX_DBG("Failed to intf list, stats engine invalid");
        return nullptr;
    }
    auto it = d->intf_index.find(index_key(type, id));
    return it == d->intf_index.end() ? nullptr : it->second;
}

// Returns 1 when the list has taken ownership of the entry. On 0 the caller still owns it and must
// free it, even though a duplicate has passed its ifindex on to the entry already listed.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_intf_list_insert(hal_brx_module *engine, hal_brx_stats_intf_entry *entry)
{
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d || !entry)
        return 0;
    const uint64_t k = index_key(entry->type, entry->id);
    // lower_bound gives either the same key or the first larger one, so one search serves both the
    // duplicate test and the place to insert.
    auto it = d->intf_index.lower_bound(k);
    if (it != d->intf_index.end() && it->first == k) {
        it->second->ifindex = entry->ifindex;
        return 0;
    }
    // The new node goes right behind the entry with the next smaller key, which keeps the list in
    // index order. With keys 10 and 30 listed, 20 is put after 10; null is passed when no smaller
    // key exists.
    dll_node *after = it == d->intf_index.begin() ? nullptr : std::prev(it)->second->link;
    entry->link = dll_insert_after(&d->intf_list, after, entry);
    d->intf_index.emplace_hint(it, k, entry);
    return 1;
}

// Lists the interface and registers its device. The result is that of the registration, so 0 does
// not mean that the interface is not listed: a null key lists it with ifindex 0 and still returns
// 0.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_intf_add(hal_brx_module *engine, uint32_t type, uint32_t id, const hal_if_key *key,
                               uint32_t kind)
{
    if (!mdata(engine))
        return 0;
    const int32_t ifindex = key ? hal_if_key_to_ifindex(key) : 0;
    // An interface may be added before its ifindex is known. Listed with 0, it has no device; a
    // later add with ifindex 12 removes nothing for 0, stores 12 and registers that device.
    if (hal_brx_stats_intf_entry *listed = hal_brx_stats_intf_list_find(engine, type, id)) {
        // The listed entry takes the new ifindex; the device of its old one
        // goes as a removal would take it, so it does not stay registered.
        if (listed->ifindex != ifindex)
            hal_brx_stats_unreg(engine, listed->ifindex);
        listed->ifindex = ifindex;
    } else {
        auto *entry = static_cast<hal_brx_stats_intf_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_intf_entry)));
        entry->type = type;
        entry->id = id;
        entry->ifindex = ifindex;
        // Refused only for an entry listed already, which took the ifindex:
        // the new one is nobody's.
        if (!hal_brx_stats_intf_list_insert(engine, entry))
            std::free(entry);
    }
    return hal_brx_stats_reg(engine, key, ifindex, kind);
}

// The device goes first because its ifindex is known only from the entry, and the entry is freed
// last because the list removal still needs its link.
void hal_brx_stats_intf_del(hal_brx_module *engine, uint32_t type, uint32_t id)
{
    hal_brx_stat_module_data *d = mdata(engine);
    hal_brx_stats_intf_entry *e = hal_brx_stats_intf_list_find(engine, type, id);
    if (!d || !e)
        return;
    hal_brx_stats_unreg(engine, e->ifindex);
    d->intf_index.erase(index_key(type, id));
    dll_delete(&d->intf_list, e->link);
    std::free(e);
}

// Finds where a walk goes on. The key {0, 0} means the first entry; otherwise it is the first
// entry with a larger key, so the walk continues correctly even if the entry it stopped at has
// been deleted since.
hal_brx_stats_intf_entry *hal_brx_stats_intf_list_resume(hal_brx_module *engine, hal_brx_stats_intf_key key)
{
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d || d->intf_index.empty())
        return nullptr;
    if (key.type == 0 && key.id == 0)
        return d->intf_index.begin()->second;
    // When nothing follows the key, the last entry is returned instead of null; null is left to
    // mean that the list is empty or there is no module data.
    auto it = d->intf_index.upper_bound(index_key(key.type, key.id));
    if (it == d->intf_index.end())
        return std::prev(it)->second;
    return it->second;
}

// Overwrites the device's counters with the new reading and does not add to them. An entry without
// a device, such as one listed with ifindex 0, is passed over silently.
void hal_brx_stats_dev_counters_update(hal_brx_module *engine, const hal_brx_stats_intf_entry *entry,
                                       const hal_brx_stats_counter_set *set)
{
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d || !entry || !set)
        return;
    hal_brx_stats_dev_entry *dev = dev_find(d, entry->ifindex);
    if (!dev)
        return;
    dev->rx_packets = set->rx_packets;
    dev->rx_bytes = set->rx_bytes;
    dev->tx_packets = set->tx_packets;
    dev->tx_bytes = set->tx_bytes;
    if (dev->flags & HAL_BRX_STATS_DEV_REGISTERED)
        hal_stat_port_set(dev->ifindex, 0);
}

// Reads counters only for router interfaces and vports; entries of other types are walked over
// without a read. When a read fails, the device keeps the values of the previous poll, as the
// update is not reached.
void hal_brx_stats_intf_poll_cb(hal_brx_module *engine, hal_brx_backend *backend, hal_brx_stats_intf_entry *entry)
{
    hal_brx_stats_counter_set set{};
    if (entry->type == HAL_BRX_STATS_INTF_RIF) {
        if (!hal_brx_stats_router_interface_get(backend, static_cast<kq_router_interface_t>(entry->id), &set)) {
            HAL_BRX_ERR("ERR Failed to find counter entry for rif %d", static_cast<int>(entry->id));
            return;
        }
    } else if (entry->type == HAL_BRX_STATS_INTF_VPORT) {
        if (!hal_brx_stats_vport_get(backend, entry->id, &set)) {
            HAL_BRX_ERR("ERR Failed to find counter entry for vport 0x%x", entry->id);
            return;
        }
    } else {
        return;
    }
    hal_brx_stats_dev_counters_update(engine, entry, &set);
}

// ---- backend operations ------------------------------------------------------------

int32_t hal_brx_virt_port_stats_get(hal_brx_backend *backend, int32_t ifindex, hal_brx_stats_counter_set *set)
{
    // Cleared before anything can fail, so a caller that ignores the result sees zeros and not old
    // memory.
    if (set)
        *set = hal_brx_stats_counter_set{};
    hal_brx_stat_module_data *d = mdata(hal_brx_stat_engine_get(backend));
    if (!d) {
        HAL_BRX_ERR("ERR Failed to get stats for ifindex %d, invalid stat engine", ifindex);
        return -1;
    }
    const hal_brx_stats_dev_entry *dev = dev_find(d, ifindex);
    if (!dev) {
        HAL_BRX_ERR("ERR Failed to get stats for ifindex %d, invalid stat entry", ifindex);
        return -1;
    }
    if (!set)
        return -1;
    set->rx_bytes = dev->rx_bytes;
    set->rx_packets = dev->rx_packets;
    set->tx_bytes = dev->tx_bytes;
    set->tx_packets = dev->tx_packets;
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_virt_port_stats_get);

// Called periodically, it either counts towards the next walk or reads one batch. The WALKING flag
// tells the two apart, and d->resume carries the position from one call to the next.
void hal_brx_stat_poll(hal_brx_backend *backend)
{
    hal_brx_module *engine = hal_brx_stat_engine_get(backend);
    hal_brx_stat_module_data *d = mdata(engine);
    if (!d)
        return;
    if (!(d->poll_flags & HAL_BRX_STATS_POLL_WALKING)) {
        // With a period of 100 and a walk that fits in one call, call 1 starts a walk and leaves
        // the count at 1, calls 2 to 100 raise it to 100, and call 101 starts the next.
        if (d->poll_count < d->poll_period) {
            d->poll_count++;
            return;
        }
        d->poll_flags |= HAL_BRX_STATS_POLL_WALKING;
        d->poll_count = 0;
    }
    // Calls spent walking count too, so the period runs from start to start. A walk longer than
    // the period is followed by the next one on the very next call.
    d->poll_count++;
    hal_brx_stats_intf_entry *e = hal_brx_stats_intf_list_resume(engine, d->resume);
    uint32_t read = 0;
    while (e) {
        // The next entry is taken before the read: a read never changes the list.
        dll_node *next = dll_next(&d->intf_list, e->link);
        hal_brx_stats_intf_poll_cb(engine, backend, e);
        // With a batch of 101 and 150 entries, the first call reads 101 and stores the key of the
        // last one read; the second call reads the other 49 and ends the walk.
        if (++read >= HAL_BRX_STATS_POLL_BATCH) {
            // The walk goes on from here at the next call (a batch that ended
            // on the last entry reads it once more and then ends).
            d->resume = {e->type, e->id};
            return;
        }
        e = next ? static_cast<hal_brx_stats_intf_entry *>(next->data) : nullptr;
    }
    // Reached when the list is exhausted or empty. The key goes back to {0, 0}, so the next walk
    // starts at the first entry.
    d->resume = {0, 0};
    d->poll_flags &= ~HAL_BRX_STATS_POLL_WALKING;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_poll);

void hal_brx_stat_bridge_sync_done(hal_brx_backend *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_bridge_sync_done);
void hal_brx_stat_l3if_sync_start(hal_brx_backend *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_l3if_sync_start);
void hal_brx_stat_l3if_sync_done(hal_brx_backend *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_l3if_sync_done);
void hal_brx_stat_l3if_sync_update(hal_brx_backend *, uint32_t, void *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_l3if_sync_update);
void hal_brx_stat_poll_intv_change(hal_brx_backend *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_poll_intv_change);
void hal_brx_stat_virt_dev_hw_poll_intv_change(hal_brx_backend *, uint32_t) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_virt_dev_hw_poll_intv_change);
// This one function fills two slots, 84 and 105.
void hal_brx_stat_dump(hal_brx_backend *, void *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_dump);
void hal_brx_stat_vlan_fill(hal_brx_backend *, uint32_t, void *) {}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_vlan_fill);

// The show operations reuse the zof read callbacks, with null for the arguments they have no use
// for here.
void hal_brx_stat_vlan_show(hal_brx_backend *, zof_out *out)
{
    hal_brx::dropped(hal_brx_stats_vlan_zof_read_callback(nullptr, out, nullptr), hal_brx::why::read_changes_nothing);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_vlan_show);

void hal_brx_stat_vxlan_show(hal_brx_backend *, zof_out *out)
{
    hal_brx::dropped(hal_brx_stats_vxlan_zof_read_callback(nullptr, out, nullptr), hal_brx::why::read_changes_nothing);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_vxlan_show);

// The clear operations go through the zof write callbacks in the same way; a failure is not
// returned to the caller of the slot.
void hal_brx_stat_vlan_clear(hal_brx_backend *, zof_out *out)
{
    hal_brx::dropped(hal_brx_stats_vlan_clear_zof_write_callback(nullptr, out, nullptr), hal_brx::why::logged);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_vlan_clear);

void hal_brx_stat_vxlan_clear(hal_brx_backend *, zof_out *out)
{
    hal_brx::dropped(hal_brx_stats_tunnel_clear_zof_write_callback(nullptr, out, nullptr), hal_brx::why::logged);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_vxlan_clear);

namespace {
const char *intf_type_name(uint32_t type)
{
    switch (type) {
    case HAL_BRX_STATS_INTF_RIF: return "RIF";
    case HAL_BRX_STATS_INTF_VFID: return "VFID";
    case HAL_BRX_STATS_INTF_ROUTE: return "ROUTE";
    case HAL_BRX_STATS_INTF_VPORT: return "VPORT";
    default: return "Invalid";
    }
}
} // namespace

void hal_brx_stats_intf_list_entry_print(const hal_brx_stats_intf_entry *entry, zof_out *out)
{
    if (!entry)
        return;
    zof_printf(out, " Key {type: %s id: %d} => if-index %d\n", intf_type_name(entry->type),
               static_cast<int>(entry->id), entry->ifindex);
}

// Follows the linked list, so the lines come out by type and then by id, in the order in which the
// poll reads the entries.
void hal_brx_stats_intf_list_dump(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_stat_module_data *d = mdata(hal_brx_stat_engine_get(backend));
    if (!d) {
        HAL_BRX_ERR("ERR invalid stat engine");
        return;
    }
    zof_printf(out, "\n\nStats interface dump:\n\n");
    for (dll_node *n = dll_first(&d->intf_list); n; n = dll_next(&d->intf_list, n))
        hal_brx_stats_intf_list_entry_print(static_cast<const hal_brx_stats_intf_entry *>(n->data), out);
}

// The counter usage does not depend on the module data and is printed even when there is none; the
// interface list then only logs an error.
void hal_brx_stat_info_dump(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_counter_usage_print(out);
    hal_brx_stats_intf_list_dump(backend, out);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stat_info_dump);

} // extern "C"

// Bulk-counter transaction rows: finding a slot and starting a transaction.
#include <kq_api_bulk_counter.h>

#include "port/hal_brx_port_bulk.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// Seconds decide first, nanoseconds only when they are equal: {5, 900} is older than {6, 100}.
// Equal times give false, so the search below keeps the lower index.
bool older(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The nanosecond part may be negative and then takes back from the seconds: from 10 s 900,000,000
// ns to 12 s 100,000,000 ns it is 2000 - 800 = 1200 ms.
int64_t age_ms(const timespec &since, const timespec &now)
{
    return (static_cast<int64_t>(now.tv_sec) - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

} // namespace

extern "C" {

// Picks a slot for a new transaction: the first one not pending, or else the oldest, once it has
// timed out and been cancelled. Returns -1 when neither is to be had. It does not mark the slot as
// taken; hal_brx_bulk_transaction_set does that.
int32_t hal_brx_bulk_transaction_idx_get(hal_brx_bulk_transaction *row, uint16_t slots)
{
    // A row never set up (or released) has no slot to give.
    if (!row || !row->states || !row->start_times || !row->buffers || slots == 0 || slots > row->slots)
        return -1;
    for (uint16_t i = 0; i < slots; ++i)
        if (row->states[i] != HAL_BRX_BULK_SLOT_PENDING)
            return i;
    // All the slots considered are pending at this point, so each start time was set by a started
    // transaction and can be compared.
    uint16_t oldest = 0;
    for (uint16_t i = 1; i < slots; ++i)
        if (older(row->start_times[i], row->start_times[oldest]))
            oldest = i;
    const timespec &ts = row->start_times[oldest];
    // The timeout is in milliseconds and counts as reached when the age equals it: with 500, an
    // age of 499 returns -1 and 500 cancels. The start times come from the same monotonic clock,
    // so changes to the wall clock do not matter.
    if (age_ms(ts, hal_brx::bulk_monotonic_now()) < static_cast<int64_t>(row->timeout))
        return -1;
    HAL_BRX_ERR("ERR Cancel the oldest transaction with idx %d for bulk buffer %p with ts %ld sec %ld nsec",
                static_cast<int>(oldest), static_cast<void *>(&row->buffers[oldest]), static_cast<long>(ts.tv_sec),
                static_cast<long>(ts.tv_nsec));
    const kq_status_t st =
        kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_DISABLE, &row->buffers[oldest]);
    HAL_BRX_SDK_TRACE(bulk_counter_transaction_set, KQ_ACCESS_CMD_DISABLE, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR kq_api_bulk_counter_transaction_set disable failed: %s", kq_status_str(st));
    // The cancelled transaction is over, and its buffer goes with it (kept
    // for the next pass when the chip refuses): the slot's next buffer is
    // made over its record, which would otherwise leave it named by nothing.
    // Until a new transaction starts, nothing of the row is in flight.
    row->states[oldest] = HAL_BRX_BULK_SLOT_DONE;
    // A failed destroy is only logged, and the slot is still returned.
    const kq_status_t destroyed = hal_brx_bulk_buffer_destroy(&row->buffers[oldest]);
    if (destroyed != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) for bulk counters failed: %s",
                    kq_status_str(destroyed));
    return oldest;
}

// Starts a read into the slot's buffer. Returns 1 with the slot pending; on 0 its state and start
// time are unchanged, so a slot that was free stays free for hal_brx_bulk_transaction_idx_get.
HAL_BRX_NODISCARD uint8_t hal_brx_bulk_transaction_set(hal_brx_bulk_transaction *row, uint16_t slot)
{
    if (!row || !row->buffers || slot >= row->slots)
        return 0;
    const kq_status_t st = kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_READ, &row->buffers[slot]);
    HAL_BRX_SDK_TRACE(bulk_counter_transaction_set, KQ_ACCESS_CMD_READ, st);
    if (st == KQ_STATUS_SUCCESS) {
        // Stamped only after the start has succeeded, so the timeout is measured from a
        // transaction that is really running.
        row->start_times[slot] = hal_brx::bulk_monotonic_now();
        row->states[slot] = HAL_BRX_BULK_SLOT_PENDING;
        return 1;
    }
    // The index moves on before the write, so collision_idx points at the latest collision. The
    // ring is optional; the count goes up without it. Its stamps are wall-clock times, unlike the
    // monotonic start times, and must not be compared with them.
    row->collision_idx = hal_brx::bulk_ring_next(row->collision_idx);
    if (row->collision_ring)
        row->collision_ring[row->collision_idx] = hal_brx::bulk_realtime_now();
    row->collision_count++;
    HAL_BRX_DBG("kq_api_bulk_counter_transaction_set failed possibly due to same bulk counter query by other "
                "application: %s",
                kq_status_str(st));
    return 0;
}

} // extern "C"
