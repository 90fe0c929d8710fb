// Counter bindings of the statistics module: bridge (vFID) and vport flow
// counters, router-interface and default-route counters, ECMP next-hop
// counters and the GRE tunnels' overlay router interfaces.
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_acl.h>

#include "hal_brx_if.h"
#include "hal_brx_if_keys.h"
#include "hal_brx_if_text.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_bridge_vlan_db.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_route.h"
#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_ecmp.h"
#include "hal_brx_port.h"
#include "hal_brx_port_info.h"
#include "hal_brx_sdk_handle.h"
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
    // The unset-all walks that need a backend take it directly as their argument instead of this
    // struct, so a callback must cast its argument to what its own caller passes.
    hal_brx_backend *backend;
    // Starts at 1 and is overwritten on a failure, not set back to 1 by a later success, so one
    // failed item decides what the whole walk returns.
    uint8_t result;
};

// Gives null when the statistics engine does not exist. Callers test for that before touching a
// table, and each decides whether it counts as an error, a miss or nothing to do.
hal_brx_stat_module_data *stat_data(hal_brx_backend *backend)
{
    hal_brx_module *engine = hal_brx_stat_engine_get(backend);
    return engine ? hal_brx::data_of<HAL_BRX_MODULE_STATISTICS>(engine) : nullptr;
}

// Looks up by the raw bytes of the key, with the size taken from the argument's type. The type
// passed here must therefore match the one used at hash_table_add: two bytes for a vFID, four for
// a vport lid. A null table is treated as a miss.
template <class Entry, class Key>
Entry *table_find(hash_table_t *ht, const Key &key)
{
    void *v = nullptr;
    if (!ht || !hash_table_find(ht, &key, sizeof key, &v))
        return nullptr;
    return static_cast<Entry *>(v);
}

// Takes the entry out of the table without freeing it; the callers do that right afterwards. They
// pass their own copy of the key, so nothing here depends on the entry's memory.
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
    // The buffer is zeroed by its member initializer before this body fills it. A temporary used
    // as prefix_text(p).buf lives until the end of the full expression, which is enough for a log
    // argument but not for a pointer kept longer.
    explicit prefix_text(const kq_ip_prefix_t *p) { hw_ip_prefix_to_str(p, buf); }
    char buf[128] = {};
};

// Builds the key shared by the route table and the SDK calls. A null prefix gives an all-zero
// prefix field.
hal_brx_stats_route_key route_key(uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    hal_brx_stats_route_key k;
    // The table takes sizeof k raw bytes, padding included. Without the zeroing, bytes that no
    // assignment sets could differ between two keys for the same route, and a stored binding would
    // not be found again.
    std::memset(&k, 0, sizeof k);
    k.vrid = vrid;
    if (prefix)
        k.prefix = *prefix;
    return k;
}

} // namespace

extern "C" {

// ---- bridge (vFID) counters --------------------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_bridge_vfid_entry_find(hal_brx_backend *backend, uint16_t vfid)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to find counter entry for vfid %d, invalid stat engine", vfid);
        return nullptr;
    }
    return table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid);
}

// Binds a flow counter to a vFID and records it in bridge_ht. A result of 1 means "no error", not
// "counted": it is also returned when the switch is off or the counters have run out, and then no
// entry exists and hal_brx_stats_bridge_vfid_get reports 0.
uint8_t hal_brx_stats_bridge_vfid_set(hal_brx_backend *backend, uint16_t vfid)
{
    if (hal_brx_stats_bridge_enabled != 1)
        return 1;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to add counter entry for vfid %d, invalid stat engine", vfid);
        return 0;
    }
    // Makes a repeated set harmless: a second allocation would overwrite nothing here but would
    // take another counter for the same vFID.
    if (auto *e = table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d entry already exists for vfid %d", e->counter_id, vfid);
        return 1;
    }
    kq_flow_counter_id_t id = 0;
    kq_status_t st = hal_brx_sdk_bridge_counter_set(brx_handle, vfid, HAL_BRX_COUNTER_BRIDGE, &id);
    // Id 0 stands for "no counter" throughout, so a success that delivers 0 is turned into an
    // error before anything is stored.
    if (st == KQ_STATUS_SUCCESS && id == 0)
        st = KQ_STATUS_ERROR;
    // Running out of counters is tolerated. The vFID stays uncounted, and since 1 is returned,
    // hal_brx_stats_bridge_vfid_set_all goes on instead of rolling back the counters already
    // bound.
    if (st == KQ_STATUS_NO_RESOURCES) {
        HAL_BRX_DBG("Counter exhausted during alloc/bind for vfid %d: %s", vfid, kq_status_str(st));
        return 1;
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d alloc/bind for vfid %d failed: %s", id, vfid, kq_status_str(st));
        HAL_BRX_ERR("ERR Failed to allocate counter %d for vfid %d status: %s", id, vfid, kq_status_str(st));
        // A failed call may still have handed out an id; that one is given back. With id 0 there
        // is nothing to release.
        if (id)
            hal_brx_sdk_bridge_counter_unset(brx_handle, vfid, HAL_BRX_COUNTER_BRIDGE, &id);
        return 0;
    }
    auto *e = static_cast<hal_brx_stats_counter_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_counter_entry)));
    e->key = vfid;
    e->counter_type = HAL_BRX_COUNTER_BRIDGE;
    e->counter_id = id;
    // The table key is the entry's own 2-byte vFID.
    const uint16_t key = vfid;
    // Until the add succeeds the table does not own the entry, and no later unset could find the
    // counter. Both are therefore released here on failure. The two-byte key matches the uint16_t
    // that the lookups pass.
    if (!hash_table_add(d->bridge_ht, &key, sizeof key, e)) {
        HAL_BRX_ERR("ERR Failed to add counter entry for vfid %d", vfid);
        HAL_BRX_ERR("ERR Failed to allocate counter %d for vfid %d status: %s", id, vfid, kq_status_str(st));
        hal_brx_sdk_bridge_counter_unset(brx_handle, vfid, HAL_BRX_COUNTER_BRIDGE, &id);
        std::free(e);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d allocated for vfid %d status: %s", id, vfid, kq_status_str(st));
    return 1;
}

