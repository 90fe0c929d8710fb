// MACs from the hardware: FDB notifications filtered into learns and
// deletes, the read-back of the whole FDB (slot 55) or of one MAC (63), the
// flushes by port, bridge port, VLAN and lid (64, 65), and the bump.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <hal_carrier.h>
#include <hal_core.h>
#include <kestd_env.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "interface/hal_brx_if_mh.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_mac_table.h"
#include "hal_brx_bond.h"
#include "core/hal_brx_device.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_vlan.h"
#include "hal_brx_bridge_vlan_db.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2_l3mac.h"
#include "hal_brx_brmac.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "hal_brx_port_security.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "interface/hal_brx_vlan_util.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "overlay/hal_brx_vpn_options.h"
#include "overlay/hal_brx_vpn_tunnel.h"

#include <kq_rm.h>
#include "core/hal_brx_status.h"

namespace {

// Turns FDB notifications and table walks into batched SDK calls and keeps hal_mac_count in step
// with them. In learn-control mode each record of a block goes through handle_record and
// learn_checks, and the outcome puts it in learn_collector or del_collector, whose callbacks call
// the SDK. The read-back walks the FDB with mac_get_cb, which fills a result table and collects
// stale entries for deletion. The flushes remove hardware entries by port, VLAN or lid and the
// learned L3 MAC records with them. hal_brx_l2_brmac_collectors_create must run before events are
// handled in learn-control mode.
constexpr uint32_t k_learn_control = 2;
// A block with more records than this is dropped whole, not cut short.
constexpr uint32_t k_event_records_max = 80;
// Lid bit of a tunnel. It sends a NEW_MAC_LAG record to tunnel_learn and makes learn_checks skip
// the tests that need a local interface.
constexpr uint32_t k_lid_tunnel = 0x80000000u;
constexpr uint32_t k_read_back_buckets = 98304;
constexpr uint32_t k_bump_max = 64;
// Highest swid accepted; read_back_ctx has one collector slot for each value from 0 to 7.
constexpr uint32_t k_swid_max = 7;
constexpr uint32_t k_if_flag_individual = 0x80u;

hal_brx_brmac_collector *learn_collector;
hal_brx_brmac_collector *del_collector;
// Skips since the last log line, kept so that hal_brx_skip_on_l3_lag_fdb_new_learn does not log
// each one.
uint32_t l3_lag_skips;

HAL_BRX_RESET(brmac_collectors)
{
    hal_brx_brmac_collector_free(learn_collector);
    hal_brx_brmac_collector_free(del_collector);
    // Nulled because hal_brx_l2_brmac_collectors_create frees whatever these hold before it makes
    // new ones; a stale pointer would be freed twice.
    learn_collector = del_collector = nullptr;
    l3_lag_skips = 0;
}

// Once-per-process marks of the read-back and the flushes.
struct once_marks {
    bool read_back_del;
    bool vlan_swid;
    bool vlan_del;
    bool lid_port_vlan_swid;
    bool lid_vlan_swid;
    bool lid_del;
};
once_marks once;
HAL_BRX_RESET(brmac_once_marks)
{
    once = once_marks{};
}

// True on the first call for a mark and false afterwards, so a walk over thousands of entries logs
// a repeated failure once. The reset above arms the marks again.
bool once_first(bool &mark)
{
    const bool first = !mark;
    mark = true;
    return first;
}

bool mac_all_zeroes(const uint8_t *mac)
{
    static const uint8_t zero[6] = {};
    return std::memcmp(mac, zero, 6) == 0;
}

// Stops at 0 instead of wrapping: taking 5 from a count of 3 leaves 0. The count is unsigned, and
// a wrapped value would make the learn callback believe the table is full.
void count_down(uint32_t n)
{
    hal_mac_count = hal_mac_count > n ? hal_mac_count - n : 0;
}

// Deletes records from the SDK; the status, and in *deleted the number the
// SDK took out (it hands back the number it did not process).
HAL_BRX_NODISCARD kq_status_t sdk_delete(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, uint32_t *deleted)
{
    // Goes in as the number of records and comes back as the number not processed: 64 sent and 4
    // left gives 60 deleted. If it comes back unchanged, the result is 0.
    uint32_t left = count;
    const kq_status_t st = kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE, swid, items, &left);
    HAL_BRX_SDK_TRACE(fdb_uc_mac_addr_set, KQ_ACCESS_CMD_DELETE, st);
    *deleted = left < count ? count - left : 0;
    return st;
}

const char *mac_str(const uint8_t *mac, char *buf)
{
    return hal_mac_to_string(mac, buf);
}

bool is_vxlan_key(const hal_if_key &k)
{
    return k.type == HAL_BRX_IF_TYPE_LN;
}

// ---- learning -------------------------------------------------------------

enum class outcome { learn, remove, ignore };

// Shared by the records of one block. work is filled by the port-security test in learn_checks and
// later handed to brmac_cb; callback_due is raised as soon as one record is learned.
struct event_ctx {
    hal_brx_backend *backend;
    hal_brmac *work;
    bool callback_due;
};

