// EVPN multihoming on interface records.  A bond of an Ethernet segment has a
// backup: a layer-2 next-hop group of the peers serving the same segment.
// While the bond forwards, its MACs point at the bond; when it cannot, they
// are pointed at the group's ECMP container ("set"), and back ("unset") when
// it can again; "clear" deletes the redirected entries.  The MACs of an
// interface are found in its MAC user database, which the multihoming MAC
// table keeps.
#include "hal_brx_if_mh.h"

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_bond_mh.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "acl_apps/hal_brx_flx_iacl_qinq.h"
#include "hal_brx_if_text.h"
#include "hal_brx_if_vlan.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "nexthop/hal_brx_l2_nexthop.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_sdk_handle.h"
#include "overlay/hal_brx_vpn.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"

using hal_brx::if_text;

namespace {

// Turns a bond's forwarding or carrier change into the redirect or restore of its MACs. An event
// becomes a set, unset or clear operation, which hal_brx_if_mac_user_db_process carries out
// through a hook of the interface module or, without one, through the default code below. The
// default either rewrites the MAC entries in batches by walking the interface's MAC user database,
// or programs protection rules per vport. The bits in mac_user_db_state tie the steps together:
// the active bit must be set before a migration, an unset or a clear has any effect, and the
// method bits make the undo match the set. Group changes enter separately, with a list of
// interfaces to migrate or flush. The non-DF, split-horizon and QinQ handlers stand beside this
// path and don't touch that state.
constexpr uint32_t k_fwd_clear = 0;
constexpr uint32_t k_fwd_forwarding = 3;
// The redirect handler receives these as its forwarding state. Carrier up has the same value as
// k_fwd_forwarding, 3, and so becomes an unset; carrier down, 4, matches neither named state and
// so becomes a set.
constexpr uint32_t k_carrier_up_event = 3;
constexpr uint32_t k_carrier_down_event = 4;
constexpr uint32_t k_es_bond = 0x80000u;
// A set writes two rules per vport, one for each of these key kinds, while an unset writes a
// single rule with its own kind.
constexpr uint32_t k_flp_set_kind_first = 3;
constexpr uint32_t k_flp_set_kind_second = 5;
constexpr uint32_t k_flp_unset_kind = 1;
constexpr uint32_t k_flp_set_data = 1;
constexpr uint32_t k_flp_unset_data = 3;

bool verbose()
{
    return HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_VLAN_IF) && HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_VLAN_IF_VERBOSE);
}

// Null when the module table isn't there yet, so callers must test the result before they look for
// a hook.
const hal_brx_if_module_ops *if_ops()
{
    return hal_brx_module_ht_get() ? hal_brx::ops_of<HAL_BRX_MODULE_INTERFACE>() : nullptr;
}

// ---- the walks over a MAC user database -----------------------------------

enum class walk_kind { set_unset, clear, migrate };

// State of one pass over one or more MAC user databases. The list collects records until
// batch_size is reached, then list_flush sends and empties it. With a batch size of 100 and 250
// records, the collector flushes at 100 and 200 and the caller sends the last 50, which leaves
// total_pushed at 250. The result starts at 1, and a short batch turns it to 0 for the rest of the
// walk.
struct hal_brx_if_mac_user_walk {
    hal_brx_if_t *ifp;
    hal_brx_hw_mac_list list;
    hal_brx_backend *backend;
    uint32_t total_programmed;
    uint32_t total_pushed;
    uint32_t last_programmed;
    uint32_t batch_size;
    uint32_t l2_nhg_id;
    uint8_t result;
    uint8_t push_result;
    uint8_t set;
    walk_kind kind;
};

const char *op_name(const hal_brx_if_mac_user_walk &w)
{
    switch (w.kind) {
    case walk_kind::clear:
        return "clear";
    case walk_kind::migrate:
        return "migrate";
    default:
        return w.set ? "set" : "unset";
    }
}

void trace_record(const hal_brx_if_mac_user_walk &w, const kq_fdb_uc_mac_addr_params_t &rec)
{
    if (!verbose())
        return;
    char m[64];
    hw_mac_addr_to_str(rec.mac_addr, m);
    HAL_BRX_DBG("IF: %s: [%s] : hw mac %s vid %d dest %d type %d action %d", if_text(w.ifp).str(), op_name(w), m,
                rec.fid_vid, static_cast<int>(rec.log_port), rec.entry_type, rec.action);
}

