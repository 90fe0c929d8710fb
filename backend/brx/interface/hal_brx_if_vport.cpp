// SDK vports of interface records.  A vport lives on its interface (the
// default vport for internal and dummy VLANs, else the external-VLAN table)
// and, while it is in the SDK, in the Backend VPort Table.  A deletion the
// SDK refuses (mostly because the vport is still in use: a router interface
// bound to it) is parked in the two pending tables and retried by the
// pre-sync slot or when the router interface is gone.
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_if_membership_del.h"
#include "l2/hal_brx_bond_create.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <hal_carrier.h>
#include <hal_core.h>
#include <hal_mdb.h>
#include <kq_api_l2.h>
#include <kq_api_port_vport.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2mc_unreg.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "hal_brx_if_keys.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_services.h"
#include "l2/hal_brx_l2_mh.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "hal_brx_vlan_util.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_if_text.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_vport_ht_buckets = 128;

// One debug dump a day for vport deletions the SDK refuses.
time_t vport_unset_collect_last;
HAL_BRX_RESET_TO_START(vport_unset_collect_last);

using key_text = hal_brx::if_text;

// NULL while the module registry or the interface module is not there
// (callers log it and do nothing).
hal_brx_if_mdata *if_mdata()
{
    return hal_brx_module_ht_get() ? hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>() : nullptr;
}

// The id the SDK gives the vport of (lid, vlan).
uint32_t vport_lid_form(uint32_t lid, uint16_t vlan)
{
    const uint32_t type = HAL_BRX_LID_IS_LAG(lid) ? 3u : 2u;
    return (type << 28) | ((static_cast<uint32_t>(vlan) & 0xfffu) << 16) | (lid & 0x3ffu);
}

HAL_BRX_NODISCARD kq_status_t port_vport_set(kq_access_cmd_t cmd, uint32_t lid, uint16_t vlan, uint32_t *vport_lid)
{
    const uint32_t vport = vport_lid ? *vport_lid : 0;
    const kq_status_t st = kq_api_port_vport_set(brx_handle, cmd, lid, vlan, vport_lid);
    HAL_BRX_SDK_TRACE(port_vport_set, cmd, st);
    // A counter the chip would not unbind went with the vport.
    if (cmd == KQ_ACCESS_CMD_DELETE && st == KQ_STATUS_SUCCESS)
        hal_brx_stats_vport_unbound_free(hal_brx_backend_get(), vport);
    return st;
}

// A VLAN held only for this deletion (its release was refused with flag bit
// 3 while the deletion was parked) is released now; a VLAN nobody released
// (a live bridge's, or one just allocated again) stays.
void vlan_free_if_held(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan)
{
    hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, vlan);
    if (e && (e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING))
        // A VLAN still held is kept; the owed frees' retry releases it.
        hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, vlan, nullptr), hal_brx::why::best_effort_cleanup);
}

} // namespace

// ---- the record's table of vports -------------------------------------------

void hal_brx_ifp_ext_vlan_vport_ht_need_create(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (!ifp->ext_vlan_vport_ht)
        ifp->ext_vlan_vport_ht = hash_table_alloc(k_vport_ht_buckets);
}

void hal_brx_ifp_ext_vlan_vport_ht_need_destroy(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (ifp->ext_vlan_vport_ht && hash_table_count(ifp->ext_vlan_vport_ht) == 0) {
        hash_table_free(ifp->ext_vlan_vport_ht);
        ifp->ext_vlan_vport_ht = nullptr;
    }
}

// ---- creation ---------------------------------------------------------------