// Decides what happens to one new MAC and may rewrite sdk on the way, since the collectors store
// that record and not the notification. The tests run from the MAC to the VLAN, the interface and
// the vport, and the first that fails ends the matter. Tunnel records arrive through tunnel_learn
// and skip the interface part.
outcome learn_checks(event_ctx &ev, const hal_brx_fdb_notify_record &r, kq_fdb_uc_mac_addr_params_t &sdk,
                     uint32_t bridge_id, uint16_t vlan)
{
    hal_brx_backend *backend = ev.backend;
    char k[256], m[32];
    if (mac_all_zeroes(sdk.mac_addr)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Ignored all-zero smac learnt on vport 0x%x vid %d", r.log_port, vlan);
        return outcome::remove;
    }
    const hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, vlan);
    // The module being in learn-control mode is not enough: the VLAN must have the same mode,
    // otherwise the MAC is removed again.
    if (!entry || entry->learn_mode != k_learn_control)
        return outcome::remove;
    // The VLAN's record is at hand: no second look-up of it.
    if (hal_brx_vlan_aware_int_vlan_of(backend, entry, vlan))
        return outcome::remove;
    uint32_t lid = r.log_port;
    hal_brx_if_vport_entry *vport = nullptr;
    if (lid & HAL_BRX_VPORT_LID_BIT) {
        vport = hal_brx_vport_find_by_vport_lid(backend, lid);
        if (!vport)
            return outcome::remove;
        // From here on lid is the one stored in the vport entry, which the interface lookup needs.
        // The vport itself is kept for the check against the VLAN further down.
        lid = vport->lid;
    }
    if (!(lid & k_lid_tunnel)) {
        hal_if_key key{};
        if (!hal_brx_lid_to_if_key_quiet(backend, lid, 0, 0, &key))
            return outcome::remove;
        // Translates the bridge VLAN back to the tags used on the port, with HAL_BRX_VLAN_NONE
        // turned into 0. For inner 20 and outer 100, ext becomes 100. Without an inner tag the
        // outer one is used only if the VLAN has the POOL flag; otherwise ext stays 0.
        const hal_brx_vlan_pair p = hal_brx_vlan_i2e_get(backend, &key, vlan);
        const uint32_t inner = p.inner_vlan == HAL_BRX_VLAN_NONE ? 0 : p.inner_vlan;
        const uint32_t outer = p.ext_vlan == HAL_BRX_VLAN_NONE ? 0 : p.ext_vlan;
        uint32_t ext = 0;
        if (inner) {
            ext = outer;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "DT intf ovlan %d, ivlan %d\n", outer, inner);
        } else if (entry->flags & HAL_BRX_BRIDGE_VLAN_FLAG_POOL) {
            ext = outer;
        }
        // The first lookup found the key of the bare port. With a valid outer tag the key is
        // resolved again, so that the interface found below is the tagged one, with its own
        // learning flag and bridge.
        if (hal_brx_vlan_id_is_valid(ext) && !hal_brx_lid_to_if_key_quiet(backend, lid, ext, inner, &key))
            return outcome::remove;
        if (inner)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "got if_key %s\n", hal_brx_if_key_to_str(&key, k, sizeof(k)));
        hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
        if (!ifp || !(ifp->hal_if.flags & HAL_IF_FLAG_LEARNING)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                           "deleting mac h/w learned through pevra, when h/w learning was disabled on pevra, or when "
                           "ifp is NULL. lid 0x%x ext_vlan %d i_vlan %d vid %u\n",
                           lid, ext, inner, vlan);
            return outcome::remove;
        }
        // The conversion fills ev.work, which the type test and the security check then read, so
        // it has to come first. Only dynamic MACs are held to port security.
        if (ifp->ps_enabled && brx_mac_to_hal_brmac(backend, 0, &sdk, ev.work) &&
            ev.work->type == HAL_BRMAC_TYPE_DYNAMIC && hal_brx_port_security_check_mac(backend, ev.work, ifp) != 1)
            return outcome::remove;
        const uint32_t fwd = ifp->hal_if.fwd_state;
        // The MAC is ignored here and not removed, so the hardware entry stays while the backup
        // nexthop is active.
        if (hal_brx_if_backup_nexthop_is_active(backend, ifp) && (fwd == 0 || fwd == 4)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "received new learn on a vport  0x%x (%s) while backup nexthop is active",
                           vport ? vport->vport_lid : 0u, hal_brx_if_key_to_str(&ifp->hal_if.key, k, sizeof(k)));
            return outcome::ignore;
        }
        if (vport) {
            // The record still carries the plain VLAN number as its FID, so it is replaced by the
            // vFID mapped to the interface's bridge and this VLAN. If bridge 3 maps VLAN 10 to
            // vFID 500, a FID of 10 becomes 500. Without a mapping there is no valid FID to learn
            // under.
            if (sdk.fid_vid == vlan) {
                const uint32_t vfid = hal_brx_vid_vfid_get(backend, ifp->hal_if.bridge_id, vlan);
                if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
                    sdk.fid_vid = vlan;
                    return outcome::remove;
                }
                sdk.fid_vid = static_cast<kq_fid_t>(vfid);
            }
            // The vport that reported the MAC must be the one the interface now has for this VLAN;
            // a notification from an earlier setup fails here.
            if (hal_brx_ifp_vport_find_by_vid(backend, ifp, vlan) != vport)
                return outcome::remove;
        }
    }
    // A MAC that belongs to the router on this VLAN is not learned towards a port. The record
    // becomes a static one that forwards to the router, with the port cleared, and still goes out
    // as a learn.
    if (hal_brx_router_mac_find(backend, sdk.mac_addr, vlan, bridge_id)) {
        sdk.entry_type = KQ_FDB_UC_STATIC;
        sdk.action = KQ_FDB_ACTION_FORWARD_TO_ROUTER;
        sdk.log_port = 0;
        sdk.dest_type = KQ_FDB_DEST_LOG_PORT;
    }
    (void)m;
    ev.callback_due = true;
    return outcome::learn;
}

// Checks the tunnel side of a MAC before learn_checks does the general part. An unknown tunnel or
// remote end gives remove; tunnels not initialised, or learning switched off on the logical VPN,
// give ignore, which leaves the entry alone.
outcome tunnel_learn(event_ctx &ev, const hal_brx_fdb_notify_record &r, kq_fdb_uc_mac_addr_params_t &sdk,
                     uint32_t bridge_id, uint16_t vlan)
{
    hal_brx_backend *backend = ev.backend;
    if (sdk_tunnel_inited != 1)
        return outcome::ignore;
    // A tunnel MAC points at a next hop and not at a port, so the destination handle_record filled
    // in is replaced.
    sdk.dest_type = KQ_FDB_DEST_NEXT_HOP;
    // Copies no more than the smaller of the two structures, so neither is overrun if their sizes
    // differ.
    std::memcpy(&sdk.dest, &r.next_hop, std::min(sizeof(sdk.dest), sizeof(r.next_hop)));
    hal_brx_logical_vpn *vpn =
        hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(backend, r.next_hop.tunnel_id, vlan, bridge_id);
    if (!vpn) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "tunnel_id 0x%x fid %u vid %u not found", r.next_hop.tunnel_id, r.fid, vlan);
        return outcome::remove;
    }
    if (hal_brx_logical_vpn_learn_enable_get(backend, vpn) != 1) {
        char ip[64];
        hw_ip_addr_to_str(&r.next_hop.ip, ip);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "tunnel_id 0x%x fid %u vid %u next_hop %s oper down or not learning\n",
                       r.next_hop.tunnel_id, r.fid, vlan, ip);
        return outcome::ignore;
    }
    hal_tunnel remote{};
    if (!hal_brx_logical_vpn_lid_to_hal_tunnel(backend, vpn, r.log_port, &r.next_hop.ip, &remote)) {
        uint32_t type = 0, key = 0;
        hal_brx_logical_vpn_type_key_get(backend, vpn, &type, &key);
        char ip[64];
        hw_ip_addr_to_str(&r.next_hop.ip, ip);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "ln_type %u ln_key %u %s tunnel not found", type, key, ip);
        return outcome::remove;
    }
    // Learning is a setting of the single remote tunnel too, besides that of the logical VPN
    // tested above.
    if (remote.learn_en != 1)
        return outcome::remove;
    return learn_checks(ev, r, sdk, bridge_id, vlan);
}

