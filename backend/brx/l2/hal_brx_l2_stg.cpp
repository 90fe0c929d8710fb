// Spanning-tree groups: one record per SDK MSTP instance, with the bridge
// VLANs mapped into it and the lids taking part in it.  The group id is the
// instance id; both live exactly as long as the record.
#include "hal_brx_l2_stg.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <hash_table.h>
#include <kq_api.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_l2.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_module.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_reset.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"

extern "C" {
// Live group records: raised once per record made, lowered once per record freed. The PVRST budget
// tests read it, so each path that makes or frees a record must keep it exact. Groups only kept
// for a retry are not in it.
int32_t hal_brx_stg_count = 0;
}
HAL_BRX_RESET_TO_START(hal_brx_stg_count);

namespace {

// Marks keys that are looked up by hash in the shared table. Layer-3 keys keep method 0, stay out
// of that table and are found by scanning the ids.
constexpr uint32_t k_method_fast = 1;
// Bits in a group's VLAN bitmap: (8999 + 7) / 8 gives 1125 bytes, so VLANs 0 to 8998 can be
// recorded.
constexpr int32_t k_vlan_bits = 8999;
constexpr uint32_t k_ports_buckets = 32;
// The highest usable id, itself included, so loops over ids test with <= and stg_id_valid adds 1.
constexpr uint32_t k_max_stg_id = 1024;
// Slots in a per-VLAN link list, indexed directly by external VLAN, 0 to 4095.
constexpr uint32_t k_vlan_list_size = 4096;
// Per-VLAN groups of PVRST are made only while this many groups exist at most.
constexpr int32_t k_pvrst_budget = 549;
// Tells a LAG lid from a port lid: 0x10000005 has the bit, 0x5 does not.
constexpr uint32_t k_lag_lid_bit = 0x10000000u;
constexpr uint32_t k_sdk_add = 1;
constexpr uint32_t k_sdk_delete = 3;
constexpr uint32_t k_state_discarding = 1;

// Groups the chip refused to delete, with the VLANs it refused to take out
// of them: their ids stay out of the pool until a retry (before the next
// domain is made or destroyed, or a bridge delete sent again) deletes them.
struct kept_stg {
    uint8_t swid;
    // The id, still marked as used in the pool although its record is already freed.
    uint16_t stg;
    std::vector<std::pair<uint32_t, uint16_t>> vlans; // (bridge_id, vlan) still in the group
};
// Retried from the front, and the retry stops at the first group that still fails, so later ones
// wait behind it.
std::vector<kept_stg> kept_stgs;
// VLANs the chip refused to take out of a group still in use, by group id.
std::map<uint16_t, std::vector<std::pair<uint32_t, uint16_t>>> refused_vlans;
HAL_BRX_RESET(kept_stgs)
{
    // Both containers describe chip state by group id, so they are emptied together; an entry left
    // over would be applied to an unrelated group that gets the same id.
    kept_stgs.clear();
    refused_vlans.clear();
}

const char *mode_name(bool pvrst) { return pvrst ? "pvrst" : "rstp"; }

// Sets or clears one VLAN's bit, and does nothing when the bitmap is gone or the VLAN lies beyond
// it. VLAN 10 is byte 1, bit 2, mask 0x04.
void vlan_bit_set(hal_brx_vlan_stg_mapping_entry *stg, uint32_t v, bool on)
{
    if (!stg->vlans.bits || v >= static_cast<uint32_t>(stg->vlans.nbits))
        return;
    if (on)
        stg->vlans.bits[v / 8] |= static_cast<uint8_t>(1u << (v % 8));
    else
        stg->vlans.bits[v / 8] &= static_cast<uint8_t>(~(1u << (v % 8)));
}

// A VLAN beyond the bitmap, or a group without one, reads as not mapped.
bool vlan_bit_test(const hal_brx_vlan_stg_mapping_entry *stg, uint32_t v)
{
    return stg->vlans.bits && v < static_cast<uint32_t>(stg->vlans.nbits) && ((stg->vlans.bits[v / 8] >> (v % 8)) & 1u);
}

// Looks at whole bytes, so it relies on vlan_bit_set never touching the spare bits past nbits. It
// reflects the software mapping only: a VLAN the chip refused to release no longer counts.
bool hal_brx_stg_is_empty(const hal_brx_vlan_stg_mapping_entry *stg)
{
    if (!stg->vlans.bits)
        return true;
    for (int32_t i = 0; i < (stg->vlans.nbits + 7) / 8; ++i)
        if (stg->vlans.bits[i])
            return false;
    return true;
}

// Builds the identity under which groups are shared, from the mode in force at the time of the
// call. For bridge 5 and mst_id 100, an L2 key carries 100 under PVRST but 0 under RSTP, so under
// RSTP all L2 groups of a bridge have one and the same key.
void hal_brx_stg_key_init(hal_brx_stg_shared_key *key, uint8_t type, uint32_t mst_id, uint32_t bridge_id)
{
    const bool pvrst = hal_brx_is_pvrst_enabled();
    // The key is hashed and compared as raw bytes over its full size, so padding and the fields
    // not set below must be zero or equal keys would not match.
    std::memset(key, 0, sizeof(*key));
    key->type = type;
    // A VLAN-aware internal group keeps mode 0 whichever mode is in force.
    if (type != HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN) {
        key->mode = pvrst ? 1 : 0;
        key->mst_id = pvrst ? mst_id : 0;
    }
    // A layer-3 key gets neither method nor bridge, which keeps it out of the shared table.
    if (type != HAL_BRX_STG_TYPE_L3) {
        key->method = k_method_fast;
        key->mst_id = pvrst ? mst_id : 0;
        key->bridge_id = bridge_id;
    }
}

void hal_brx_stg_shared_add(hal_brx_l2_module_data *d, hal_brx_vlan_stg_mapping_entry *stg)
{
    if (stg->shared_key.method == k_method_fast)
        hash_table_add(d->stg_shared_ht, &stg->shared_key, sizeof(stg->shared_key), stg);
}

// Only the record itself leaves the table: another group with an equal key
// (one made without sharing) keeps its entry.
void hal_brx_stg_shared_del(hal_brx_l2_module_data *d, hal_brx_vlan_stg_mapping_entry *stg)
{
    // The table answers by key, so the found pointer is compared with the record before anything
    // is deleted.
    void *found = nullptr;
    if (stg->shared_key.method == k_method_fast &&
        hash_table_find(d->stg_shared_ht, &stg->shared_key, sizeof(stg->shared_key), &found) && found == stg)
        hash_table_delete(d->stg_shared_ht, &stg->shared_key, sizeof(stg->shared_key), nullptr);
}

// Walk callback for a group's port table: each lid is its own heap block, freed here as its entry
// is dropped.
int free_lid(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// An id must fit both the table size in use and the fixed ceiling; with max_stgs at 512, id 511
// passes and 512 does not.
bool stg_id_valid(const hal_brx_l2_module_data *d, uint32_t id)
{
    return id < d->max_stgs && id < k_max_stg_id + 1;
}

// Returns the L2 group that carries an external VLAN on behalf of the VLAN-aware group via, making
// and linking it if needed. Under RSTP there is one such group for all external VLANs; under PVRST
// there is one per VLAN, held in via's list. cand, when given, is an existing group to take over
// instead of finding or making one. Returns null if via is unsuitable, creation fails or the group
// cannot be linked.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_ext_stg_create_update(hal_brx_backend *backend,
                                                                  hal_brx_vlan_stg_mapping_entry *via,
                                                                  hal_brx_vlan_stg_mapping_entry *cand,
                                                                  uint32_t bridge_id, uint16_t ext_vlan)
{
    if (!via || via->shared_key.type != HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN) {
        HAL_BRX_ERR("ERR external vlan stg creation, internal vlan stg  :%s - vid %d type : %d ",
                    via ? "type not vlan aware internal vlan" : "null", ext_vlan,
                    via ? static_cast<int>(via->shared_key.type) : -1);
        return nullptr;
    }
    const bool pvrst = hal_brx_is_pvrst_enabled();
    // Without PVRST the VLAN number is dropped to 0, so every external VLAN leads to the single
    // linked group, and an existing link wins over cand.
    if (!pvrst) {
        ext_vlan = 0;
        if (via->ext_vlan_stg) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s ext vlan :%d stg %p passed ext vlan stg %p  ext_vlan_stg %p", __func__,
                           ext_vlan, static_cast<void *>(via), static_cast<void *>(cand),
                           static_cast<void *>(via->ext_vlan_stg));
            return via->ext_vlan_stg;
        }
    } else if (via->vlan_list && ext_vlan < k_vlan_list_size && via->vlan_list[ext_vlan]) {
        return via->vlan_list[ext_vlan];
    }
    // A group cannot be its own external group, so this candidate is dropped and another is found
    // or made.
    if (cand == via)
        cand = nullptr;
    hal_brx_vlan_stg_mapping_entry *stg = cand;
    bool created = false;
    if (!stg) {
        // The external VLAN serves as the mst_id here; the key builder turns it into 0 when PVRST
        // is off.
        stg = hal_brx_stg_shared_find(backend, HAL_BRX_STG_TYPE_L2, bridge_id, ext_vlan, 0, via->shared_key.swid);
        if (!stg) {
            stg = hal_brx_stg_create(backend, HAL_BRX_STG_TYPE_L2, bridge_id, pvrst ? ext_vlan : via->shared_key.mst_id,
                                     via->shared_key.swid);
            if (!stg) {
                HAL_BRX_ERR("ERR external vlan stg creation falied - vid %d ", ext_vlan);
                return nullptr;
            }
            // Remembered so that a refusal below destroys only a group made by this call, never
            // one that was found or passed in.
            created = true;
        }
    }
    // Past the budget a VLAN's group is linked as the single external group
    // (a later VLAN's may have taken that place since), so it is found again
    // by its key: already this group's, it is the answer.
    if (stg->vlan_aware_stg == via)
        return stg;
    // Only an L2 group with no VLAN-aware owner may be linked; taking one that belongs to another
    // owner would leave that owner's link pointing at a group that no longer points back.
    if (stg->shared_key.type != HAL_BRX_STG_TYPE_L2 || stg->vlan_aware_stg) {
        HAL_BRX_ERR("ERR external vlan stg creation key type not l2 - vid %d stg type %d vlan aware %s ", ext_vlan,
                    stg->shared_key.type, stg->vlan_aware_stg ? "present" : "null");
        if (created)
            hal_brx_stg_destroy(backend, stg);
        return nullptr;
    }
    // The count already includes a group made just above. With 548 groups before, the new one
    // makes 549 and goes into the per-VLAN list; with 549 before, it makes 550 and becomes the
    // single external link instead.
    if (ext_vlan && ext_vlan < k_vlan_list_size && hal_brx_stg_count <= k_pvrst_budget && pvrst) {
        // The list is allocated on first use, and its zeroed slots mean that no group is linked
        // for that VLAN.
        if (!via->vlan_list)
            via->vlan_list = HAL_BRX_CALLOC_OF(hal_brx_vlan_stg_mapping_entry *, k_vlan_list_size);
        via->vlan_list[ext_vlan] = stg;
        stg->vlan = ext_vlan;
    } else {
        via->ext_vlan_stg = stg;
    }
    // The back link is what lets the destruction of either group find and cut the link held by the
    // other.
    stg->vlan_aware_stg = via;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s ext vlan :%d stg %p ext_vlan_stg %p vid %d instance %d vlan list %p ", __func__,
                   ext_vlan, static_cast<void *>(via), static_cast<void *>(via->ext_vlan_stg), ext_vlan, stg->stg,
                   static_cast<void *>(via->vlan_list));
    return stg;
}