kq_status_t __hal_brx_ifp_vport_set(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport,
                                    uint32_t lid_flags)
{
    if (!if_mdata()) {
        HAL_BRX_ERR("ERR IF: %s: if_mdata found to be Null", key_text(ifp).str());
        return static_cast<kq_status_t>(1);
    }
    if (!vport || (lid_flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER) || vport->vport_lid)
        return KQ_STATUS_SUCCESS;
    const key_text kt(ifp);
    kq_status_t st = port_vport_set(KQ_ACCESS_CMD_ADD, ifp->lid, vport->vlan, &vport->vport_lid);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: Setting vport lid 0x%x, vid %d, %d, vport_lid 0x%x, status %s",
                   kt.str(), ifp->lid, vport->int_vid, vport->vlan, vport->vport_lid, kq_status_str(st));
    if (st == KQ_STATUS_SUCCESS) {
        hal_brx::dropped(hal_brx_stats_vport_set(backend, &ifp->hal_if.key, vport->vport_lid, vport->bridge_id), hal_brx::why::logged);
        hal_brx_bridge_vlan_increment_vport_count(vport->bridge_id, vport->int_vid);
    } else if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        const uint32_t formed = vport_lid_form(ifp->lid, vport->vlan);
        // A parked deletion of the same vport (one the chip refused) is
        // dropped, the vport wanted again: it becomes this record's.  A
        // parked vport still bound to its old domain leaves it first: taken
        // over bound, it would stay in both, and the old domain could never
        // go.  False when that unbind is refused (the vport stays parked: the
        // call fails, and is sent again).
        auto take_parked = [&](hal_brx_if_vport_pending_entry *p) {
            if (p->pending_flags & HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND) {
                const kq_status_t ust =
                    kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, p->pending_vfid, formed);
                HAL_BRX_SDK_TRACE(bridge_vport_set, KQ_ACCESS_CMD_DELETE, ust);
                if (ust != KQ_STATUS_SUCCESS && ust != KQ_STATUS_ENTRY_NOT_FOUND)
                    return false;
                p->pending_flags &= ~HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND;
            }
            const uint32_t bridge_id = p->bridge_id;
            const uint16_t ext_vid = p->ext_vid;
            hal_brx_ifp_vport_del_pending_destroy(backend, p, HAL_BRX_VPORT_PENDING_DONE_TAKEOVER);
            vlan_free_if_held(backend, bridge_id, ext_vid);
            return true;
        };
        hal_brx_if_vport_pending_entry *parked = hal_brx_ifp_vport_del_pending_find(backend, formed);
        if (hal_brx_if_key_i_vlan(backend, &ifp->hal_if.key) || hal_brx_vlan_is_l3_port_reserved(vport->vlan)) {
            if (!parked || take_parked(parked)) {
                vport->vport_lid = formed;
                st = KQ_STATUS_SUCCESS;
            }
        } else {
            kq_vlan_id_t pvid = 0;
            const kq_status_t pst = kq_api_vlan_port_pvid_get(brx_handle, ifp->lid, &pvid);
            if (pst == KQ_STATUS_SUCCESS && pvid == vport->vlan) {
                vport->vport_lid = formed;
                vport->adopted = 1;
                st = KQ_STATUS_SUCCESS;
            } else {
                vport->vport_lid = 0;
                if (parked && take_parked(parked)) {
                    vport->vport_lid = formed;
                    st = KQ_STATUS_SUCCESS;
                }
            }
        }
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: int_vid %u ext_vid %u: %s", kt.str(), vport->int_vid, vport->vlan, kq_status_str(st));
        vport->vport_lid = 0;
        return st;
    }
    if (vport->vport_lid == 0)
        kestd_fatal_assert_fail("if_vport->vport_lid != 0", __FILE__, __LINE__, __func__);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: int_vid %u ext_vid %u vport_lid 0x%08x", kt.str(), vport->int_vid,
                   vport->vlan, vport->vport_lid);
    if (hal_brx_vport_find_by_vport_lid(backend, vport->vport_lid))
        HAL_BRX_ERR("ERR IF: %s: Unexpected duplicate vport_lid 0x%x", kt.str(), vport->vport_lid);
    else
        hal_brx::vport_table_add(vport);
    return st;
}