// Builds the SDK record for one notification, gets an outcome for it and queues it. Other
// notification types leave without touching the collectors.
void handle_record(event_ctx &ev, const hal_brx_fdb_notify_record &r)
{
    hal_brx_backend *backend = ev.backend;
    kq_fdb_uc_mac_addr_params_t sdk{};
    uint32_t bridge_id = 0;
    uint16_t vlan = 0;
    if (r.type == KQ_FDB_NOTIFY_LEARNED || r.type == KQ_FDB_NOTIFY_NEW_MAC_LAG) {
        if (hal_brx_skip_on_l3_lag_fdb_new_learn(backend, &r))
            return;
        // The FID has to be turned into bridge and VLAN first, because the checks that follow look
        // things up by that pair.
        if (!hal_brx_vfid_bridge_vid_get(backend, r.fid, &bridge_id, &vlan)) {
            char m[32];
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                           "FDB-EVENT type %s, vfid_bridge_vid_get failed() for fid %u mac %s : bridge_id %u, vid %u",
                           kq_fdb_notify_type_str(r.type), r.fid, mac_str(r.mac_addr, m), 0u, 0u);
            // A FID the backend does not know names no entry it could place
            // or remove: the notification is dropped.
            return;
        }
        sdk.fid_vid = r.fid;
        std::memcpy(sdk.mac_addr, r.mac_addr, 6);
        sdk.log_port = r.log_port;
        // The defaults describe an ordinary learned MAC: it ages and forwards to a port.
        // learn_checks and tunnel_learn change these fields for router and tunnel MACs.
        sdk.entry_type = KQ_FDB_UC_AGEABLE;
        sdk.action = KQ_FDB_ACTION_FORWARD;
        sdk.dest_type = KQ_FDB_DEST_LOG_PORT;
    }
    outcome o = outcome::ignore;
    switch (r.type) {
    case KQ_FDB_NOTIFY_FLUSH_TUNNEL:
        HAL_BRX_INFO("FDB-trap-event: Tunnel mac entries flushed");
        return;
    case KQ_FDB_NOTIFY_LEARNED:
        o = learn_checks(ev, r, sdk, bridge_id, vlan);
        break;
    case KQ_FDB_NOTIFY_NEW_MAC_LAG:
        // Only this type is split by the tunnel bit; a LEARNED record goes straight to
        // learn_checks.
        o = (r.log_port & k_lid_tunnel) ? tunnel_learn(ev, r, sdk, bridge_id, vlan)
                                        : learn_checks(ev, r, sdk, bridge_id, vlan);
        break;
    default:
        return;
    }
    if (o == outcome::remove)
        hal_brx_brmac_collector_add(del_collector, &sdk);
    else if (o == outcome::learn)
        hal_brx_brmac_collector_add(learn_collector, &sdk);
}

} // namespace

extern "C" {

// May be called again, for instance after the batch size changed: the old collectors are freed
// first, and records still waiting in them are not flushed here. Both collectors are made for swid
// 0.
void hal_brx_l2_brmac_collectors_create(hal_brx_backend *backend)
{
    hal_brx_brmac_collector_free(del_collector);
    hal_brx_brmac_collector_free(learn_collector);
    const uint16_t cap = hal_brx_brmac_hw_batch_size_get(backend);
    del_collector = hal_brx_brmac_collector_new(0, cap, brmac_collector_del_cb, nullptr);
    learn_collector = hal_brx_brmac_collector_new(0, cap, brmac_collector_learn_cb, nullptr);
}

// Returns 1 for a MAC learned on a bond whose interface has an L3 interface, which handle_record
// then drops without queuing anything. A bond that is unknown or has no interface gives 0, and the
// record goes through the normal checks.
uint8_t hal_brx_skip_on_l3_lag_fdb_new_learn(hal_brx_backend *backend, const hal_brx_fdb_notify_record *rec)
{
    if (rec->type != KQ_FDB_NOTIFY_LEARNED || !HAL_BRX_LID_IS_LAG(rec->log_port))
        return 0;
    const hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_lag_id(backend, rec->log_port);
    if (!bond || !bond->ifp)
        return 0;
    const auto *ifp = static_cast<const hal_brx_if_t *>(bond->ifp);
    const uint32_t invalid = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID);
    if (ifp->l3_intf_id == invalid)
        return 0;
    // Thins out the log: the counter passes 1000 after 1001 skips, so the first line appears on
    // the 1002nd and the count starts over.
    if (l3_lag_skips > 1000) {
        l3_lag_skips = 0;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "new mac learn from sdk on rif 0x%x fid %d %s bond id %d ", ifp->l3_intf_id,
                       rec->fid, bond->name, bond->bond_id);
    }
    ++l3_lag_skips;
    return 1;
}

// Entry point for a block of notifications. In learn-control mode the records are checked and
// programmed here; in other modes they are not looked at and only the callback is made.
void hal_brx_brmac_event(const hal_brx_fdb_notify_data *block)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    hal_brmac work{};
    if (!block || block->records_num == 0 || block->records_num > k_event_records_max)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "brmac_event: FDB records count %d", block->records_num);
    // callback_due starts as true for the modes without learn control. With learn control it is
    // cleared below, and a record that is learned sets it again.
    event_ctx ev{backend, &work, true};
    if (d && d->learn_mode == k_learn_control) {
        ev.callback_due = false;
        for (uint32_t i = 0; i < block->records_num; ++i)
            handle_record(ev, block->records[i]);
        // Deletes go out first, so that the count they free is already taken off hal_mac_count
        // when the learn callback tests for room.
        hal_brx_brmac_collector_flush(del_collector);
        hal_brx_brmac_collector_flush(learn_collector);
    }
    const hal_brx_l2_module_ops *ops = d ? hal_brx::ops_of<HAL_BRX_MODULE_L2>() : nullptr;
    // One call for the whole block, however many MACs were learned. work holds what the last
    // port-security conversion wrote, or zeroes if none took place.
    if (ev.callback_due && ops && ops->brmac_cb)
        ops->brmac_cb(backend ? backend->self : nullptr, &work, 0, 0);
}

