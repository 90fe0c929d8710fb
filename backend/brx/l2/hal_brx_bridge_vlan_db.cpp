// The bridge VLAN database and the two vFID maps, each a table made on first
// use and keyed by (VLAN, 0, bridge id) - the bridge id taken as 0 unless
// several VLAN-aware bridges may share a VLAN.
#include "hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3_config_count.h"

#include <cstdlib>

#include "hal_brx_l2_bridge.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_l2mc.h"
#include "hal_brx_l2mc_unreg.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"

// Holds three hash tables that other layer-2 code uses to go between (bridge, VLAN) pairs and
// vFIDs and to find the record of a VLAN in use. hal_brx_vid_vfid_set fills both vFID maps
// together, and the plain getters then read one map each. The lookups treat a table that does not
// exist yet as empty, so they work before anything was added. Keys built by key_of depend on this
// flag: changing it while the tables hold entries with a non-zero bridge id would leave those
// entries unreachable.
uint8_t enable_mult_vlan_aware_bridge = 1;

namespace {

constexpr const char *k_bridge_vlan_vfid_table = "Backend bridge,vlan to VFID Table";
constexpr const char *k_vfid_table = "Backend VFID to Bridge,VID Table";

hash_table_t *bridge_vlan_vfid_ht; // hal_brx_bridge_vlan_vfid by (VLAN, 0, bridge id)
hash_table_t *vfid_ht;             // hal_brx_vfid_entry by vFID

// Walk callback for tables that own their values: the value is freed and the return code tells the
// walk to drop its node, so no freed pointer stays behind.
int free_value(void *value, void *)
{
    free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Takes the pointer by reference so that it can be nulled: the finders test it for null, and the
// next add makes a fresh table.
void table_free(hash_table_t *&ht)
{
    if (!ht)
        return;
    hash_table_foreach(ht, free_value, nullptr);
    hal_hash_table_zof_free(ht);
    ht = nullptr;
}

HAL_BRX_RESET(vfid_maps)
{
    table_free(bridge_vlan_vfid_ht);
    table_free(vfid_ht);
}

// Only the add path and vfid_maps_create come through here. Finders and deletes test the raw
// pointer instead, so a lookup does not create an empty table.
hash_table_t *bridge_vlan_table()
{
    if (!bridge_vlan_vfid_ht)
        bridge_vlan_vfid_ht = hal_hash_table_zof_alloc(k_bridge_vlan_vfid_table, 4096,
                                                       hal_brx_bridge_vlan_vfid_zof_print_callback, nullptr,
                                                       nullptr, 1);
    return bridge_vlan_vfid_ht;
}

hash_table_t *vfid_table()
{
    if (!vfid_ht)
        vfid_ht = hal_hash_table_zof_alloc(k_vfid_table, 1024, hal_brx_vfid_entry_zof_print_callback, nullptr,
                                           nullptr, 1);
    return vfid_ht;
}

// The tables take the key as raw bytes, so zero must really be 0; a stray value there would make
// equal pairs differ.
struct bridge_vlan_key {
    uint16_t vlan;
    uint16_t zero;
    uint32_t bridge_id;
};
// Eight bytes means the compiler put no padding in the key, which would otherwise bring undefined
// bytes into the comparison.
static_assert(sizeof(bridge_vlan_key) == 8);

// With the flag at 1, bridge 7 and VLAN 100 give {100, 0, 7}. With it at 0 they give {100, 0, 0},
// so bridge 8 with VLAN 100 finds the same entry.
bridge_vlan_key key_of(uint32_t bridge_id, uint16_t vlan)
{
    return bridge_vlan_key{vlan, 0, enable_mult_vlan_aware_bridge ? bridge_id : 0};
}

} // namespace

hal_brx_bridge_vlan_vfid *hal_brx_bridge_vlan_vfid_find(hal_brx_backend *, uint16_t vlan, uint32_t bridge_id)
{
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    void *v = nullptr;
    if (!bridge_vlan_vfid_ht || !hash_table_find(bridge_vlan_vfid_ht, &k, sizeof(k), &v)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "failed to get vlan vfid, vlan %u bridge_id %u", vlan, bridge_id);
        return nullptr;
    }
    auto *e = static_cast<hal_brx_bridge_vlan_vfid *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "find vfid vlan %u bridge_id %u vfid %u", vlan, bridge_id, e->vfid);
    return e;
}

