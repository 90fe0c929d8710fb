// VLAN membership of ports, bonds and their sub-interfaces.  A membership is
// in place when the internal VLAN is set in the SDK (a vport, or for port
// and dummy VLANs the lid itself, only recorded) and the lid is in the
// VLAN's spanning-tree group; it goes in the reverse order: state first,
// MACs before the vport, the PVID last.  A LAG member port (lid flag bit 0)
// keeps its books but gets no SDK write of its own.
#include "hal_brx_l2_member.h"
#include "l3/hal_brx_l3_config_count.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <hal_core.h>
#include <hal_fwd_state.h>
#include <hal_mdb.h>
#include <kq_api_port.h>
#include <kq_api_vlan_frame_types.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "hal_brx_brmac.h"
#include "datapath/hal_brx_datapath.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "hal_brx_bond_services.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2mc_unreg.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_mh.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_bridge_vlan_db.h"
#include "hal_brx_l2_stg.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route_sync.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "interface/hal_brx_if_text.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_bond_member_flag = 0x2u;     // hal_if flags: a port in a bond
constexpr uint32_t k_es_bond_flag = 0x80000u;     // hal_if flags: Ethernet-segment bond
constexpr uint32_t k_fwd_state_blocking = 4u;     // the daemon's state an ES bond ignores while down
constexpr uint32_t k_health_every = 128u;         // membership updates between health-checker hints
constexpr uint32_t k_swid_type_ethernet = 2u;
constexpr kq_status_t k_exists = KQ_STATUS_ENTRY_ALREADY_EXISTS;
constexpr kq_status_t k_not_found = KQ_STATUS_ENTRY_NOT_FOUND;

uint32_t membership_updates;
HAL_BRX_RESET_TO_START(membership_updates);

using key_text = hal_brx::if_text;

// Internal, port and dummy VLANs: those whose membership is the
// interface's programmed internal VLAN.
bool owns_pgm_int_vid(uint32_t v)
{
    return hal_brx_vlan_is_internal(v) || hal_brx_vlan_is_port_or_dummy(v);
}

// A membership without vport: port VLANs, and dummy VLANs of a bond that has
// no external VLAN (the LAG lid itself stands in the VLAN).
bool lid_stands_in_vlan(uint32_t v, uint32_t lid_flags, uint32_t ext_vlan)
{
    return hal_brx_vlan_is_port_vlan(v) ||
           (hal_brx_vlan_is_dummy(v) && (lid_flags & HAL_BRX_IF_LID_FLAG_LAG) && ext_vlan == 0);
}

hal_brx_port_info_entry *port_of(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    return ifp->hal_if.key.type == HAL_IF_TYPE_PORT ? hal_brx_port_get(backend, ifp->hal_if.key.id) : nullptr;
}

// What one member add or delete carries to its per-interface steps.
struct member_op {
    hal_brx_backend *backend;
    hal_brx_if_t *caller; // the interface given to the add or delete (the bond for its members)
    uint32_t caller_flags;
    uint32_t int_vlan;    // add: the VLAN; delete: the VLAN to delete
    uint32_t new_vlan;    // delete only
    uint32_t old_bridge_id;
    uint32_t pvid;
    uint32_t tag_mode;
    uint32_t skip_hw;
    uint32_t keep_state;
    uint8_t stg_type;
    uint32_t ext_vlan;
    uint32_t i_vlan;
    hal_brx_vlan_member_notify *notify;
    uint8_t *chip_kept; // delete only: set when the chip kept the member
};

HAL_BRX_NODISCARD bool vlan_member_add(const member_op &op, hal_brx_if_t *ifp, uint32_t flags, bool bond_member)
{
    hal_brx_backend *backend = op.backend;
    const uint32_t v = op.int_vlan;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "%s %s lid 0x%x flags 0x%x bridge_id %u:%u pgm_int_vlan %u int_vlan %u ext_vlan %u i_vlan %u\n",
                   "vlan_member_add", key_text(ifp).str(), ifp->lid, flags, ifp->hal_if.bridge_id,
                   op.caller->hal_if.bridge_id, ifp->pgm.int_vid, v, op.ext_vlan, op.i_vlan);
    hal_brx_if_vport_entry *vport = nullptr;
    if (!lid_stands_in_vlan(v, flags, op.ext_vlan)) {
        vport = hal_brx_ifp_vport_find_create(backend, ifp, static_cast<uint16_t>(v),
                                              static_cast<uint16_t>(op.ext_vlan), op.tag_mode, flags);
        // The VLAN needs a vport the SDK refused: recording the membership
        // without it would report a port that carries nothing.
        if (!vport)
            return false;
    }
    if (!(owns_pgm_int_vid(v) && v == ifp->pgm.int_vid)) {
        uint8_t programmed = 0;
        if (!op.skip_hw) {
            hal_brx_ifp_pgm_vid_bmp_need_create(backend, ifp);
            if (vport) {
                const bool was_default = vport == ifp->default_vport;
                const kq_status_t st = hal_brx_vlan_port_single_set(backend, ifp, vport, flags, &programmed);
                // The set may have freed the default vport with the port's
                // layer-3 interface: the pointer is not kept past it.
                if (was_default && !ifp->default_vport)
                    vport = nullptr;
                if (st != KQ_STATUS_SUCCESS && st != k_exists) {
                    HAL_BRX_ERR("ERR 0x%x int_vlan %u failed: %s", ifp->lid, v, kq_status_str(st));
                    return false;
                }
            } else {
                programmed = 1;
                hal_brx_ifp_pgm_vid_bmp_set(op.caller, v);
                // A refused update of the PBS entries is logged; each entry keeps the ports the chip took.
                hal_brx::dropped(hal_brx_acl_pbs_scan_update(backend, &op.caller->hal_if.key, 0), hal_brx::why::logged);
            }
        }
        if (programmed || bond_member) {
            const uint32_t bridge_id = op.caller->hal_if.bridge_id;
            hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(backend, bridge_id, v, 0);
            const uint8_t ok = stg ? hal_brx_stg_port_member_add(backend, stg, ifp->lid)
                                   : hal_brx_stg_vlan_port_update(backend, op.stg_type, 0, bridge_id, v,
                                                                  HAL_BRX_STG_ID_ANY, ifp->lid, ifp->swid);
            if (!ok)
                return false;
            // Recorded once the VLAN is in its spanning-tree group: a
            // refused group leaves it unrecorded, so that the call made again
            // programs the VLAN and its group once more.
            if (owns_pgm_int_vid(v))
                ifp->pgm.int_vid = static_cast<uint16_t>(v);
        }
    }
    if (op.notify && op.notify->post_add)
        op.notify->post_add(backend, ifp, vport, flags, op.notify->ctx);
    if (hal_brx_vlan_id_is_valid(op.pvid) && op.tag_mode == HAL_BRX_VLAN_UNTAGGED && op.pvid != ifp->pgm.pvid) {
        uint8_t programmed = 0;
        const kq_status_t st = hal_brx_vlan_port_pvid_set(backend, KQ_ACCESS_CMD_ADD, ifp->lid,
                                                          static_cast<uint16_t>(op.pvid), flags, &programmed);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR 0x%x pvid %u failed: %s", ifp->lid, op.pvid, kq_status_str(st));
            return false;
        }
        if (programmed || bond_member || (flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "lid 0x%x new pvid %u", ifp->lid, op.pvid);
            ifp->pgm.pvid = static_cast<uint16_t>(op.pvid);
        }
    }
    return true;
}