// Adds a batch to the hardware, cut down to the room left under max_mac_count. With a limit of
// 1000, 900 MACs, 40 router MACs and a batch of 80, the sum of 1020 is over, so the hardware is
// asked. If it reports 950 in use, 50 records are added and 30 skipped; if it reports 900, all 80
// fit.
void brmac_collector_learn_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *)
{
    if (count == 0)
        return;
    uint32_t amount = count;
    // The software count can drift from the hardware, so it serves as a cheap first test and the
    // real number is read only when the batch seems not to fit. hal_mac_count leaves out router
    // MACs, which is why they are added here.
    if (hal_mac_count + count + router_mac_count > max_mac_count) {
        uint32_t used = 0;
        if (!hal_brx_get_hw_mac_count(&used))
            used = hal_mac_count + router_mac_count;
        if (used >= max_mac_count) {
            // Warns once for as long as the table stays full; the mark is cleared when a batch
            // fits by the software count.
            if (!warn_msg_thrown) {
                HAL_BRX_WARN("WARN MAC table full, skipped processing %d learn records", static_cast<int>(count));
                warn_msg_thrown = 1;
            }
            return;
        }
        if (used + count > max_mac_count) {
            // Cannot wrap: used is below max_mac_count, or the function would have returned above.
            amount = max_mac_count - used;
            HAL_BRX_WARN("WARN MAC table full, skipped processing %d learn records",
                         static_cast<int>(count - amount));
        } else {
            // The batch fits after all, so the software count was too high and is set from the
            // hardware. With 900 in use and 40 router MACs it becomes 860.
            hal_mac_count = used > router_mac_count ? used - router_mac_count : 0;
        }
    } else {
        warn_msg_thrown = 0;
    }
    uint32_t left = amount;
    const kq_status_t st = kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, swid, items, &left);
    HAL_BRX_SDK_TRACE(fdb_uc_mac_addr_set, KQ_ACCESS_CMD_ADD, st);
    // The count goes up only when the whole call succeeded. A full table in the chip is an
    // expected answer and is not logged as an error.
    if (st == KQ_STATUS_SUCCESS)
        hal_mac_count += amount;
    else if (st != KQ_STATUS_NO_RESOURCES)
        HAL_BRX_ERR("ERR num_macs %u learn set failed: %s", left, kq_status_str(st));
}

void brmac_collector_del_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *)
{
    if (count == 0)
        return;
    uint32_t deleted = 0;
    const kq_status_t st = sdk_delete(swid, items, count, &deleted);
    // An entry that is already gone is no error, since it may have aged out between the
    // notification and the delete.
    if (st == KQ_STATUS_SUCCESS)
        count_down(deleted);
    else if (st != KQ_STATUS_ENTRY_NOT_FOUND)
        HAL_BRX_ERR("ERR num_macs %u delete failed: %s", count - deleted, kq_status_str(st));
}

} // extern "C"

// ---- read-back --------------------------------------------------------------

namespace {

// State of one walk over the FDB. collectors is indexed by swid and filled on demand, while made
// lists the same collectors so that the end of the walk can flush and free just those.
struct read_back_ctx {
    hal_brx_backend *backend;
    hal_brx_l2_module_data *d;
    uint64_t start_us;
    hash_table_t *result;
    hal_brx_brmac_collector *collectors[k_swid_max + 1];
    std::vector<hal_brx_brmac_collector *> made;
};

// Same job as brmac_collector_del_cb, but a failure is logged once and at debug level, because a
// read-back can run into the same failure in batch after batch.
void read_back_del_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *)
{
    if (count == 0)
        return;
    uint32_t deleted = 0;
    const kq_status_t st = sdk_delete(swid, items, count, &deleted);
    if (st == KQ_STATUS_SUCCESS)
        count_down(deleted);
    else if (st != KQ_STATUS_ENTRY_NOT_FOUND && once_first(once.read_back_del))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "num_macs %u not deleted: %s", count, kq_status_str(st));
}

// Queues an entry for deletion. It goes into a collector and is not deleted on the spot, as that
// would cost one SDK call per stale MAC.
void mark(read_back_ctx &ctx, uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, uint16_t vlan)
{
    char m[32];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "marking brmac %s vlan %u type %d lid 0x%x action %u",
                   mac_str(rec->mac_addr, m), vlan, rec->entry_type, rec->log_port, rec->action);
    hal_brx_brmac_collector *&c = ctx.collectors[swid];
    if (!c) {
        c = hal_brx_brmac_collector_new(swid, hal_brx_brmac_hw_batch_size_get(ctx.backend), read_back_del_cb, nullptr);
        ctx.made.push_back(c);
    }
    hal_brx_brmac_collector_add(c, rec);
}