// Builds the hardware record for one MAC and appends it to the walk's list; nothing reaches the
// chip until list_flush. Set, migrate and clear build a record aimed at the next-hop group, while
// unset builds the entry's own record. A return of 0 means that no record could be built.
HAL_BRX_NODISCARD uint8_t hal_brx_if_brmac_list_push(hal_brx_if_mac_user_walk *w, hal_brx_l2_mac_table_entry *entry)
{
    kq_fdb_uc_mac_addr_params_t rec{};
    switch (w->kind) {
    case walk_kind::clear:
        if (!hal_brx_l2_mac_nhg_hw_addr_set(w->backend, entry, w->l2_nhg_id, HAL_BRX_BRMAC_SYNC_DEL, &rec))
            return 0;
        break;
    case walk_kind::migrate:
    case walk_kind::set_unset:
        if (w->kind == walk_kind::migrate || w->set) {
            // A MAC whose VLAN has no VNI, or whose logical network is down, is left as it is.
            // This counts as success although nothing is appended, so the list may be shorter than
            // the number of keys walked.
            if (!hal_brx_if_backup_nh_l2_mac_valid(w->backend, entry))
                return 1;
            if (!hal_brx_l2_mac_nhg_hw_addr_set(w->backend, entry, w->l2_nhg_id, HAL_BRX_BRMAC_SYNC_ADD, &rec))
                return 0;
        } else {
            // The restore is an add too: the entry's own record replaces the redirected one, so
            // there is no moment between a delete and an add in which the MAC is missing.
            hal_brx_hw_mac_addr own{};
            if (!hal_brx_l2_mac_hw_addr_set(w->backend, entry, HAL_BRX_BRMAC_SYNC_ADD, &own))
                return 0;
            rec = own.mac;
        }
        break;
    }
    hal_brx_hw_mac_list_append(&w->list, &rec);
    trace_record(*w, rec);
    return 1;
}

// Sends the list; a count short of the list's fails the walk.
void list_flush(hal_brx_if_mac_user_walk *w, bool final)
{
    // Only a clear deletes. Set, unset and migrate all send adds, as an add replaces the entry
    // already there.
    const uint32_t cmd = w->kind == walk_kind::clear ? KQ_ACCESS_CMD_DELETE : KQ_ACCESS_CMD_ADD;
    const uint32_t pushed = static_cast<uint32_t>(w->list.count);
    const uint32_t done = hal_brx_brmac_list_hw_set(w->backend, cmd, &w->list);
    if (done != pushed) {
        if (final && w->kind == walk_kind::clear)
            HAL_BRX_ERR("ERR IF: %s: failed to delete mac list %d -> %d", if_text(w->ifp).str(),
                        static_cast<int>(pushed), static_cast<int>(done));
        else
            HAL_BRX_ERR("ERR IF: %s: failed to update mac list %d -> %d", if_text(w->ifp).str(),
                        static_cast<int>(pushed), static_cast<int>(done));
        w->result = 0;
    }
    w->last_programmed = done;
    w->total_pushed += pushed;
    w->total_programmed += done;
    // The collector goes on appending to this same list, and both its batch test and the callers'
    // check for leftovers read the count, so it must start from empty again.
    hal_brx_hw_mac_list_free(&w->list);
}

// One MAC user key: a key whose MAC left the table is dropped (the walk
// removes it, the copy is freed here); the others are pushed.
int hal_brx_if_mac_user_db_update_collector_cb(void *value, void *arg)
{
    auto *w = static_cast<hal_brx_if_mac_user_walk *>(arg);
    // The stored value is the same allocation as the hash key, so the single free below releases
    // both.
    auto *key = static_cast<hal_brmac_key *>(value);
    hal_brx_l2_mac_table_entry *entry = nullptr;
    char k[256];
    if (!hal_brx_l2_mac_find(w->backend, key, &entry) || !entry) {
        // The key is formatted for the log before it is freed.
        HAL_BRX_ERR("ERR IF: %s: [%s] : mac %s doesnt exist", if_text(w->ifp).str(), op_name(*w),
                    hal_brmac_key_to_string(key, k));
        std::free(key);
        return HASH_TABLE_WALK_REMOVE;
    }
    // A failed push is logged and the walk goes on, so one MAC can't keep the others from being
    // programmed.
    w->push_result = hal_brx_if_brmac_list_push(w, entry);
    if (w->push_result != 1)
        HAL_BRX_ERR("ERR IF: %s: [%s] : mac %s push op failed", if_text(w->ifp).str(), op_name(*w),
                    hal_brmac_key_to_string(key, k));
    if (w->list.count >= w->batch_size)
        list_flush(w, false);
    return HASH_TABLE_WALK_CONTINUE;
}

// Prepares a walk with an empty list and a result of success. The set argument matters for the
// set_unset kind, where it picks the direction; the other kinds are decided by the kind alone.
hal_brx_if_mac_user_walk walk_start(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t nhg_id, walk_kind kind,
                                    uint8_t set)
{
    hal_brx_if_mac_user_walk w{};
    w.ifp = ifp;
    w.backend = backend;
    w.batch_size = hal_brx_brmac_hw_batch_size_get(backend);
    // With a size of 0 the collector's test would hold even for an empty list and flush after
    // every key. A size of 1 sends each record on its own instead.
    if (w.batch_size == 0)
        w.batch_size = 1;
    w.l2_nhg_id = nhg_id;
    w.result = 1;
    w.set = set;
    w.kind = kind;
    return w;
}