// ---- mode change ----

struct mode_change {
    hal_brx_backend *backend;
    // The mode being left. The mode in force must already be the new one, because new keys are
    // built from it.
    bool prev_pvrst;
    hash_table_t *transitioned; // new-mode groups made during the change
    hash_table_t *vlan_aware;   // type-3 groups whose vlan_list goes at the end
};

// Stops forwarding on the group's ports before its VLANs are moved. A failure is only logged, and
// the walk goes on to the next port.
void put_stg_ports_to_discarding(hal_brx_backend *backend, hal_brx_vlan_stg_mapping_entry *stg)
{
    struct arg_t {
        hal_brx_backend *backend;
        hal_brx_vlan_stg_mapping_entry *stg;
    } arg{backend, stg};
    hash_table_foreach(
        stg->ports,
        [](void *value, void *a) -> int {
            auto *x = static_cast<arg_t *>(a);
            const uint32_t lid = *static_cast<uint32_t *>(value);
            hal_if_key key{};
            // A port that is a bond member is skipped. A lid that does not resolve, or resolves to
            // something other than a port, is still set to discarding.
            if (hal_brx_lid_to_if_key_quiet(x->backend, lid, 0, 0, &key) && key.type == HAL_IF_TYPE_PORT) {
                const hal_brx_port_info_entry *p = hal_brx_port_get(x->backend, key.id);
                if (p && (p->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER))
                    return HASH_TABLE_WALK_CONTINUE;
            }
            const kq_status_t st =
                hal_brx_mstp_inst_port_state_set(x->backend, 0, x->stg->stg, x->stg->shared_key.bridge_id,
                                                 static_cast<uint16_t>(x->stg->shared_key.mst_id), lid,
                                                 k_state_discarding);
            HAL_BRX_INFO(" %s STG %d port 0x%x rv : %d  ", __func__, x->stg->stg, lid, static_cast<int>(st));
            return HASH_TABLE_WALK_CONTINUE;
        },
        &arg);
}

