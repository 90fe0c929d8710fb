// corvane_a1: EVPN multihoming MAC backup next hop.  When a segment bond
// cannot forward, its MACs are pointed at the backup group's single remote
// VTEP ("set"), back at the bond when it can again ("unset"), and deleted
// when the backup goes away ("clear").  The MACs come from the bond's MAC
// user database and are programmed in batches of the FDB batch size: one
// SDK call per full batch and one for the rest, so a bond with thousands of
// MACs costs a few calls.
#include "hal_brx_corvane_a1_mh.h"

#include <cstdlib>

#include <hal_brmac.h>
#include <hal_l2_nexthop.h>
#include <hash_table.h>
#include <kq_api_fdb.h>

#include "interface/hal_brx_if_mh.h"
#include "interface/hal_brx_if_text.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "nexthop/hal_brx_l2_nexthop.h"
#include "core/hal_brx_log.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "core/hal_brx_status.h"

using hal_brx::if_text;

namespace {

// The daemon's interface flag: a backup next hop is set on the interface.
constexpr uint32_t k_backup_nh_set = 0x80000u;

enum class batch_op { set, unset, clear };

// One run of an operation: the batch being filled and what was done so far.
struct hal_brx_if_mac_user_db_collector {
    hal_brx_if_t *ifp;
    hal_brx_backend *backend;
    hal_brx_hw_mac_list batch;  // grows from 32 records, doubling
    uint32_t batch_size;
    uint32_t total_pushed;
    uint32_t total_done;
    uint32_t last_done;
    uint32_t anchor;        // the group's anchor next hop (set)
    uint32_t l2_nhg_id;     // the backup group (clear)
    uint32_t member_count;  // its member count (clear)
    uint8_t result;
    uint8_t push_result;
    batch_op op;
};

const char *op_text(batch_op op)
{
    switch (op) {
    case batch_op::set:
        return "set";
    case batch_op::unset:
        return "unset";
    default:
        return "clear";
    }
}

hal_brx_if_mac_user_db_collector collector_start(hal_brx_backend *backend, hal_brx_if_t *ifp, batch_op op)
{
    hal_brx_if_mac_user_db_collector c{};
    c.ifp = ifp;
    c.backend = backend;
    c.result = 1;
    c.op = op;
    return c;
}

uint32_t command_of(const hal_brx_if_mac_user_db_collector &c)
{
    return c.op == batch_op::clear ? KQ_ACCESS_CMD_DELETE : KQ_ACCESS_CMD_ADD;
}

// Programs what the batch holds and empties it; a batch the SDK took only in
// part fails the run but not the walk.
void batch_flush(hal_brx_if_mac_user_db_collector *c, const char *verb)
{
    const uint32_t held = static_cast<uint32_t>(c->batch.count);
    const uint32_t done = hal_brx_brmac_list_hw_set(c->backend, command_of(*c), &c->batch);
    if (done < held) {
        HAL_BRX_ERR("ERR IF: %s: failed to %s mac list %d -> %d", if_text(c->ifp).str(), verb,
                    static_cast<int>(held), static_cast<int>(done));
        c->result = 0;
    }
    c->last_done = done;
    c->total_pushed += held;
    c->total_done += done;
    hal_brx_hw_mac_list_free(&c->batch);
}

void record_trace(const hal_brx_if_mac_user_db_collector &c, const kq_fdb_uc_mac_addr_params_t &rec)
{
    if (!HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_VLAN_IF) || !HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_VLAN_IF_VERBOSE))
        return;
    char m[32];
    HAL_BRX_DBG("IF: %s: [%s] : hw mac %s vid %d dest %d type %d action %d", if_text(c.ifp).str(), op_text(c.op),
                hal_mac_to_string(rec.mac_addr, m), static_cast<int>(rec.fid_vid), static_cast<int>(rec.log_port),
                static_cast<int>(rec.entry_type), static_cast<int>(rec.action));
}

void batch_append(hal_brx_if_mac_user_db_collector *c, const kq_fdb_uc_mac_addr_params_t &rec)
{
    hal_brx_hw_mac_list_append(&c->batch, &rec);
    record_trace(*c, rec);
}