// ---- set and unset --------------------------------------------------------

uint8_t method_gate(hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t set)
{
    // The gate of both methods: a set needs the Ethernet segment flag on the bond, and an unset
    // needs a redirect in force. A return of 0 means there is nothing to do, which the callers
    // report as success, not as a failure.
    if (set && !(ifp->hal_if.flags & k_es_bond)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not set", if_text(ifp).str(),
                       ifp->hal_if.backup_nhid);
        return 0;
    }
    if (!set && !hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not active", if_text(ifp).str(),
                       ifp->hal_if.backup_nhid);
        return 0;
    }
    return 1;
}

// Moves the MACs by rewriting each entry: the walk sends full batches as it goes, and what is left
// over is sent after it. The cost grows with the number of MACs on the bond, whereas the
// protection method grows with the number of vports.
uint8_t hal_brx_if_mac_user_db_backup_nh_process_with_mac_upd(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                              uint32_t nhg_id, uint8_t set)
{
    if (!method_gate(backend, ifp, set))
        return 1;
    hal_brx_if_mac_user_walk w = walk_start(backend, ifp, nhg_id, walk_kind::set_unset, set);
    if (ifp->mac_user_db)
        hash_table_foreach(ifp->mac_user_db, hal_brx_if_mac_user_db_update_collector_cb, &w);
    if (w.list.count) {
        list_flush(&w, true);
        HAL_BRX_INFO("IF: %s: (Mac Upd) mac backup nh 0x%x %s macs %d -> %d", if_text(ifp).str(),
                     ifp->hal_if.backup_nhid, set ? "set" : "unset", static_cast<int>(w.total_pushed),
                     static_cast<int>(w.total_programmed));
    }
    hal_brx_hw_mac_list_free(&w.list);
    return w.result;
}

// Carries the container and direction to the vport callback, and brings back 0 in result if any
// rule was refused.
struct flp_walk {
    uint32_t ecmp_id;
    uint8_t set;
    uint8_t result;
};

// Every rule's status counts: a refused rule fails the method, the other
// vports are still programmed.
int hal_brx_if_mac_user_db_flp_vport_cb(void *value, void *arg)
{
    auto *w = static_cast<flp_walk *>(arg);
    const auto *vport = static_cast<const hal_brx_if_vport_entry *>(value);
    kq_fdb_uc_local_protect_key_t key;
    kq_fdb_uc_local_protect_data_t data;
    const uint32_t kinds[2] = {k_flp_set_kind_first, k_flp_set_kind_second};
    const int calls = w->set ? 2 : 1;
    for (int i = 0; i < calls; ++i) {
        hal_brx_if_flp_records_fill(vport, w->ecmp_id, w->set, w->set ? kinds[i] : k_flp_unset_kind, &key, &data);
        const kq_status_t st = hal_brx_sdk_fdb_uc_local_protect_set(brx_handle, w->set, &key, &data);
        // A missing entry is accepted, so an unset that is sent again after a partial failure
        // isn't held up by rules that are already gone.
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
            w->result = 0;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Redirects whole vports to the group's ECMP container, or gives them back, without touching
// single MAC entries. If the group can't be found, no rule is written and the result is success.
uint8_t hal_brx_if_mac_user_db_backup_nh_process_with_flp(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                          uint32_t nhg_id, uint8_t set)
{
    if (!method_gate(backend, ifp, set))
        return 1;
    flp_walk w{0, set, 1};
    if (hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id)) {
        const auto *info = static_cast<const hal_brx_l2_nhg_backend_info *>(nhg->backend);
        // A container id of 0 counts as not allocated. The failure reaches
        // hal_brx_if_mac_user_db_process, which for an unset or clear then keeps the bond active
        // so that it can be tried again.
        if (!info || !info->ecmp_id.sdk_id) {
            char text[256];
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: L2ECMP: ecmp id invalid l2nhg 0x%x %s", if_text(ifp).str(),
                           nhg_id, hal_l2_nhg_to_string(nhg, text));
            return 0;
        }
        w.ecmp_id = info->ecmp_id.sdk_id;
        if (ifp->ext_vlan_vport_ht)
            hash_table_foreach(ifp->ext_vlan_vport_ht, hal_brx_if_mac_user_db_flp_vport_cb, &w);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: (FLP) mac backup nh 0x%x %s for %d vports", if_text(ifp).str(),
                   ifp->hal_if.backup_nhid, set ? "set" : "unset", hash_table_count(ifp->ext_vlan_vport_ht));
    return w.result;
}