// Finds or makes the new-mode group for a bridge and mst_id. The result is held in a table of its
// own, because the caller is walking the shared table and an insertion there would change it
// mid-walk. Going to RSTP, VLANs 10 and 20 of bridge 5 both give mst_id 0 and so get the same
// group; going to PVRST they get two.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_transitioned_find_create(mode_change *mc, uint32_t bridge_id,
                                                                     uint32_t mst_id)
{
    hal_brx_stg_shared_key key;
    hal_brx_stg_key_init(&key, HAL_BRX_STG_TYPE_L2, mst_id, bridge_id);
    void *found = nullptr;
    if (hash_table_find(mc->transitioned, &key, sizeof(key), &found))
        return static_cast<hal_brx_vlan_stg_mapping_entry *>(found);
    // Made without entry in the shared table; the mode change enters it there once the walk is
    // over.
    hal_brx_vlan_stg_mapping_entry *stg =
        hal_brx_stg_create_wrapper(mc->backend, HAL_BRX_STG_TYPE_L2, bridge_id, mst_id, 0, 0);
    if (stg)
        hash_table_add(mc->transitioned, &stg->shared_key, sizeof(stg->shared_key), stg);
    return stg;
}

// Walk callback that replaces one old-mode group: its ports go to discarding, its VLANs move to
// new-mode groups, and the record is destroyed. From PVRST, all VLANs of a bridge end in one
// group. From RSTP, each VLAN of an external group gets its own group, while a group without a
// VLAN-aware owner leaves its VLANs unmapped.
int hal_brx_del_all_stg_by_mode(void *value, void *arg)
{
    auto *mc = static_cast<mode_change *>(arg);
    auto *stg = static_cast<hal_brx_vlan_stg_mapping_entry *>(value);
    const hal_brx_stg_shared_key &k = stg->shared_key;
    // VLAN-aware groups survive a mode change; only their links to external groups are rewritten,
    // through those groups.
    if (k.type == HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN)
        return HASH_TABLE_WALK_CONTINUE;
    HAL_BRX_INFO(" %s STG %d mode %d pvrst %d  vlan %d bridge_id %d swid %d vlan_stg %p vlan_aware_stg %p ", __func__,
                 stg->stg, k.mode, hal_brx_is_pvrst_enabled(), stg->vlan, k.bridge_id, k.swid,
                 static_cast<void *>(stg), static_cast<void *>(stg->vlan_aware_stg));
    // Only groups keyed for the mode being left are replaced.
    if (k.mode != (mc->prev_pvrst ? 1u : 0u))
        return HASH_TABLE_WALK_CONTINUE;
    hal_brx_vlan_stg_mapping_entry *via = stg->vlan_aware_stg;
    hal_brx_vlan_stg_mapping_entry **remembered = nullptr;
    // Several groups can share one owner's list, so the owner is noted here and the list freed
    // only after the whole walk.
    if (mc->prev_pvrst && via) {
        hash_table_add(mc->vlan_aware, &via->shared_key, sizeof(via->shared_key), via);
        remembered = via->vlan_list;
    }
    put_stg_ports_to_discarding(mc->backend, stg);
    hal_brx_vlan_stg_mapping_entry *n = nullptr;
    // The target is the same for all the VLANs of this group, so it is fetched once, before the
    // loop.
    if (mc->prev_pvrst)
        n = hal_brx_stg_transitioned_find_create(mc, k.bridge_id, k.mst_id);
    for (uint32_t v = 0; v < k_vlan_list_size; ++v) {
        if (!vlan_bit_test(stg, v))
            continue;
        hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(mc->backend, k.bridge_id, static_cast<uint16_t>(v));
        // The VLAN leaves the old instance before it is added to the new one. A VLAN the chip does
        // not find there counts as removed.
        kq_status_t st =
            hal_brx_mstp_inst_vlan_single_set(mc->backend, k_sdk_delete, 0, k.bridge_id, stg->stg, static_cast<uint16_t>(v));
        HAL_BRX_DBG(" %s STG %d mode %d pvrst %d  vlan %d bridge_id %d vlan %d swid %d ", __func__, stg->stg, k.mode,
                    hal_brx_is_pvrst_enabled(), stg->vlan, k.bridge_id, v, k.swid);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_ERR("ERR failed to remove bridge_id %u vlan %d from STG %d: %s", k.bridge_id, v, stg->stg,
                        kq_status_str(st));
        // Cleared only if the VLAN entry names this group, so a mapping to another group is left
        // alone.
        if (e && e->stg == stg)
            e->stg = nullptr;
        vlan_bit_set(stg, v, false);
        if (remembered)
            remembered[v] = nullptr;
        // From RSTP, the single external group is split: its link is dropped and each VLAN gets a
        // slot in the owner's list. If creation fails, the slot stays null and the VLAN is left
        // without a group.
        if (via && !mc->prev_pvrst) {
            via->ext_vlan_stg = nullptr;
            if (!via->vlan_list)
                via->vlan_list = HAL_BRX_CALLOC_OF(hal_brx_vlan_stg_mapping_entry *, k_vlan_list_size);
            n = hal_brx_stg_transitioned_find_create(mc, k.bridge_id, v);
            via->vlan_list[v] = n;
            if (n) {
                n->vlan_aware_stg = via;
                n->vlan = static_cast<uint16_t>(v);
            }
        }
        if (n) {
            vlan_bit_set(n, v, true);
            if (e)
                e->stg = n;
            st = hal_brx_mstp_inst_vlan_single_set(mc->backend, k_sdk_add, 0, k.bridge_id, n->stg,
                                                   static_cast<uint16_t>(v));
            if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
                HAL_BRX_ERR("ERR failed to add bridge_id %u vlan %d from STG %d: %s", k.bridge_id, v, n->stg,
                            kq_status_str(st));
        }
    }
    if (mc->prev_pvrst && via) {
        via->ext_vlan_stg = n;
        // The single external group must point back at its VLAN-aware group,
        // or destroying that group later finds a broken link.
        if (n)
            n->vlan_aware_stg = via;
    }
    // Passing 0 leaves the shared table alone: the walk itself drops this entry on the return
    // value below, so deleting it here as well would alter the table under the walk.
    hal_brx_stg_destroy_wrapper(mc->backend, stg, 0);
    return HASH_TABLE_WALK_REMOVE;
}

} // namespace