// The entry stores the bridge id of the key, which is 0 when the flag is off, and not the id the
// caller passed. A refused add frees the entry and returns nullptr, leaving the table as it was.
hal_brx_bridge_vlan_vfid *hal_brx_bridge_vlan_vfid_add(hal_brx_backend *, uint32_t bridge_id, uint16_t vlan,
                                                       uint16_t vfid)
{
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_bridge_vlan_vfid, 1);
    e->vlan = k.vlan;
    e->bridge_id = k.bridge_id;
    e->vfid = vfid;
    if (!hash_table_add(bridge_vlan_table(), &k, sizeof(k), e)) {
        free(e);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "add vlan %u bridge_id %u --> vfid %u mapping", vlan, bridge_id, vfid);
    return e;
}

void hal_brx_bridge_vlan_vfid_delete(hal_brx_backend *, uint32_t bridge_id, uint16_t vlan)
{
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    void *v = nullptr;
    if (!bridge_vlan_vfid_ht || !hash_table_delete(bridge_vlan_vfid_ht, &k, sizeof(k), &v))
        return;
    auto *e = static_cast<hal_brx_bridge_vlan_vfid *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "del vlan %u , bridge_id %u --> vfid %u mapping from db", vlan, bridge_id,
                   e->vfid);
    free(e);
}

hal_brx_vfid_entry *hal_brx_vfid_entry_find(hal_brx_backend *, uint16_t vfid)
{
    void *v = nullptr;
    if (!vfid_ht || !hash_table_find(vfid_ht, &vfid, sizeof(vfid), &v))
        return nullptr;
    return static_cast<hal_brx_vfid_entry *>(v);
}

// Makes a zeroed entry, so the VLAN, bridge id and multicast pointers stay 0 until the caller
// fills them in. The table keeps the entry; on nullptr nothing was added.
hal_brx_vfid_entry *hal_brx_vfid_entry_alloc(hal_brx_backend *, uint16_t vfid)
{
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_vfid_entry, 1);
    e->vfid = vfid;
    if (!hash_table_add(vfid_table(), &e->vfid, sizeof(e->vfid), e)) {
        HAL_BRX_ERR("ERR Duplicate vfid %u", vfid);
        free(e);
        return nullptr;
    }
    return e;
}

void hal_brx_vfid_entry_free(hal_brx_backend *, hal_brx_vfid_entry *entry)
{
    if (!entry)
        return;
    // The key is read out of the entry itself, so the removal has to come before the free.
    if (vfid_ht)
        hash_table_delete(vfid_ht, &entry->vfid, sizeof(entry->vfid), nullptr);
    free(entry);
}

// A callback may return HASH_TABLE_WALK_REMOVE to take an entry out; it must then free the value
// itself, as free_value does.
void hal_brx_vfid_traverse(hal_brx_backend *, hash_table_walk_cb walk, void *arg)
{
    if (vfid_ht)
        hash_table_foreach(vfid_ht, walk, arg);
}

uint32_t hal_brx_vid_vfid_get(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan)
{
    if (vlan > HAL_BRX_VFID_MAP_VLAN_MAX) {
        HAL_BRX_ERR("ERR get vfid - vlan out of range. bridge %u vlan %u ", bridge_id, vlan);
        return HAL_BRX_VID_VFID_OUT_OF_RANGE;
    }
    const hal_brx_bridge_vlan_vfid *e = hal_brx_bridge_vlan_vfid_find(backend, vlan, bridge_id);
    // A stored vFID of 0 counts as not mapped, so callers have just the two special values to test
    // for.
    return e && e->vfid ? e->vfid : HAL_BRX_VID_VFID_NONE;
}

