// MACs found in the FDB on routed VLANs, each with the time it was last seen
// active: one small table per VLAN (in its bridge VLAN entry, by MAC) and one
// global table over all VLANs (in the layer-2 module, by MAC, VLAN and
// bridge), both holding the same record.
#include <cstdlib>
#include <cstring>

#include <hal_carrier.h>
#include <kestd_env.h>

#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_l3mac.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_log.h"
#include "interface/hal_brx_vlan_util.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Each learned MAC is one heap record reachable from two hash tables, and the code here keeps the
// two in step. Setting a MAC creates its VLAN's table on demand, then adds the record there and to
// the global table. Lookups go through the VLAN's table, while flushes over all VLANs and age
// collection walk the global one. A walk lets its callback's return value drop the record from the
// walked table, so the callback itself takes it out of the other table before freeing it.
constexpr uint32_t k_vlan_buckets = 4;
constexpr size_t k_global_key_len = 12; // MAC, VLAN, bridge id

using entry_t = hal_brx_vlan_learned_l3mac_entry;
// MAC at bytes 0 to 5, VLAN at 6 and 7, bridge id at 8 to 11: with no gap before byte 12, a
// pointer to the record serves as its own global key. Reordering these fields breaks every global
// lookup.
static_assert(offsetof(entry_t, bridge_id) + sizeof(uint32_t) == k_global_key_len);

hash_table_t *global_table()
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d ? d->learned_l3mac_ht : nullptr;
}

// Whole seconds, rounded down: stamp 3000000 and now 5999999 give 2. A stamp at or after now gives
// 0, which keeps the unsigned subtraction from wrapping to a huge age.
uint64_t age_s(const entry_t *e, uint64_t now)
{
    return e && now > e->stamp_us ? (now - e->stamp_us) / 1000000u : 0;
}

// Takes the record out of its VLAN's table (which bit 0) and/or the global
// table (bit 1) without freeing it.
void __hal_brx_vlan_learned_l3mac_hash_unset(hal_brx_backend *backend, entry_t *e, uint64_t now, unsigned which)
{
    char m[32];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "mac %s vlan %u age %lu", hal_mac_to_string(e->mac, m), e->vlan,
                   static_cast<unsigned long>(age_s(e, now)));
    // A walk callback passes only the bit of the table it is not walking;
    // hal_brx_vlan_learned_l3mac_unset passes 3 for both.
    if (which & 1u)
        if (hash_table_t *ht = hal_brx_vlan_learned_l3mac_ht_get(backend, e->bridge_id, e->vlan))
            hash_table_delete(ht, e->mac, sizeof(e->mac), nullptr);
    if (which & 2u)
        if (hash_table_t *g = global_table())
            hash_table_delete(g, e, k_global_key_len, nullptr);
}

struct walk_ctx {
    hal_brx_backend *backend;
    uint32_t lid;   // 0: any
    // Read once before the walk, so all records are judged against the same moment.
    uint64_t now;
    uint32_t limit; // collection: the age limit in seconds
};

// Walks of one VLAN's table: the record leaves the global table and is freed.
int vlan_flush_cb(void *value, void *arg)
{
    auto *e = static_cast<entry_t *>(value);
    auto *c = static_cast<walk_ctx *>(arg);
    if (c->lid && e->lid != c->lid)
        return HASH_TABLE_WALK_CONTINUE;
    // Must come before the free: the log line and the global key are both read from the record.
    __hal_brx_vlan_learned_l3mac_hash_unset(c->backend, e, c->now, 2u);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

// Walks of the global table: the record leaves its VLAN's table and is freed.
int global_flush_cb(void *value, void *arg)
{
    auto *e = static_cast<entry_t *>(value);
    auto *c = static_cast<walk_ctx *>(arg);
    if (c->lid && e->lid != c->lid)
        return HASH_TABLE_WALK_CONTINUE;
    // A limit of 0, as flushes pass, turns the age test off. With a limit of 300, a record aged
    // 299 stays and one aged 300 goes.
    if (c->limit && age_s(e, c->now) < c->limit)
        return HASH_TABLE_WALK_CONTINUE;
    __hal_brx_vlan_learned_l3mac_hash_unset(c->backend, e, c->now, 1u);
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

} // namespace

extern "C" {

// Returns the table the VLAN entry already holds, or hangs a new one on it; null when the bridge
// has no entry for the VLAN.
hash_table_t *hal_brx_vlan_learned_l3mac_ht_create(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    if (!entry)
        return nullptr;
    if (entry->learned_l3mac_ht)
        return entry->learned_l3mac_ht;
    if (entry->flags & HAL_BRX_BRIDGE_VLAN_FLAG_BRIDGE_MODE)
        HAL_BRX_ERR("ERR vlan %u is not an L3 vlan", vlan);
    entry->learned_l3mac_ht = hash_table_alloc(k_vlan_buckets);
    return entry->learned_l3mac_ht;
}

hash_table_t *hal_brx_vlan_learned_l3mac_ht_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    return entry ? entry->learned_l3mac_ht : nullptr;
}

void hal_brx_vlan_learned_l3mac_ht_destroy(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    if (!entry || !entry->learned_l3mac_ht)
        return;
    walk_ctx c{backend, 0, kestd_now_us(), 0};
    // The records have to go before their table does: the callback also takes each one out of the
    // global table, which would otherwise keep pointing at it. The zero lid in the context matches
    // all records.
    hash_table_foreach(entry->learned_l3mac_ht, vlan_flush_cb, &c);
    hash_table_free(entry->learned_l3mac_ht);
    entry->learned_l3mac_ht = nullptr;
}

uint8_t hal_brx_vlan_learned_l3mac_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, const uint8_t *mac,
                                       uint32_t lid, uint64_t stamp_us)
{
    hash_table_t *ht = hal_brx_vlan_learned_l3mac_ht_create(backend, bridge_id, vlan);
    if (!ht)
        return 0;
    auto *e = HAL_BRX_CALLOC_OF(entry_t, 1);
    std::memcpy(e->mac, mac, sizeof(e->mac));
    e->vlan = static_cast<uint16_t>(vlan);
    e->bridge_id = bridge_id;
    e->lid = lid;
    e->stamp_us = stamp_us;
    // When the VLAN's table refuses the record, the new copy is dropped, the global table is not
    // touched and the result is still 1; 0 means there was no VLAN table to add to.
    if (!hash_table_add(ht, e->mac, sizeof(e->mac), e)) {
        std::free(e);
        return 1;
    }
    char m[32];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "mac %s vlan %u lid 0x%x", hal_mac_to_string(mac, m), vlan, lid);
    hash_table_t *g = global_table();
    if (!g || !hash_table_add(g, e, k_global_key_len, e))
        HAL_BRX_ERR("ERR global l3 mac ht add failed: mac %s vlan %u lid 0x%x", m, vlan, lid);
    return 1;
}