// Whether the bond's redirect is (to be) undone with fast local protection:
// the method its set used, or the current setting when no default set ran.
bool flp_method(const hal_brx_if_t *ifp)
{
    // The FLP bit means something only while the METHOD bit is set. If a set ran with fast local
    // protection and the setting is then switched off, both bits are still there, so the unset
    // takes the protection path and removes the rules that the set wrote.
    if (ifp->mac_user_db_state & HAL_BRX_IF_MAC_DB_BACKUP_METHOD)
        return ifp->mac_user_db_state & HAL_BRX_IF_MAC_DB_BACKUP_FLP;
    return hal_evpn_multihoming_fast_local_protect_enabled();
}

uint8_t hal_brx_if_mac_user_db_backup_nh_default_process(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                         uint32_t nhg_id, uint8_t set)
{
    // A set fixes the method until the redirect is undone; a set sent again
    // while active keeps it, so that the unset undoes what is in force.
    if (set && !(ifp->mac_user_db_state & HAL_BRX_IF_MAC_DB_BACKUP_METHOD))
        ifp->mac_user_db_state |= HAL_BRX_IF_MAC_DB_BACKUP_METHOD |
                                  (hal_evpn_multihoming_fast_local_protect_enabled() ? HAL_BRX_IF_MAC_DB_BACKUP_FLP : 0);
    if (flp_method(ifp))
        return hal_brx_if_mac_user_db_backup_nh_process_with_flp(backend, ifp, nhg_id, set);
    return hal_brx_if_mac_user_db_backup_nh_process_with_mac_upd(backend, ifp, nhg_id, set);
}

// A module's hook replaces the default method entirely. The active bit and the group's user list
// are handled by the caller in both cases, so a hook has only the MACs to move.
uint8_t backup_process(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t nhg_id, uint8_t set)
{
    const hal_brx_if_module_ops *ops = if_ops();
    if (ops && ops->bkup_nh_mac_process)
        return ops->bkup_nh_mac_process(backend, ifp, nhg_id, set);
    return hal_brx_if_mac_user_db_backup_nh_default_process(backend, ifp, nhg_id, set);
}

// ---- clear ----------------------------------------------------------------

uint8_t hal_brx_if_mac_user_db_backup_nh_clear(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t nhg_id)
{
    // Without an active redirect there are no redirected entries to delete, so this is a success.
    if (!hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not active", if_text(ifp).str(), nhg_id);
        return 1;
    }
    // With fast local protection the set redirected the bond's vports to the
    // group's container: they are given back first, as the group's delete
    // releases the container right after this clear.
    uint8_t vports = 1;
    if (flp_method(ifp))
        vports = hal_brx_if_mac_user_db_backup_nh_process_with_flp(backend, ifp, nhg_id, 0);
    // The MAC entries are deleted under either method, and also when giving back the vports
    // failed, so that as much as possible is undone in one call.
    hal_brx_if_mac_user_walk w = walk_start(backend, ifp, nhg_id, walk_kind::clear, 0);
    if (ifp->mac_user_db)
        hash_table_foreach(ifp->mac_user_db, hal_brx_if_mac_user_db_update_collector_cb, &w);
    if (w.list.count) {
        list_flush(&w, true);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: mac backup nh 0x%x cleared macs %d -> %d", if_text(ifp).str(),
                       nhg_id, static_cast<int>(w.total_pushed), static_cast<int>(w.total_programmed));
    }
    hal_brx_hw_mac_list_free(&w.list);
    // Both halves must succeed. If the vports were refused but every MAC was deleted, the result
    // is still 0, the caller keeps the bond active, and a repeated clear runs both halves again.
    return w.result && vports ? 1 : 0;
}

uint8_t backup_clear(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t nhg_id)
{
    const hal_brx_if_module_ops *ops = if_ops();
    if (ops && ops->bkup_nh_mac_clear)
        return ops->bkup_nh_mac_clear(backend, ifp, nhg_id);
    return hal_brx_if_mac_user_db_backup_nh_clear(backend, ifp, nhg_id);
}

// ---- migration --------------------------------------------------------------