extern "C" {

// Takes the lowest free id, creates the chip instance, then builds the record. The pool bit is
// cleared only once the record is in place, so a failed chip call leaves the id free. Returns null
// when no id is left or the chip refuses. With enter_in_shared_table 0 the group cannot be found
// by key until someone adds it.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_create_wrapper(hal_brx_backend *backend, uint8_t type, uint32_t bridge_id,
                                                           uint32_t mst_id, uint8_t swid, uint8_t enter_in_shared_table)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    const int32_t id = d ? hal_brx::pool_first_set(d->stg_pool) : -1;
    if (id < 0 || !stg_id_valid(d, static_cast<uint32_t>(id))) {
        HAL_BRX_ERR("ERR STGs exhausted");
        return nullptr;
    }
    const kq_status_t st = hal_brx_mstp_inst_set(backend, k_sdk_add, 0, static_cast<uint16_t>(id));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR MSTP instance set failed for STG %d: swid %d %s", id, swid, kq_status_str(st));
        return nullptr;
    }
    // A record already filed under this id is returned unchanged: its key is not rewritten and it
    // is not counted again.
    if (d->stg_by_id[id])
        return d->stg_by_id[id];
    auto *stg = HAL_BRX_CALLOC_OF(hal_brx_vlan_stg_mapping_entry, 1);
    hal_brx_stg_key_init(&stg->shared_key, type, mst_id, bridge_id);
    stg->stg = static_cast<uint16_t>(id);
    stg->vlans.nbits = k_vlan_bits;
    stg->vlans.bits = HAL_BRX_CALLOC_OF(uint8_t, (k_vlan_bits + 7) / 8);
    stg->ports = hash_table_alloc(k_ports_buckets);
    // From here the record is reachable by id; destruction clears this slot before freeing the
    // record.
    d->stg_by_id[id] = stg;
    hal_brx::pool_clear(d->stg_pool, static_cast<uint32_t>(id));
    if (enter_in_shared_table)
        hal_brx_stg_shared_add(d, stg);
    ++hal_brx_stg_count;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, " %s STG %u stg_type %u msti %u bridge %d  %s mode", __func__, stg->stg, type,
                   mst_id, bridge_id, mode_name(hal_brx_is_pvrst_enabled()));
    return stg;
}