// Releases the SDK counter, then the table entry, then its memory. It acts while the bridge switch
// is 1; hal_brx_stats_bridge_vfid_unset_all does not look at the switch, so it can empty the table
// in either state.
void hal_brx_stats_bridge_vfid_unset(hal_brx_backend *backend, uint16_t vfid)
{
    if (hal_brx_stats_bridge_enabled != 1)
        return;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to unset counter entry for vfid %d, invalid engine", vfid);
        return;
    }
    auto *e = table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for vfid %d", vfid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter entry not found for vfid %d", vfid);
        return;
    }
    // Copied out because the log line below still needs the id after the entry has been freed.
    const kq_flow_counter_id_t id = e->counter_id;
    hal_brx_sdk_bridge_counter_unset(brx_handle, vfid, e->counter_type, &id);
    // The entry leaves the table before it is freed, so a lookup cannot return a pointer to
    // released memory.
    table_drop(d->bridge_ht, vfid);
    std::free(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from vfid %d", id, vfid);
}

// A vFID without a counter, or a missing engine, counts as success here, because there is nothing
// to reset. The vport, router-interface and route versions return 0 in that case.
uint8_t hal_brx_stats_bridge_vfid_clear(hal_brx_backend *backend, uint16_t vfid)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid) : nullptr;
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for vfid %d", vfid);
        return 1;
    }
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_bridge_counter_clear(brx_handle, vfid, &id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d clear for vfid %d failed: %s", id, vfid, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Reads the bound counter of one vFID into the caller's set. A missing binding is an error here,
// though the clear above accepts it, since there are no numbers to hand back.
uint8_t hal_brx_stats_bridge_vfid_get(hal_brx_backend *backend, uint16_t vfid, kq_flow_counter_set_t *set)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for vfid %d", vfid);
        return 0;
    }
    // Zeroed before the read, so that values from an earlier call are not mistaken for new ones if
    // the SDK call fails without writing.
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

// Runs once per vFID of the bridge database, not per counter. The first real failure stops the
// walk, as the caller then takes down the bridge counters anyway; vFIDs already counted are passed
// over.
int bridge_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const uint16_t vfid = static_cast<const hal_brx_vfid_entry *>(value)->vfid;
    hal_brx_stat_module_data *d = stat_data(ctx->backend);
    if (d && table_find<hal_brx_stats_counter_entry>(d->bridge_ht, vfid))
        return HASH_TABLE_WALK_CONTINUE;
    const uint8_t rv = hal_brx_stats_bridge_vfid_set(ctx->backend, vfid);
    if (rv != 1) {
        ctx->result = rv;
        HAL_BRX_ERR("ERR Failed to set counter for vfid %d", vfid);
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Releases one binding in the middle of a walk. The removal is left to the walk through
// HASH_TABLE_WALK_REMOVE; calling hal_brx_stats_bridge_vfid_unset instead would delete from the
// table being walked and would do nothing with the switch off.
int bridge_unset_all_cb(void *value, void *)
{
    auto *e = static_cast<hal_brx_stats_counter_entry *>(value);
    const kq_flow_counter_id_t id = e->counter_id;
    hal_brx_sdk_bridge_counter_unset(brx_handle, static_cast<uint16_t>(e->key), e->counter_type, &id);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

// A failed clear is noted in the result but does not stop the walk, so the remaining vFIDs are
// still reset.
int bridge_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    if (!hal_brx_stats_bridge_vfid_clear(ctx->backend, static_cast<uint16_t>(
                                                           static_cast<hal_brx_stats_counter_entry *>(value)->key)))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

// The walk callback of a vport-mode bridge clear: the vport's counter when
// its (bridge, VLAN) has a vFID.
int hal_brx_stats_bridge_vfid_vport_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const uint32_t lid = static_cast<hal_brx_stats_counter_entry *>(value)->key;
    const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(ctx->backend, lid);
    // The counter table holds a lid that the interface module no longer resolves. That makes the
    // overall result 0, yet the other vports are still cleared.
    if (!vport) {
        HAL_BRX_ERR("ERR Failed to find vport lid 0x%x", lid);
        ctx->result = 0;
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The && skips the clear when the pair has no vFID, and such a vport does not count as a
    // failure. The result turns 0 just when a vFID exists and its vport's clear fails.
    if (hal_brx_vid_vfid_get(ctx->backend, vport->bridge_id, vport->vlan) != HAL_BRX_VID_VFID_NONE &&
        !hal_brx_stats_vport_clear(ctx->backend, lid))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

// Works as all or nothing. If one vFID fails, every bridge binding is removed, including those
// made before this call, and 0 is returned. Counter exhaustion is not a failure in this sense.
uint8_t hal_brx_stats_bridge_vfid_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_vfid_traverse(backend, bridge_set_all_cb, &ctx);
    if (ctx.result != 1)
        hal_brx_stats_bridge_vfid_unset_all(backend);
    return ctx.result;
}

// Also serves as the rollback of hal_brx_stats_bridge_vfid_set_all. Without a statistics engine
// there are no bindings, so it returns quietly.
void hal_brx_stats_bridge_vfid_unset_all(hal_brx_backend *backend)
{
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->bridge_ht, bridge_unset_all_cb, nullptr);
}

// A nonzero vport_mode resets the counters in vport_ht whose bridge and VLAN map to a vFID; zero
// resets those in bridge_ht. A missing engine gives 0, whereas the other clear-all functions that
// use stat_data return 1 then.
uint8_t hal_brx_stats_bridge_vfid_clear_all(uint8_t vport_mode, hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d)
        return 0;
    if (vport_mode)
        hash_table_foreach(d->vport_ht, hal_brx_stats_bridge_vfid_vport_all_cb, &ctx);
    else
        hash_table_foreach(d->bridge_ht, bridge_clear_all_cb, &ctx);
    return ctx.result;
}