// Judges one hardware entry: report it in the result table, refresh or drop its learned L3 MAC
// record, or mark it for deletion. It returns 1 on each path, including the ones that delete or
// skip.
int mac_get_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, void *user)
{
    auto &ctx = *static_cast<read_back_ctx *>(user);
    hal_brx_backend *backend = ctx.backend;
    const uint16_t vlan = hal_brx_vfid_vid_get(backend, rec->fid_vid);
    // mark uses swid as an index into an array of eight, so a value of 8 or more must not get past
    // this point.
    if (swid > k_swid_max)
        KESTD_FATAL_ASSERT(swid < (0x07) - (0x00) + 1);
    char m[32];
    // Router MACs are in the same hardware table but are not bridge MACs, so they are neither
    // reported nor marked.
    if (rec->action == KQ_FDB_ACTION_FORWARD_TO_ROUTER)
        return 1;
    const bool dvni_tunnel = rec->entry_type == KQ_FDB_UC_STATIC && rec->dest.next_hop.type == KQ_FDB_NEXT_HOP_TUNNEL_ENCAP;
    // A static tunnel MAC whose FID leads to no VLAN is skipped here, because the next lookup
    // would otherwise log an error and mark it for deletion.
    if (dvni_tunnel && rec->action == KQ_FDB_ACTION_FORWARD && rec->fid_vid != 0 && vlan == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "DVNI: skip reporting static-brmac %s vfid %u tunnel-encap to sync-layer",
                       mac_str(rec->mac_addr, m), rec->fid_vid);
        return 1;
    }
    // The entry is needed for its bridge id. A vFID that cannot be traced to a bridge, or a bridge
    // VLAN that is gone, makes the MAC stale and it is marked.
    const hal_brx_vfid_entry *ve = hal_brx_vfid_entry_find(backend, rec->fid_vid);
    if (!ve) {
        HAL_BRX_ERR("ERR cannot find vfid entry, brmac %s vfid %u port 0x%x type %d action %d key type %d vid %d ",
                    mac_str(rec->mac_addr, m), rec->fid_vid, rec->log_port, rec->entry_type, rec->action,
                    rec->dest.next_hop.type, vlan);
        mark(ctx, swid, rec, vlan);
        return 1;
    }
    hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, ve->bridge_id, vlan);
    if (!entry) {
        HAL_BRX_ERR("ERR cannot find vlan for brmac %s vfid %u port 0x%x type %d action %d key type %d vid %d "
                    "bridge_id %d ",
                    mac_str(rec->mac_addr, m), rec->fid_vid, rec->log_port, rec->entry_type, rec->action,
                    rec->dest.next_hop.type, vlan, ve->bridge_id);
        mark(ctx, swid, rec, vlan);
        return 1;
    }
    if (mac_all_zeroes(rec->mac_addr)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Ignored all-zero smac learnt on vport 0x%x vlan %d", rec->log_port, vlan);
        mark(ctx, swid, rec, vlan);
        return 1;
    }
    // Allocated up front because on success the result table takes it over. owned records that; in
    // the other cases it is freed at the end.
    auto *mac = HAL_BRX_CALLOC_OF(hal_brmac, 1);
    bool owned = false;
    bool keep_l3 = false;
    bool marked = false;
    hal_brx_vlan_learned_l3mac_entry *l3 = nullptr;
    // Runs once and serves as a block to break out of, so that each way out reaches the shared
    // clean-up below it. A return in here would leak mac and skip the marking.
    do {
        if (!brx_mac_to_hal_brmac(backend, swid, rec, mac)) {
            if (!dvni_tunnel)
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "cannot find interface for brmac %s vlan %u",
                               mac_str(rec->mac_addr, m), vlan);
            marked = true;
            break;
        }
        const bool dynamic = mac->type == HAL_BRMAC_TYPE_DYNAMIC;
        if (dynamic) {
            if (hal_brx_port_security_check_mac(backend, mac, nullptr) != 1) {
                marked = true;
                break;
            }
            l3 = hal_brx_vlan_learned_l3mac_find(backend, ve->bridge_id, vlan, mac->mac, entry);
            if (!is_vxlan_key(mac->key)) {
                const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &mac->key);
                const uint32_t fwd = ifp ? ifp->hal_if.fwd_state : 0;
                // A dynamic MAC stays only if its interface exists and is in forwarding state 2 or
                // 3, or carries the flag that exempts it from the flush. Tunnel keys have no such
                // interface and skip this.
                if (!ifp || !(fwd == 2 || fwd == 3 || (ifp->hal_if.flags & HAL_IF_FLAG_NO_LEARN_FLUSH))) {
                    marked = true;
                    break;
                }
                if (ifp->hal_if.flags & k_if_flag_individual) {
                    mac->flags |= HAL_BRMAC_FLAG_INDIVIDUAL;
                    const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, ifp->hal_if.bridge_id);
                    // On a bridge that is not VLAN-aware the MAC is reported under the bond
                    // itself. The tags are copied out first because the key is cleared before it
                    // is rebuilt.
                    if (br && !(br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE)) {
                        const uint32_t ext = ifp->hal_if.key.ext_vlan, inner = ifp->hal_if.key.inner_vlan;
                        mac->key = hal_if_key{};
                        mac->key.type = HAL_IF_TYPE_BOND;
                        mac->key.id = static_cast<uint32_t>(ifp->hal_if.bond_id);
                        mac->key.ext_vlan = ext;
                        mac->key.inner_vlan = inner;
                    }
                }
            }
        }
        // Only MACs on VLANs in bridge mode are reported to the caller; for the others just the L3
        // MAC records below are kept up.
        if (entry->flags & HAL_BRX_BRIDGE_VLAN_FLAG_BRIDGE_MODE) {
            keep_l3 = true;
            // The key is the leading part of the hal_brmac itself. If the same key is already in
            // the table the add fails, owned stays false and the copy is freed.
            if (hash_table_add(ctx.result, mac, sizeof(hal_brmac_key), mac)) {
                owned = true;
                if (!is_vxlan_key(mac->key))
                    hal_brx::dropped(hal_brx_l2_mac_process(backend, mac, 0), hal_brx::why::logged);
            }
            break;
        }
        if (!dynamic || entry->learn_mode != k_learn_control)
            break;
        // First sighting of this MAC: a record is made with the start time of the walk as its
        // stamp, and ageing is left to later walks.
        if (!l3) {
            hal_brx::dropped(hal_brx_vlan_learned_l3mac_set(backend, ve->bridge_id, vlan, mac->mac, rec->log_port, ctx.start_us),
                             hal_brx::why::logged);
            break;
        }
        if (!mac->active) {
            // The hardware saw no traffic, so the age since the last stamp decides. With a limit
            // of 300 a record aged 299 is kept; at 300 the MAC is marked and its record dropped.
            if (hal_brx_vlan_learned_l3mac_age_get(backend, l3, ctx.start_us) >= ctx.d->l3mac_age_limit) {
                marked = true;
                break;
            }
            keep_l3 = true;
            break;
        }
        // The start time of the walk is used for all entries, so one pass gives them the same
        // stamp however long it takes.
        hal_brx_vlan_learned_l3mac_stamp(backend, l3, ctx.start_us);
        keep_l3 = true;
    } while (false);
    if (marked)
        mark(ctx, swid, rec, vlan);
    // Reached with keep_l3 false when the MAC was marked or when its VLAN no longer learns under
    // control. The record would otherwise outlive the MAC it describes.
    if (l3 && !keep_l3)
        hal_brx_vlan_learned_l3mac_unset(backend, l3, ctx.start_us);
    if (!owned)
        std::free(mac);
    return 1;
}

} // namespace

extern "C" {

// Walks the whole FDB and returns a table of hal_brmac values, which belongs to the caller along
// with its contents. Stale entries found on the way are deleted before it returns, so reading also
// cleans up.
hash_table_t *hal_brx_brmac_get_all(hal_brx_backend *backend, uint8_t, uint8_t age, uint8_t *out)
{
    // Cleared before the walk because the profile line below reads the times added up during it.
    std::memset(mac_sync_profile, 0, sizeof(mac_sync_profile));
    read_back_ctx ctx{backend, hal_brx::l2_data(), 0, hash_table_alloc(k_read_back_buckets), {}, {}};
    ctx.start_us = kestd_now_us();
    const kq_fdb_uc_key_filter_t filter{};
    brx_l2_addr_traverse(backend, KQ_FDB_UC_SELECT_ALL, &filter, mac_get_cb, &ctx);
    const uint64_t walk = kestd_now_us() - ctx.start_us;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE,
                   "Profile: HAL L2 traverse time: %lu usecProfile:   SDK               : %lu usec\nProfile:   "
                   "HAL_BRX\nProfile:     resolve intf    : %lu usec\nProfile:     resolve vlan    : %lu "
                   "usec\nProfile:     age_macs        : %u\n",
                   static_cast<unsigned long>(walk), static_cast<unsigned long>(walk - mac_sync_profile[1]),
                   static_cast<unsigned long>(mac_sync_profile[1]), static_cast<unsigned long>(mac_sync_profile[2]),
                   age);
    for (auto it = ctx.made.rbegin(); it != ctx.made.rend(); ++it) {
        // A collector may still hold a part-filled batch; freeing it without the flush would lose
        // those deletes.
        hal_brx_brmac_collector_flush(*it);
        hal_brx_brmac_collector_free(*it);
    }
    // Clears out old L3 MAC records at most once per age limit. Microseconds are cut to whole
    // seconds, so with a limit of 300 a gap of 299.9 seconds counts as 299 and does not trigger
    // it.
    if (ctx.d && ctx.d->l3mac_age_limit &&
        (ctx.start_us - ctx.d->l3mac_last_collect_us) / 1000000u >= ctx.d->l3mac_age_limit) {
        ctx.d->l3mac_last_collect_us = ctx.start_us;
        hal_brx_vlan_learned_l3mac_gc(backend);
    }
    if (out)
        *out = age;
    return ctx.result;
}