hal_brx_if_vport_entry *hal_brx_ifp_vport_find_create(hal_brx_backend *backend, hal_brx_if_t *ifp, uint16_t int_vid,
                                                      uint16_t vlan, uint32_t tag_mode, uint32_t lid_flags)
{
    if (!if_mdata()) {
        HAL_BRX_ERR("ERR IF: %s: if_mdata found to be Null", key_text(ifp).str());
        return nullptr;
    }
    const key_text kt(ifp);
    if (vlan == 0 || hal_brx_if_key_i_vlan(backend, &ifp->hal_if.key))
        vlan = int_vid;
    const bool default_slot = hal_brx_ifp_vport_in_default_slot(int_vid);
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, int_vid);
    if (!vport) {
        if (default_slot && ifp->default_vport) {
            // The slot holds the vport of another VLAN: it goes the way every
            // vport goes (out of the SDK, parked when still in use, out of
            // the vport table) before its record is freed.
            hal_brx_if_vport_entry *old = ifp->default_vport;
            hal_brx_ifp_vport_destroy(backend, ifp, old->bridge_id, old, 0);
        }
        vport = HAL_BRX_CALLOC_OF(hal_brx_if_vport_entry, 1);
        vport->int_vid = int_vid;
        if (default_slot) {
            ifp->default_vport = vport;
        } else {
            hal_brx_ifp_ext_vlan_vport_ht_need_create(backend, ifp);
            if (!hash_table_add(ifp->ext_vlan_vport_ht, &vport->int_vid, sizeof(vport->int_vid), vport)) {
                HAL_BRX_ERR("ERR IF: %s: unexpected duplicate key %u", kt.str(), int_vid);
                kestd_fatal_assert_fail("0", __FILE__, __LINE__, __func__);
            }
        }
    }
    if (vport->vport_lid) {
        if (default_slot && vport->egress_tag_mode != tag_mode)
            HAL_BRX_WARN("WARN new tag_state %s mismatches with %s for %s int_vlan %u",
                         hal_brx_vlan_tag_name_get(tag_mode), hal_brx_vlan_tag_name_get(vport->egress_tag_mode),
                         kt.str(), int_vid);
        vport->egress_tag_mode = tag_mode;
    } else {
        vport->lid = ifp->lid;
        vport->int_vid = int_vid;
        vport->bridge_id = ifp->hal_if.bridge_id;
        vport->vlan = vlan;
        vport->egress_tag_mode = tag_mode;
        vport->programmed_vfid = HAL_BRX_VFID_NONE;
        vport->adopted = 0;
    }
    if (hal_brx_vlan_is_port_or_dummy(vport->vlan)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: %s int_vid %u ext_vid %u bridge %d", kt.str(), __func__,
                       vport->int_vid, vport->vlan, vport->bridge_id);
    } else if (__hal_brx_ifp_vport_set(backend, ifp, vport, lid_flags) != KQ_STATUS_SUCCESS) {
        hal_brx_ifp_vport_destroy(backend, ifp, vport->bridge_id, vport, 0);
        return nullptr;
    }
    return vport;
}

// ---- deletion ---------------------------------------------------------------

void __hal_brx_ifp_vport_unset(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                               hal_brx_if_vport_entry *vport)
{
    if (!if_mdata()) {
        HAL_BRX_ERR("ERR IF: %s: if_mdata found to be Null", key_text(ifp).str());
        return;
    }
    if (!vport || !vport->vport_lid)
        return;
    const key_text kt(ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: del bridge_id %u int_vid %u ext_vid %u vport_id 0x%08x", kt.str(),
                   bridge_id, vport->int_vid, vport->vlan, vport->vport_lid);
    hal_brx::vport_table_del(vport);
    if (vport->adopted) {
        // Found in the SDK, not made here: the SDK keeps it.
        vport->vport_lid = 0;
        return;
    }
    hal_brx_stats_vport_unset(backend, vport->vport_lid, vport->bridge_id);
    if (!is_issu_in_progress()) {
        const kq_status_t ast = hal_brx_sdk_port_state_set(brx_handle, vport->vport_lid, KQ_PORT_ADMIN_STATUS_DOWN);
        if (ast != KQ_STATUS_SUCCESS)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                           "IF: %s: Vport admin status down failed vport lid 0x%d, vlan %d, %d, vport_lid 0x%x, "
                           "status %s",
                           kt.str(), ifp->lid, vport->int_vid, vport->vlan, vport->vport_lid, kq_status_str(ast));
    }
    if (hal_mdb_unreg_mc_prune_enabled())
        hal_brx_unreg_mc_mode_update_ext_on_vport_del(backend, vport->vport_lid);
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (!hal_brx_vlan_is_dummy(vport->vlan)) {
        uint32_t vport_lid = vport->vport_lid;
        st = port_vport_set(KQ_ACCESS_CMD_DELETE, ifp->lid, vport->vlan, &vport_lid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                       "IF: %s: Unsetting vport lid 0x%x, del bridge_id %u vlan %d, %d, vport_lid 0x%x, status %s",
                       kt.str(), ifp->lid, bridge_id, vport->int_vid, vport->vlan, vport->vport_lid,
                       kq_status_str(st));
    }
    if (st == KQ_STATUS_SUCCESS) {
        hal_brx_bridge_vlan_decrement_vport_count(bridge_id, vport->int_vid);
        vport->vport_lid = 0;
    } else {
        if (st != KQ_STATUS_RESOURCE_IN_USE) {
            HAL_BRX_ERR("ERR IF: %s: delete failed, del bridge_id %u int_vid %u ext_vid %u: %s", kt.str(), bridge_id,
                        vport->int_vid, vport->vlan, kq_status_str(st));
            hal_brx_debug_collect(&vport_unset_collect_last, "vport-unset", nullptr);
        }
        // The chip still has the vport: it waits with the ones still in use
        // and the next pending pass deletes it, or a new vport of the same
        // VLAN takes it over; forgotten here, nothing would ever name it.
        hal_brx_if_vport_pending_entry *p = hal_brx_ifp_vport_del_pending_find_create(backend, ifp, vport);
        HAL_BRX_INFO("IF: %s: RIF added to pending list vport pending %p, vport.vid %u, vport.lid 0x%x", kt.str(),
                     static_cast<void *>(p), vport->vlan, vport->vport_lid);
        vport->vport_lid = 0; // the pending record owns the SDK vport now
    }
}

