// EVPN multihoming filters of bonds, fanned out over the bond's members.
#include "hal_brx_bond_mh.h"

#include <hal_core.h>
#include <hal_if.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_bond.h"
#include "hal_brx_bond.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "acl_apps/hal_brx_flx_iacl_evpn_mh.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_bond_services.h"
#include "interface/hal_brx_if_text.h"
#include "interface/hal_brx_if_vlan.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port_info.h"
#include "overlay/hal_brx_vpn.h"
#include "core/hal_brx_status.h"

using hal_brx::if_text;

namespace {

// Both flags are read from the bond interface, and only the add paths test them. The removes never
// look, so a filter can still be taken away once its flag has been cleared.
constexpr uint32_t k_flag_block_bum = 0x100000u;
constexpr uint32_t k_flag_sph_filter = 0x200000u;
constexpr uint32_t k_flood_ul_mcast = 1;

// Serves the log lines only. Every value other than 1 reads as ingr_repl, the same split that
// stale_mode makes.
const char *mode_name(uint32_t mode)
{
    return mode == k_flood_ul_mcast ? "ul_mcast" : "ingr_repl";
}

// A lid of 0 counts as not set. The bond is checked before the member, so when both are 0 only the
// bond's error is logged.
uint8_t lids_ok(hal_brx_if_t *bond_ifp, hal_brx_if_t *member_ifp)
{
    if (bond_ifp->lid == 0) {
        HAL_BRX_ERR("ERR IF: %s: Invalid port lid", if_text(bond_ifp).str());
        return 0;
    }
    if (member_ifp->lid == 0) {
        HAL_BRX_ERR("ERR IF: %s: Invalid port lid for member %s", if_text(bond_ifp).str(),
                    if_text(member_ifp).str());
        return 0;
    }
    return 1;
}

// The add and remove halves behave differently in member_step: adds stop after the first failure,
// removes carry on.
enum class member_op { non_df_add, non_df_remove, sph_add, sph_remove };

// Context of one walk, living on the stack of walk_members. The peer pointer is borrowed from the
// caller, and result starts at 1 and can only drop to 0.
struct fan_out {
    hal_brx_if_t *bond_ifp;
    member_op op;
    uint32_t flood_mode;
    const uint32_t *peer;
    uint8_t result;
};

// A refused add stops the adds: the call sent again makes the rest after
// it, so the members' rules stand in the order a call never refused gives.
void member_step(hal_brx_backend *backend, hal_brx_port_info_entry *member, void *arg)
{
    auto *f = static_cast<fan_out *>(arg);
    // The walk callback returns nothing, so it cannot end the walk. After a failed add the
    // remaining members are still visited, but each visit returns here.
    if (!f->result && (f->op == member_op::non_df_add || f->op == member_op::sph_add))
        return;
    hal_if_key key{};
    // The member's lid is turned into a key with the bond interface's own external VLAN, so the
    // filter lands on the member interface of that same VLAN. A member without such a key or
    // interface is passed over and leaves result as it was.
    if (!hal_brx_lid_to_if_key(backend, member->lid, hal_brx_if_key_ext_vlan(backend, &f->bond_ifp->hal_if.key),
                                     &key))
        return;
    hal_brx_if_t *member_ifp = hal_brx_ifp_get(backend, &key);
    if (!member_ifp)
        return;
    uint8_t rc = 1;
    switch (f->op) {
    case member_op::non_df_add:
        rc = hal_brx_bond_member_non_df_filter_add(backend, f->bond_ifp, member_ifp);
        break;
    case member_op::non_df_remove:
        rc = hal_brx_bond_member_non_df_filter_remove(backend, f->bond_ifp, member_ifp, f->flood_mode);
        break;
    case member_op::sph_add:
        rc = hal_brx_bond_member_sph_filter_add(backend, f->bond_ifp, member_ifp, f->peer);
        break;
    case member_op::sph_remove:
        rc = hal_brx_bond_member_sph_filter_remove(backend, f->bond_ifp, member_ifp, f->peer);
        break;
    }
    // One failure stays recorded. A later member that succeeds does not set result back to 1.
    if (!rc)
        f->result = 0;
}

// The walk's own return value is not used. A bond with no member to visit therefore gives 1.
uint8_t walk_members(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, member_op op, uint32_t mode,
                     const uint32_t *peer)
{
    fan_out f{bond_ifp, op, mode, peer, 1};
    hal_brx_bond_members_walk(backend, bond_ifp->hal_if.key.id, member_step, &f);
    return f.result;
}

// The flooding mode whose filter a resync removes: the one not current.
// Any mode other than underlay multicast floods by ingress replication, so
// only underlay multicast being current leaves ingress replication stale.
uint32_t stale_mode(int current)
{
    // For example, current 1 gives 0, while current 0 or 2 gives 1.
    return current == static_cast<int>(k_flood_ul_mcast) ? 0u : k_flood_ul_mcast;
}

// Runs for each bond interface whether or not it blocks BUM now, because the bond level remove
// does not depend on the flag. The mode is passed explicitly, as the filter to remove belongs to
// the mode that is no longer current.
int resync_remove_cb(hal_brx_if_t *bond_ifp, void *ctx)
{
    auto *backend = static_cast<hal_brx_backend *>(ctx);
    const uint32_t mode = stale_mode(hal_vxlan_flood_ctrl);
    HAL_BRX_DBG("IF: %s: EVPN MH Bum Resync. Removing %s NON-DF Filter.", if_text(bond_ifp).str(), mode_name(mode));
    hal_brx::dropped(hal_brx_bond_non_df_filter_remove(backend, bond_ifp, mode), hal_brx::why::logged);
    return 0;
}

int resync_add_cb(hal_brx_if_t *bond_ifp, void *ctx)
{
    auto *backend = static_cast<hal_brx_backend *>(ctx);
    // Tested here although hal_brx_bond_non_df_filter_add tests it too: that function checks the
    // lid first, so a bond that blocks nothing and has lid 0 would log an error. It also keeps the
    // debug line to bonds that get a filter.
    if (!(bond_ifp->hal_if.flags & k_flag_block_bum))
        return 0;
    HAL_BRX_DBG("IF: %s: EVPN MH Bum Resync. Add %s NON-DF Filter.", if_text(bond_ifp).str(),
                mode_name(static_cast<uint32_t>(hal_vxlan_flood_ctrl)));
    hal_brx::dropped(hal_brx_bond_non_df_filter_add(backend, bond_ifp), hal_brx::why::logged);
    return 0;
}

} // namespace