uint8_t hal_brx_if_l2_nhg_migrate_process(hal_brx_if_mac_user_walk *w, hal_brx_if_t *ifp)
{
    // One walk serves all interfaces of a migration, so the list is emptied and the walk pointed
    // at this interface and its group before anything is collected.
    hal_brx_hw_mac_list_free(&w->list);
    w->ifp = ifp;
    w->l2_nhg_id = ifp->hal_if.backup_nhid;
    if (!(ifp->hal_if.flags & k_es_bond)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not set", if_text(ifp).str(),
                       w->l2_nhg_id);
        // An interface that isn't redirected has nothing to move and must not fail the migration
        // of the others.
        return 1;
    }
    if (!hal_brx_if_backup_nexthop_is_active(w->backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not active", if_text(ifp).str(),
                       w->l2_nhg_id);
        return 1;
    }
    // A short batch fails the whole migration (w->result), not this interface.
    if (ifp->mac_user_db)
        hash_table_foreach(ifp->mac_user_db, hal_brx_if_mac_user_db_update_collector_cb, w);
    if (w->list.count) {
        list_flush(w, true);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: mac backup nh 0x%x migrated  macs %d -> %d", if_text(ifp).str(),
                       ifp->hal_if.backup_nhid, static_cast<int>(w->total_pushed),
                       static_cast<int>(w->total_programmed));
    }
    hal_brx_hw_mac_list_free(&w->list);
    return 1;
}

} // namespace

extern "C" {

// ---- the handlers -----------------------------------------------------------

bool hal_brx_if_evpn_mh_bond_redirect_handler(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_nhid,
                                              uint32_t new_nhid, uint32_t fwd_state)
{
    // Set is the fallback: 0 gives clear, 3 gives unset, and every other state, such as 1, 2 or
    // the carrier-down 4, redirects the bond to its backup.
    uint32_t op = HAL_BRX_IF_MAC_DB_SET;
    const char *name = "set";
    if (fwd_state == k_fwd_clear) {
        op = HAL_BRX_IF_MAC_DB_CLEAR;
        name = "clear";
    } else if (fwd_state == k_fwd_forwarding) {
        op = HAL_BRX_IF_MAC_DB_UNSET;
        name = "unset";
    }
    HAL_BRX_INFO("IF: %s: EVPN-MH: redirect triggered backup-NHG [0x%x/0x%x]-%s", if_text(ifp).str(), old_nhid,
                 new_nhid, name);
    return hal_brx_if_mac_user_db_process(backend, ifp, old_nhid, new_nhid, op) == 1;
}

bool hal_brx_if_evpn_mh_block_bum_handler(hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t block)
{
    // Without multihoming there is no filter to maintain, so the request counts as done.
    if (!hal_brx_backend_multihoming_config) {
        HAL_BRX_DBG("IF: %s: EVPN MH is not enabled", if_text(ifp).str());
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: block-bum %s", if_text(ifp).str(), block ? "add" : "remove");
    if (block)
        return hal_brx_bond_non_df_filter_add(backend, ifp) == 1;
    return hal_brx_bond_non_df_filter_remove(backend, ifp, static_cast<uint32_t>(hal_vxlan_flood_ctrl)) == 1;
}

// Replaces the bond's split-horizon peers, old ones first. Either array may be null to skip its
// half, and zero entries are empty slots. A failed removal is remembered in the result but doesn't
// keep the new peers from being added.
bool hal_brx_if_evpn_mh_sph_filter_handler(hal_brx_backend *backend, hal_brx_if_t *ifp, const uint32_t *old_peers,
                                           const uint32_t *new_peers)
{
    if (!hal_brx_backend_multihoming_config) {
        HAL_BRX_DBG("IF: %s: EVPN MH is not enabled", if_text(ifp).str());
        return true;
    }
    bool ok = true;
    if (old_peers) {
        // Unlike the adds, removal goes on past a refused peer, so that one failure leaves as few
        // old filters behind as possible.
        bool removed = true;
        for (int i = 0; i < HAL_IF_SPH_PEERS; ++i)
            if (old_peers[i] && !hal_brx_bond_sph_filter_remove(backend, ifp, &old_peers[i]))
                removed = false;
        if (!removed) {
            HAL_BRX_ERR("ERR IF: %s: Failed to remove old sph-filters for bond", if_text(ifp).str());
            ok = false;
        }
    }
    if (new_peers) {
        // The first refused peer stops the adds, as a member's does: sent
        // again, the peers after it are added in their order.
        bool added = true;
        for (int i = 0; i < HAL_IF_SPH_PEERS && added; ++i)
            if (new_peers[i] && !hal_brx_bond_sph_filter_add(backend, ifp, &new_peers[i]))
                added = false;
        if (!added) {
            HAL_BRX_ERR("ERR IF: %s: Failed to add new sph-filters for bond", if_text(ifp).str());
            ok = false;
        }
    }
    return ok;
}

// Adds or removes the QinQ rule of an interface for one bridge VLAN. The user is identified by
// interface key and bridge VLAN; a removal fills in just these, and leaves the VNI and VFID at
// zero.
uint8_t hal_brx_if_handle_dt_intf(hal_brx_backend *backend, hal_brx_if_t *ifp, uint16_t bridge_vlan, uint8_t set)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "handle %s of IF: %s on bridge_vlan %d", set ? "enable" : "disable",
                   if_text(ifp).str(), bridge_vlan);
    hal_brx_l2_qinq_user user;
    std::memset(&user, 0, sizeof user);
    user.key = ifp->hal_if.key;
    user.bridge_vlan = bridge_vlan;
    const uint32_t bridge_id = ifp->hal_if.bridge_id;
    if (set) {
        // The rule is refused if the bridge doesn't exist or is VLAN-aware. The check must come
        // first because the VNI is read from the bridge record.
        const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
        if (!br || (br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE))
            return 0;
        user.vni = br->vni;
        user.vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(backend, bridge_id, bridge_vlan));
        if (!hal_brx_l2_qinq_user_add(backend, &user)) {
            HAL_BRX_ERR("ERR IF: %s: Failed to add DT IACL on bridge %d", if_text(ifp).str(), bridge_id);
            return 0;
        }
        // The flag changes only after the rule was accepted, here and in the removal below, so
        // after a failure it still shows the earlier state.
        ifp->ifp_flags |= HAL_BRX_IFP_FLAG_DT_INTF;
        return 1;
    }
    if (!hal_brx_l2_qinq_user_remove(backend, &user)) {
        HAL_BRX_ERR("ERR IF: %s: Failed to delete DT IACL", if_text(ifp).str());
        return 0;
    }
    ifp->ifp_flags &= ~HAL_BRX_IFP_FLAG_DT_INTF;
    return 1;
}

