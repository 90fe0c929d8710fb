// The end of an interface's membership: its removal from bridge and VLANs
// with its record (slot 123 and the bond and port tear-downs), the
// bridge-member pre-delete of bonds (slot 165) and the PVRST mode (slot 126).
#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_interface.h"
#include "hal_brx_if_mh.h"
#include "l2/hal_brx_bond.h"
#include "hal_brx_if_keys.h"
#include "hal_brx_if_membership.h"
#include "hal_brx_if_vlan.h"
#include "l2/hal_brx_bond_create.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l2/hal_brx_bond_services.h"
#include "hal_brx_if_membership_del.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "l3/hal_brx_l3_internal.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port_storm.h"
#include "hal_brx_if_text.h"
#include "overlay/hal_brx_ln.h"
#include "core/hal_brx_reset.h"

#include <vector>
#include "core/hal_brx_status.h"

namespace {

using key_text = hal_brx::if_name_text;

// Own MAC entries of interfaces that left their bridge, whose deletion the
// chip refused: the interface record is gone, so nothing else would ever
// name them.  The pending pass deletes them again.
std::vector<hal_brmac> kept_own_macs;
// Peer-bond redirects (bond, the bond it is redirected to) the chip would
// not destroy before that bond left its bridge: slot 165 answers nothing, so
// the pending pass destroys them again.
std::vector<std::pair<uint32_t, uint32_t>> owed_redirects;
HAL_BRX_RESET(kept_own_macs)
{
    kept_own_macs.clear();
    owed_redirects.clear();
}

int isolation_remove_one(void *value, void *arg)
{
    // The walk hands each isolated lid; the removal frees its own copy.
    auto *lid = static_cast<uint32_t *>(HAL_BRX_CALLOC(1, sizeof(uint32_t)));
    std::memcpy(lid, value, sizeof(uint32_t));
    hal_brx_port_remove_isolation(lid, static_cast<hal_brx_if_t *>(arg));
    return 0;
}

struct predelete_ctx {
    hal_brx_backend *backend;
    const struct hal_if *daemon_if;
    hal_brx_if_t *bond_ifp;
    uint32_t bond_id;
};

int walk_bond_lag_info_cb(hal_brx_bond_info_entry *bond, void *data)
{
    auto *ctx = static_cast<predelete_ctx *>(data);
    const auto *peer_ifp = static_cast<const hal_brx_if_t *>(bond->ifp);
    if (bond->is_redirected == 1 && bond->redirect_lag == ctx->bond_ifp->lid && peer_ifp &&
        peer_ifp->hal_if.bridge_id == ctx->daemon_if->bridge_id) {
        if (!hal_brx_bond_peerbond_del(ctx->backend, bond->bond_id, ctx->bond_id)) {
            owed_redirects.emplace_back(bond->bond_id, ctx->bond_id);
            return 0;
        }
        HAL_BRX_DBG("%s: Removed redirect of bond %u to bond %u", "walk_bond_lag_info_cb", bond->bond_id,
                    ctx->bond_id);
    }
    return 0;
}

} // namespace