// Tells whether the bridge exists and lacks the VLAN-aware flag. Id 0 is taken as "no bridge", and
// an id that is not found also gives false, so a vport without a known bridge does not qualify.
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
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to find counter entry for vport_lid %d, invalid stat engine", vport_lid);
        return nullptr;
    }
    return table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport_lid);
}

// Binds a flow counter to a vport and files it under vport_lid. As with vFIDs, 1 also covers the
// cases in which no counter is wanted or available, so callers cannot take it as proof that an
// entry exists.
uint8_t hal_brx_stats_vport_set(hal_brx_backend *backend, const hal_if_key *key, uint32_t vport_lid,
                                uint32_t bridge_id)
{
    // A port key without an external VLAN is turned away before any switch is read. A null key
    // passes this test and goes on to the ones below.
    if (key && key->type == HAL_IF_TYPE_PORT && key->ext_vlan == 0)
        return 1;
    // A vport on a VLAN-unaware bridge is counted whatever the switches say. With both switches 0,
    // a vport on such a bridge goes on to allocation, while one on a VLAN-aware bridge returns 1
    // at the next test.
    const bool counted = hal_brx_stats_bridge_is_vlan_unaware(backend, bridge_id);
    if (hal_brx_stats_vport_enabled != 1 && hal_brx_stats_vlan_enabled != 1 && !counted)
        return 1;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to add counter entry for vport 0x%x, invalid stat engine", vport_lid);
        return 0;
    }
    // Keeps the existing binding, and skips the interface registration below as well, so a
    // repeated set does not register the same vport twice.
    if (auto *e = table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport_lid)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d entry already exists for vport 0x%x", e->counter_id, vport_lid);
        return 1;
    }
    kq_flow_counter_id_t id = 0;
    kq_status_t st = hal_brx_sdk_vport_counter_set(brx_handle, vport_lid, HAL_BRX_COUNTER_VPORT, &id);
    if (st == KQ_STATUS_NO_RESOURCES) {
        HAL_BRX_DBG("Counter exhausted during alloc/bind for vport 0x%x: %s", vport_lid, kq_status_str(st));
        return 1;
    }
    // The same rule as for vFIDs: an id of 0 cannot be told from "no counter", so it is handled as
    // a failed allocation.
    if (st == KQ_STATUS_SUCCESS && id == 0)
        st = KQ_STATUS_ERROR;
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d alloc/bind for vport 0x%x failed: %s", id, vport_lid, kq_status_str(st));
        HAL_BRX_ERR("ERR Failed to allocate counter %d for vport 0x%x status: %s", id, vport_lid, kq_status_str(st));
        if (id)
            hal_brx_sdk_vport_counter_unset(brx_handle, vport_lid, HAL_BRX_COUNTER_VPORT, &id);
        return 0;
    }
    auto *e = static_cast<hal_brx_stats_counter_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_counter_entry)));
    e->key = vport_lid;
    e->counter_type = HAL_BRX_COUNTER_VPORT;
    e->counter_id = id;
    // The key handed to the table is the entry's own field, and lookups pass the vport lid as a
    // uint32_t of the same width. On failure the entry is freed and the counter returned through
    // the local id.
    if (!hash_table_add(d->vport_ht, &e->key, sizeof e->key, e)) {
        HAL_BRX_ERR("ERR Failed to add counter entry for vport 0x%x", vport_lid);
        HAL_BRX_ERR("ERR Failed to allocate counter %d for vport 0x%x status: %s", id, vport_lid, kq_status_str(st));
        std::free(e);
        hal_brx_sdk_vport_counter_unset(brx_handle, vport_lid, HAL_BRX_COUNTER_VPORT, &id);
        return 0;
    }
    // Polling and a device are set up for vports on a VLAN-unaware bridge; one counted merely
    // because a switch is on gets the bare counter. A failed registration is logged but the
    // binding stays, and the call still returns 1.
    if (counted && !hal_brx_stats_intf_add(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_VPORT, vport_lid,
                                           key, HAL_BRX_STATS_DEV_KIND_VPORT))
        HAL_BRX_ERR("ERR Failed to register stats for the interface %s", hal_brx::if_text(key).str());
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d allocated for vport 0x%x status: %s", id, vport_lid,
                   kq_status_str(st));
    return 1;
}

namespace {

// Takes a vport binding apart: its poll entry and device, its SDK counter.
void vport_binding_release(hal_brx_backend *backend, hal_brx_stats_counter_entry *e)
{
    // Done for each binding, including those that were not registered, as nothing here tells the
    // two apart. It comes before the counter is released, so no poll entry is left referring to a
    // counter that is gone.
    hal_brx_stats_intf_del(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_VPORT, e->key);
    const kq_flow_counter_id_t id = e->counter_id;
    hal_brx_sdk_vport_counter_unset(brx_handle, e->key, e->counter_type, &id);
}

} // namespace

// The third argument is unnamed and unused: what gets released depends on the entry found under
// vport_lid, not on the bridge the caller believes the vport is in.
void hal_brx_stats_vport_unset(hal_brx_backend *backend, uint32_t vport_lid, uint32_t)
{
    // An existing binding is released whatever the switches and whatever the
    // bridge has become since: a bridge turned VLAN-aware (or deleted) first
    // would otherwise leave its counter and device behind.
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to unset counter entry for vport 0x%x, invalid stat engine", vport_lid);
        return;
    }
    auto *e = table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport_lid);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for vport 0x%x", vport_lid);
        return;
    }
    const uint32_t id = e->counter_id;
    // The release reads the key, type and id from the entry, so it has to run before the entry is
    // dropped and freed.
    vport_binding_release(backend, e);
    table_drop(d->vport_ht, vport_lid);
    std::free(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from vport 0x%x", id, vport_lid);
}