// mac is both input and output: bridge id, VLAN and address pick the entry, and the conversion
// then overwrites it with what the hardware holds. A VLAN of 0 stands for the bridge's own VLAN.
// Returns 0 when the entry cannot be found or converted.
uint8_t hal_brx_brmac_get_by_mac_and_bridge_id(hal_brx_backend *backend, hal_brmac *mac)
{
    const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, mac->bridge_id);
    if (!br)
        return 0;
    const uint32_t vlan = mac->vlan ? mac->vlan : br->bridge_vlan;
    if (!hal_brx_vlan_id_is_valid(vlan))
        return 0;
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, mac->bridge_id, static_cast<uint16_t>(vlan));
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
        HAL_BRX_ERR("ERR vfid not set for vlan %u", vlan);
        return 0;
    }
    kq_fdb_uc_mac_addr_params_t key{}, got{};
    key.fid_vid = static_cast<kq_fid_t>(vfid);
    std::memcpy(key.mac_addr, mac->mac, 6);
    const kq_fdb_uc_key_filter_t filter{};
    // Capacity of got going in; the SDK must not return more than one record.
    uint32_t count = 1;
    if (kq_api_fdb_uc_mac_addr_get(brx_handle, br->swid, KQ_ACCESS_CMD_GET, KQ_FDB_UC_SELECT_ALL, &key, &filter, &got,
                                   &count) != KQ_STATUS_SUCCESS)
        return 0;
    return brx_mac_to_hal_brmac(backend, br->swid, &got, mac);
}

// ---- flushes ----------------------------------------------------------------

namespace {

struct vport_flush_ctx {
    hal_brx_backend *backend;
    hal_brx_if_t *ifp;
};

void vport_l3mac_flush(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport)
{
    const uint32_t vlid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, vport->int_vid);
    // Skipped when the vport uses the lid of its port, because the caller has already flushed that
    // one.
    if (vlid && vlid != ifp->lid && !is_issu_in_progress())
        hal_brx_vlan_learned_l3mac_flush(backend, 0, 0, vlid);
}

int hal_brx_brmac_vport_l3mac_flush_cb(void *value, void *arg)
{
    auto *c = static_cast<vport_flush_ctx *>(arg);
    vport_l3mac_flush(c->backend, c->ifp, static_cast<hal_brx_if_vport_entry *>(value));
    return HASH_TABLE_WALK_CONTINUE;
}

struct user_drop_ctx {
    uint32_t vlan;
};

// Frees the entries of the bond's user table that belong to one VLAN and keeps the rest. The VLAN
// is the fourth 32-bit word of the value, read through memcpy so that neither its type nor its
// alignment matters.
int hal_brx_brmac_mac_user_vlan_drop_cb(void *value, void *arg)
{
    uint32_t key[4];
    std::memcpy(key, value, sizeof(key));
    if (key[3] != static_cast<user_drop_ctx *>(arg)->vlan)
        return HASH_TABLE_WALK_CONTINUE;
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Flush of one bridge VLAN by walk: the collector for its partition and the
// records a walk callback adds to it.
struct flush_ctx {
    const hal_brx_bridge_vlan_info *entry;
    uint32_t lid;
    uint32_t vlan;
    hal_brx_brmac_collector *collector;
};

// The collector was made for the VLAN's own swid, so a record from a different one would be
// deleted in the wrong partition. Such records are left out, with one log line per mark.
bool same_swid(flush_ctx &f, uint8_t swid, bool &mark)
{
    if (swid == f.entry->swid)
        return true;
    if (once_first(mark))
        HAL_BRX_ERR("ERR bridge_vlan %u expected swid %u but found %u", f.vlan, f.entry->swid, swid);
    return false;
}

int del_list_build_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, void *user)
{
    auto &f = *static_cast<flush_ctx *>(user);
    if (same_swid(f, swid, once.vlan_swid))
        hal_brx_brmac_collector_add(f.collector, rec);
    return 1;
}

int del_list_build_for_port_vlan_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, void *user)
{
    auto &f = *static_cast<flush_ctx *>(user);
    if (same_swid(f, swid, once.lid_port_vlan_swid))
        hal_brx_brmac_collector_add(f.collector, rec);
    return 1;
}

int del_list_build_for_vlan_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, void *user)
{
    auto &f = *static_cast<flush_ctx *>(user);
    if (!same_swid(f, swid, once.lid_vlan_swid))
        return 1;
    // The walk was filtered by FID only, so the port is compared here. Entries with an ECMP
    // destination are taken too, as they have no single port to compare.
    if (rec->log_port == f.lid || rec->dest_type == KQ_FDB_DEST_ECMP)
        hal_brx_brmac_collector_add(f.collector, rec);
    return 1;
}

// false when the chip refused the delete (an entry already gone is no
// refusal).
bool flush_del(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, bool &mark)
{
    if (count == 0)
        return true;
    uint32_t deleted = 0;
    const kq_status_t st = sdk_delete(swid, items, count, &deleted);
    if (st == KQ_STATUS_SUCCESS)
        count_down(deleted);
    else if (once_first(mark))
        HAL_BRX_ERR("ERR num_macs %u delete failed: %s", count, kq_status_str(st));
    return st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND;
}

void vlan_collector_del_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *)
{
    flush_del(swid, items, count, once.vlan_del);
}

// The user word is the flush's refusal mark: the MACs the chip kept are
// still on the interface, so the flush answers failure and is sent again.
void lid_collector_del_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *user)
{
    if (!flush_del(swid, items, count, once.lid_del))
        *static_cast<bool *>(user) = true;
}

} // namespace

// Only the NVE port can answer 1, and only with l2_mac_flush_per_vlan set. The walk is then
// filtered by FID alone and the port is matched in the callback.
uint8_t hal_brx_l2_mac_flush_is_per_vlan(hal_brx_backend *backend, uint32_t lid)
{
    if (lid != hal_brx_device_nve_port_lid_get(backend) || !l2_mac_flush_per_vlan)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "flushing mac per vlan for port 0x%x", lid);
    return 1;
}