// ---- the MAC user database --------------------------------------------------

uint8_t hal_brx_if_mac_user_process(hal_brx_backend *backend, uint32_t cmd, const hal_brx_l2_mac_table_entry *entry,
                                    const hal_if_key *key)
{
    // Keeps the interface's set of MAC keys in step with the MAC table. An interface that is gone,
    // or has no database, needs no bookkeeping and gives success; 0 is returned just for an
    // unknown command.
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: failed to get interface", if_text(key).str());
        return 1;
    }
    if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE) {
        HAL_BRX_ERR("ERR IF: %s: invalid command %d", if_text(ifp).str(), static_cast<int>(cmd));
        return 0;
    }
    if (!ifp->mac_user_db)
        return 1;
    const hal_brmac_key *mk = &entry->key;
    if (cmd == KQ_ACCESS_CMD_ADD) {
        // A key already present is left alone, so adding the same MAC twice neither allocates a
        // second copy nor replaces the one the table holds.
        if (hash_table_find(ifp->mac_user_db, mk, sizeof *mk, nullptr))
            return 1;
        auto *copy = HAL_BRX_CALLOC_OF(hal_brmac_key, 1);
        *copy = *mk;
        // The copy serves as both key and value. It belongs to the table until a delete hands it
        // back to be freed, or until the collector drops it during a walk.
        const int rc = hash_table_add(ifp->mac_user_db, copy, sizeof *copy, copy);
        KESTD_FATAL_ASSERT(rc);
        return 1;
    }
    void *stored = nullptr;
    if (hash_table_delete(ifp->mac_user_db, mk, sizeof *mk, &stored))
        std::free(stored);
    return 1;
}