// Returns 0 for a vport without a counter. The walks call it with keys taken from vport_ht, so
// there it fails on a missing entry just if the table and the key disagree.
uint8_t hal_brx_stats_vport_clear(hal_brx_backend *backend, uint32_t vport_lid)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport_lid) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for vport 0x%x", vport_lid);
        return 0;
    }
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_vport_counter_clear(brx_handle, vport_lid, &id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d clear for vport 0x%x failed: %s", id, vport_lid, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Reads one vport's flow counter and reports it as received traffic.
uint8_t hal_brx_stats_vport_get(hal_brx_backend *backend, uint32_t vport_lid, hal_brx_stats_counter_set *set)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport_lid) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for vport 0x%x", vport_lid);
        return 0;
    }
    // The SDK fills a local set, so a failed read leaves the caller's numbers untouched, and a
    // null set still allows the call to be used as a check that the counter can be read.
    kq_flow_counter_set_t flow{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_vport_counter_get(brx_handle, vport_lid, &id, &flow);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for vport 0x%x failed: %s", id, vport_lid, kq_status_str(st));
        return 0;
    }
    // A flow counter has one byte and one packet total, and these go to the rx fields. The tx
    // fields are not written, so the caller has to initialize them.
    if (set) {
        set->rx_bytes = flow.flow_counter_bytes;
        set->rx_packets = flow.flow_counter_packets;
    }
    return 1;
}

// Visits the interface module's vports and binds the ones that have no counter yet. Whether a
// vport is eligible is left to hal_brx_stats_vport_set, which returns 1 for those it declines, so
// they do not end the walk.
int hal_brx_stats_vport_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *vport = static_cast<const hal_brx_if_vport_entry *>(value);
    hal_brx_stat_module_data *d = stat_data(ctx->backend);
    if (d && table_find<hal_brx_stats_counter_entry>(d->vport_ht, vport->vport_lid))
        return HASH_TABLE_WALK_CONTINUE;
    hal_if_key key{};
    // Two lids are involved: the interface key is worked out from lid, vlan and int_vid, while the
    // counter is bound and stored under vport_lid. Swapping them would bind to the wrong object.
    if (!hal_brx_lid_to_if_key_quiet(ctx->backend, vport->lid, vport->vlan, vport->int_vid, &key)) {
        // One vport without an interface key does not keep the vports after
        // it from being counted.
        HAL_BRX_ERR("ERR Failed to get interface key for vport 0x%x lid 0x%x", vport->vport_lid, vport->lid);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // A real failure stops the walk, because hal_brx_stats_vport_set_all then removes the vport
    // counters already bound.
    const uint8_t rv = hal_brx_stats_vport_set(ctx->backend, &key, vport->vport_lid, vport->bridge_id);
    if (rv != 1) {
        ctx->result = rv;
        HAL_BRX_ERR("ERR Failed to set counter for vport 0x%x", vport->vport_lid);
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

namespace {

// The argument is the backend itself, not a walk_ctx. The callback frees the entry and lets the
// walk remove it, since deleting by key from inside the walk would change the table under it.
int vport_unset_all_cb(void *value, void *arg)
{
    auto *e = static_cast<hal_brx_stats_counter_entry *>(value);
    vport_binding_release(static_cast<hal_brx_backend *>(arg), e);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

// Keeps going after a failure so that one unreadable counter does not leave the others unreset;
// the result still reports it.
int vport_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    if (!hal_brx_stats_vport_clear(ctx->backend, static_cast<hal_brx_stats_counter_entry *>(value)->key))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

// A missing vport table means there is nothing to count and gives 1. After a failure, every vport
// binding is released, also those that existed before the call.
uint8_t hal_brx_stats_vport_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_if_mdata *ifd = hal_brx_if_module_data_get(backend);
    if (ifd && ifd->vport_ht)
        hash_table_foreach(ifd->vport_ht, hal_brx_stats_vport_set_all_cb, &ctx);
    if (ctx.result != 1)
        hal_brx_stats_vport_unset_all(backend);
    return ctx.result;
}

// Does not look at the switches, so it can be used after they have been turned off as well as for
// the rollback above.
void hal_brx_stats_vport_unset_all(hal_brx_backend *backend)
{
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->vport_ht, vport_unset_all_cb, backend);
}

// With no statistics engine there is nothing to reset, and the result stays 1.
uint8_t hal_brx_stats_vport_clear_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->vport_ht, vport_clear_all_cb, &ctx);
    return ctx.result;
}

// ---- router-interface counters -------------------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_router_interface_entry_find(hal_brx_backend *backend,
                                                                       kq_router_interface_t rif)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to find counter for rif - %dinvalid stat engine", rif);
        return nullptr;
    }
    return table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif);
}

// Binds a router counter to a router interface, and registers some kinds of interface for polling.
// The result is 1 also with the switch off, for a port held back by the issu test, and when
// counters have run out.
uint8_t hal_brx_stats_router_interface_set(hal_brx_backend *backend, const hal_if_key *key,
                                           kq_router_interface_t rif)
{
    // Looked up just for port keys; for a null key or another type it stays null, and the issu
    // test below then does not apply.
    const hal_brx_port_info_entry *port =
        key && key->type == HAL_IF_TYPE_PORT ? hal_brx_port_get(backend, key->id) : nullptr;
    if (hal_brx_stats_router_enabled != 1)
        return 1;
    // While issu_start is set, a port whose own issu flag is set gets no counter, and this is
    // reported as success so that a set-all walk goes on.
    if (issu_start && port && port->issu)
        return 1;
    // The type is chosen once, at bind time, and stored with the binding. The release passes back
    // the stored value, so changing the enhanced switch later does not make the SDK see a
    // different type at unset.
    const kq_router_counter_type_t type = hal_brx_stats_router_enhanced == 1 ? 1 : 0;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to add  counter for rif - %dinvalid stat engine", rif);
        return 0;
    }
    if (auto *e = table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d entry already exists for rif %d", e->counter_id, rif);
        return 1;
    }
    kq_router_counter_id_t id = 0;
    kq_status_t st = hal_brx_sdk_router_interface_counter_set(brx_handle, &type, rif, &id);
    // As for the flow counters, a success with id 0 is not accepted. check_counter later relies on
    // a stored id being nonzero.
    if (st == KQ_STATUS_SUCCESS && id == 0)
        st = KQ_STATUS_ERROR;
    if (st == KQ_STATUS_NO_RESOURCES) {
        HAL_BRX_DBG("Counter exhausted during alloc/bind for rif %d: %s", rif, kq_status_str(st));
        return 1;
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d alloc/bind for rif %d failed: %s", id, rif, kq_status_str(st));
        return 0;
    }
    auto *e = static_cast<hal_brx_stats_counter_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_counter_entry)));
    e->key = rif;
    const kq_router_interface_t table_key = rif;
    // The key is a variable of the interface type, so that its width equals what table_find passes
    // for rif. On failure the counter is released from the locals type and id, as the entry does
    // not hold them yet.
    if (!hash_table_add(d->rif_ht, &table_key, sizeof table_key, e)) {
        HAL_BRX_ERR("ERR Failed to add counter entry for rif %d", rif);
        std::free(e);
        hal_brx_sdk_router_interface_counter_unset(brx_handle, &type, rif, &id);
        return 0;
    }
    // rif_binding_release hands both values back to the SDK, so they must be the ones the counter
    // was bound with.
    e->counter_type = type;
    e->counter_id = id;
    // A port or bond qualifies when it carries an external VLAN. A port key with ext_vlan 10 is
    // counted and registered; the same port with ext_vlan 0 is counted, but gets no poll entry.
    const bool sub_if = key && (key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND) && key->ext_vlan != 0;
    const bool listed_kind = key && (key->type == 3 || key->type == 4);
    // A null key makes both conditions false, so the registration is not reached without a key. If
    // it fails, the counter stays bound and can still be read by rif.
    if ((sub_if || listed_kind) && !hal_brx_stats_intf_add(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_RIF,
                                                           rif, key, HAL_BRX_STATS_DEV_KIND_RIF))
        HAL_BRX_ERR("ERR Failed to register stats for the interface %s", hal_brx::if_text(key).str());
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d allocated for rif %d status: %s", id, rif, kq_status_str(st));
    return 1;
}