// A member the chip kept: told to the caller, and kept as it is.
bool chip_kept(const member_op &op)
{
    if (op.chip_kept)
        *op.chip_kept = 1;
    return false;
}

// false when the notify pair's pre-delete kept the membership, or the chip
// kept the port forwarding in the VLAN's group, in the VLAN or on its PVID:
// the call made again finishes it.
HAL_BRX_NODISCARD bool vlan_member_del(const member_op &op, hal_brx_if_t *ifp, uint32_t flags, bool bond_member)
{
    hal_brx_backend *backend = op.backend;
    const uint32_t v = hal_brx_vlan_is_usable(op.int_vlan) ? op.int_vlan : ifp->pgm.int_vid;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "%s %s lid 0x%x flags 0x%x del_int_vlan %u new_int_vlan %u ext_vlan %u bridge_id %u old "
                   "bridge_id %u ",
                   "vlan_member_del", key_text(ifp).str(), ifp->lid, flags, v, op.new_vlan, op.ext_vlan,
                   ifp->hal_if.bridge_id, op.old_bridge_id);
    if (!hal_brx_vlan_is_usable(v))
        return true;
    hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(backend, op.old_bridge_id, v, 0);
    if (!stg && !hal_brx_vlan_is_dummy(v))
        return true;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, " %s stg vid  %d vlan new:del %d:%d bridge new:del %d:%d ", key_text(ifp).str(),
                   stg ? static_cast<int>(stg->vlan) : -1, op.new_vlan, v, op.caller->hal_if.bridge_id,
                   op.old_bridge_id);
    if (v == op.new_vlan && op.old_bridge_id == op.caller->hal_if.bridge_id)
        return true;
    // A port the chip leaves forwarding in the group stays a member, so that
    // the call made again blocks it before it goes.
    if (op.keep_state != 1 && !hal_brx_vlan_member_fwd_set(backend, ifp, flags, op.old_bridge_id, v, 0))
        return chip_kept(op);
    hal_brx_if_vport_entry *vport = nullptr;
    if (!lid_stands_in_vlan(v, op.caller_flags, op.ext_vlan))
        vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, static_cast<uint16_t>(v));
    // A router interface the chip kept still sits on the vport: the member
    // stays as it is, so that the call can be made again.
    if (op.notify && op.notify->pre_del && !op.notify->pre_del(backend, ifp, op.old_bridge_id, vport, flags,
                                                               op.notify->ctx))
        return false;
    if (!bond_member)
        hal_brx_brmac_del_by_vlan_port(backend, &ifp->hal_if.key, v, 0);
    uint8_t programmed = 0;
    if (!op.skip_hw) {
        if (vport) {
            const kq_status_t st = hal_brx_vlan_vport_single_unset(backend, ifp, vport, flags, &programmed);
            if (st != KQ_STATUS_SUCCESS && st != k_not_found) {
                HAL_BRX_ERR("ERR 0x%x int_vlan %u failed: %s", ifp->lid, v, kq_status_str(st));
                // The port is still in the VLAN: the vport stays with it, so
                // that the call made again takes it out.
                if (programmed && hal_brx_ifp_pgm_vid_bmp_get(ifp, vport->int_vid))
                    return chip_kept(op);
            }
            hal_brx_ifp_vport_destroy(backend, ifp, op.old_bridge_id, vport, 0);
        } else if (op.caller == ifp && v < 4096 && !hal_brx_vlan_is_dummy(v) &&
                   !lid_stands_in_vlan(v, op.caller_flags, op.ext_vlan) && !(flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER)) {
            // The vport went before the port left the VLAN (a routed port's
            // clean-up takes it with its router interface): the port leaves
            // the VLAN itself.
            if (hal_brx_vlan_port_single_unset(backend, ifp, flags, static_cast<uint16_t>(v)) != KQ_STATUS_SUCCESS)
                return chip_kept(op);
            programmed = 1;
        } else {
            hal_brx::dropped(hal_brx_acl_pbs_scan_update(backend, &op.caller->hal_if.key, 1), hal_brx::why::logged);
            if (!(flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER))
                hal_brx_ifp_pgm_vid_bmp_unset(op.caller, v);
            programmed = 1;
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s %s lid 0x%x del_int_vlan %u programmed %d ", "vlan_member_del",
                   key_text(op.caller).str(), op.caller->lid, v, programmed);
    const bool removed = programmed || bond_member;
    if (removed && ifp->pgm.int_vid == v)
        ifp->pgm.int_vid = 0;
    if (stg && (stg->vlan == v || removed))
        hal_brx_stg_port_member_del(backend, stg, v, ifp->lid);
    if (v == ifp->pgm.pvid) {
        if (op.ext_vlan == 0) {
            const kq_status_t st = hal_brx_vlan_port_pvid_set(backend, KQ_ACCESS_CMD_DELETE, ifp->lid,
                                                              static_cast<uint16_t>(v), flags, &programmed);
            if (st != KQ_STATUS_SUCCESS) {
                // The chip keeps the PVID: so does the record, for the call
                // made again.
                HAL_BRX_ERR("ERR 0x%x revert pvid: %s", ifp->lid, kq_status_str(st));
                return chip_kept(op);
            }
        }
        if (programmed || bond_member) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "lid 0x%x reverted pvid", ifp->lid);
            ifp->pgm.pvid = 0;
        }
    }
    return true;
}