// Flushes everything learned on one port: the hardware entries first, then the L3 MAC records of
// the port and of its vports. Returns 1 for a missing key or interface, as there is nothing to
// flush.
uint8_t hal_brx_brmac_del_by_port(hal_brx_backend *backend, const hal_if_key *key)
{
    if (!key)
        return 1;
    if (is_vxlan_key(*key))
        return hal_brx_brmac_del_by_bridge_port(backend, key, 0, 1);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp)
        return 1;
    char k[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s lid 0x%x", hal_brx_if_key_to_str(key, k, sizeof(k)), ifp->lid);
    // Read before the flush, since afterwards the port would show none. If the number cannot be
    // had, or is 0, a successful flush still takes 1 off the count.
    uint32_t count = 0;
    if (kq_api_fdb_uc_port_count_get(brx_handle, ifp->lid, &count) != KQ_STATUS_SUCCESS || count == 0)
        count = 1;
    // The hardware flush is left out during ISSU. The L3 MAC records of the port itself are
    // dropped all the same, while vport_l3mac_flush holds back those of the vports.
    if (!is_issu_in_progress()) {
        const kq_status_t st = kq_api_fdb_uc_flush_port_set(brx_handle, ifp->lid);
        if (st == KQ_STATUS_SUCCESS)
            count_down(count);
        else if (st != KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "on port %s: %s", k, kq_status_str(st));
    }
    hal_brx_vlan_learned_l3mac_flush(backend, 0, 0, ifp->lid);
    vport_flush_ctx vc{backend, ifp};
    if (ifp->ext_vlan_vport_ht)
        hash_table_foreach(ifp->ext_vlan_vport_ht, hal_brx_brmac_vport_l3mac_flush_cb, &vc);
    // The default vport is held outside the table of tagged vports, so the walk above does not
    // reach it.
    if (ifp->default_vport)
        vport_l3mac_flush(backend, ifp, ifp->default_vport);
    return 1;
}

// Finds the VLAN and passes the work on. For a tunnel key it comes from the logical VPN, looked up
// by the id and ext_vlan of the key, and bridge_id is not used; otherwise it is the bridge's VLAN.
// Returns 0 when no valid VLAN comes out.
uint8_t hal_brx_brmac_del_by_bridge_port(hal_brx_backend *backend, const hal_if_key *key, uint32_t bridge_id,
                                         uint8_t skip_walk)
{
    uint32_t vlan = 0;
    if (is_vxlan_key(*key))
        vlan = hal_brx_logical_vpn_mapped_vid_get(
            backend, hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(key->id), key->ext_vlan));
    else
        vlan = hal_brx_bridge_id_to_vlan(backend, bridge_id, nullptr);
    if (!hal_brx_vlan_id_is_valid(vlan))
        return 0;
    return hal_brx_brmac_del_by_vlan_port(backend, key, vlan, skip_walk);
}

uint8_t hal_brx_brmac_del_by_vlan_port(hal_brx_backend *backend, const hal_if_key *key, uint32_t vlan,
                                       uint8_t skip_walk)
{
    char k[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s bridge_vlan %u", hal_brx_if_key_to_str(key, k, sizeof(k)), vlan);
    if (is_vxlan_key(*key)) {
        // The tunnels flush their NVE port per VLAN themselves; handing the
        // key back to the flush by bridge port would never end.
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s bridge_vlan %u: tunnel port, nothing to flush", k, vlan);
        return 1;
    }
    hal_brx_if_lid_info info{};
    if (!hal_brx_if_key_to_lid(backend, key, &info))
        return 1;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    // Entries are held against the bond, so a member port has none of its own to flush.
    if (info.flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER)
        return 1;
    if (!ifp)
        return 1;
    const uint16_t v16 = static_cast<uint16_t>(vlan);
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, v16);
    // The lid depends on the VLAN: MACs may have been learned on the vport for it and not on the
    // port.
    const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, v16);
    uint32_t bridge_id = ifp->hal_if.bridge_id;
    // The interface may already have moved to another bridge when its old MACs are flushed. If its
    // present bridge does not have this VLAN, the previous bridge is used.
    if (!hal_brx_vlan_get(backend, bridge_id, vlan))
        bridge_id = ifp->prev_bridge_id;
    const uint8_t rc = hal_brx_brmac_del_by_vlan_lid(backend, lid, bridge_id, vlan, skip_walk);
    if (key->type == HAL_IF_TYPE_BOND && ifp->mac_user_db) {
        user_drop_ctx uc{vlan};
        hash_table_foreach(ifp->mac_user_db, hal_brx_brmac_mac_user_vlan_drop_cb, &uc);
    }
    return rc;
}

// Works in two steps: a hardware flush by port and FID when the VLAN learns, then a walk that
// deletes what is still there one batch at a time. Only a delete refused during the walk makes it
// return 0; a failed hardware flush is just logged.
uint8_t hal_brx_brmac_del_by_vlan_lid(hal_brx_backend *backend, uint32_t lid, uint32_t bridge_id, uint32_t vlan,
                                      uint8_t skip_walk)
{
    const hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, vlan);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "lid 0x%x bridge_vlan %u bridge_id %u vlan_entry %p ", lid, vlan, bridge_id,
                   static_cast<const void *>(entry));
    if (!entry || lid == 0)
        return 1;
    const uint16_t v16 = static_cast<uint16_t>(vlan);
    if (entry->learn_mode != 0) {
        const kq_status_t st = hal_brx_fdb_uc_flush_port_fid_set(backend, lid, bridge_id, v16);
        if (st == KQ_STATUS_SUCCESS)
            count_down(1);
        else if (st != KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "failed for lid 0x%x bridge_vlan %u bridge_id %u : %s", lid, vlan,
                           bridge_id, kq_status_str(st));
    }
    // The collector keeps the address of this local, so it has to be flushed and freed before the
    // function returns.
    bool refused = false;
    if (skip_walk != 1) {
        flush_ctx f{entry, lid, vlan,
                    hal_brx_brmac_collector_new(entry->swid, hal_brx_brmac_hw_batch_size_get(backend),
                                                lid_collector_del_cb, &refused)};
        const uint32_t vfid = hal_brx_vid_vfid_get(backend, bridge_id, v16);
        // Without a vFID there is nothing to filter by, so the walk is left out; an unfiltered one
        // would collect MACs of other VLANs.
        if (vfid != HAL_BRX_VID_VFID_NONE && vfid != HAL_BRX_VID_VFID_OUT_OF_RANGE) {
            kq_fdb_uc_key_filter_t filter{};
            filter.filter_by_fid = 1;
            filter.fid = static_cast<kq_fid_t>(vfid);
            if (!hal_brx_l2_mac_flush_is_per_vlan(backend, lid)) {
                // For an ordinary port the SDK does the matching, so the callback sees only
                // entries of this lid and checks no more than the swid.
                filter.filter_by_log_port = 1;
                filter.log_port = lid;
                brx_l2_addr_traverse(backend, KQ_FDB_UC_SELECT_ALL, &filter, del_list_build_for_port_vlan_cb, &f);
            } else {
                brx_l2_addr_traverse(backend, KQ_FDB_UC_SELECT_ALL, &filter, del_list_build_for_vlan_cb, &f);
            }
        }
        hal_brx_brmac_collector_flush(f.collector);
        hal_brx_brmac_collector_free(f.collector);
    }
    hal_brx_vlan_learned_l3mac_flush(backend, bridge_id, vlan, lid);
    return refused ? 0 : 1;
}