namespace {

// Undoes a router-interface binding but leaves the entry itself alone: the single unset drops and
// frees it, and the walk frees it and reports it for removal. The poll entry goes before the
// counter it refers to.
void rif_binding_release(hal_brx_backend *backend, hal_brx_stats_counter_entry *e)
{
    const kq_router_interface_t rif = static_cast<kq_router_interface_t>(e->key);
    hal_brx_stats_intf_del(hal_brx_stat_engine_get(backend), HAL_BRX_STATS_INTF_RIF, rif);
    const kq_router_counter_type_t type = e->counter_type;
    const kq_router_counter_id_t id = e->counter_id;
    hal_brx_sdk_router_interface_counter_unset(brx_handle, &type, rif, &id);
}

} // namespace

// Runs while the router switch is 1. To empty the table with the switch off,
// hal_brx_stats_router_interface_unset_all is the way, as it does not test the switch.
void hal_brx_stats_router_interface_unset(hal_brx_backend *backend, kq_router_interface_t rif)
{
    if (hal_brx_stats_router_enabled != 1)
        return;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to unset counter for rif - %dinvalid stat engine", rif);
        return;
    }
    auto *e = table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for rif %d", rif);
        return;
    }
    rif_binding_release(backend, e);
    // Logged before the drop and the free because it reads the id from the entry.
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from rif %d", e->counter_id, rif);
    table_drop(d->rif_ht, rif);
    std::free(e);
}

// Resets the hardware counter and keeps the binding, so the id stays the same. An interface
// without a binding returns 0.
uint8_t hal_brx_stats_router_interface_clear(hal_brx_backend *backend, kq_router_interface_t rif)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for rif %d", rif);
        return 0;
    }
    const kq_router_counter_id_t id = e->counter_id;
    const kq_status_t st = hal_brx_sdk_router_interface_counter_clear(brx_handle, rif, &id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d clear for rif %d failed: %s", id, rif, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Reads the router counter and folds its per-cast totals into one rx and one tx pair.
uint8_t hal_brx_stats_router_interface_get(hal_brx_backend *backend, kq_router_interface_t rif,
                                           hal_brx_stats_counter_set *set)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for rif %d", rif);
        return 0;
    }
    // A zero id here would mean that the table holds a binding that was not completed, which the
    // set function is meant to rule out.
    check_counter(e->counter_id);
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
    // Ingress becomes rx and egress becomes tx. With 100 unicast, 20 multicast and 5 broadcast
    // good ingress packets, rx_packets is 125. If one of the three is added to or dropped from the
    // packets, the bytes must follow, or average frame sizes come out wrong.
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

// Visits the routing module's interfaces and passes each one's stored interface key on, since that
// key decides whether the interface is also registered for polling.
int hal_brx_stats_router_interface_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *rif = static_cast<const hal_brx_rif_entry *>(value);
    hal_brx_stat_module_data *d = stat_data(ctx->backend);
    if (auto *e = d ? table_find<hal_brx_stats_counter_entry>(d->rif_ht, rif->id) : nullptr) {
        check_counter(e->counter_id);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Anything but 1 is a real failure and ends the walk; the caller then rolls back. Exhaustion
    // yields 1, so the interfaces after it are still tried.
    const uint8_t rv = hal_brx_stats_router_interface_set(ctx->backend, &rif->if_key, rif->id);
    if (rv != 1) {
        ctx->result = rv;
        HAL_BRX_ERR("ERR Failed to set counter for rif %d", rif->id);
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

namespace {

// Takes the backend directly as its argument, which the release needs to reach the poll entries.
// HASH_TABLE_WALK_REMOVE has the walk take out the node whose entry was just freed.
int rif_unset_all_cb(void *value, void *arg)
{
    auto *e = static_cast<hal_brx_stats_counter_entry *>(value);
    rif_binding_release(static_cast<hal_brx_backend *>(arg), e);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

// The stored key is cast back to the interface type, so that the lookup inside the clear uses the
// same key width as the add.
int rif_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    if (!hal_brx_stats_router_interface_clear(
            ctx->backend, static_cast<kq_router_interface_t>(static_cast<hal_brx_stats_counter_entry *>(value)->key)))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

// Without routing data or its interface table there is nothing to bind, and 1 is returned. One
// failure removes all router-interface bindings and gives 0.
uint8_t hal_brx_stats_router_interface_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_l3_module_data *l3 = hal_brx_l3_module_data_get(backend);
    if (l3 && l3->rif_ht)
        hash_table_foreach(l3->rif_ht, hal_brx_stats_router_interface_set_all_cb, &ctx);
    if (ctx.result != 1)
        hal_brx_stats_router_interface_unset_all(backend);
    return ctx.result;
}

// Ignores the router switch, so bindings made while it was on can be released after it has been
// turned off.
void hal_brx_stats_router_interface_unset_all(hal_brx_backend *backend)
{
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->rif_ht, rif_unset_all_cb, backend);
}

// Tries each bound interface even after a failure, and returns 0 if one or more could not be
// reset.
uint8_t hal_brx_stats_router_interface_clear_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->rif_ht, rif_clear_all_cb, &ctx);
    return ctx.result;
}