// A bond's member ports: the step runs for the member's interface of the
// same external VLAN, with the member port's own flags.
struct bond_walk {
    const member_op *op;
    bool add;
    bool result;
};

void bond_member_visit(hal_brx_backend *backend, hal_brx_port_info_entry *member, void *arg)
{
    auto *w = static_cast<bond_walk *>(arg);
    if (w->add && !w->result)
        return;
    hal_if_key key{};
    const bool made = hal_brx_lid_to_if_key(backend, member->lid, w->op->ext_vlan, &key);
    if (w->add)
        w->result = made;
    hal_brx_if_t *mifp = made ? hal_brx_ifp_get(backend, &key) : nullptr;
    if (!mifp)
        return;
    if (w->add)
        w->result = vlan_member_add(*w->op, mifp, member->flags, true);
    else if (!vlan_member_del(*w->op, mifp, member->flags, true))
        w->result = false;
}

// The PVID of an interface that left its last bridge goes back to the
// chip's default.  Sent, or left out only because the port is a LAG member,
// the programmed PVID is gone, so that joining again with the same PVID
// programs it again.  false only when the chip refused it: the record keeps
// the PVID, and the call made again resets it.
HAL_BRX_NODISCARD bool pvid_reset(hal_brx_backend *backend, hal_brx_if_t *ifp, const hal_brx_if_lid_info &info,
                uint32_t old_bridge_id)
{
    if (ifp->hal_if.bridge_id != 0 || old_bridge_id == 0 || ifp->pgm.pvid == 0)
        return true;
    uint8_t programmed = 0;
    if (hal_brx_vlan_port_pvid_set(backend, KQ_ACCESS_CMD_DELETE, info.lid, ifp->pgm.pvid, info.flags,
                                   &programmed) != KQ_STATUS_SUCCESS)
        return false;
    if (programmed || (info.flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s pvid reset done", key_text(ifp).str());
        ifp->pgm.pvid = 0;
    }
    return true;
}

bool key_to_lid(hal_brx_backend *backend, const hal_brx_if_t *ifp, hal_brx_if_lid_info *info)
{
    *info = hal_brx_if_lid_info{};
    return hal_brx_if_key_to_lid(backend, &ifp->hal_if.key, info);
}

// ---- forwarding state -------------------------------------------------------

HAL_BRX_NODISCARD bool member_fwd_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags, uint32_t bridge_id,
                    hal_brx_vlan_stg_mapping_entry *stg, uint32_t int_vlan, uint32_t fwd_state)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, " %s %s(0x%x) flags 0x%x msti %u STG %u int_vlan %u fwd_state %s",
                   "vlan_member_fwd_set", key_text(ifp).str(), ifp->lid, flags, stg->shared_key.mst_id, stg->stg,
                   int_vlan, hal_fwd_state_to_str(fwd_state));
    if (ifp->hal_if.key.type == HAL_IF_TYPE_BOND) {
        const uint32_t bond_id = ifp->hal_if.key.id;
        const bool es_bond = ifp->hal_if.flags & k_es_bond_flag;
        if (!hal_brx_bond_any_oper_up_member_get(backend, bond_id) && es_bond &&
            fwd_state == k_fwd_state_blocking) {
            HAL_BRX_DBG("Ignore STP for bond_id = %d, esbond = %d new_state = %d", static_cast<int>(bond_id),
                        es_bond ? 1 : 0, static_cast<int>(fwd_state));
            return true;
        }
    }
    const kq_status_t st = hal_brx_mstp_inst_port_state_set(backend, ifp->swid, stg->stg, bridge_id,
                                                            static_cast<uint16_t>(int_vlan), ifp->lid,
                                                            hal_brx_fwd_state_to_mstp_state(fwd_state));
    if (st != KQ_STATUS_SUCCESS && st != k_not_found) {
        HAL_BRX_ERR("ERR failed for lid 0x%x int_vlan %u STG %u: %s", ifp->lid, int_vlan, stg->stg,
                    kq_status_str(st));
        return false;
    }
    return true;
}

// ---- container clear ----------------------------------------------------------

struct clear_walk {
    hal_brx_backend *backend;
    uint32_t bridge_id; // the port interface's given to the clear
    uint8_t chip_kept;  // a membership the chip kept
};