// Runs one operation and keeps three things consistent: the MACs in hardware, the state bits, and
// the groups' lists of interfaces using them. The order differs by direction: a set registers the
// bond and marks it active before the MACs move, while unset and clear let go of both only after
// the hardware work succeeded.
uint8_t hal_brx_if_mac_user_db_process(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_nhid,
                                       uint32_t new_nhid, uint32_t op)
{
    const if_text name(ifp);
    // The group user calls take the interface key, so it is copied once here for all the branches.
    const hal_if_key key = ifp->hal_if.key;
    uint8_t rc = 1;
    const char *op_text = "set";
    switch (op) {
    case HAL_BRX_IF_MAC_DB_SET:
        if (!hal_l2_nhg_exists(new_nhid)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: [set]: backup l2nhg 0x%x not yet created. skipping redirect",
                           name.str(), new_nhid);
        } else {
            // The bond is marked active before its MACs are moved, so a set
            // that failed part-way finds it active when it is tried again:
            // the method runs again all the same (an FDB add replaces the
            // entry, a protection rule replaces the vport's rule).
            if (hal_brx_if_backup_nexthop_is_active(backend, ifp))
                HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: mac db already backup 0x%x active state", name.str(),
                               new_nhid);
            hal_brx::dropped(hal_brx_l2_nhg_if_user_set(backend, new_nhid, key), hal_brx::why::logged);
            ifp->mac_user_db_state |= HAL_BRX_IF_MAC_DB_BACKUP_ACTIVE;
            rc = backup_process(backend, ifp, new_nhid, 1);
        }
        break;
    case HAL_BRX_IF_MAC_DB_UNSET:
        op_text = "unset";
        if (!hal_l2_nhg_exists(new_nhid)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                           "IF: %s: [unset]: backup l2nhg 0x%x doesn't exists. skipping redirect", name.str(),
                           new_nhid);
        } else {
            rc = backup_process(backend, ifp, new_nhid, 0);
            // A refused restore leaves the bond redirected: it stays active
            // and the group's user, so that the unset sent again, or the
            // group's delete, finishes it.
            if (rc == 1) {
                hal_brx_l2_nhg_if_user_unset(backend, new_nhid, key);
                // Zeroing drops the active bit together with the method bits, so the next set
                // chooses its method afresh from the current setting.
                ifp->mac_user_db_state = 0;
            }
        }
        break;
    case HAL_BRX_IF_MAC_DB_CLEAR: {
        op_text = "clear";
        // The old group is preferred, as it is the one the entries point at when the backup
        // changes. With 0x10/0x20 the clear works on 0x10; hal_brx_if_l2_nhg_flush passes 0 as the
        // old id, so 0/0x20 works on 0x20.
        const uint32_t nhg = old_nhid ? old_nhid : new_nhid;
        if (nhg)
            rc = backup_clear(backend, ifp, nhg);
        // A refused clear leaves the bond redirected: it stays active and
        // the group's user, so that the clear sent again, or the group's
        // delete, finishes it.
        if (rc != 1)
            break;
        if (nhg)
            hal_brx_l2_nhg_if_user_unset(backend, nhg, key);
        ifp->mac_user_db_state = 0;
        break;
    }
    default:
        KESTD_FATAL_ASSERT(0);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: [%s]: backup-nh [0x%x/0x%x]", name.str(), op_text, old_nhid,
                   new_nhid);
    // The old group loses this user once the bond no longer depends on it. After a set that holds
    // even if some MACs were refused, since the retry works with the new group; after a refused
    // unset or clear the old group must keep the bond.
    if (old_nhid && old_nhid != new_nhid && (rc == 1 || op == HAL_BRX_IF_MAC_DB_SET))
        hal_brx_l2_nhg_if_user_unset(backend, old_nhid, key);
    if (rc != 1)
        HAL_BRX_ERR("ERR IF: %s: failed to process mac db for op %d", name.str(), static_cast<int>(op));
    return rc;
}

// Needs both the active bit and the bond type. A null interface gives 0, and the bit on anything
// but a bond is logged and treated as inactive.
uint8_t hal_brx_if_backup_nexthop_is_active(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (!ifp || !(ifp->mac_user_db_state & HAL_BRX_IF_MAC_DB_BACKUP_ACTIVE))
        return 0;
    if (ifp->hal_if.key.type == HAL_IF_TYPE_BOND)
        return 1;
    HAL_BRX_ERR("ERR IF: %s: backup next hop is not bond", if_text(ifp).str());
    return 0;
}

// The same question asked by key, for callers that don't hold the interface record; an unknown
// interface counts as not active.
uint8_t hal_brx_if_mac_user_db_backup_active(hal_brx_backend *backend, const hal_if_key *key)
{
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: if doesn't exists", if_text(key).str());
        return 0;
    }
    if (!hal_brx_if_backup_nexthop_is_active(backend, ifp))
        return 0;
    if (verbose())
        HAL_BRX_DBG("IF: %s: mac user db is backup active", if_text(ifp).str());
    return 1;
}

// Tells whether a MAC can be pointed at the backup group: its bridge VLAN must map to a VNI other
// than 0 and 0xffffffff, and that VXLAN network must be operationally up.
uint8_t hal_brx_if_backup_nh_l2_mac_valid(hal_brx_backend *backend, const hal_brx_l2_mac_table_entry *entry)
{
    const uint16_t vlan = static_cast<uint16_t>(entry->key.vlan);
    const hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(backend, entry->key.bridge_id, vlan);
    if (!bv || bv->vni == 0 || bv->vni == 0xffffffffu) {
        HAL_BRX_INFO("non existent vlan %d", vlan);
        return 0;
    }
    if (!hal_logical_network_is_oper_up(HAL_BRX_LN_TYPE_VXLAN, bv->vni)) {
        HAL_BRX_INFO("ln %u oper down - skipping redirect", bv->vni);
        return 0;
    }
    return 1;
}