// ---- route counters ------------------------------------------------------------------

hal_brx_stats_route_entry *hal_brx_stats_route_entry_find(hal_brx_backend *backend, uint32_t vrid,
                                                          const kq_ip_prefix_t *prefix)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to find counter for route [%d]:%s invalid stat engine", vrid,
                    prefix_text(prefix).buf);
        return nullptr;
    }
    return table_find<hal_brx_stats_route_entry>(d->route_ht, route_key(vrid, prefix));
}

// Binds a flow counter to one unicast route. It accepts a prefix of whatever length; the
// restriction to default routes is made in the set-all callback.
uint8_t hal_brx_stats_route_set(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    if (hal_brx_stats_route_enabled != 1)
        return 1;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to add counter for route [%d]:%s invalid stat engine", vrid, prefix_text(prefix).buf);
        return 0;
    }
    // One key serves the lookup, the SDK calls and the stored entry, so the three cannot disagree
    // on the prefix.
    const hal_brx_stats_route_key key = route_key(vrid, prefix);
    if (auto *e = table_find<hal_brx_stats_route_entry>(d->route_ht, key)) {
        check_counter(e->counter_id);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d already exists for route [%d]:%s", e->counter_id, vrid,
                       prefix_text(prefix).buf);
        return 1;
    }
    kq_flow_counter_id_t id = 0;
    // The SDK takes the router id as 16 bits while the table key keeps the full value, so vrid has
    // to fit in 16 bits for the two to mean the same router.
    kq_status_t st = hal_brx_sdk_router_uc_route_counter_set(brx_handle, static_cast<uint16_t>(vrid), &key.prefix,
                                                             HAL_BRX_COUNTER_UC_ROUTE, &id);
    // A route the SDK does not know, or a lack of counters, is no error. Nothing is stored, so a
    // later call for the same route starts from the beginning and can succeed.
    if (st == KQ_STATUS_ENTRY_NOT_FOUND || st == KQ_STATUS_NO_RESOURCES)
        return 1;
    if (st == KQ_STATUS_SUCCESS && id == 0)
        st = KQ_STATUS_ERROR;
    if (st != KQ_STATUS_SUCCESS) {
        const prefix_text text(prefix);
        HAL_BRX_ERR("ERR Counter %d alloc/bind for route [%d]:%s failed: %s", id, vrid, text.buf, kq_status_str(st));
        HAL_BRX_ERR("ERR Failed to allocate counter %d for route [%d]:%s status: %s", id, vrid, text.buf,
                    kq_status_str(st));
        // An id delivered along with an error is released at once, as no entry will exist from
        // which to release it later.
        if (id)
            hal_brx_sdk_router_uc_route_counter_unset(brx_handle, static_cast<uint16_t>(vrid), &key.prefix,
                                                      HAL_BRX_COUNTER_UC_ROUTE, &id);
        return 0;
    }
    auto *e = static_cast<hal_brx_stats_route_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_stats_route_entry)));
    e->key = key;
    e->counter_type = HAL_BRX_COUNTER_UC_ROUTE;
    e->counter_id = id;
    // The whole key struct is the table key, which is why route_key zeroes it first. If the add
    // fails, the entry is freed and the counter is released using the local key and id.
    if (!hash_table_add(d->route_ht, &e->key, sizeof e->key, e)) {
        const prefix_text text(prefix);
        HAL_BRX_ERR("ERR Failed to add counter entry for route [%d]:%s", vrid, text.buf);
        HAL_BRX_ERR("ERR Failed to allocate counter %d for route [%d]:%s status: %s", id, vrid, text.buf,
                    kq_status_str(st));
        std::free(e);
        hal_brx_sdk_router_uc_route_counter_unset(brx_handle, static_cast<uint16_t>(vrid), &key.prefix,
                                                  HAL_BRX_COUNTER_UC_ROUTE, &id);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d allocated for route [%d]:%s status: %s", id, vrid,
                   prefix_text(prefix).buf, kq_status_str(st));
    return 1;
}

namespace {

// Needs nothing but the entry: the router id and prefix come from its own key. That lets the
// single unset and the unset-all walk share it.
void route_binding_release(hal_brx_stats_route_entry *e)
{
    const kq_flow_counter_id_t id = e->counter_id;
    hal_brx_sdk_router_uc_route_counter_unset(brx_handle, static_cast<uint16_t>(e->key.vrid), &e->key.prefix,
                                              e->counter_type, &id);
}

} // namespace

// Like the bridge version it acts while its switch is 1, and a route without a binding is just a
// debug message, since routes may legitimately have gone uncounted.
void hal_brx_stats_route_unset(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    if (hal_brx_stats_route_enabled != 1)
        return;
    hal_brx_stat_module_data *d = stat_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR Failed to unset counter for route [%d]:%s invalid stat engine", vrid,
                    prefix_text(prefix).buf);
        return;
    }
    const hal_brx_stats_route_key key = route_key(vrid, prefix);
    auto *e = table_find<hal_brx_stats_route_entry>(d->route_ht, key);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Failed to find counter entry for route [%d]:%s", vrid,
                       prefix_text(prefix).buf);
        return;
    }
    check_counter(e->counter_id);
    const uint32_t id = e->counter_id;
    // The SDK release reads the entry's key, so it precedes the drop and the free. The local key
    // remains valid for the drop, and the id copied above for the log.
    route_binding_release(e);
    table_drop(d->route_ht, key);
    std::free(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter %d deallocated from route [%d]:%s", id, vrid, prefix_text(prefix).buf);
}