int clear_one(hal_brx_if_t *ifp, void *arg)
{
    auto *w = static_cast<clear_walk *>(arg);
    hal_brx_backend *backend = w->backend;
    const uint32_t n = ifp->ext_vlan_vport_ht ? static_cast<uint32_t>(hash_table_count(ifp->ext_vlan_vport_ht)) : 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s pgm_int_vlan %u num_ext_vlan_vports %u", key_text(ifp).str(), ifp->pgm.int_vid,
                   n);
    hal_brx_if_lid_info info;
    if (!key_to_lid(backend, ifp, &info)) {
        HAL_BRX_ERR("ERR unsupported interface type: %u", ifp->hal_if.key.type);
        return HASH_TABLE_WALK_CONTINUE;
    }
    ifp->pgm.pvid = 0;
    // The deletes take vports out of the table: walk a copy of its VLANs.
    std::vector<uint16_t> vlans;
    if (ifp->ext_vlan_vport_ht)
        hash_table_foreach(
            ifp->ext_vlan_vport_ht,
            [](void *value, void *a) {
                static_cast<std::vector<uint16_t> *>(a)->push_back(
                    static_cast<hal_brx_if_vport_entry *>(value)->int_vid);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &vlans);
    for (uint16_t v : vlans)
        // A member the chip keeps sets chip_kept, which the walk's caller acts on.
        hal_brx::dropped(hal_brx_vlan_member_del(backend, ifp, info.flags, w->bridge_id, v, 0, 0, 0, nullptr, &w->chip_kept),
                         hal_brx::why::known_otherwise);
    hal_brx::dropped(hal_brx_vlan_member_del(backend, ifp, info.flags, ifp->hal_if.bridge_id, ifp->pgm.int_vid, 0, 0, 0, nullptr,
                            &w->chip_kept), hal_brx::why::known_otherwise);
    hal_brx_ifp_ext_vlan_vport_ht_need_destroy(backend, ifp);
    return HASH_TABLE_WALK_CONTINUE;
}

// ---- install all ----------------------------------------------------------------

struct install_walk {
    hal_brx_backend *backend;
    kq_vlan_ports_t *list;
    uint32_t capacity;
};

[[noreturn]] void broken_invariant(const char *expr, const char *func)
{
    hal_debug_capture("/var/log/", "hal_debug_dump");
    kestd_fatal_assert_fail(expr, __FILE__, __LINE__, func);
}

void install_ports(install_walk *w, hal_brx_bridge_vlan_info *e)
{
    hal_brx_backend *backend = w->backend;
    const uint32_t vlan = e->vlan;
    hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(backend, e->key_bridge_id, vlan, 0);
    if (!stg || hal_brx_vlan_is_port_or_dummy(vlan))
        return;
    uint32_t count = w->capacity;
    const kq_status_t st = hal_brx_vlan_ports_get(backend, stg->shared_key.swid, e->key_bridge_id,
                                                  static_cast<uint16_t>(vlan), w->list, &count);
    if (st != KQ_STATUS_SUCCESS || count == 0)
        return;
    for (uint32_t i = 0; i < count && i < w->capacity; ++i) {
        // The entry names its port by lid; the daemon is asked about that
        // port, and a lid no port has is left alone.
        const uint32_t lid = w->list[i].log_port;
        uint32_t port = 0;
        if (!hal_brx_lid2hal(lid, &port) || !hal_port_mapped(port))
            continue;
        uint32_t state = 1;
        hal_brx::dropped(hal_brx_mstp_inst_port_state_get(backend, stg->shared_key.swid, stg->stg, static_cast<uint16_t>(vlan), lid,
                                         &state), hal_brx::why::read_changes_nothing);
        uint8_t routed = 0;
        hal_brx_if_t *ifp = hal_brx_vlan_if_install(backend, port, vlan, &routed);
        if (!ifp)
            continue;
        ifp->hal_if.fwd_state = hal_brx_fwd_state_to_if_fwd_state(state);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "if-key %s, vid %d fwd state %d ", key_text(ifp).str(),
                       static_cast<int>(vlan), static_cast<int>(ifp->hal_if.fwd_state));
        if (routed) {
            if (stg->shared_key.type != HAL_BRX_STG_TYPE_L3)
                broken_invariant("vlan_stg->shared_key.type == HAL_BRX_STG_TYPE_L3", __func__);
        } else {
            if (stg->shared_key.type == HAL_BRX_STG_TYPE_L3)
                broken_invariant("vlan_stg->shared_key.type != HAL_BRX_STG_TYPE_L3", __func__);
            if (hal_brx_l2_module_data *d = hal_brx::l2_data())
                hal_brx_bmp_bit_clear(d->non_bridge_vlans, vlan);
        }
    }
}