void hal_brx_ifp_vport_destroy(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                               hal_brx_if_vport_entry *vport, uint8_t keep_in_table)
{
    __hal_brx_ifp_vport_unset(backend, ifp, bridge_id, vport);
    // The record is taken out of the place it was filed in: a routed-port
    // VLAN configured outside the internal range is filed in the per-VLAN
    // table, and clearing the default slot instead would leave the table
    // pointing at freed memory.
    if (!vport || ifp->default_vport == vport) {
        ifp->default_vport = nullptr;
    } else if (!keep_in_table && ifp->ext_vlan_vport_ht) {
        hash_table_delete(ifp->ext_vlan_vport_ht, &vport->int_vid, sizeof(vport->int_vid), nullptr);
    }
    // The unset took it out of the vport table, unless it could do nothing
    // (no module data): the table must not keep pointing at it.
    if (vport && vport->vport_lid && hal_brx_vport_find_by_vport_lid(backend, vport->vport_lid) == vport)
        hal_brx::vport_table_del(vport);
    free(vport);
}

// ---- parked deletions ---------------------------------------------------------

hal_brx_if_vport_pending_entry *hal_brx_ifp_vport_del_pending_find(hal_brx_backend *, uint32_t vport_lid)
{
    hal_brx_if_mdata *md = if_mdata();
    if (!md) {
        HAL_BRX_ERR("ERR if_mdata found to be NULL for vport_lid 0x%x", vport_lid);
        return nullptr;
    }
    void *v = nullptr;
    if (!md->vport_pending_ht || !hash_table_find(md->vport_pending_ht, &vport_lid, sizeof(vport_lid), &v))
        return nullptr;
    return static_cast<hal_brx_if_vport_pending_entry *>(v);
}

hal_brx_if_pending_entry *hal_brx_ifp_del_pending_for_vports(hal_brx_backend *, uint32_t lid)
{
    hal_brx_if_mdata *md = if_mdata();
    if (!md) {
        HAL_BRX_ERR("ERR if_mdata found to be Null");
        return nullptr;
    }
    void *v = nullptr;
    if (!md->if_pending_ht || !hash_table_find(md->if_pending_ht, &lid, sizeof(lid), &v))
        return nullptr;
    return static_cast<hal_brx_if_pending_entry *>(v);
}

hal_brx_if_vport_pending_entry *hal_brx_ifp_vport_del_pending_find_create(hal_brx_backend *backend,
                                                                          hal_brx_if_t *ifp,
                                                                          hal_brx_if_vport_entry *vport)
{
    hal_brx_if_mdata *md = if_mdata();
    if (!md) {
        HAL_BRX_ERR("ERR IF: %s: if_mdata found to be Null", key_text(ifp).str());
        return nullptr;
    }
    if (hal_brx_if_vport_pending_entry *p = hal_brx_ifp_vport_del_pending_find(backend, vport->vport_lid))
        return p;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: int_vid %u vport_lid 0x%08x", key_text(ifp).str(), vport->int_vid,
                   vport->vport_lid);
    auto *p = HAL_BRX_CALLOC_OF(hal_brx_if_vport_pending_entry, 1);
    p->vport_lid = vport->vport_lid;
    p->int_vid = vport->int_vid;
    p->ext_vid = vport->vlan;
    p->bridge_id = vport->bridge_id;
    p->pending_vfid = vport->programmed_vfid;
    p->pending_flags = vport->pending_flags;
    p->if_key = ifp->hal_if.key;
    hash_table_add(md->vport_pending_ht, &p->vport_lid, sizeof(p->vport_lid), p);
    hal_brx_if_pending_entry *owner = hal_brx_ifp_del_pending_for_vports(backend, ifp->lid);
    if (!owner) {
        owner = HAL_BRX_CALLOC_OF(hal_brx_if_pending_entry, 1);
        owner->lid = ifp->lid;
        owner->swid = ifp->swid;
        owner->pending_vports = hash_table_alloc(md->num_ports);
        hash_table_add(md->if_pending_ht, &owner->lid, sizeof(owner->lid), owner);
    }
    p->owner = owner;
    hash_table_add(owner->pending_vports, &p->vport_lid, sizeof(p->vport_lid), p);
    return p;
}