uint8_t hal_brx_if_carrier_event_process(hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t up)
{
    const char *what = up ? "up" : "down";
    if (ifp->hal_if.key.type != HAL_IF_TYPE_BOND) {
        HAL_BRX_ERR("ERR IF: %s: unsupported interface: for carrier-%s event", if_text(ifp).str(), what);
        return 0;
    }
    const uint32_t nhid = ifp->hal_if.backup_nhid;
    // A bond without a backup group has nowhere to send its MACs, so the event succeeds without
    // any change.
    if (nhid) {
        HAL_BRX_INFO("IF: %s: trigger redirect for carrier-%s event", if_text(ifp).str(), what);
        // The old group id is 0 because a carrier event doesn't change the group. The operation
        // therefore works on nhid alone and releases no other group at its end.
        if (!hal_brx_if_evpn_mh_bond_redirect_handler(backend, ifp, 0, nhid,
                                                      up ? k_carrier_up_event : k_carrier_down_event)) {
            HAL_BRX_ERR("ERR IF: %s: failed to process bond redirect", if_text(ifp).str());
            return 0;
        }
    }
    if (verbose())
        HAL_BRX_DBG("IF: %s: [carrier-%s] event processed", if_text(ifp).str(), what);
    return 1;
}

// Fills one protection rule, mapping the destination in the key to the one in the data. For vport
// 0x100 and container 7, a set maps port 0x100 to container 7, and an unset maps container 7 back
// to port 0x100. Whichever id a side doesn't use stays zero from the memset.
void hal_brx_if_flp_records_fill(const hal_brx_if_vport_entry *vport, uint32_t ecmp_id, uint8_t set,
                                 uint32_t key_kind, kq_fdb_uc_local_protect_key_t *key,
                                 kq_fdb_uc_local_protect_data_t *data)
{
    std::memset(key, 0, sizeof *key);
    std::memset(data, 0, sizeof *data);
    key->bridge_id = vport->programmed_vfid;
    key->key_kind = key_kind;
    if (set) {
        key->dest_type = KQ_FDB_DEST_LOG_PORT;
        key->log_port = vport->vport_lid;
        data->data_kind = k_flp_set_data;
        data->dest_type = KQ_FDB_DEST_ECMP;
        data->ecmp_id = ecmp_id;
    } else {
        key->dest_type = KQ_FDB_DEST_ECMP;
        key->ecmp_id = ecmp_id;
        data->data_kind = k_flp_unset_data;
        data->dest_type = KQ_FDB_DEST_LOG_PORT;
        data->log_port = vport->vport_lid;
    }
}

// ---- group changes -------------------------------------------------------------

uint8_t hal_brx_if_l2_nhg_migrate(hal_brx_backend *backend, hal_brx_l2_nhg_if_list *list)
{
    // The walk's result carries over from one interface to the next, so a short batch on the first
    // still fails the call after the rest went through.
    hal_brx_if_mac_user_walk w = walk_start(backend, nullptr, 0, walk_kind::migrate, 1);
    uint8_t rc = 1;
    for (uint64_t i = 0; list && i < list->count; ++i) {
        hal_brx_if_t *ifp = list->items[i];
        if (!ifp) {
            HAL_BRX_ERR("ERR migrating backup nh: invalid interface at index %d total %d", static_cast<int>(i),
                        static_cast<int>(list->count));
            rc = 0;
            // An empty slot fails the call but doesn't stop it; the interfaces after it are still
            // migrated.
            continue;
        }
        if (!hal_brx_if_l2_nhg_migrate_process(&w, ifp)) {
            HAL_BRX_ERR("ERR IF: %s: failed to migrate backup nh", if_text(ifp).str());
            rc = 0;
        }
        // The totals are reset so that each interface's log line shows its own counts; the result
        // is deliberately not reset.
        w.total_programmed = w.total_pushed = w.last_programmed = 0;
    }
    hal_brx_hw_mac_list_free(&w.list);
    return rc && w.result;
}

// Clears the redirect of every interface in the list before the group goes away. In contrast to
// the migration, an inactive interface is an error here, as is an empty slot, and both make the
// result 0 while the loop goes on.
uint8_t hal_brx_if_l2_nhg_flush(hal_brx_backend *backend, hal_brx_l2_nhg_if_list *list)
{
    uint8_t rc = 1;
    for (uint64_t i = 0; list && i < list->count; ++i) {
        hal_brx_if_t *ifp = list->items[i];
        if (ifp && hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
            // The group is passed as the new id with 0 as the old one, which makes the clear use
            // the interface's current backup group.
            if (!hal_brx_if_mac_user_db_process(backend, ifp, 0, ifp->hal_if.backup_nhid, HAL_BRX_IF_MAC_DB_CLEAR)) {
                HAL_BRX_ERR("ERR IF: %s: failed to unset backup nh", if_text(ifp).str());
                rc = 0;
            }
            continue;
        }
        HAL_BRX_ERR("ERR %s: unset backup nh at index %d total %d nhg active %d", ifp ? if_text(ifp).str() : "none",
                    static_cast<int>(i), static_cast<int>(list->count), 0);
        rc = 0;
    }
    return rc;
}

} // extern "C"