int bridge_vlan_install_cb(void *value, void *arg)
{
    auto *w = static_cast<install_walk *>(arg);
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        if (brx_swid_kvec.entries[i].type != k_swid_type_ethernet)
            break;
        install_ports(w, static_cast<hal_brx_bridge_vlan_info *>(value));
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// ---- dump -----------------------------------------------------------------------

struct dump_walk {
    hal_brx_backend *backend;
    std::FILE *out;
    const hal_brx_bridge_vlan_info *entry;
};

int dump_port(void *value, void *arg)
{
    auto *w = static_cast<dump_walk *>(arg);
    hal_brx_backend *backend = w->backend;
    const uint32_t lid = *static_cast<const uint32_t *>(value);
    hal_if_key key{};
    if (!hal_brx_lid_to_if_key_quiet(backend, lid, 0, 0, &key))
        return HASH_TABLE_WALK_CONTINUE;
    if (w->entry->flags & HAL_BRX_BRIDGE_VLAN_FLAG_POOL) {
        const hal_brx_vlan_pair p = hal_brx_vlan_i2e_get(backend, &key, w->entry->vlan);
        if (p.ext_vlan == HAL_BRX_VLAN_NONE)
            return HASH_TABLE_WALK_CONTINUE;
        const uint32_t inner = p.inner_vlan == HAL_BRX_VLAN_NONE ? 0 : p.inner_vlan;
        if (!hal_brx_lid_to_if_key_quiet(backend, lid, p.ext_vlan, inner, &key))
            return HASH_TABLE_WALK_CONTINUE;
    }
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
    if (!ifp || (ifp->hal_if.flags & k_bond_member_flag))
        return HASH_TABLE_WALK_CONTINUE;
    std::fprintf(w->out, "%s ", key_text(&key).str());
    return HASH_TABLE_WALK_CONTINUE;
}

int dump_vlan(void *value, void *arg)
{
    auto *w = static_cast<dump_walk *>(arg);
    const auto *e = static_cast<const hal_brx_bridge_vlan_info *>(value);
    if (hal_brx_vlan_is_port_or_dummy(e->vlan))
        return HASH_TABLE_WALK_CONTINUE;
    const uint32_t vfid = hal_brx_vid_vfid_get(w->backend, e->key_bridge_id, e->vlan);
    std::fprintf(w->out, "%-4u  %-4d  %-8x   %-4u  %-8u  %-3s  ", e->vlan, e->stg ? static_cast<int>(e->stg->stg) : 0,
                 e->key_bridge_id, vfid == HAL_BRX_VID_VFID_NONE ? 0u : vfid, e->vni,
                 (e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_POOL) ? "int" : "   ");
    if (e->stg && e->stg->ports) {
        w->entry = e;
        hash_table_foreach(e->stg->ports, dump_port, w);
    }
    std::fprintf(w->out, "\n");
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

struct hal_brx_vlan_member_notify ifp_vlan_member_notify_cb = {hal_brx_ifp_vlan_member_pre_del,
                                                               hal_brx_ifp_vlan_member_post_add, nullptr};

uint32_t hal_brx_fwd_state_to_mstp_state(uint32_t fwd_state)
{
    return fwd_state == 2 || fwd_state == 3 ? fwd_state : 1;
}

uint32_t hal_brx_fwd_state_to_if_fwd_state(uint32_t fwd_state)
{
    return fwd_state == 2 || fwd_state == 3 ? fwd_state : 4;
}

uint8_t hal_brx_vlan_membership_add(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                    uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                    uint32_t skip_hw, uint32_t keep_state, hal_brx_vlan_member_notify *notify)
{
    const key_text kt(ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "%s add new vlan membership ifp bridge_id %u old_bridge_id %u old_int_vlan %u int_vlan %u int_vlan "
                   "valid %d pvid %u %s",
                   kt.str(), ifp->hal_if.bridge_id, old_bridge_id, old_vlan, new_vlan,
                   hal_brx_vlan_id_is_valid(new_vlan) ? 1 : 0, pvid, hal_brx_vlan_tag_name_get(tag_mode));
    hal_brx_if_lid_info info;
    if (!key_to_lid(backend, ifp, &info)) {
        HAL_BRX_ERR("ERR %s unsupported interface type: %u", kt.str(), ifp->hal_if.key.type);
        return 0;
    }
    if (!hal_brx_vlan_is_usable(new_vlan))
        return 1;
    return hal_brx_vlan_member_add(backend, ifp, info.flags, new_vlan, pvid, tag_mode, skip_hw, keep_state, notify);
}

uint8_t hal_brx_vlan_membership_delete(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                       uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                       uint32_t skip_hw, uint32_t keep_state, hal_brx_vlan_member_notify *notify)
{
    const key_text kt(ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "%s delete old vlan membership ifp bridge_id %u old_bridge_id %u old_int_vlan %u int_vlan %u "
                   "int_vlan valid %d pvid %u %s",
                   kt.str(), ifp->hal_if.bridge_id, old_bridge_id, old_vlan, new_vlan,
                   hal_brx_vlan_id_is_valid(new_vlan) ? 1 : 0, pvid, hal_brx_vlan_tag_name_get(tag_mode));
    hal_brx_if_lid_info info;
    if (!key_to_lid(backend, ifp, &info)) {
        HAL_BRX_ERR("ERR %s unsupported interface type: %u", kt.str(), ifp->hal_if.key.type);
        return 0;
    }
    if (hal_brx_vlan_is_usable(old_vlan) && !hal_brx_vlan_member_del(backend, ifp, info.flags, old_bridge_id,
                                                                      old_vlan, new_vlan, skip_hw, keep_state, notify,
                                                                      nullptr))
        return 0;
    return pvid_reset(backend, ifp, info, old_bridge_id) ? 1 : 0;
}

uint8_t hal_brx_vlan_membership_update(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_bridge_id,
                                       uint32_t old_vlan, uint32_t new_vlan, uint32_t pvid, uint32_t tag_mode,
                                       uint32_t skip_hw, uint32_t keep_state, hal_brx_vlan_member_notify *notify)
{
    hal_brx_if_lid_info info;
    if (!key_to_lid(backend, ifp, &info)) {
        HAL_BRX_ERR("ERR unsupported interface type: %u", ifp->hal_if.key.type);
        return 0;
    }
    if (++membership_updates % k_health_every == 0)
        hal_health_chk_need_update(50);
    if (hal_brx_vlan_is_usable(old_vlan) && !hal_brx_vlan_member_del(backend, ifp, info.flags, old_bridge_id,
                                                                      old_vlan, new_vlan, skip_hw, keep_state, notify,
                                                                      nullptr))
        return 0;
    if (!pvid_reset(backend, ifp, info, old_bridge_id))
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s ifp bridge_id %u old_bridge_id %u old_int_vlan %u int_vlan %u internal vlan %d "
                   "pvid %u %s",
                   key_text(ifp).str(), ifp->hal_if.bridge_id, old_bridge_id, old_vlan, new_vlan,
                   hal_brx_vlan_is_internal(new_vlan) ? 1 : 0, pvid, hal_brx_vlan_tag_name_get(tag_mode));
    if (!hal_brx_vlan_is_usable(new_vlan))
        return 1;
    return hal_brx_vlan_member_add(backend, ifp, info.flags, new_vlan, pvid, tag_mode, skip_hw, keep_state, notify);
}

uint8_t hal_brx_vlan_member_add(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags, uint32_t int_vlan,
                                uint32_t pvid, uint32_t tag_mode, uint32_t skip_hw, uint32_t,
                                hal_brx_vlan_member_notify *notify)
{
    if (!hal_brx_vlan_is_usable(int_vlan))
        return 1;
    member_op op{};
    op.backend = backend;
    op.caller = ifp;
    op.int_vlan = int_vlan;
    op.pvid = pvid;
    op.tag_mode = tag_mode;
    op.skip_hw = skip_hw;
    op.notify = notify;
    if (!hal_brx_is_bridge_vlan(backend, int_vlan))
        op.stg_type = HAL_BRX_STG_TYPE_L3;
    else if (hal_brx_vlan_aware_int_vlan(backend, ifp->hal_if.bridge_id, static_cast<uint16_t>(int_vlan)))
        op.stg_type = HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN;
    else
        op.stg_type = HAL_BRX_STG_TYPE_L2;
    op.ext_vlan = hal_brx_if_key_ext_vlan(backend, &ifp->hal_if.key);
    op.i_vlan = hal_brx_if_key_i_vlan(backend, &ifp->hal_if.key);
    // A port that was a bond member before the warm restart keeps what the
    // hardware holds for it.
    if (issu_start) {
        const hal_brx_port_info_entry *port = port_of(backend, ifp);
        if (port && port->issu)
            lid_flags |= HAL_BRX_IF_LID_FLAG_LAG_MEMBER;
    }
    op.caller_flags = lid_flags;
    bool ok = vlan_member_add(op, ifp, lid_flags, false);
    if (ok && (lid_flags & HAL_BRX_IF_LID_FLAG_LAG)) {
        bond_walk w{&op, true, true};
        hal_brx_bond_members_walk(backend, ifp->hal_if.key.id, bond_member_visit, &w);
        ok = w.result;
    }
    return ok ? 1 : 0;
}

uint8_t hal_brx_vlan_member_del(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags,
                                uint32_t old_bridge_id, uint32_t del_vlan, uint32_t new_vlan, uint32_t skip_hw,
                                uint32_t keep_state, hal_brx_vlan_member_notify *notify, uint8_t *chip_kept)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s %s lid 0x%x del_int_vlan %u ", "hal_brx_vlan_member_del", key_text(ifp).str(),
                   ifp->lid, del_vlan);
    member_op op{};
    op.backend = backend;
    op.caller = ifp;
    op.caller_flags = lid_flags;
    op.int_vlan = del_vlan;
    op.new_vlan = new_vlan;
    op.old_bridge_id = old_bridge_id;
    op.skip_hw = skip_hw;
    op.keep_state = keep_state;
    op.notify = notify;
    op.chip_kept = chip_kept;
    op.ext_vlan = hal_brx_if_key_ext_vlan(backend, &ifp->hal_if.key);
    bool ok = vlan_member_del(op, ifp, lid_flags, false);
    if (lid_flags & HAL_BRX_IF_LID_FLAG_LAG) {
        bond_walk w{&op, false, true};
        hal_brx_bond_members_walk(backend, ifp->hal_if.key.id, bond_member_visit, &w);
        ok = ok && w.result;
    }
    return ok ? 1 : 0;
}