extern "C" {

uint8_t hal_brx_vlan_if_membership_unconfig(hal_brx_backend *backend, const hal_if_key *key, const uint8_t *mac,
                                            uint32_t old_bridge_id, int32_t old_bond_id, uint32_t *error)
{
    hal_brx_if_lid_info info;
    if (!key || !hal_brx_if_key_to_lid(backend, key, &info))
        return 0;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp)
        return 1;
    const key_text kt(key);
    hal_if &hif = ifp->hal_if;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                   "IF: %s: bridge_id:%d old_bridge_id:%d bond_id:%d old_bond_id:%d bridge_vlan:%u l3_vlan:%u", kt.str(),
                   hif.bridge_id, old_bridge_id, hif.bond_id, old_bond_id, ifp->bridge_vlan, ifp->l3_vlan);
    bool bond_member = false;
    if (info.flags & HAL_BRX_IF_LID_FLAG_LAG) {
        if (hif.backup_nhid) {
            HAL_BRX_INFO("IF: %s: clearing bond redirect backup-nh 0x%x", kt.str(), hif.backup_nhid);
            // A refused clear is logged and the MACs stay redirected, as the chip has them.
            hal_brx::dropped(hal_brx_if_evpn_mh_bond_redirect_handler(backend, ifp, 0, hif.backup_nhid, 0),
                             hal_brx::why::logged);
        }
        hal_brx::dropped(hal_brx_bond_members_vlan_membership_unconfig(backend, key, mac, old_bridge_id, old_bond_id),
                         hal_brx::why::logged);
    } else {
        if (hif.bond_id != old_bond_id) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: moved from bond %d to %d already, skip delete", kt.str(),
                           old_bond_id, hif.bond_id);
            return 1;
        }
        bond_member = hif.flags & HAL_IF_FLAG_BOND_MEMBER;
    }
    if (hif.bridge_id != old_bridge_id) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: moved from bridge_id %d to %d already, skip delete", kt.str(),
                       old_bridge_id, hif.bridge_id);
        return 1;
    }
    const uint32_t int_vlan = ifp->bridge_vlan ? ifp->bridge_vlan : ifp->l3_vlan;
    vmacs_del(backend, ifp, hif.vmacs, 1);
    const uint32_t ext_vlan = hal_brx_if_key_ext_vlan(backend, key);
    if (ext_vlan == 0 && (hif.flags & HAL_BRX_IF_FLAG_BVINFO_PGM)) {
        // The VLANs an earlier removal could not free (the chip would not
        // count their vports) go first: the call sent again finishes them,
        // and answers failure while one is still owed.
        if (hal_brx_vlan_free_owed_count() && !hal_brx_vlan_free_owed_retry(backend)) {
            HAL_BRX_ERR("ERR IF: %s: an old vlan is left to free", kt.str());
            return 0;
        }
        hif.flags &= ~HAL_IF_FLAG_NO_LEARN_FLUSH;
        if (!hal_brx_vlan_if_membership_config_by_vlan_bitmap(backend, ifp, nullptr, nullptr, hif.bridge_id,
                                                              ifp->bridge_vlan, int_vlan, 0x100, hif.vlan_proto,
                                                              error)) {
            // The chip keeps the port in a VLAN of the set (left in the
            // stored copy) or a VLAN is left to free: the record stays with
            // its set marked programmed, and the call sent again removes
            // what is left before the rest of the membership goes.
            hif.flags |= HAL_BRX_IF_FLAG_BVINFO_PGM;
            HAL_BRX_ERR("ERR IF: %s: bridge vlan set of bridge %u could not be removed", kt.str(), old_bridge_id);
            return 0;
        }
    }
    // A DT filter the chip kept keeps the member, so the daemon's retry
    // removes both.
    if (hal_brx_vlan_id_is_valid(hal_brx_if_key_i_vlan(backend, key)) && ifp->bridge_vlan &&
        !hal_brx_if_handle_dt_intf(backend, ifp, ifp->bridge_vlan, 0)) {
        HAL_BRX_ERR("ERR IF: %s: Failed to handle DT", kt.str());
        return 0;
    }
    if (ifp->bridge_vlan && !bond_member && mac) {
        hal_brmac m;
        std::memset(&m, 0, sizeof(m));
        std::memcpy(m.mac, mac, sizeof(m.mac));
        m.bridge_id = old_bridge_id;
        std::memcpy(&m.key, &HAL_CPU_IF_KEY, sizeof(m.key));
        m.type = HAL_BRMAC_TYPE_STATIC;
        const uint32_t refused = hal_brx_brmac_hw_refused_count();
        hal_brx::dropped(hal_brx_del_brmac(backend, &m), hal_brx::why::known_otherwise);
        if (hal_brx_brmac_hw_refused_count() != refused)
            kept_own_macs.push_back(m);
    }
    // A member the chip kept (forwarding, in the VLAN, on its PVID, or its
    // router interface still on the vport) keeps the record too: the
    // daemon's retry finds it and finishes.
    uint8_t chip_kept = 0;
    bool rif_kept = false;
    hal_brx_vlan_member_notify notify = ifp_vlan_member_notify_cb;
    notify.ctx = &rif_kept;
    if (!hal_brx_vlan_member_del(backend, ifp, info.flags, old_bridge_id, int_vlan, 0, 0, 0, &notify, &chip_kept) &&
        (chip_kept || rif_kept)) {
        HAL_BRX_ERR("ERR IF: %s: vlan %u membership could not be removed", kt.str(), int_vlan);
        return 0;
    }
    if (!bond_member && ifp->l3_vlan) {
        uint8_t kept = 0;
        // A VLAN still held is kept; the owed frees' retry releases it.
        hal_brx::dropped(hal_brx_vlan_free(backend, old_bridge_id, ifp->l3_vlan, &kept),
                         hal_brx::why::best_effort_cleanup);
        ifp->l3_vlan = 0;
    }
    if (ifp->isolate_ports)
        hash_table_foreach(ifp->isolate_ports, isolation_remove_one, ifp);
    if (ext_vlan == 0 && (key->type == HAL_IF_TYPE_PORT || key->type == HAL_IF_TYPE_BOND)) {
        // A change the chip refuses is not recorded, and the next call makes it again.
        hal_brx::dropped(hal_brx_port_egress_mask_set(backend, key, nullptr), hal_brx::why::best_effort_cleanup);
        hal_brx::dropped(hal_brx_ln_egress_mask_set(backend, key, nullptr), hal_brx::why::logged);
    }
    hal_brx_if_t *removed = hal_brx_vlan_if_del(backend, key);
    if (removed != ifp) {
        hal_debug_capture("/var/log/", "hal_debug_dump");
        KESTD_FATAL_ASSERT(removed == ifp);
    }
    if (key->type == HAL_IF_TYPE_PORT && ifp->l3_intf_id != hal_brx_rif_invalid_id()) {
        if (ifp->l3_vlan != hal_brx_l3_port_reserved_vlan)
            ifp->l3_vlan = static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan);
        hal_brx_l3_intf_t l3_intf;
        hal_brx_l3_intf_t_init(backend, &l3_intf);
        l3_intf.id = ifp->l3_intf_id;
        if (!hal_brx_l3_intf_delete(backend, hif.bridge_id, &l3_intf)) {
            HAL_BRX_ERR("ERR l3_intf delete fail lid 0x%x", ifp->lid);
            // The record goes back where it was, so the daemon's retry finds
            // it and finishes the removal instead of leaking it.
            if (!hal_brx_vlan_if_relink(backend, ifp))
                HAL_BRX_ERR("ERR IF: %s: record could not be linked back", kt.str());
            return 0;
        }
    }
    hal_brx_ifp_destroy(backend, ifp);
    return 1;
}