void hal_brx_ifp_vport_del_pending_destroy(hal_brx_backend *backend, hal_brx_if_vport_pending_entry *p,
                                           uint32_t mode)
{
    hal_brx_if_mdata *md = if_mdata();
    if (!md) {
        HAL_BRX_ERR("ERR if_mdata found to be Null");
        return;
    }
    hal_brx_if_pending_entry *owner = p->owner;
    const key_text kt(&p->if_key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: int_vid %u ext_vid %u vport_lid 0x%08x", kt.str(), p->int_vid,
                   p->ext_vid, p->vport_lid);
    if (mode != HAL_BRX_VPORT_PENDING_DONE_PRESYNC)
        hash_table_delete(md->vport_pending_ht, &p->vport_lid, sizeof(p->vport_lid), nullptr);
    hash_table_delete(owner->pending_vports, &p->vport_lid, sizeof(p->vport_lid), nullptr);
    const bool deleted = mode != HAL_BRX_VPORT_PENDING_DONE_TAKEOVER;
    if (hash_table_count(owner->pending_vports) == 0) {
        // The LAG goes with the last of its parked vports only once its bond
        // is gone: a bond that merely stopped using one of its vports (a
        // bond leaving its bridge to be routed) still stands on its LAG.
        if (deleted && HAL_BRX_LID_IS_LAG(owner->lid) && !hal_brx_bond_info_find_by_lag_id(backend, owner->lid)) {
            const uint32_t lag_index = owner->lid & 0x3ffu;
            if (hal_brx_bond_is_empty(backend, lag_index))
                hal_brx::dropped(hal_brx_bond_lag_id_destroy(backend, owner->swid, owner->lid, 1),
                                 hal_brx::why::logged);
            else
                HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: LAG lid (0x%x) is not destroyed,Members (%d) Exists",
                               kt.str(), owner->lid, hal_brx_bond_num_members_get(backend, lag_index));
        }
        hash_table_delete(md->if_pending_ht, &owner->lid, sizeof(owner->lid), nullptr);
        hash_table_free(owner->pending_vports);
        free(owner);
    }
    if (deleted) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                       "IF: %s: if_vport_del_pending: invoke vlan_free for bridge_id %d, ext_vid %d, int_vid %d",
                       kt.str(), p->bridge_id, p->ext_vid, p->int_vid);
        vlan_free_if_held(backend, p->bridge_id, p->ext_vid);
        if (p->int_vid && p->int_vid != p->ext_vid)
            vlan_free_if_held(backend, p->bridge_id, p->int_vid);
    }
    free(p);
}

void hal_brx_ifp_vport_del_pending_try_del(hal_brx_backend *backend, uint32_t vport_lid)
{
    hal_brx_if_vport_pending_entry *p = hal_brx_ifp_vport_del_pending_find(backend, vport_lid);
    if (!p)
        return;
    hal_brx_stats_vport_unset(backend, p->vport_lid, p->bridge_id);
    uint32_t lid = p->vport_lid;
    const kq_status_t st = port_vport_set(KQ_ACCESS_CMD_DELETE, p->owner->lid, 0, &lid);
    const key_text kt(&p->if_key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: Unsetting vport lid 0x%x, vid %d, %d, vport_lid 0x%x, status %s",
                   kt.str(), p->owner->lid, p->int_vid, p->ext_vid, p->vport_lid, kq_status_str(st));
    if (st == KQ_STATUS_SUCCESS) {
        p->pending_flags |= HAL_BRX_VPORT_PENDING_SDK_DELETED;
        hal_brx_ifp_vport_del_pending_destroy(backend, p, HAL_BRX_VPORT_PENDING_DONE_RETRY);
    } else if (st != KQ_STATUS_RESOURCE_IN_USE) {
        HAL_BRX_ERR("ERR IF: %s: delete failed for int_vid %u ext_vid %u vport_lid 0x%x : %s", kt.str(),
                    p->int_vid, p->ext_vid, p->vport_lid, kq_status_str(st));
    }
}