// Set: the MAC towards the anchor's tunnel while its logical network is up
// (a MAC whose VLAN has none, or whose network is down, stays as it is).
// Unset: the MAC's own record.  0 when the record cannot be built.
HAL_BRX_NODISCARD uint8_t redirect_push(hal_brx_if_mac_user_db_collector *c, hal_brx_l2_mac_table_entry *entry)
{
    hal_brx_hw_mac_addr rec{};
    if (c->op == batch_op::set) {
        if (!hal_brx_if_backup_nh_l2_mac_valid(c->backend, entry))
            return 1;
        if (!hal_brx_l2_mac_nh_hw_addr_set(c->backend, entry, c->anchor, HAL_BRX_BRMAC_SYNC_ADD, &rec))
            return 0;
    } else if (!hal_brx_l2_mac_hw_addr_set(c->backend, entry, HAL_BRX_BRMAC_SYNC_ADD, &rec)) {
        return 0;
    }
    batch_append(c, rec.mac);
    return 1;
}

// The delete record must match the redirected entry, so it points at the
// anchor whatever the logical network's state.  A group that is gone, has
// grown past one member or lost its anchor leaves nothing to match: the MAC
// is passed over.  0 only when the record cannot be built.
HAL_BRX_NODISCARD uint8_t clear_push(hal_brx_if_mac_user_db_collector *c, hal_brx_l2_mac_table_entry *entry)
{
    const if_text name(c->ifp);
    const hal_l2_nhg *nhg = hal_l2_nhg_find(c->l2_nhg_id);
    if (!nhg) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x doesn't exists", name.str(), c->l2_nhg_id);
        return 1;
    }
    c->member_count = hal_l2_nhg_member_table_count(nhg);
    if (c->member_count > 1) {
        HAL_BRX_ERR("ERR IF: %s: backup nh 0x%x has more than one vteps which is unsupported", name.str(),
                    c->l2_nhg_id);
        return 1;
    }
    const uint32_t anchor = hal_l2_nhg_anchor_member_get(nhg);
    if (!anchor) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup anchor for nhid 0x%x doesn't exists", name.str(),
                       c->l2_nhg_id);
        return 1;
    }
    hal_brx_hw_mac_addr rec{};
    if (!hal_brx_l2_mac_nh_hw_addr_set(c->backend, entry, anchor, HAL_BRX_BRMAC_SYNC_DEL, &rec))
        return 0;
    batch_append(c, rec.mac);
    return 1;
}

// One key of the MAC user database.  A MAC the layer-2 table no longer has
// is dropped from the database (the walk removes the key, freed here); the
// others are pushed, and a full batch is programmed at once.
int hal_brx_if_mac_user_db_update_collector_cb(void *value, void *arg)
{
    auto *c = static_cast<hal_brx_if_mac_user_db_collector *>(arg);
    auto *key = static_cast<hal_brmac_key *>(value);
    hal_brx_l2_mac_table_entry *entry = nullptr;
    if (!hal_brx_l2_mac_find(c->backend, key, &entry) || !entry) {
        char k[256];
        HAL_BRX_ERR("ERR IF: %s: [%s] : mac %s doesnt exist", if_text(c->ifp).str(), op_text(c->op),
                    hal_brmac_key_to_string(key, k));
        std::free(key);
        return HASH_TABLE_WALK_REMOVE;
    }
    c->push_result = c->op == batch_op::clear ? clear_push(c, entry) : redirect_push(c, entry);
    if (!c->push_result) {
        char k[256];
        HAL_BRX_ERR("ERR IF: %s: [%s] : mac %s push op failed", if_text(c->ifp).str(), op_text(c->op),
                    hal_brmac_key_to_string(key, k));
    }
    if (c->batch.count >= c->batch_size)
        batch_flush(c, "update");
    return HASH_TABLE_WALK_CONTINUE;
}

void walk(hal_brx_if_mac_user_db_collector *c)
{
    c->batch_size = hal_brx_brmac_hw_batch_size_get(c->backend);
    if (c->batch_size == 0)
        c->batch_size = 1;
    if (c->ifp->mac_user_db)
        hash_table_foreach(c->ifp->mac_user_db, hal_brx_if_mac_user_db_update_collector_cb, c);
}