// Resets the hardware counter and leaves the binding in place. A missing engine and a missing
// binding end in the same error.
uint8_t hal_brx_stats_route_clear(hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    const hal_brx_stats_route_key key = route_key(vrid, prefix);
    auto *e = d ? table_find<hal_brx_stats_route_entry>(d->route_ht, key) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for route [%d]:%s", vrid, prefix_text(prefix).buf);
        return 0;
    }
    check_counter(e->counter_id);
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st =
        hal_brx_sdk_router_uc_route_counter_clear(brx_handle, static_cast<uint16_t>(vrid), &key.prefix, &id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d clear for route [%d]:%s failed: %s", id, vrid, prefix_text(prefix).buf,
                    kq_status_str(st));
        return 0;
    }
    return 1;
}

// Reads the route's flow counter directly into the caller's set. Note the argument order: the set
// comes before the prefix here.
uint8_t hal_brx_stats_route_get(hal_brx_backend *backend, uint32_t vrid, kq_flow_counter_set_t *set,
                                const kq_ip_prefix_t *prefix)
{
    hal_brx_stat_module_data *d = stat_data(backend);
    const hal_brx_stats_route_key key = route_key(vrid, prefix);
    auto *e = d ? table_find<hal_brx_stats_route_entry>(d->route_ht, key) : nullptr;
    if (!e) {
        HAL_BRX_ERR("ERR Failed to find counter entry for route [%d]:%s", vrid, prefix_text(prefix).buf);
        return 0;
    }
    check_counter(e->counter_id);
    // Clears old values first, so that a read that fails without writing does not leave an earlier
    // route's numbers in place.
    if (set)
        *set = kq_flow_counter_set_t{};
    const kq_flow_counter_id_t id = e->counter_id;
    const kq_status_t st =
        hal_brx_sdk_router_uc_route_counter_get(brx_handle, static_cast<uint16_t>(vrid), &key.prefix, &id, set);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d get for route [%d]:%s failed: %s", id, vrid, prefix_text(prefix).buf,
                    kq_status_str(st));
        return 0;
    }
    return 1;
}

// Visits the cached routes and binds counters to default routes.
int hal_brx_stats_route_set_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    const auto *route = static_cast<const hal_brx_route_cache_entry *>(value);
    uint8_t family = 0, len = 0;
    uint8_t addr[16] = {};
    hw_ip_prefix_to_hal(&family, addr, &len, &route->key.prefix);
    if (len != 0)
        return HASH_TABLE_WALK_CONTINUE;
    hal_brx_stat_module_data *d = stat_data(ctx->backend);
    if (auto *e = d ? table_find<hal_brx_stats_route_entry>(d->route_ht, route_key(route->key.vrid,
                                                                                    &route->key.prefix))
                    : nullptr) {
        check_counter(e->counter_id);
        return HASH_TABLE_WALK_CONTINUE;
    }
    // The walk goes on after a failure, so each failing default route gets its own message. The
    // result is 0 all the same, and the caller then releases the route counters.
    if (hal_brx_stats_route_set(ctx->backend, route->key.vrid, &route->key.prefix) != 1) {
        HAL_BRX_ERR("ERR Failed to set counter for route [%d]:%s", route->key.vrid,
                    prefix_text(&route->key.prefix).buf);
        ctx->result = 0;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

namespace {

// Needs no argument, as the entry holds everything the release uses. The entry is freed here and
// its node is removed by the walk.
int route_unset_all_cb(void *value, void *)
{
    auto *e = static_cast<hal_brx_stats_route_entry *>(value);
    route_binding_release(e);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

// Passes a pointer into the entry's own key; this holds because a clear does not remove or free
// entries.
int route_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    auto *e = static_cast<hal_brx_stats_route_entry *>(value);
    if (!hal_brx_stats_route_clear(ctx->backend, e->key.vrid, &e->key.prefix))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

// A missing route table gives 1, as there is nothing to bind. After one or more failures, all
// route bindings are released, including any that were bound before the call or for routes that
// are not defaults.
uint8_t hal_brx_stats_route_set_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    hal_brx_l3_module_data *l3 = hal_brx_l3_module_data_get(backend);
    if (l3 && l3->route_ht)
        hash_table_foreach(l3->route_ht, hal_brx_stats_route_set_all_cb, &ctx);
    if (ctx.result != 1)
        hal_brx_stats_route_unset_all(backend);
    return ctx.result;
}

// Does not test the route switch, so it works both as a rollback and after the switch has been
// turned off.
void hal_brx_stats_route_unset_all(hal_brx_backend *backend)
{
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->route_ht, route_unset_all_cb, nullptr);
}

uint8_t hal_brx_stats_route_clear_all(hal_brx_backend *backend)
{
    walk_ctx ctx{backend, 1};
    if (hal_brx_stat_module_data *d = stat_data(backend))
        hash_table_foreach(d->route_ht, route_clear_all_cb, &ctx);
    return ctx.result;
}

// ---- ECMP next-hop counters ----------------------------------------------------------------

namespace {

// Adaptive containers and nve flood containers carry no next-hop counters.
bool ecmp_countable(const hal_brx_ecmp *ecmp)
{
    // Both conditions must hold: a container of another type is still refused if its container
    // type is NVE.
    return ecmp->ecmp_type != KQ_ECMP_TYPE_ADAPTIVE && ecmp->ecmp_data.container_type != KQ_ECMP_CONTAINER_TYPE_NVE;
}

// The walks act on static IP containers only.
bool ecmp_walked(const hal_brx_ecmp *ecmp)
{
    // Narrower than ecmp_countable: a container that is neither adaptive nor static, with the IP
    // container type, passes there but not here. Such a container is served by the per-ECMP calls
    // and left alone by the walks.
    return ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC && ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_IP;
}

// The cast gives the id the type that the %ld in the log messages expects.
long ecmp_hal_id(const hal_brx_ecmp *ecmp)
{
    return static_cast<long>(ecmp->ecmp_id.hal_id);
}

} // namespace

// Allocates a counter for each next hop that lacks one and writes its id into nh_data. It does not
// touch the container in the chip; the ids take effect when the next hops are programmed. False
// means that some next hops may have no counter.
bool hal_brx_stats_ecmp_set(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    if (hal_brx_stats_ecmp_enabled != 1 || !ecmp_countable(ecmp))
        return true;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &nh = ecmp->ecmp_data.nh_data[i].nh_data;
        // Makes the call resumable. With four next hops and a failure at index 2, indexes 0 and 1
        // keep their ids; the next call skips those two and starts allocating at index 2.
        if (nh.counter_id)
            continue;
        const kq_status_t st = hal_brx_sdk_ecmp_next_hop_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &nh.counter_id);
        if (st != KQ_STATUS_SUCCESS) {
            // Exhaustion is not logged as an error, yet it returns false here, where the other set
            // functions in the module return 1.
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

// Unbinds the container's counters, frees them and zeroes the ids. The order matters: the ids are
// given back after the container no longer uses them.
void hal_brx_stats_ecmp_unset(hal_brx_backend *, hal_brx_ecmp *ecmp)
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
    // Stops at the first nonzero id, because one counter is enough to make the unbind necessary.
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops && !holds; ++i)
        holds = ecmp->ecmp_data.nh_data[i].nh_data.counter_id != 0;
    if (!holds)
        return;
    // A container whose create failed has no SDK id to unbind from; its
    // counters are freed all the same.
    if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id) &&
        hal_brx_sdk_ecmp_counter_unbind(brx_handle, ecmp->ecmp_id.sdk_id) != KQ_STATUS_SUCCESS)
        return;
    // Reached when the unbind succeeded or the container has no SDK id. If the unbind was refused,
    // the ids are still in place, so a later call can try again.
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &nh = ecmp->ecmp_data.nh_data[i].nh_data;
        if (!nh.counter_id)
            continue;
        hal_brx_sdk_ecmp_next_hop_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, nh.counter_id);
        // A zero id marks the next hop as uncounted: hal_brx_stats_ecmp_set will allocate for it
        // again, and a second unset finds nothing to release.
        nh.counter_id = 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Counter(s) deallocated from ecmp [%ld:%d]", ecmp_hal_id(ecmp),
                   ecmp->ecmp_id.sdk_id);
}