// The usual way to make a group: it is entered in the shared table, so later look-ups by key can
// find it.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_create(hal_brx_backend *backend, uint8_t type, uint32_t bridge_id,
                                                   uint32_t mst_id, uint8_t swid)
{
    return hal_brx_stg_create_wrapper(backend, type, bridge_id, mst_id, swid, 1);
}

// Frees a group and every link to it. The chip instance goes first, since its outcome decides
// whether the id returns to the pool; the record is freed in either case. Null is ignored, and an
// id out of range is fatal. Pass 0 for the last argument if the caller takes the group out of the
// shared table itself.
void hal_brx_stg_destroy_wrapper(hal_brx_backend *backend, hal_brx_vlan_stg_mapping_entry *stg,
                                 uint8_t remove_from_shared_table)
{
    if (!stg)
        return;
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (!d || !stg_id_valid(d, stg->stg))
        hal_brx_module_fatal("(vlan_stg->stg < l2_engine->mdata.max_stgs) && (vlan_stg->stg < ((1024) - (0) + 1))",
                             __FILE__, __LINE__);
    kept_stg kept{stg->shared_key.swid, static_cast<uint16_t>(stg->stg), {}};
    // Refusals are filed by id and the id can be used again, so they are moved out now; left
    // behind, they would be charged to the next group with this id.
    if (auto it = refused_vlans.find(kept.stg); it != refused_vlans.end()) {
        kept.vlans = std::move(it->second);
        refused_vlans.erase(it);
    }
    // While VLANs are still stuck in the instance, its deletion is not even tried. With (5, 100)
    // refused earlier, the status becomes "in use" and the group is kept together with that VLAN.
    const kq_status_t st = kept.vlans.empty()
                               ? hal_brx_mstp_inst_set(backend, k_sdk_delete, stg->shared_key.swid, stg->stg)
                               : KQ_STATUS_RESOURCE_IN_USE;
    const bool chip_keeps = st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND;
    if (chip_keeps) {
        HAL_BRX_ERR("ERR failed to delete STG %u: %s", stg->stg, kq_status_str(st));
        kept_stgs.push_back(std::move(kept));
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "stg destroy STG %u stg_type %u msti %u vlan_stg %p vlan_aware stg %p ", stg->stg,
                   stg->shared_key.type, stg->shared_key.mst_id, static_cast<void *>(stg),
                   static_cast<void *>(stg->vlan_aware_stg));
    // Must come before the record is freed, as the removal reads its key and compares its address.
    if (remove_from_shared_table)
        hal_brx_stg_shared_del(d, stg);
    // A VLAN still mapped here must not keep pointing at the freed record.
    if (!hal_brx_stg_is_empty(stg))
        hal_brx::bridge_vlan_database_walk(
            [](void *value, void *arg) -> int {
                auto *e = static_cast<hal_brx_bridge_vlan_info *>(value);
                if (e->stg == arg)
                    e->stg = nullptr;
                return HASH_TABLE_WALK_CONTINUE;
            },
            stg);
    std::free(stg->vlans.bits);
    stg->vlans.bits = nullptr;
    // If the chip still holds the instance, the id stays out of the pool, or the next group would
    // be built on an instance with old VLANs in it.
    if (!chip_keeps)
        hal_brx::pool_set(d->stg_pool, stg->stg);
    // The lids are freed one by one first, as they are separate heap blocks.
    hash_table_foreach(stg->ports, free_lid, nullptr);
    hash_table_free(stg->ports);
    stg->ports = nullptr;
    d->stg_by_id[stg->stg] = nullptr;
    // Unlink from the VLAN-aware group; only links that name this record are
    // cut, so a successor already in place keeps its link.
    if (hal_brx_vlan_stg_mapping_entry *via = stg->vlan_aware_stg) {
        // In a mode change the owner's link may already name the new group; the comparison keeps
        // that one.
        if (via->ext_vlan_stg == stg)
            via->ext_vlan_stg = nullptr;
        if (stg->vlan && via->vlan_list && stg->vlan < k_vlan_list_size && via->vlan_list[stg->vlan] == stg) {
            via->vlan_list[stg->vlan] = nullptr;
            stg->vlan = 0;
        }
    }
    if (stg->shared_key.type == HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN) {
        if (hal_brx_vlan_stg_mapping_entry *ext = stg->ext_vlan_stg) {
            // The single external link must be mutual; a mismatch means the links are corrupt, and
            // it stops the module rather than cutting some other owner's link.
            if (ext->vlan_aware_stg != stg)
                hal_brx_module_fatal("ext_vlan_stg->vlan_aware_stg == vlan_stg", __FILE__, __LINE__);
            ext->vlan_aware_stg = nullptr;
        }
        // The external-VLAN groups outlive this record: none may keep
        // pointing at it, whether in its list or linked past the budget as
        // its single external group and replaced there since.
        for (uint32_t id = 0; id < d->max_stgs && id <= k_max_stg_id; ++id)
            if (hal_brx_vlan_stg_mapping_entry *ext = d->stg_by_id[id]) {
                if (ext->vlan_aware_stg == stg) {
                    ext->vlan_aware_stg = nullptr;
                    ext->vlan = 0;
                }
            }
    }
    // Only the array of links is released; the groups it named live on.
    std::free(stg->vlan_list);
    // Lowered even when the chip keeps the instance, so kept groups take up ids but do not use up
    // the PVRST budget.
    --hal_brx_stg_count;
    std::free(stg);
}