uint8_t hal_brx_vlan_member_container_clear(hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t *out)
{
    hal_brx_if_lid_info info;
    if (!key_to_lid(backend, ifp, &info)) {
        HAL_BRX_ERR("ERR unsupported interface type: %u", ifp->hal_if.key.type);
        return 0;
    }
    const key_text kt(ifp);
    const uint32_t vlan_si = ifp->hal_if.key.ext_vlan;
    if (ifp->hal_if.key.type != HAL_IF_TYPE_PORT) {
        HAL_BRX_ERR("ERR clear vlan member container: interface %s not base port, vlan_si %u flags 0x%x", kt.str(),
                    vlan_si, info.flags);
        return 0;
    }
    if (vlan_si != 0) {
        HAL_BRX_ERR("ERR clear vlan member container: expecting vlan_si to be zero, interface %s vlan_si %u flags "
                    "0x%x",
                    kt.str(), vlan_si, info.flags);
        return 0;
    }
    if (info.flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER) {
        HAL_BRX_ERR("ERR clear vlan member container: bond flag already set, interface %s vlan_si %u flags 0x%x",
                    kt.str(), vlan_si, info.flags);
        return 0;
    }
    *out = 0;
    clear_walk w{backend, ifp->hal_if.bridge_id, 0};
    hal_brx_ifp_foreach(backend, &ifp->hal_if.key, clear_one, &w);
    hal_brx::dropped(hal_brx_routes_pre_sync(backend), hal_brx::why::logged);
    if (w.chip_kept) {
        HAL_BRX_ERR("ERR clear vlan member container: interface %s keeps a membership", kt.str());
        return 0;
    }
    return 1;
}

uint8_t hal_brx_vlan_member_fwd_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags,
                                    uint32_t bridge_id, uint32_t int_vlan, uint32_t fwd_state)
{
    if (lid_flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER)
        return 1;
    if (ifp->hal_if.key.type != HAL_IF_TYPE_PORT && ifp->hal_if.key.type != HAL_IF_TYPE_BOND)
        return 1;
    if (int_vlan == 0)
        broken_invariant("int_vlan", __func__);
    hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(backend, bridge_id, int_vlan, 0);
    if (!stg)
        return 1;
    if (stg->shared_key.type != HAL_BRX_STG_TYPE_VLAN_AWARE_INT_VLAN)
        return member_fwd_set(backend, ifp, lid_flags, bridge_id, stg, int_vlan, fwd_state) ? 1 : 0;
    // A VLAN-aware internal VLAN forwards; the state asked for is the
    // external VLAN's.
    bool ok = member_fwd_set(backend, ifp, lid_flags, bridge_id, stg, int_vlan, 3);
    if (ok && stg->ext_vlan_stg)
        ok = member_fwd_set(backend, ifp, lid_flags, bridge_id, stg->ext_vlan_stg, int_vlan, fwd_state);
    return ok ? 1 : 0;
}