// Fills both directions: first the entry by vFID, then the one by (bridge, VLAN). Setting VLAN 10
// on bridge 3 to vFID 500 twice adds both entries and one to the count the first time, and changes
// neither the second time.
void hal_brx_vid_vfid_set(hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id, uint16_t vfid)
{
    if (vlan > HAL_BRX_VFID_MAP_VLAN_MAX) {
        HAL_BRX_ERR("ERR bridge,vlan,vfid mapping set - vlan out of range. bridge %u vlan %u vfid %u", bridge_id,
                    vlan, vfid);
        return;
    }
    bool vfid_new = false;
    hal_brx_vfid_entry *ve = hal_brx_vfid_entry_find(backend, vfid);
    if (!ve) {
        ve = hal_brx_vfid_entry_alloc(backend, vfid);
        if (!ve)
            return;
        vfid_new = true;
    }
    // Written for a known vFID too, so the latest call decides which pair the vFID leads back to.
    ve->vlan = vlan;
    ve->bridge_id = bridge_id;

    bool map_new = false;
    hal_brx_bridge_vlan_vfid *be = hal_brx_bridge_vlan_vfid_find(backend, vlan, bridge_id);
    // An existing mapping is never overwritten here: a different vFID is logged and the old one
    // stays.
    if (!be) {
        be = hal_brx_bridge_vlan_vfid_add(backend, bridge_id, vlan, vfid);
        map_new = be != nullptr;
    } else if (be->vfid != vfid) {
        HAL_BRX_ERR("ERR  vlan %u vfid in vlan %u vfid %u", vlan, be->vfid, vfid);
    }
    // Counted only when both entries are new, so repeating a call does not count the same
    // forwarding domain twice.
    if (vfid_new && map_new)
        hal_brx_increment_vlan_fid_count(backend, bridge_id);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vfid %u bridge_id %u vlan %u map set ", vfid, bridge_id, vlan);
}

// Removes the entry by vFID and lowers the count, which happens only if the entry was there, so a
// second call does nothing. The (bridge, VLAN) entry is taken out separately, by
// hal_brx_bridge_vlan_vfid_delete.
void hal_brx_vid_vfid_unset(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan, uint16_t vfid)
{
    if (vlan > HAL_BRX_VFID_MAP_VLAN_MAX) {
        HAL_BRX_ERR("ERR bridge,vlan,vfid mapping unset - vlan out of range. bridge %u vlan %u vfid %u", bridge_id,
                    vlan, vfid);
        return;
    }
    hal_brx_vfid_entry *ve = hal_brx_vfid_entry_find(backend, vfid);
    if (!ve)
        return;
    hal_brx_vfid_entry_free(backend, ve);
    hal_brx_decrement_vlan_fid_count(backend, bridge_id);
}

// Needs the vFID entry still in place, so it has to run before hal_brx_vid_vfid_unset frees it.
void hal_brx_vid_vfid_unreg_mc_unset(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan, uint16_t vfid)
{
    if (vlan > HAL_BRX_VFID_MAP_VLAN_MAX) {
        HAL_BRX_ERR("ERR bridge,vlan,vfid mapping unset - vlan out of range. bridge %u vlan %u vfid %u", bridge_id,
                    vlan, vfid);
        return;
    }
    if (hal_brx_vfid_entry *ve = hal_brx_vfid_entry_find(backend, vfid))
        hal_brx_unreg_mc_mode_ext_unset(backend, ve);
}

uint16_t hal_brx_vfid_vid_get(hal_brx_backend *backend, uint16_t vfid)
{
    const hal_brx_vfid_entry *e = hal_brx_vfid_entry_find(backend, vfid);
    return e ? e->vlan : 0;
}