void hal_brx_stg_destroy(hal_brx_backend *backend, hal_brx_vlan_stg_mapping_entry *stg)
{
    hal_brx_stg_destroy_wrapper(backend, stg, 1);
}

// Tries again to delete the groups the chip refused, each one's stuck VLANs first. Returns 1 when
// none is left. With three kept and the second failing, the first is dropped, the other two stay,
// and the answer is 0.
uint8_t hal_brx_stg_kept_retry(hal_brx_backend *backend)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    size_t done = 0;
    for (; done < kept_stgs.size(); ++done) {
        kept_stg &k = kept_stgs[done];
        while (!k.vlans.empty()) {
            // The VLAN is taken out of this very group: by now it may be
            // mapped into another, which a look-up of its current group
            // would name instead.
            const auto [bridge_id, vlan] = k.vlans.back();
            const kq_status_t st =
                hal_brx_mstp_inst_vlan_list_set(backend, k_sdk_delete, k.swid, k.stg, &vlan, 1, bridge_id);
            if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
                break;
            // Each VLAN is struck off as soon as the chip lets it go, so a later retry goes on
            // from where this one stopped.
            k.vlans.pop_back();
        }
        const kq_status_t st = k.vlans.empty() ? hal_brx_mstp_inst_set(backend, k_sdk_delete, k.swid, k.stg)
                                               : KQ_STATUS_RESOURCE_IN_USE;
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_ERR("ERR kept STG %u delete failed: %s", k.stg, kq_status_str(st));
            break;
        }
        // Only now, with the instance gone from the chip, may the id be given out again.
        if (d)
            hal_brx::pool_set(d->stg_pool, k.stg);
    }
    // The loop stopped at the first failure, so the finished groups are exactly the first "done"
    // entries.
    kept_stgs.erase(kept_stgs.begin(), kept_stgs.begin() + static_cast<std::ptrdiff_t>(done));
    return kept_stgs.empty();
}

uint32_t hal_brx_stg_kept_count(void)
{
    return static_cast<uint32_t>(kept_stgs.size());
}

// An id out of range is fatal, whereas a valid id without a group gives null, which callers must
// check.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_get_by_stg_id(hal_brx_backend *, uint32_t stg)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (!d || !stg_id_valid(d, stg))
        hal_brx_module_fatal("(stg < l2_engine->mdata.max_stgs) && (stg < ((1024) - (0) + 1))", __FILE__, __LINE__);
    return d->stg_by_id[stg];
}

// Maps a VLAN into a group, on the chip first. If that fails, it returns 0 with the VLAN entry and
// the bitmap untouched. A VLAN the chip already has there counts as success. The entry's pointer
// and the group's bit are set together and must stay in step.
uint8_t hal_brx_stg_vlan_member_add(hal_brx_backend *backend, hal_brx_bridge_vlan_info *entry,
                                    hal_brx_vlan_stg_mapping_entry *stg)
{
    const kq_status_t st = hal_brx_mstp_inst_vlan_single_set(backend, k_sdk_add, stg->shared_key.swid,
                                                             entry->bridge_id, stg->stg, entry->vlan_id);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_ERR("ERR failed to add bridge_id %u vlan %d to swid %d STG %d: %s", entry->bridge_id, entry->vlan_id,
                    stg->shared_key.swid, stg->stg, kq_status_str(st));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s vlan stg %p stg %d vid %d bridge id %d", __func__, static_cast<void *>(stg),
                   stg->stg, entry->vlan_id, entry->bridge_id);
    entry->stg = stg;
    vlan_bit_set(stg, entry->vlan_id, true);
    return 1;
}

// Takes a VLAN out of a group. The software mapping is removed even if the chip refuses, so the
// group may then look empty and be destroyed; the refusal is noted so that the destruction knows
// the chip still holds the VLAN.
void hal_brx_stg_vlan_member_del(hal_brx_backend *backend, hal_brx_bridge_vlan_info *entry,
                                 hal_brx_vlan_stg_mapping_entry *stg)
{
    const kq_status_t st = hal_brx_mstp_inst_vlan_single_set(backend, k_sdk_delete, stg->shared_key.swid,
                                                             entry->bridge_id, stg->stg, entry->vlan_id);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_ERR("ERR failed to remove bridge_id %u vlan %d from STG %d: swid %d vlan_stg %p %s", entry->bridge_id,
                    entry->vlan_id, stg->stg, stg->shared_key.swid, static_cast<void *>(stg), kq_status_str(st));
        // The group's deletion takes it out first.
        refused_vlans[static_cast<uint16_t>(stg->stg)].emplace_back(entry->bridge_id, entry->vlan_id);
    }
    entry->stg = nullptr;
    vlan_bit_set(stg, entry->vlan_id, false);
}