uint8_t hal_brx_vlan_allow_type_map_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t mask, uint8_t value)
{
    const key_text kt(ifp);
    uint32_t *fields[3] = {};
    bool sdk_write = true;
    if (ifp->hal_if.key.type == HAL_IF_TYPE_PORT) {
        if (hal_brx_port_info_entry *port = hal_brx_port_get(backend, ifp->hal_if.key.id)) {
            fields[0] = &port->accept_untagged;
            fields[1] = &port->accept_priority_tagged;
            fields[2] = &port->accept_tagged;
            sdk_write = !(port->flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER) && !port->issu;
        }
    } else if (ifp->hal_if.key.type == HAL_IF_TYPE_BOND) {
        if (kq_vlan_frame_types_t *t = hal_brx_bond_accptd_frm_types_get(backend, ifp->hal_if.key.id)) {
            fields[0] = &t->allow_untagged;
            fields[1] = &t->allow_priotagged;
            fields[2] = &t->allow_tagged;
        }
    } else {
        HAL_BRX_ERR("ERR unsupported if_type %u", ifp->hal_if.key.type);
        return 0;
    }
    if (!fields[0]) {
        HAL_BRX_ERR("ERR port %s not established", kt.str());
        return 0;
    }
    uint32_t want[3];
    bool same = true;
    for (int i = 0; i < 3; ++i) {
        want[i] = (mask & (1u << i)) ? value : *fields[i];
        same = same && want[i] == *fields[i];
    }
    if (same)
        return 1;
    if (sdk_write) {
        const kq_vlan_frame_types_t types{want[0], want[1], want[2]};
        const kq_status_t st = kq_api_vlan_port_accptd_frm_types_set(brx_handle, ifp->lid, &types);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed for %s lid 0x%x: %s", kt.str(), ifp->lid, kq_status_str(st));
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i)
        *fields[i] = want[i];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s allow_untagged %u prio_tagged %u tagged %u ", kt.str(), want[0], want[1],
                   want[2]);
    return 1;
}

uint8_t hal_brx_vlan_install_all(hal_brx_backend *backend)
{
    const uint32_t n = hal_brx_port_count_get(backend);
    install_walk w{backend, HAL_BRX_CALLOC_OF(kq_vlan_ports_t, n ? n : 1), n};
    hal_brx::bridge_vlan_database_walk(bridge_vlan_install_cb, &w);
    std::free(w.list);
    return 1;
}

uint8_t hal_brx_vlan_update_all(hal_brx_backend *)
{
    return 1;
}

void hal_brx_vlan_dump_all(hal_brx_backend *backend, std::FILE *out)
{
    std::fprintf(out, "vlan  stg   bridge_id  vfid  vni      type interface\n");
    std::fprintf(out, "===================================================\n");
    dump_walk w{backend, out, nullptr};
    hal_brx::bridge_vlan_database_walk(dump_vlan, &w);
}

void hal_brx_dump_max_bridge_domain(hal_brx_backend *, std::FILE *out)
{
    std::fprintf(out, "%lu\n", static_cast<unsigned long>(hal_brx_datapath_get_max_bridge_domains()));
}

// ---- the interface module's notify pair --------------------------------------------

void hal_brx_ifp_vlan_member_post_add(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport,
                                      uint32_t lid_flags, void *refused)
{
    // A caller that must know (a port's default set-up) passes a flag the
    // refusal of the interface's vport or router interface sets.
    auto refuse = [refused] {
        if (refused)
            *static_cast<bool *>(refused) = true;
    };
    const key_text kt(ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: ifp vlan member post add vport %p, l3_vlan %d, bridge id %d", kt.str(),
                   static_cast<void *>(vport), ifp->l3_vlan, static_cast<int>(ifp->hal_if.bridge_id));
    hal_brx_port_info_entry *port = port_of(backend, ifp);
    if (port && port->issu) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: ISSU: skipping ifp_vlan_mem post add", kt.str());
        return;
    }
    if (!vport && !hal_brx_vlan_is_port_or_dummy(ifp->l3_vlan))
        return;
    if (ifp->bridge_vlan || (ifp->hal_if.flags & k_bond_member_flag) ||
        (lid_flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER))
        return;
    if (hal_brx_ifp_pgm_vid_bmp_get(ifp, 1)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: vport still exists for default vid %d ", kt.str(), 1);
        return;
    }
    if (port && !ifp->hal_if.bridge_id && !vport) {
        vport = hal_brx_if_l3_vport_create(backend, ifp, port->flags);
        if (!vport) {
            HAL_BRX_ERR("ERR IF: %s: vport creation failed for lix 0x%x", kt.str(), ifp->lid);
            refuse();
            return;
        }
    }
    hal_brx_l3_intf_t l3{};
    if (!hal_brx_ifp_vport_l3_intf_param_init(backend, ifp, vport, &l3))
        return;
    l3.id = ifp->l3_intf_id;
    hal_brx_l3_config_changed();
    if (hal_brx_l3_intf_create_update(backend, ifp->hal_if.bridge_id, &l3, ifp->hal_if.fwd_state, ifp->hal_if.mtu,
                                      ifp->hal_if.mac, ifp->hal_if.key, ifp->hal_if.flags, 0)) {
        ifp->l3_intf_id = l3.id;
        return;
    }
    // A RIF the chip made but refused a later step of (its ACL group bind)
    // stands.  A port's call sent again finds it by its parameters; a bond's
    // failed creation is not sent again but destroyed, so the record keeps
    // it for that destruction to delete, rather than leaving it in the chip
    // named by nothing.
    if (ifp->hal_if.key.type == HAL_IF_TYPE_BOND && hal_brx_l3_intf_stands(backend, l3.id))
        ifp->l3_intf_id = l3.id;
    refuse();
}