// Set's refusals: no backup on the interface, a group the daemon does not
// have or without an anchor (1: nothing to do), a group of more than one
// member (0: the chip cannot send a MAC to several VTEPs).  2 to go on.
HAL_BRX_NODISCARD int set_gate(hal_brx_if_mac_user_db_collector *c, uint32_t l2_nhg_id)
{
    const if_text name(c->ifp);
    if (!(c->ifp->hal_if.flags & k_backup_nh_set)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not set", name.str(), l2_nhg_id);
        return 1;
    }
    const hal_l2_nhg *nhg = hal_l2_nhg_find(l2_nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR IF: %s: backup nhid 0x%x doesn't exists. skipping redirect", name.str(), l2_nhg_id);
        return 1;
    }
    const uint32_t members = hal_l2_nhg_member_table_count(nhg);
    if (members >= 2) {
        HAL_BRX_ERR("ERR IF: %s: backup nh 0x%x has more than one vteps which is unsupported. skipping redirect, "
                    "l2-nhg-member count %d",
                    name.str(), l2_nhg_id, static_cast<int>(members));
        return 0;
    }
    c->anchor = hal_l2_nhg_anchor_member_get(nhg);
    if (!c->anchor) {
        HAL_BRX_ERR("ERR IF: %s: backup anchor for nhid 0x%x doesn't exists. skipping redirect", name.str(),
                    l2_nhg_id);
        return 1;
    }
    return 2;
}

} // namespace

extern "C" {

uint8_t hal_brx_if_mac_user_db_backup_nh_process(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t l2_nhg_id,
                                                 uint8_t set)
{
    hal_brx_if_mac_user_db_collector c = collector_start(backend, ifp, set ? batch_op::set : batch_op::unset);
    if (set) {
        const int gate = set_gate(&c, l2_nhg_id);
        if (gate != 2)
            return static_cast<uint8_t>(gate);
    } else if (!hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not active", if_text(ifp).str(), l2_nhg_id);
        return 1;
    }
    walk(&c);
    // The totals line closes a run that ends with records left in the batch.
    if (c.batch.count) {
        batch_flush(&c, "update");
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: mac backup nh 0x%x %s macs %d -> %d", if_text(ifp).str(),
                       ifp->hal_if.backup_nhid, op_text(c.op), static_cast<int>(c.total_pushed),
                       static_cast<int>(c.total_done));
    }
    hal_brx_hw_mac_list_free(&c.batch);
    return c.result;
}

uint8_t hal_brx_if_mac_user_db_backup_nh_clear(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t l2_nhg_id)
{
    hal_brx_if_mac_user_db_collector c = collector_start(backend, ifp, batch_op::clear);
    c.l2_nhg_id = l2_nhg_id;
    if (!hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid 0x%x is not active", if_text(ifp).str(), l2_nhg_id);
        return 1;
    }
    walk(&c);
    if (c.batch.count) {
        batch_flush(&c, "delete");
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: mac backup nh 0x%x cleared macs %d -> %d", if_text(ifp).str(),
                       l2_nhg_id, static_cast<int>(c.total_pushed), static_cast<int>(c.total_done));
    }
    hal_brx_hw_mac_list_free(&c.batch);
    // A refused delete leaves the bond redirected and the group's user, so
    // that the clear sent again deletes what is left.
    if (c.result == 1) {
        ifp->mac_user_db_state = 0;
        hal_brx_l2_nhg_if_user_unset(backend, l2_nhg_id, ifp->hal_if.key);
    }
    return c.result;
}

uint8_t tunnel_mac_to_brmac(hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id, const void *sdk_mac,
                            void *brmac)
{
    const auto *rec = static_cast<const kq_fdb_uc_mac_addr_params_t *>(sdk_mac);
    auto *mac = static_cast<hal_brmac *>(brmac);
    if (brx_mac_to_hal_brmac_l2_ecmp(backend, rec, mac) == 1)
        return 1;
    hal_brx_logical_vpn *vpn =
        hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(backend, rec->dest.next_hop.tunnel_id, vlan, bridge_id);
    return hal_brx_logical_vpn_lid_to_if_key_quiet(backend, vpn, rec->log_port, &rec->dest.next_hop.ip, &mac->key) ==
                   1
               ? 1
               : 0;
}

uint8_t hal_brx_corvane_a1_if_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 1) {
        hal_brx_if_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_INTERFACE>(arg->module);
        ops->bkup_nh_mac_process = hal_brx_if_mac_user_db_backup_nh_process;
        ops->bkup_nh_mac_clear = hal_brx_if_mac_user_db_backup_nh_clear;
    }
    return 1;
}

uint8_t hal_brx_corvane_a1_l2_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 1)
        hal_brx::ops_of<HAL_BRX_MODULE_L2>(arg->module)->tunnel_mac_to_brmac = tunnel_mac_to_brmac;
    return 1;
}

} // extern "C"