// Flushes a whole VLAN: unicast and multicast through the SDK, then by walk whatever is left, then
// the L3 MAC records. Failures are logged only, and the result is 1 on each path.
uint8_t hal_brx_brmac_del_by_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint8_t skip_walk)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_vlan %u bridge id %u ", vlan, bridge_id);
    const hal_brx_bridge_vlan_info *entry = hal_brx_vlan_get(backend, bridge_id, vlan);
    if (!entry)
        return 1;
    const uint16_t v16 = static_cast<uint16_t>(vlan);
    // A VLAN with learn mode 0 gets no flush by FID; its entries are removed by the walk alone.
    if (!is_issu_in_progress() && entry->learn_mode != 0) {
        kq_status_t st = hal_brx_fdb_uc_flush_fid_set(backend, entry->swid, bridge_id, v16);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "failed for bridge_vlan %u: %s", vlan, kq_status_str(st));
        st = hal_brx_fdb_mc_flush_fid_set(backend, entry->swid, bridge_id, v16);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "fdb mc flush failed for bridge id %u bridge_vlan %u: %s", bridge_id, vlan,
                           kq_status_str(st));
    }
    if (skip_walk != 1) {
        flush_ctx f{entry, 0, vlan,
                    hal_brx_brmac_collector_new(entry->swid, hal_brx_brmac_hw_batch_size_get(backend),
                                                vlan_collector_del_cb, nullptr)};
        const uint32_t vfid = hal_brx_vid_vfid_get(backend, bridge_id, v16);
        if (vfid != HAL_BRX_VID_VFID_NONE && vfid != HAL_BRX_VID_VFID_OUT_OF_RANGE) {
            kq_fdb_uc_key_filter_t filter{};
            filter.filter_by_fid = 1;
            filter.fid = static_cast<kq_fid_t>(vfid);
            brx_l2_addr_traverse(backend, KQ_FDB_UC_SELECT_ALL, &filter, del_list_build_cb, &f);
            hal_brx_brmac_collector_flush(f.collector);
        }
        hal_brx_brmac_collector_free(f.collector);
    }
    hal_brx_vlan_learned_l3mac_flush(backend, bridge_id, vlan, 0);
    uint32_t used = 0;
    // The flush by FID does not report how many entries it removed, so the count is set anew from
    // the hardware, less the router MACs. If the hardware total equals the router MACs, the count
    // is left as it stands.
    if (hal_brx_get_hw_mac_count(&used) && used != router_mac_count)
        hal_mac_count = used > router_mac_count ? used - router_mac_count : 0;
    return 1;
}

// Makes room by deleting up to count ageable MACs, taken from the given VLAN if it has some and
// otherwise from the whole swid. Returns 1 only if MACs were deleted.
uint8_t hal_brx_brmac_bump(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t count)
{
    // A count of 0 or above 64 becomes 64, so the buffer is never empty or oversized.
    if (count == 0 || count > k_bump_max)
        count = k_bump_max;
    auto *buf = HAL_BRX_CALLOC_OF(kq_fdb_uc_mac_addr_params_t, count);
    kq_fdb_uc_mac_addr_params_t key{};
    kq_fdb_uc_key_filter_t filter{};
    uint8_t swid = 0;
    uint8_t rc = 0;
    if (hal_brx_vlan_id_is_valid(vlan)) {
        swid = hal_brx_vlan_swid_get(backend, bridge_id, vlan);
        const uint32_t vfid = hal_brx_vid_vfid_get(backend, bridge_id, static_cast<uint16_t>(vlan));
        filter.filter_by_fid = 1;
        // If the VLAN has no vFID, its own number is used as the FID.
        filter.fid = static_cast<kq_fid_t>(
            vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE ? vlan : vfid);
    }
    uint32_t n = 0;
    // Runs at most twice. If the FID filter finds nothing it is switched off and the search is
    // repeated; without a filter the first answer is final.
    for (;;) {
        // Set again for each pass, because the SDK overwrites it with the number found.
        n = count;
        const kq_status_t st = kq_api_fdb_uc_mac_addr_get(brx_handle, swid, KQ_ACCESS_CMD_GET_FIRST,
                                                          KQ_FDB_UC_SELECT_AGEABLE, &key, &filter, buf, &n);
        if (st != KQ_STATUS_SUCCESS) {
            n = 0;
            // Finding nothing is an ordinary answer and leads to the second pass. A real failure
            // ends here and has to free the buffer itself.
            if (st != KQ_STATUS_ENTRY_NOT_FOUND) {
                HAL_BRX_ERR("ERR get failed: %s", kq_status_str(st));
                std::free(buf);
                return 0;
            }
        }
        if (n || filter.filter_by_fid != 1)
            break;
        filter.filter_by_fid = 0;
    }
    if (n) {
        uint32_t deleted = 0;
        const kq_status_t st = sdk_delete(swid, buf, n, &deleted);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR num_macs %u delete failed: %s", n, kq_status_str(st));
        } else {
            count_down(n);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "successfully bumped %u address(es)", n);
            const uint64_t now = kestd_now_us();
            for (uint32_t i = 0; i < n; ++i) {
                // The SDK record holds only the FID, so bridge and VLAN are looked up from it to
                // find the L3 MAC record that has to go with the MAC.
                const uint32_t b = hal_brx_vfid_bridge_id_get(backend, buf[i].fid_vid);
                const uint16_t v = hal_brx_vfid_vid_get(backend, buf[i].fid_vid);
                hal_brx_vlan_learned_l3mac_unset(
                    backend, hal_brx_vlan_learned_l3mac_find(backend, b, v, buf[i].mac_addr, nullptr), now);
            }
            rc = 1;
        }
    }
    std::free(buf);
    return rc;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_get_by_mac_and_bridge_id);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_del_by_port);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_del_by_bridge_port);