hal_brx_vlan_learned_l3mac_entry *hal_brx_vlan_learned_l3mac_find(hal_brx_backend *backend, uint32_t bridge_id,
                                                                  uint32_t vlan, const uint8_t *mac,
                                                                  hal_brx_bridge_vlan_info *entry)
{
    // A caller that already holds the VLAN entry passes it and saves the lookup; bridge_id and
    // vlan are then not used.
    hash_table_t *ht = entry ? entry->learned_l3mac_ht : hal_brx_vlan_learned_l3mac_ht_get(backend, bridge_id, vlan);
    void *v = nullptr;
    if (!ht || !hash_table_find(ht, mac, 6, &v))
        return nullptr;
    return static_cast<entry_t *>(v);
}

void hal_brx_vlan_learned_l3mac_stamp(hal_brx_backend *, hal_brx_vlan_learned_l3mac_entry *e, uint64_t stamp_us)
{
    // The stamp is part of neither key, so it can change in place without re-adding the record.
    if (e)
        e->stamp_us = stamp_us;
}

uint64_t hal_brx_vlan_learned_l3mac_age_get(hal_brx_backend *, const hal_brx_vlan_learned_l3mac_entry *e,
                                            uint64_t now_us)
{
    return age_s(e, now_us);
}

// Frees the record, so the caller's pointer is dead afterwards.
void hal_brx_vlan_learned_l3mac_unset(hal_brx_backend *backend, hal_brx_vlan_learned_l3mac_entry *e, uint64_t now_us)
{
    if (!e)
        return;
    __hal_brx_vlan_learned_l3mac_hash_unset(backend, e, now_us, 3u);
    std::free(e);
}

// A valid VLAN limits the flush to that VLAN of the given bridge. Any other VLAN value means all
// VLANs of all bridges, and bridge_id is ignored. A nonzero lid further limits either form to
// records learned on it.
void hal_brx_vlan_learned_l3mac_flush(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t lid)
{
    walk_ctx c{backend, lid, kestd_now_us(), 0};
    if (hal_brx_vlan_id_is_valid(vlan)) {
        if (hash_table_t *ht = hal_brx_vlan_learned_l3mac_ht_get(backend, bridge_id, vlan))
            hash_table_foreach(ht, vlan_flush_cb, &c);
        return;
    }
    // Only the flush over all VLANs is held back here; the single-VLAN form has already returned.
    if (is_issu_in_progress())
        return;
    if (hash_table_t *g = global_table())
        hash_table_foreach(g, global_flush_cb, &c);
}

void hal_brx_vlan_learned_l3mac_gc(hal_brx_backend *backend)
{
    const hal_brx_l2_module_data *d = hal_brx::l2_data();
    // An unset limit has to become 300 seconds, since a 0 handed to the callback would remove
    // every record regardless of age.
    walk_ctx c{backend, 0, kestd_now_us(), d && d->l3mac_age_limit ? d->l3mac_age_limit : 300u};
    if (hash_table_t *g = global_table())
        hash_table_foreach(g, global_flush_cb, &c);
}

} // extern "C"