// Adds a lid to the group's port table; this touches no chip state. A lid already present, or a
// group without a table, also answers 1.
uint8_t hal_brx_stg_port_member_add(hal_brx_backend *, hal_brx_vlan_stg_mapping_entry *stg, uint32_t lid)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, " %s lid 0x%x vla %d stg %d ", __func__, lid, stg->vlan, stg->stg);
    if (!stg->ports || hash_table_find(stg->ports, &lid, sizeof(lid), nullptr))
        return 1;
    // One heap block serves as both key and value. The table's entry relies on it, so it is freed
    // only when the entry is removed.
    auto *elem = HAL_BRX_CALLOC_OF(uint32_t, 1);
    *elem = lid;
    hash_table_add(stg->ports, elem, sizeof(*elem), elem);
    return 1;
}

// Takes a lid out of the group's port table; a null group or an absent lid is ignored. On the
// reserved VLAN, lid 0x5 stays while lid 0x10000005 is removed.
void hal_brx_stg_port_member_del(hal_brx_backend *, hal_brx_vlan_stg_mapping_entry *stg, uint32_t vlan, uint32_t lid)
{
    if (!stg || !stg->ports)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, " %s lid 0x%x vla %d stg %d ", __func__, lid, vlan, stg->stg);
    // A routed port's lid stays in its layer-3 group while the port keeps the
    // reserved VLAN; a LAG lid leaves all the same.
    if (!(lid & k_lag_lid_bit) && vlan == hal_brx_l3_port_reserved_vlan)
        return;
    void *elem = nullptr;
    if (hash_table_delete(stg->ports, &lid, sizeof(lid), &elem))
        std::free(elem);
}

// Gives the group of a VLAN, or null if the VLAN is unknown or unmapped. With an external VLAN
// from 1 to 4095 and a VLAN-aware group, it gives the external VLAN's group instead, and this may
// create one, so it is not a pure look-up.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_get_by_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                                        uint32_t ext_vlan)
{
    hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    if (!e)
        return nullptr;
    if (ext_vlan >= 1 && ext_vlan <= 4095 && e->stg &&
        e->stg->shared_key.type == HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN)
        return hal_brx_stg_ext_stg_create_update(backend, e->stg, nullptr, bridge_id, static_cast<uint16_t>(ext_vlan));
    return e->stg;
}

// Looks for a group that can be shared. L2 and VLAN-aware types are found by key, where lid and
// swid play no part. Layer-3 groups are matched by swid and lid instead.
hal_brx_vlan_stg_mapping_entry *hal_brx_stg_shared_find(hal_brx_backend *, uint8_t type, uint32_t bridge_id,
                                                        uint32_t mst_id, uint32_t lid, uint8_t swid)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (!d)
        return nullptr;
    hal_brx_stg_shared_key key;
    hal_brx_stg_key_init(&key, type, mst_id, bridge_id);
    if (key.method == k_method_fast) {
        void *found = nullptr;
        if (hash_table_find(d->stg_shared_ht, &key, sizeof(key), &found))
            return static_cast<hal_brx_vlan_stg_mapping_entry *>(found);
    }
    // Picks the lowest-numbered layer-3 group the lid is not yet in, so one lid's routed VLANs are
    // spread over different groups. If lid 0x5 is in group 3 but not in group 4, the answer is 4;
    // if it is in all of them, null makes the caller create one.
    if (type == HAL_BRX_STG_TYPE_L3)
        for (uint32_t id = 0; id < d->max_stgs && id <= k_max_stg_id; ++id) {
            hal_brx_vlan_stg_mapping_entry *s = d->stg_by_id[id];
            if (s && s->shared_key.type == HAL_BRX_STG_TYPE_L3 && s->shared_key.swid == swid &&
                !hash_table_find(s->ports, &lid, sizeof(lid), nullptr))
                return s;
        }
    return nullptr;
}