bool hal_brx_ifp_vlan_member_pre_del(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                                     hal_brx_if_vport_entry *vport, uint32_t, void *kept)
{
    const key_text kt(ifp);
    if (ifp->l3_intf_id != hal_brx_rif_invalid_id()) {
        uint32_t vrid = 0;
        if (!hal_brx_get_vrid(backend, ifp->hal_if.tableid, &vrid)) {
            HAL_BRX_ERR("ERR IF: %s: vrid not found for table %u", kt.str(), ifp->hal_if.tableid);
            return false;
        }
        hal_brx_l3_intf_t l3{};
        l3.id = ifp->l3_intf_id;
        l3.vrid = vrid;
        // The id is forgotten only once the chip no longer has the router
        // interface; one it kept is deleted by the next call.  A caller that
        // must know (a removal) passes a flag the refusal sets.
        if (!hal_brx_l3_intf_delete(backend, bridge_id, &l3)) {
            if (kept)
                *static_cast<bool *>(kept) = true;
            return false;
        }
        hal_brx_l3_config_changed();
        ifp->l3_intf_id = hal_brx_rif_invalid_id();
        return true;
    }
    if (vport && hal_mdb_unreg_mc_prune_enabled()) {
        HAL_BRX_INFO("IF: %s: %s called for bridge_id %u int_vid %u vfid %u", kt.str(), "hal_brx_ifp_vlan_member_pre_del",
                     bridge_id, vport->int_vid, vport->programmed_vfid);
        hal_brx_unreg_mc_mode_update_ext_on_vport_del(backend, vport->vport_lid);
    }
    return true;
}

hal_brx_if_vport_entry *hal_brx_if_l3_vport_create(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t lid_flags)
{
    kq_status_t st;
    {
        hal_brx::issu_access_guard guard;
        st = kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->lid, ifp->l3_vlan);
        HAL_BRX_SDK_TRACE(vlan_port_pvid_set, KQ_ACCESS_CMD_ADD, st);
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "vlan_port_pvid_set[add] lid 0x%x -> vid %d failed. status: %s", ifp->lid,
                       ifp->l3_vlan, kq_status_str(st));
        return nullptr;
    }
    hal_brx_if_vport_entry *vport =
        hal_brx_ifp_vport_find_create(backend, ifp, ifp->l3_vlan, 0, HAL_BRX_VLAN_UNTAGGED, lid_flags);
    if (!vport) {
        HAL_BRX_ERR("ERR vport create failed for lid 0x%x, l3_vlan %d", ifp->lid, ifp->l3_vlan);
        return nullptr;
    }
    // A LAG member's record has no SDK vport to bring up.
    st = vport->vport_lid ? hal_brx_sdk_port_state_set(brx_handle, vport->vport_lid, KQ_PORT_ADMIN_STATUS_UP)
                          : KQ_STATUS_SUCCESS;
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR vport port-state set failed for vport_lid %x: %s", vport->vport_lid, kq_status_str(st));
        hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, vport, 0);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "vport create success ifp_lid: 0x%x, vport_lid: 0x%x", ifp->lid,
                   vport->vport_lid);
    // An l3 VLAN of the internal or dummy ranges (the routed ports') has its
    // vport in the default slot already; any other stays in the
    // external-VLAN table, so that no record is owned twice.
    return vport;
}

uint8_t hal_brx_ifp_vport_l3_intf_param_init(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                             hal_brx_if_vport_entry *vport, hal_brx_l3_intf_t *l3_intf)
{
    hal_brx_l3_intf_t_init(backend, l3_intf);
    if (!vport && !hal_brx_vlan_is_port_or_dummy(ifp->l3_vlan))
        return 0;
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, ifp->hal_if.tableid, &vrid)) {
        HAL_BRX_ERR("ERR IF: %s: vrid not found for table %u", key_text(ifp).str(), ifp->hal_if.tableid);
        return 0;
    }
    l3_intf->vrid = vrid;
    if (vport) {
        l3_intf->param.type = ifp->ar_enabled ? KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING : KQ_ROUTER_IF_TYPE_VPORT;
        l3_intf->param.ifc.vport.vport = vport->vport_lid;
    } else {
        l3_intf->param.type = KQ_ROUTER_IF_TYPE_PORT_VLAN;
        l3_intf->param.ifc.port_vlan.port = ifp->lid;
        l3_intf->param.ifc.port_vlan.vlan = 0;
    }
    return 1;
}

bool hal_brx_ifp_vport_l3_intf_delete(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport)
{
    hal_brx_l3_intf_t l3{};
    if (!hal_brx_ifp_vport_l3_intf_param_init(backend, ifp, vport, &l3))
        return false;
    l3.id = ifp->l3_intf_id;
    if (!hal_brx_l3_intf_delete(backend, ifp->hal_if.bridge_id, &l3))
        return false;
    if (hal_brx_l3_intf_del_pending_get(backend, l3.id)) {
        // Routes still on the RIF hold its deletion: move them off once.
        hal_brx::dropped(hal_brx_routes_pre_sync(backend), hal_brx::why::logged);
        const key_text kt(ifp);
        if (hal_brx_l3_intf_del_pending_get(backend, l3.id))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: l3_intf_id %u still pending", kt.str(), l3.id);
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: l3_intf_id %u successfully cleared", kt.str(), l3.id);
    }
    return true;
}

bool hal_brx_ifp_vport_l3_intf_clear(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport)
{
    if (!ifp || ifp->l3_intf_id == hal_brx_rif_invalid_id())
        return false;
    // A refused delete is logged where it happens; the vport goes either way.
    hal_brx::dropped(hal_brx_ifp_vport_l3_intf_delete(backend, ifp, vport), hal_brx::why::logged);
    const bool was_default = vport && vport == ifp->default_vport;
    if (ifp->default_vport)
        hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, ifp->default_vport, 0);
    return was_default;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_install_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_update_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_dump_max_bridge_domain);