namespace {

struct vlan_match {
    uint32_t bridge_id;
    uint32_t vlan;
    bool found;
};

int pending_holds_vlan(void *value, void *arg)
{
    auto *m = static_cast<vlan_match *>(arg);
    const auto *p = static_cast<const hal_brx_if_vport_pending_entry *>(value);
    if (p->bridge_id == m->bridge_id && (p->int_vid == m->vlan || p->ext_vid == m->vlan) &&
        !(p->pending_flags & HAL_BRX_VPORT_PENDING_SDK_DELETED)) {
        m->found = true;
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

struct presync_walk {
    hal_brx_backend *backend;
    bool all_deleted;
};

int presync_one(void *value, void *arg)
{
    auto *w = static_cast<presync_walk *>(arg);
    auto *p = static_cast<hal_brx_if_vport_pending_entry *>(value);
    hal_brx_stats_vport_unset(w->backend, p->vport_lid, p->bridge_id);
    if (hal_mdb_unreg_mc_prune_enabled())
        hal_brx_unreg_mc_mode_update_ext_on_vport_del(w->backend, p->vport_lid);
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (p->pending_flags & HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND) {
        st = kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, p->pending_vfid, p->vport_lid);
        HAL_BRX_SDK_TRACE(bridge_vport_set, KQ_ACCESS_CMD_DELETE, st);
        HAL_BRX_INFO("brige-presync: bridge vport unset pending vport lid 0x%x, vid i-%d, e-%d, bridge_id %d "
                     "vport_lid 0x%x, fid %d rv %s",
                     p->owner->lid, p->int_vid, p->ext_vid, p->bridge_id, p->vport_lid, p->pending_vfid,
                     kq_status_str(st));
    }
    if (st == KQ_STATUS_SUCCESS) {
        p->pending_flags = 0;
        uint32_t lid = p->vport_lid;
        st = port_vport_set(KQ_ACCESS_CMD_DELETE, p->owner->lid, 0, &lid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                       "IF: %s: brige-presync: Attempt to DEL pending vport lid 0x%x, vid i-%d, e-%d, bridge_id %d "
                       "vport_lid 0x%x, fid %d rv %s",
                       key_text(&p->if_key).str(), p->owner->lid, p->int_vid, p->ext_vid, p->bridge_id, p->vport_lid,
                       p->pending_vfid, kq_status_str(st));
    }
    if (st != KQ_STATUS_SUCCESS) {
        w->all_deleted = false;
        return HASH_TABLE_WALK_CONTINUE;
    }
    // Deleted: the record no longer holds its VLAN while it is finished.
    p->pending_flags |= HAL_BRX_VPORT_PENDING_SDK_DELETED;
    hal_brx_ifp_vport_del_pending_destroy(w->backend, p, HAL_BRX_VPORT_PENDING_DONE_PRESYNC);
    return HASH_TABLE_WALK_REMOVE;
}

} // namespace

bool hal_brx_ifp_vport_del_pending_for_vlan(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_if_mdata *md = if_mdata();
    if (!md || !md->vport_pending_ht)
        return false;
    vlan_match m{bridge_id, vlan, false};
    hash_table_foreach(md->vport_pending_ht, pending_holds_vlan, &m);
    return m.found;
}

bool hal_brx_bridges_pre_sync(hal_brx_backend *backend)
{
    // The pass also finishes the forwarding domains the chip refused to
    // destroy as their VLAN or bridge went, and the own MAC entries it
    // refused to delete as their interface left its bridge, and the
    // peer-bond redirects it refused to destroy before a bond left one.
    const bool redirects_gone = hal_brx_if_owed_redirects_retry(backend);
    const bool macs_gone = hal_brx_if_kept_own_macs_retry(backend) && redirects_gone;
    const bool domains_gone = hal_brx_vlan_kept_retry(backend) && macs_gone;
    hal_brx_if_mdata *md = if_mdata();
    if (!md || hash_table_count(md->vport_pending_ht) == 0)
        return domains_gone;
    presync_walk w{backend, true};
    hash_table_foreach(md->vport_pending_ht, presync_one, &w);
    return w.all_deleted && domains_gone;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridges_pre_sync);