// Resets each next hop's counter and goes on past failures, so the result is 0 if one or more
// failed. Next hops without a counter are skipped, so a container with none returns 1.
uint8_t hal_brx_stats_ecmp_clear(hal_brx_backend *, hal_brx_ecmp *ecmp)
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

// Programs the container again through hal_brx_hw_ecmp_set. Calling hal_brx_stats_ecmp_set alone
// would not do, as that just stores ids in nh_data without sending the next hops to the chip. A
// failure is noted and the walk goes on.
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

// Returns CONTINUE, not REMOVE: the table belongs to the next-hop module and its containers stay.
// Just their counters are released.
int ecmp_unset_all_cb(void *value, void *arg)
{
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    if (ecmp_walked(ecmp))
        hal_brx_stats_ecmp_unset(static_cast<hal_brx_backend *>(arg), ecmp);
    return HASH_TABLE_WALK_CONTINUE;
}

// The && leaves containers that the walks do not act on out of the result, so they cannot make the
// clear fail.
int ecmp_clear_all_cb(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    if (ecmp_walked(ecmp) && !hal_brx_stats_ecmp_clear(ctx->backend, ecmp))
        ctx->result = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

// ECMP counters have no table of their own; the ids live in the containers, so the walks borrow
// the next-hop module's table. The result is null if the module data or the table is missing.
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

// A missing table is a failure here, whereas the vport, router-interface and route versions treat
// it as nothing to do. If a container fails, the counters of all walked containers are released
// again.
uint8_t hal_brx_stats_ecmp_set_all(hal_brx_backend *backend)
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

// Follows hal_brx_stats_ecmp_unset in ignoring the switch, so it also releases counters once the
// switch is off.
void hal_brx_stats_ecmp_unset_all(hal_brx_backend *backend)
{
    if (hash_table_t *ht = ecmp_sdk_id_table(backend))
        hash_table_foreach(ht, ecmp_unset_all_cb, backend);
}

// Returns 0 without a table, and also if a walked container has a next-hop counter that could not
// be reset.
uint8_t hal_brx_stats_ecmp_clear_all(hal_brx_backend *backend)
{
    hash_table_t *ht = ecmp_sdk_id_table(backend);
    if (!ht)
        return 0;
    walk_ctx ctx{backend, 1};
    hash_table_foreach(ht, ecmp_clear_all_cb, &ctx);
    return ctx.result;
}

// ---- GRE tunnels ----------------------------------------------------------------------------

uint8_t hal_brx_gre_stats_set(hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex)
{
    hal_if_key key{};
    // The key is derived from the tunnel's ifindex because hal_brx_stats_router_interface_set
    // decides by its type whether the interface also gets a poll entry, not just a counter.
    ifindex_to_hal_if_key(tunnel_ifindex, &key);
    const uint8_t rv = hal_brx_stats_router_interface_set(backend, &key, rif);
    // A 1 also covers the router switch being off and counters having run out, so rv by itself
    // does not show that a binding exists for rif.
    if (rv == 1)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Registered stats for GRE tunnel ifindex %d", tunnel_ifindex);
    else
        HAL_BRX_ERR("ERR Failed to register stats for tunnel id %d", tunnel_ifindex);
    return rv;
}

void hal_brx_gre_stats_unset(hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex)
{
    // The binding is found by rif alone; the ifindex is used just for the message. The caller must
    // therefore pass the same rif as at set time.
    hal_brx_stats_router_interface_unset(backend, rif);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_STAT, "Unregistered stats for GRE tunnel ifindex %d", tunnel_ifindex);
}

} // extern "C"