extern "C" {

// With the flag clear this is a success with nothing programmed, decided before the lids are
// looked at. Unlike the remove, it takes no flood mode.
uint8_t hal_brx_bond_member_non_df_filter_add(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                              hal_brx_if_t *member_ifp)
{
    if (!(bond_ifp->hal_if.flags & k_flag_block_bum))
        return 1;
    if (!lids_ok(bond_ifp, member_ifp))
        return 0;
    if (!hal_brx_evpn_mh_bum_match_user_add(backend, member_ifp)) {
        HAL_BRX_ERR("ERR IF: %s: Failed to add non-df filter for member %s", if_text(bond_ifp).str(),
                    if_text(member_ifp).str());
        return 0;
    }
    return 1;
}

// Neither flag nor lids are checked. The caller must name the flood mode whose filter goes, which
// during a resync differs from the current one.
uint8_t hal_brx_bond_member_non_df_filter_remove(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                                 hal_brx_if_t *member_ifp, uint32_t flood_mode)
{
    if (!member_ifp)
        return 0;
    if (!hal_brx_evpn_mh_bum_match_user_remove(backend, member_ifp, static_cast<int>(flood_mode))) {
        HAL_BRX_ERR("ERR IF: %s: Failed to remove non-df filter for member %s", if_text(bond_ifp).str(),
                    if_text(member_ifp).str());
        return 0;
    }
    return 1;
}

uint8_t hal_brx_bond_member_sph_filter_add(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                           hal_brx_if_t *member_ifp, const uint32_t *peer)
{
    if (!(bond_ifp->hal_if.flags & k_flag_sph_filter))
        return 1;
    if (!lids_ok(bond_ifp, member_ifp))
        return 0;
    if (!hal_brx_evpn_mh_es_peer_match_user_add(backend, member_ifp, peer)) {
        char ip[16];
        HAL_BRX_ERR("ERR IF: %s: Failed to add sph-filter [%s] for member %s", if_text(bond_ifp).str(),
                    hal_ipv4_to_string(*peer, ip), if_text(member_ifp).str());
        return 0;
    }
    return 1;
}

// Goes straight to the rule without testing the split-horizon flag, so peers can be removed after
// the flag is gone.
uint8_t hal_brx_bond_member_sph_filter_remove(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                              hal_brx_if_t *member_ifp, const uint32_t *peer)
{
    if (!hal_brx_evpn_mh_es_peer_match_user_remove(backend, member_ifp, peer)) {
        char ip[16];
        HAL_BRX_ERR("ERR Failed to remove sph-filter [%s] for bond[%s] member %s", hal_ipv4_to_string(*peer, ip),
                    if_text(bond_ifp).str(), if_text(member_ifp).str());
        return 0;
    }
    return 1;
}

uint8_t hal_brx_bond_non_df_filter_add(hal_brx_backend *backend, hal_brx_if_t *bond_ifp)
{
    // The lid comes before the flag here, the reverse of the member level: a bond with lid 0 fails
    // even when its flag is clear.
    if (bond_ifp->lid == 0) {
        HAL_BRX_ERR("ERR IF: %s: Invalid port lid", if_text(bond_ifp).str());
        return 0;
    }
    if (!(bond_ifp->hal_if.flags & k_flag_block_bum))
        return 1;
    return walk_members(backend, bond_ifp, member_op::non_df_add, 0, nullptr);
}

uint8_t hal_brx_bond_non_df_filter_remove(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, uint32_t flood_mode)
{
    return walk_members(backend, bond_ifp, member_op::non_df_remove, flood_mode, nullptr);
}

uint8_t hal_brx_bond_sph_filter_add(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, const uint32_t *peer)
{
    if (bond_ifp->lid == 0) {
        HAL_BRX_ERR("ERR IF: %s: Invalid port lid", if_text(bond_ifp).str());
        return 0;
    }
    if (!(bond_ifp->hal_if.flags & k_flag_sph_filter))
        return 1;
    // The same peer pointer reaches each member, so it must stay valid until the walk returns. The
    // mode argument of 0 is not read for this operation.
    return walk_members(backend, bond_ifp, member_op::sph_add, 0, peer);
}

uint8_t hal_brx_bond_sph_filter_remove(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, const uint32_t *peer)
{
    return walk_members(backend, bond_ifp, member_op::sph_remove, 0, peer);
}

uint8_t hal_brx_bond_member_evpn_mh_bum_sync(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                             hal_brx_if_t *member_ifp, uint8_t add)
{
    // With multihoming off, joins and leaves count as done, so the caller need not test the
    // setting itself.
    if (!hal_brx_backend_multihoming_config) {
        HAL_BRX_DBG("%s: EVPN MH is not enabled", "hal_brx_bond_member_evpn_mh_bum_sync");
        return 1;
    }
    uint8_t rc = add ? hal_brx_bond_member_non_df_filter_add(backend, bond_ifp, member_ifp)
                     : hal_brx_bond_member_non_df_filter_remove(backend, bond_ifp, member_ifp,
                                                                static_cast<uint32_t>(hal_vxlan_flood_ctrl));
    // The first refused add stops the adds: sent again, the member gets the
    // rest in the order an add never refused gives them (their tokens and
    // rule slots alike).  A removal takes away all it can.
    for (int i = 0; i < HAL_IF_SPH_PEERS && (rc || !add); ++i) {
        // A zero address marks an empty slot and is skipped rather than ending the loop, so peers
        // stored as A, 0, B yield both A and B. If the non-DF add above failed, rc is 0 and no
        // peer is tried.
        const uint32_t *peer = &bond_ifp->hal_if.sph_peers[i];
        if (!*peer)
            continue;
        const uint8_t one = add ? hal_brx_bond_member_sph_filter_add(backend, bond_ifp, member_ifp, peer)
                                : hal_brx_bond_member_sph_filter_remove(backend, bond_ifp, member_ifp, peer);
        if (!one)
            rc = 0;
    }
    return rc;
}

void hal_brx_bond_evpn_mh_bum_resync(hal_brx_backend *backend)
{
    // Two complete passes: the stale filters leave all visited bonds before the first new one is
    // added. Both passes read hal_vxlan_flood_ctrl, so it must already hold the new mode when this
    // is called.
    hal_brx_bond_ifp_foreach(backend, 0, resync_remove_cb, backend);
    hal_brx_bond_ifp_foreach(backend, 0, resync_add_cb, backend);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_evpn_mh_bum_resync);

} // extern "C"