uint32_t hal_brx_vfid_bridge_id_get(hal_brx_backend *backend, uint16_t vfid)
{
    const hal_brx_vfid_entry *e = hal_brx_vfid_entry_find(backend, vfid);
    return e ? e->bridge_id : 0;
}

// The return value tells an unknown vFID from one whose stored VLAN and bridge id are 0, which the
// two single getters cannot.
uint8_t hal_brx_vfid_bridge_vid_get(hal_brx_backend *backend, uint16_t vfid, uint32_t *bridge_id, uint16_t *vlan)
{
    *bridge_id = 0;
    *vlan = 0;
    const hal_brx_vfid_entry *e = hal_brx_vfid_entry_find(backend, vfid);
    if (!e)
        return 0;
    *bridge_id = e->bridge_id;
    *vlan = e->vlan;
    return 1;
}

namespace {

hash_table_t *bridge_vlan_db; // hal_brx_bridge_vlan_info by (VLAN, 0, bridge id)

HAL_BRX_RESET(bridge_vlan_db)
{
    if (!bridge_vlan_db)
        return;
    hash_table_foreach(bridge_vlan_db, free_value, nullptr);
    // This table comes from plain hash_table_alloc, so it is released with the plain call and not
    // through table_free.
    hash_table_free(bridge_vlan_db);
    bridge_vlan_db = nullptr;
}

} // namespace

hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_find(uint32_t bridge_id, uint16_t vlan)
{
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    void *v = nullptr;
    if (!bridge_vlan_db || !hash_table_find(bridge_vlan_db, &k, sizeof(k), &v))
        return nullptr;
    return static_cast<hal_brx_bridge_vlan_info *>(v);
}

hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_add(uint32_t bridge_id, uint16_t vlan)
{
    if (!bridge_vlan_db) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Vlan hash table init ");
        bridge_vlan_db = hash_table_alloc(16384);
    }
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_bridge_vlan_info, 1);
    e->vlan = k.vlan;
    e->key_bridge_id = k.bridge_id;
    // Keeps the bridge id as the caller gave it, while key_bridge_id holds the one in the key.
    // With the flag off and bridge 7 the two are 7 and 0.
    e->bridge_id = bridge_id;
    if (!hash_table_add(bridge_vlan_db, &k, sizeof(k), e)) {
        free(e);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vlan %u bridge_id %u db add", vlan, bridge_id);
    return e;
}

hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_database_delete(uint32_t bridge_id, uint16_t vlan)
{
    const bridge_vlan_key k = key_of(bridge_id, vlan);
    void *v = nullptr;
    // Called ahead of the lookup, so the change is signalled even when no entry is found.
    hal_brx_l3_config_changed();
    if (!bridge_vlan_db || !hash_table_delete(bridge_vlan_db, &k, sizeof(k), &v))
        return nullptr;
    return static_cast<hal_brx_bridge_vlan_info *>(v);
}

hal_brx_bridge_vlan_info *hal_brx_vlan_get(hal_brx_backend *, uint32_t bridge_id, uint16_t vlan)
{
    return hal_brx_bridge_vlan_database_find(bridge_id, vlan);
}

// Gives -1 both for a VLAN that is not in the database and for one without a spanning-tree group.
int32_t hal_brx_get_pvst_stg(hal_brx_backend *, uint32_t bridge_id, uint16_t vlan)
{
    const hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, vlan);
    return e && e->stg ? e->stg->stg : -1;
}

// Does nothing when the table exists, so it may be called before or after the first add.
void hal_brx_bridge_vlan_database_init(void)
{
    if (!bridge_vlan_db) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Vlan hash table init ");
        bridge_vlan_db = hash_table_alloc(16384);
    }
}

void hal_brx::bridge_vlan_database_walk(hash_table_walk_cb walk, void *arg)
{
    if (bridge_vlan_db)
        hash_table_foreach(bridge_vlan_db, walk, arg);
}

void hal_brx::vfid_maps_create()
{
    bridge_vlan_table();
    vfid_table();
}