// Puts a VLAN into the right group and the lid into that group's ports. It keeps the present group
// if that fits, else finds or makes one, moves the VLAN over, and destroys the old group once it
// is empty. Returns 1 on success, or when there is nothing to do, and 0 on failure. The bridge
// VLAN must exist beforehand.
uint8_t hal_brx_stg_vlan_port_update(hal_brx_backend *backend, uint8_t type, uint32_t mst_id, uint32_t bridge_id,
                                     uint32_t vlan, uint16_t stg_id, uint32_t lid, uint8_t swid)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "stg_type %u msti %u bridge_id %u vlan %u, stg %u, lid 0x%x", type, mst_id,
                   bridge_id, vlan, stg_id, lid);
    if (type == HAL_BRX_STG_TYPE_L3 && lid == 0)
        return 1;
    hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    if (!e) {
        HAL_BRX_ERR("ERR bridge %u vlan %u not yet created", bridge_id, vlan);
        return 0;
    }
    hal_brx_vlan_stg_mapping_entry *cur = e->stg;
    // The present group fits if any id will do and the type is the same, or if it is the very
    // group asked for.
    if (cur && ((stg_id == HAL_BRX_STG_ID_ANY && cur->shared_key.type == type) || stg_id == cur->stg)) {
        // A group of mode 0 takes the lid for whichever VLAN it serves; a PVRST group takes it
        // only for the VLAN it was made for.
        if (vlan == cur->vlan || cur->shared_key.mode == 0)
            hal_brx_stg_port_member_add(backend, cur, lid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vlan %u : %u STG %d mode %d already assigned", vlan, cur->vlan, cur->stg,
                       cur->shared_key.mode);
        return 1;
    }
    const bool pvrst = hal_brx_is_pvrst_enabled();
    hal_brx_vlan_stg_mapping_entry *stg = nullptr;
    if (stg_id == HAL_BRX_STG_ID_ANY) {
        // Within the budget each PVRST VLAN gets a group of its own, without a search for one to
        // share. With 549 groups one more is made; from 550 on, an existing group is looked up
        // first.
        const bool own = pvrst && type == HAL_BRX_STG_TYPE_L2 && hal_brx_stg_count <= k_pvrst_budget;
        if (!own)
            stg = hal_brx_stg_shared_find(backend, type, bridge_id, mst_id, lid, swid);
        if (!stg) {
            stg = hal_brx_stg_create(backend, type, bridge_id, vlan, swid);
            if (!stg)
                return 0;
            // The new group is already counted, hence the extra 1: a group made at a count of 549
            // now sees 550 and still records its VLAN.
            if (pvrst && type == HAL_BRX_STG_TYPE_L2 && hal_brx_stg_count <= k_pvrst_budget + 1)
                stg->vlan = static_cast<uint16_t>(vlan);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "PVST %s  instance %d  create vlan : %d ", __func__, stg->stg, vlan);
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "found vlan %d stg %d", vlan, stg->stg);
        }
    } else {
        stg = hal_brx_stg_get_by_stg_id(backend, stg_id);
        if (!stg) {
            HAL_BRX_ERR("ERR STG %d not yet created", stg_id);
            return 0;
        }
    }
    // A VLAN turning VLAN-aware first leaves its old group. Without PVRST that old group is
    // offered as the external group, so it can be reused with its ports instead of being
    // destroyed.
    if (type == HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN) {
        if (cur)
            hal_brx_stg_vlan_member_del(backend, e, cur);
        if (!pvrst) {
            hal_brx_vlan_stg_mapping_entry *ext = hal_brx_stg_ext_stg_create_update(backend, stg, cur, bridge_id, 0);
            if (!ext)
                return 0;
            // Forgetting it here keeps the clean-up below from destroying a group that is now
            // linked to the VLAN-aware one.
            if (ext == cur)
                cur = nullptr; // kept as the external-VLAN group
        }
    }
    // The VLAN leaves its old group before joining the new one, and the old group is destroyed
    // when that was its last VLAN.
    if (cur && cur != stg) {
        hal_brx_stg_vlan_member_del(backend, e, cur);
        if (hal_brx_stg_is_empty(cur))
            hal_brx_stg_destroy(backend, cur);
    }
    if (!hal_brx_stg_vlan_member_add(backend, e, stg))
        return 0;
    hal_brx_stg_port_member_add(backend, stg, lid);
    return 1;
}

// Rebuilds the shared groups after a switch between RSTP and PVRST; prev_mode is the mode left, 0
// for RSTP. The new mode must already be in force when this is called. The order matters: walk and
// replace the old groups, enter the new ones in the shared table, then free the outdated link
// lists and the two helper tables.
uint8_t hal_brx_stg_del_on_mode_change(hal_brx_backend *backend, uint8_t prev_mode)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    HAL_BRX_INFO(" %s mode change prev mode %s ", __func__, mode_name(prev_mode));
    if (!d)
        return 1;
    mode_change mc{backend, prev_mode != 0, hash_table_alloc(32), nullptr};
    if (mc.prev_pvrst)
        mc.vlan_aware = hash_table_alloc(64);
    // Layer-3 groups are not in this table, so the mode change leaves them as they are.
    hash_table_foreach(d->stg_shared_ht, hal_brx_del_all_stg_by_mode, &mc);
    hash_table_foreach(
        mc.transitioned,
        [](void *value, void *) -> int {
            auto *stg = static_cast<hal_brx_vlan_stg_mapping_entry *>(value);
            HAL_BRX_DBG(" %s STG %d ", "stg_add_transitioned_stg_to_hash_table", stg->stg);
            // Safe only now that the walk over the shared table has ended; from here on the new
            // groups can be found by key.
            hal_brx_stg_shared_add(hal_brx::l2_data(), stg);
            return HASH_TABLE_WALK_CONTINUE;
        },
        nullptr);
    // This table exists only when PVRST was left, the case in which per-VLAN lists become useless.
    if (mc.vlan_aware) {
        hash_table_foreach(
            mc.vlan_aware,
            [](void *value, void *) -> int {
                auto *stg = static_cast<hal_brx_vlan_stg_mapping_entry *>(value);
                HAL_BRX_DBG(" %s STG %d ", "bridge_vlan_stg_vlan_list_del", stg->stg);
                std::free(stg->vlan_list);
                // Set to null so that a later return to PVRST allocates a fresh list and
                // destroying the owner does not free this one twice.
                stg->vlan_list = nullptr;
                return HASH_TABLE_WALK_CONTINUE;
            },
            nullptr);
        hash_table_free(mc.vlan_aware);
    }
    hash_table_free(mc.transitioned);
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_stg_del_on_mode_change);