void hal_brx_predelete_bridge_mbr(hal_brx_backend *backend, void *, hal_if *hal_if)
{
    if (!hal_if || !hal_brx_bond_engine_get(backend) || hal_if->key.type != HAL_IF_TYPE_BOND)
        return;
    hal_brx_if_t *bond_ifp = hal_brx_bond_ifp_get(backend, hal_if->key.id, 0);
    if (!bond_ifp || !(bond_ifp->hal_if.flags & HAL_BRX_IF_FLAG_BOND_LOCAL_PEER))
        return;
    predelete_ctx ctx{backend, hal_if, bond_ifp, hal_if->key.id};
    hal_brx_bond_lag_info_walk(backend, walk_bond_lag_info_cb, &ctx);
}

uint8_t hal_brx_set_stp_mode_pvrst(hal_brx_backend *, uint8_t mode)
{
    hal_brx_pvrst_mode_enabled = mode;
    HAL_BRX_INFO(" Setting brx pvrst to %s ", mode ? "enabled" : "disabled");
    return 1;
}

bool hal_brx_if_kept_own_macs_retry(hal_brx_backend *backend)
{
    size_t done = 0;
    for (; done < kept_own_macs.size(); ++done) {
        const uint32_t refused = hal_brx_brmac_hw_refused_count();
        hal_brx::dropped(hal_brx_del_brmac(backend, &kept_own_macs[done]), hal_brx::why::known_otherwise);
        if (hal_brx_brmac_hw_refused_count() != refused)
            break;
    }
    kept_own_macs.erase(kept_own_macs.begin(), kept_own_macs.begin() + static_cast<std::ptrdiff_t>(done));
    return kept_own_macs.empty();
}

bool hal_brx_if_owed_redirects_retry(hal_brx_backend *backend)
{
    // A bond (or its peer) gone since took the redirect with its LAG.
    std::erase_if(owed_redirects, [&](const std::pair<uint32_t, uint32_t> &r) {
        return !hal_brx_bond_ifp_get(backend, r.first, 0) || !hal_brx_bond_ifp_get(backend, r.second, 0) ||
               hal_brx_bond_peerbond_del(backend, r.first, r.second);
    });
    return owed_redirects.empty();
}

void hal_brx_if_owed_redirect_taken(uint32_t bond_id)
{
    std::erase_if(owed_redirects, [&](const std::pair<uint32_t, uint32_t> &r) { return r.first == bond_id; });
}

void hal_brx_if_kept_own_mac_taken(const uint8_t *mac, uint32_t bridge_id)
{
    std::erase_if(kept_own_macs, [&](const hal_brmac &m) {
        return m.bridge_id == bridge_id && std::memcmp(m.mac, mac, sizeof(m.mac)) == 0;
    });
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_port_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_set_stp_mode_pvrst);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_predelete_bridge_mbr);
