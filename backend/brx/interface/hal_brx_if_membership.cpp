// The membership operation (slot 122): one call brings an interface's
// hardware from what its record says was programmed to what the daemon asks
// for -- the internal VLAN, the interface MAC, flooding, learning, the
// spanning-tree state, the per-VLAN programming of VLAN-aware bridges and
// the placement of routed ports -- and the port VLAN classification that
// goes with the bridge's VLAN protocol.
#include "hal_brx_if_membership.h"
#include "hal_brx_if_membership_del.h"
#include "l3/hal_brx_l3_config_count.h"
#include "hal_brx_if_vlan.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_if_mh.h"

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>
#include <hal_carrier.h>
#include <hal_fwd_state.h>
#include <kq_api.h>
#include <kq_api_l2.h>
#include <kq_api_vlan_qinq.h>
#include <kqd.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_interface.h"
#include "core/hal_brx_device.h"
#include "hal_brx_if_keys.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_brmac.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_l2_member.h"
#include "l2/hal_brx_bond_services.h"
#include "l2/hal_brx_l2_stg.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "l3/hal_brx_l3_internal.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "overlay/hal_brx_vpn.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "hal_brx_if_text.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"

extern "C" {
uint8_t hal_brx_disable_host_ifc = 0;
}
HAL_BRX_RESET_TO_START(hal_brx_disable_host_ifc);

namespace {

constexpr uint32_t k_learn_on = 2;
constexpr uint32_t k_learn_off = 0;
constexpr uint32_t k_fwd_learning = 2;
constexpr uint32_t k_fwd_forwarding = 3;
constexpr uint32_t k_fwd_blocking = 4;
constexpr size_t k_bvinfo_bytes = sizeof(hal_bridge_vlan_info);
constexpr size_t k_sph_bytes = sizeof(uint32_t) * HAL_IF_SPH_PEERS;
static_assert(k_bvinfo_bytes == 1032, "the daemon's bridge-VLAN info is compared whole");

// Moved-mask bits.
constexpr uint32_t k_moved_fwd = 0x1, k_moved_bridge = 0x2, k_moved_flood = 0x4, k_moved_report = 0x8,
                   k_moved_learn = 0x10, k_moved_report2 = 0x20, k_moved_pvrst = 0x40, k_moved_one_shot = 0x80;

using key_text = hal_brx::if_name_text;

bool vlan_info_bit(const uint64_t *set, uint32_t v)
{
    return v <= HAL_BRX_VLAN_ID_MAX && ((set[v / 64] >> (v % 64)) & 1u);
}
bool vlan_info_any(const uint64_t *set)
{
    for (size_t i = 0; i < sizeof(hal_bridge_vlan_info::vlans) / sizeof(uint64_t); ++i)
        if (set[i])
            return true;
    return false;
}
void vlan_info_clear(uint64_t *set, uint32_t v)
{
    if (v <= HAL_BRX_VLAN_ID_MAX)
        set[v / 64] &= ~(uint64_t{1} << (v % 64));
}
void vlan_info_set(uint64_t *set, uint32_t v)
{
    if (v <= HAL_BRX_VLAN_ID_MAX)
        set[v / 64] |= uint64_t{1} << (v % 64);
}

// The port-VLAN work list of one pass, grown by doubling.
struct port_vlan_list {
    kq_port_vlans_t *items = nullptr;
    uint32_t count = 0;
    uint32_t cap = 0;
    void push(uint32_t v, uint32_t tag)
    {
        if (count == cap) {
            const uint32_t grown = cap ? cap * 2 : 32;
            auto *bigger = HAL_BRX_CALLOC_OF(kq_port_vlans_t, grown);
            if (count)
                std::memcpy(bigger, items, sizeof(kq_port_vlans_t) * count);
            std::free(items);
            items = bigger;
            cap = grown;
        }
        items[count++] = kq_port_vlans_t{static_cast<kq_vlan_id_t>(v), tag, 0};
    }
    void clear() { count = 0; }
    ~port_vlan_list() { std::free(items); }
};

// Local 4096-bit VLAN sets of one pass.
struct vlan_set {
    uint64_t bits[64] = {};
    void set(uint32_t v) { vlan_info_set(bits, v); }
    bool has(uint32_t v) const { return vlan_info_bit(bits, v); }
    bool empty() const { return !vlan_info_any(bits); }
};

// The record's state of VLAN v: its nibble in the record's PVRST array, -1
// without one.
int record_vlan_state(const hal_brx_if_t *ifp, uint32_t v)
{
    if (!ifp->hal_if.vlan_state)
        return -1;
    return hal_brx_vid_nibble_state_get(ifp->hal_if.vlan_state, static_cast<int32_t>(v));
}

void brmac_flush(hal_brx_backend *backend, hal_brx_if_t *ifp)
{
    if (!is_issu_in_progress())
        hal_brx_brmac_del_by_port(backend, &ifp->hal_if.key);
}

// The forwarding state of VLAN v in this pass.
uint32_t vlan_fwd_state(const hal_brx_if_t *ifp, const uint8_t *pvrst_states, uint32_t v)
{
    const uint32_t state = ifp->hal_if.fwd_state;
    if (!hal_brx_is_pvrst_enabled())
        return state;
    if (pvrst_states && (hal_brx_vid_nibble_get(pvrst_states, static_cast<int32_t>(v)) & 0x8u))
        return state == k_fwd_forwarding ? hal_brx_vid_nibble_state_get(pvrst_states, static_cast<int32_t>(v))
                                         : state;
    if (state == k_fwd_forwarding && ifp->hal_if.vlan_state)
        return hal_brx_vid_nibble_state_get(ifp->hal_if.vlan_state, static_cast<int32_t>(v));
    return state;
}

// One pass of the per-VLAN programming.
struct bitmap_pass {
    hal_brx_backend *backend;
    hal_brx_if_t *ifp;
    const key_text kt;
    hal_brx_if_lid_info info{};
    bool updatable = false;
    port_vlan_list set_list, unset_list;
    vlan_set failed, kept;
    vlan_set chip_kept; // VLANs whose removal the chip refused: the port is still in them
    uint32_t nset = 0, nset_queued = 0, ncleared = 0, nunset_queued = 0;
    bool unset_failed = false;
    bool owed = false;  // an old VLAN whose vports the chip would not count, kept to free
    bool state_refused = false;  // a VLAN's forwarding state the chip refused

    bitmap_pass(hal_brx_backend *b, hal_brx_if_t *i) : backend(b), ifp(i), kt(i) {}

    // Takes every VLAN left in the stored copy out of bridge old_bridge_id:
    // clears it from the copy and, for ports and bonds, queues what is
    // programmed for the batched removal.
    void clear_stored(uint32_t old_bridge_id)
    {
        hal_bridge_vlan_info &stored = ifp->hal_if.br_vlan_info;
        for (uint32_t v = 0; v <= HAL_BRX_VLAN_ID_MAX; ++v) {
            if (!vlan_info_bit(stored.vlans, v))
                continue;
            vlan_info_clear(stored.vlans, v);
            vlan_info_clear(stored.untagged, v);
            ++ncleared;
            if (!updatable)
                continue;
            if (stored.pvid == v)
                stored.pvid = 0;
            if (hal_brx_ifp_pgm_vid_bmp_get(ifp, v)) {
                unset_list.push(v, HAL_BRX_VLAN_TAGGED);
                ++nunset_queued;
            }
            hal_brx_vlan_membership_update(backend, ifp, old_bridge_id, v, 0, 0, HAL_BRX_VLAN_UNTAGGED, 1, 1,
                                           nullptr);
        }
    }

    // Sends the queued removals and frees each VLAN in the old bridge;
    // collect_kept: the VLANs the database keeps join the kept set.
    void unset_queued(uint32_t old_bridge_id, bool collect_kept)
    {
        if (!unset_list.count)
            return;
        if (hal_brx_vlan_port_multi_unset(backend, ifp, info.flags, old_bridge_id, unset_list.items,
                                          unset_list.count) != KQ_STATUS_SUCCESS)
            for (uint32_t i = 0; i < unset_list.count; ++i)
                chip_kept.set(unset_list.items[i].vid);
        for (uint32_t i = 0; i < unset_list.count; ++i) {
            uint8_t vports_exist = 0;
            hal_brx_vlan_free(backend, old_bridge_id, unset_list.items[i].vid, &vports_exist);
            owed = owed || hal_brx_vlan_free_owed(old_bridge_id, unset_list.items[i].vid);
            if (collect_kept && vports_exist) {
                kept.set(unset_list.items[i].vid);
                unset_failed = true;
            }
        }
        unset_list.clear();
    }

    // Leaves the old bridge vlan (an 802.1Q VLAN the record no longer has).
    // It is freed only when no bridge names it as its own VLAN any more: a
    // live bridge's VLAN is released by the bridge's deletion.
    void leave_old_bridge_vlan(uint32_t old_bridge_id, uint32_t old_bridge_vlan, bool collect_kept)
    {
        if (!hal_brx_vlan_id_is_valid(old_bridge_vlan) || old_bridge_vlan == ifp->bridge_vlan)
            return;
        hal_brx_vlan_port_single_unset(backend, ifp, info.flags, static_cast<uint16_t>(old_bridge_vlan));
        if (hal_brx_bridge_id_to_vlan(backend, old_bridge_id, nullptr) == old_bridge_vlan)
            return;
        uint8_t vports_exist = 0;
        hal_brx_vlan_free(backend, old_bridge_id, old_bridge_vlan, &vports_exist);
        owed = owed || hal_brx_vlan_free_owed(old_bridge_id, old_bridge_vlan);
        if (collect_kept && vports_exist) {
            kept.set(old_bridge_vlan);
            unset_failed = true;
        }
    }

    // What one VLAN of the new set came to.
    enum class vlan_step { programmed, refused, abort };

    // Programs VLAN v of bvinfo on a port or bond: its bridge VLAN (made on
    // first use), spanning-tree group, queued membership, forwarding state,
    // vport learning and SVI.  refused: no bridge VLAN could be made for it.
    vlan_step add_vlan(uint32_t v, const hal_bridge_vlan_info &bvinfo, const uint8_t *pvrst_states,
                       bool bridge_change, uint32_t moved, uint32_t *error)
    {
        hal_if &hif = ifp->hal_if;
        const hal_bridge_vlan_info &stored = hif.br_vlan_info;
        const uint32_t bridge_id = hif.bridge_id;
        const uint32_t bridge_vlan = ifp->bridge_vlan;
        const uint32_t f = vlan_fwd_state(ifp, pvrst_states, v);
        hal_if_key svi_key;
        hal_brx_if_svi_key_make(v, bridge_id, &svi_key);
        hal_brx_if_t *svi = hal_brx_ifp_get(backend, &svi_key);
        hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(v));
        if (!bv)
            bv = hal_brx_vlan_alloc(backend, 1, svi ? 1 : 0, v, bridge_id, ifp->swid, 0, error);
        if (!bv) {
            failed.set(v);
            return vlan_step::refused;
        }
        hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(backend, bridge_id, bridge_vlan, v);
        if (!stg) {
            HAL_BRX_ERR("ERR IF: %s: cannot find STG for bridge_vlan %u vid %u", kt.str(), bridge_vlan, v);
            return vlan_step::abort;
        }
        if (!hal_brx_stg_vlan_port_update(backend, 1, 0, bridge_id, v, stg->stg, ifp->lid, ifp->swid))
            return vlan_step::abort;
        bv->bridge_id = bridge_id;
        uint32_t old_pvid = 0, pvid = 0;
        const bool old_untagged = hal_brx_if_vlan_pvid_eval(backend, bridge_id, v, 0,
                                                            vlan_info_bit(stored.untagged, v) ? 1 : 0, &stored,
                                                            &old_pvid);
        const bool new_untagged = hal_brx_if_vlan_pvid_eval(backend, bridge_id, v, 0,
                                                            vlan_info_bit(bvinfo.untagged, v) ? 1 : 0, &bvinfo, &pvid);
        const uint32_t tag = new_untagged ? HAL_BRX_VLAN_UNTAGGED : HAL_BRX_VLAN_TAGGED;
        if (bridge_change || old_untagged != new_untagged || !hal_brx_ifp_pgm_vid_bmp_get(ifp, v)) {
            set_list.push(v, tag);
            ++nset_queued;
        }
        if (!hal_brx_vlan_membership_update(backend, ifp, 0, 0, v, pvid, tag, 1, 1, nullptr))
            return vlan_step::abort;
        const int rec_state = record_vlan_state(ifp, v);
        const bool pvrst = hal_brx_is_pvrst_enabled();
        if ((pvrst && static_cast<int>(f) != rec_state) ||
            (moved && (hif.fwd_state == k_fwd_forwarding || hif.fwd_state == k_fwd_blocking))) {
            if (hal_brx_vlan_member_fwd_set(backend, ifp, info.flags, bridge_id, v, f)) {
                HAL_BRX_DBG("update fwd state %s vlan : %d fwd_state %d ifp fwd state %d bridge id %d ", kt.str(), v, f,
                            hif.fwd_state, bridge_id);
                if (pvrst && hif.vlan_state)
                    hal_brx_vid_nibble_set(hif.vlan_state, static_cast<int32_t>(v), static_cast<uint8_t>(f & 0x7u));
            } else if (bridge_change) {
                state_refused = true;
            }
        }
        // A learning mode the chip refused stops the pass: the membership
        // answers failure and the call sent again sets it.
        if (!hal_brx_if_is_bond_member_port(ifp) && !vport_learn_mode_set(v, rec_state))
            return vlan_step::abort;
        if (svi)
            hal_brx_svi_vlan_control_update(backend, svi);
        return vlan_step::programmed;
    }

    // The learning mode of the interface's vport in VLAN v, if it has one;
    // false when the chip refused it.
    bool vport_learn_mode_set(uint32_t v, int rec_state)
    {
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, static_cast<uint16_t>(v));
        if (!vport)
            return true;
        const uint32_t mode =
            (ifp->hal_if.flags & (HAL_IF_FLAG_LEARNING | HAL_BRX_IF_FLAG_INDIVIDUAL)) ? k_learn_on : k_learn_off;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "set vid %d, lid %x vport-lid %x learn %d pvst fwd state : %d", v, vport->lid,
                       vport->vport_lid, mode, rec_state);
        if (vport->vport_lid) {
            const kq_status_t st = kq_api_fdb_port_learn_mode_set(brx_handle, vport->vport_lid, mode);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR IF: %s: Failed setting vport_lid %x learn mode status %s", kt.str(), vport->vport_lid,
                            kq_status_str(st));
                return false;
            }
        } else {
            HAL_BRX_ERR("ERR IF: %s: vport lid found invaid for if_vport %pint_vid %d vid %d", kt.str(),
                        static_cast<void *>(vport), vport->int_vid, v);
        }
        return true;
    }

    // The VLANs of the new set: each is programmed (ports and bonds) and
    // taken out of the stored copy, so that what is left there afterwards
    // is what went.  false: the pass stops.
    bool add_vlans(const hal_bridge_vlan_info &bvinfo, const uint8_t *pvrst_states, bool bridge_change,
                   uint32_t moved, uint32_t *error)
    {
        hal_bridge_vlan_info &stored = ifp->hal_if.br_vlan_info;
        for (uint32_t v = 0; v <= HAL_BRX_VLAN_ID_MAX; ++v) {
            if (!vlan_info_bit(bvinfo.vlans, v))
                continue;
            // VLAN 0 is no 802.1Q VLAN: allocating it would leak an internal
            // VLAN and program nothing the daemon can use.
            if (v == 0)
                continue;
            ++nset;
            if (updatable) {
                const vlan_step step = add_vlan(v, bvinfo, pvrst_states, bridge_change, moved, error);
                if (step == vlan_step::abort)
                    return false;
                if (step == vlan_step::refused)
                    continue;
            }
            vlan_info_clear(stored.vlans, v);
            vlan_info_clear(stored.untagged, v);
        }
        return true;
    }

    // Sends the queued memberships in one batch.
    bool send_set_list(hal_brx_vlan_flood_info *flood)
    {
        if (!set_list.count)
            return true;
        const kq_status_t st = hal_brx_vlan_port_multi_set(backend, ifp, info.flags, flood, set_list.items,
                                                           set_list.count);
        if (st == KQ_STATUS_SUCCESS)
            return true;
        // 34: a bond member not yet active refused the VLANs; its bond
        // programs them again once the member is active.
        if (st == KQ_STATUS_UNSUPPORTED && hal_brx_if_bond_flag_check(ifp))
            HAL_BRX_DBG("vlan set retry needed %s , status: %s", kt.str(), kq_status_str(st));
        else if (st != KQ_STATUS_ENTRY_ALREADY_EXISTS)
            HAL_BRX_ERR("ERR IF: %s: vlans set failed : %s", kt.str(), kq_status_str(st));
        return false;
    }

    // Within the same bridge: removes the VLANs that went (left in the
    // stored copy); those the database keeps stay in it.
    void remove_gone(uint32_t old_bridge_id, uint32_t old_bridge_vlan)
    {
        hal_bridge_vlan_info &stored = ifp->hal_if.br_vlan_info;
        leave_old_bridge_vlan(old_bridge_id, old_bridge_vlan, true);
        clear_stored(old_bridge_id);
        unset_queued(old_bridge_id, false);
        for (uint32_t v = 0; v <= HAL_BRX_VLAN_ID_MAX; ++v)
            if (kept.has(v)) {
                vlan_info_set(stored.vlans, v);
                unset_failed = true;
            }
    }

    // Untagged frames are taken with a PVID given, and without a VLAN set at
    // all: a bridged port then lives untagged in its bridge vlan, and one
    // that left its bridge routes untagged frames.  false: a membership of
    // the bridge vlan the chip refused leaves the port carrying nothing of
    // its bridge, which the pass answers.
    bool untagged_admission_set(const hal_bridge_vlan_info *bvinfo)
    {
        bool ok = true;
        const uint8_t allow = bvinfo ? (bvinfo->pvid ? 1 : 0) : 1;
        if ((!bvinfo || !bvinfo->pvid) && ifp->bridge_vlan &&
            !hal_brx_vlan_membership_update(backend, ifp, 0, 0, ifp->bridge_vlan, ifp->bridge_vlan,
                                            HAL_BRX_VLAN_UNTAGGED, 0, 1, nullptr))
            ok = false;
        hal_brx_vlan_allow_type_map_set(backend, ifp, HAL_BRX_FRM_TYPE_UNTAGGED | HAL_BRX_FRM_TYPE_PRIO_TAGGED, allow);
        return ok;
    }

    // The VLANs the chip would not take the port out of stay in the stored
    // copy, so that the call sent again removes them.
    void keep_chip_kept()
    {
        for (uint32_t v = 0; v <= HAL_BRX_VLAN_ID_MAX; ++v)
            if (chip_kept.has(v))
                vlan_info_set(ifp->hal_if.br_vlan_info.vlans, v);
    }

    // The new set becomes the stored copy, less the VLANs refused, with
    // those the chip kept the port in.
    void store(const hal_bridge_vlan_info *bvinfo)
    {
        hal_if &hif = ifp->hal_if;
        if (!bvinfo) {
            hif.flags &= ~HAL_BRX_IF_FLAG_BVINFO_PGM;
            keep_chip_kept();
            return;
        }
        std::memcpy(&hif.br_vlan_info, bvinfo, k_bvinfo_bytes);
        for (uint32_t v = 0; v <= HAL_BRX_VLAN_ID_MAX; ++v)
            if (failed.has(v))
                vlan_info_clear(hif.br_vlan_info.vlans, v);
        keep_chip_kept();
    }

    // The passes of one membership change: leave the old bridge, add the new
    // VLANs, send them, remove those that went, untagged admission, store.
    // moved may gain the PVRST-changed bit.  false: the change failed.
    bool run(const hal_bridge_vlan_info *bvinfo, const uint8_t *pvrst_states, uint32_t old_bridge_id,
             uint32_t old_bridge_vlan, uint32_t &moved, bool mac_flush, uint32_t *error)
    {
        hal_if &hif = ifp->hal_if;
        if (bvinfo && std::memcmp(bvinfo, &hif.br_vlan_info, k_bvinfo_bytes) == 0) {
            if (moved == 0 && hal_brx_is_pvrst_enabled() && pvrst_states && hif.vlan_state &&
                std::memcmp(pvrst_states, hif.vlan_state, HAL_BRX_VID_NIBBLE_BYTES) != 0)
                moved |= k_moved_pvrst;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: bridge vlan info unchanged, ifp state: %d", kt.str(),
                           hif.fwd_state);
            if (mac_flush)
                brmac_flush(backend, ifp);
            if (moved == 0)
                return true;
        }

        updatable = hif.key.type == HAL_IF_TYPE_PORT || hif.key.type == HAL_IF_TYPE_BOND;
        if (updatable && !hal_brx_if_key_to_lid(backend, &hif.key, &info)) {
            HAL_BRX_ERR("ERR IF: %s: unsupported interface type: %u", kt.str(), hif.key.type);
            return false;
        }

        const bool bridge_change = old_bridge_id != hif.bridge_id;
        if (bridge_change) {
            leave_old_bridge_vlan(old_bridge_id, old_bridge_vlan, false);
            clear_stored(old_bridge_id);
            unset_queued(old_bridge_id, true);
            // Still in the old bridge's VLANs: the change fails before the
            // new set, and the call sent again takes the port out first.
            if (!chip_kept.empty()) {
                keep_chip_kept();
                return false;
            }
        }

        hal_brx_vlan_flood_info flood{0, 0};
        if (bvinfo) {
            hif.flags |= HAL_BRX_IF_FLAG_BVINFO_PGM;
            hal_brx_ifp_pgm_vid_bmp_need_create(backend, ifp);
            flood.block = (hif.flags & HAL_BRX_IF_FLAG_UUC_FLOOD) ? 0 : 1;
            if (!add_vlans(*bvinfo, pvrst_states, bridge_change, moved, error))
                return false;
            if (mac_flush)
                brmac_flush(backend, ifp);
        }
        if (!send_set_list(&flood))
            return false;

        if (!bridge_change)
            remove_gone(old_bridge_id, old_bridge_vlan);
        const bool result = !updatable || untagged_admission_set(bvinfo);
        store(bvinfo);
        // An old VLAN left to free fails the change: the call sent again
        // frees it first.
        if (owed)
            HAL_BRX_ERR("ERR IF: %s: an old vlan of bridge %u is left to free", kt.str(), old_bridge_id);
        // A VLAN of a join whose forwarding state the chip refused: the
        // join sent again sets every VLAN's state once more.
        return result && chip_kept.empty() && !owed && !state_refused;
    }
};

// QinQ mode and port VLAN classification for the bridge's VLAN protocol.
// False when the chip refused the bridge's encapsulation action: the
// membership answers failure, and sent again it writes the action.
bool qinq_mode_apply(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt, uint32_t lid,
                     uint32_t vlan_proto)
{
    const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, ifp->hal_if.bridge_id);
    const bool bond_member = ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER;
    const bool qinq = vlan_proto == HAL_BRX_VLAN_PROTO_8021AD;
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (!bond_member) {
        const uint32_t mode = qinq && !hal_brx_disable_host_ifc && br ? 2u : 0u;
        st = kq_api_vlan_port_qinq_mode_set(brx_handle, lid, mode);
    }
    if (hal_brx_disable_host_ifc)
        hal_brx_kqd_port_vlan_classify(backend, lid, qinq ? 0 : 1);
    const uint8_t encap = hal_brx_nve_encap_vlan_tag_action_set(backend, qinq && br && br->has_access_ports ? 1 : 0);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR IF: %s: qinq mode set failed : %s", kt.str(), kq_status_str(st));
    return encap != 0;
}

} // namespace

extern "C" {

bool hal_brx_if_vlan_pvid_eval(hal_brx_backend *backend, uint32_t bridge_id, uint32_t v, uint32_t no_info,
                               uint8_t untagged, const hal_bridge_vlan_info *bvinfo, uint32_t *pvid)
{
    if (!bvinfo) {
        *pvid = v;
        return no_info == 0;
    }
    const bool is_pvid = v == bvinfo->pvid;
    *pvid = is_pvid ? v : 0;
    return untagged || is_pvid || hal_brx_vlan_aware_int_vlan(backend, bridge_id, static_cast<uint16_t>(v));
}

void hal_brx_kqd_port_vlan_classify(hal_brx_backend *backend, uint32_t lid, uint8_t enable)
{
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    if (!dev) {
        HAL_BRX_ERR("ERR device not found");
        return;
    }
    if (HAL_BRX_LID_IS_LAG(lid))
        return;
    HAL_BRX_INFO("Vlan-classify %s in SPVC reg for port-lid 0x%x", enable ? "enable" : "disable", lid);
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = hal_brx_device_id_get(dev);
    kqd_reg_spvc_t reg{};
    reg.local_port = static_cast<uint8_t>(lid & 0xffu);
    kqd_status_t rc = kqd_access_reg_spvc(&reg, &meta, 1, nullptr, nullptr);
    if (rc != KQD_STATUS_SUCCESS) {
        // Without the register's contents a write would clear the third
        // ethertype pair, which this call must keep: nothing is written.
        HAL_BRX_INFO("Vlan-classify kqd_access_reg_spvc GET failed for lid 0x%x rc:%d", lid, static_cast<int>(rc));
        return;
    }
    HAL_BRX_INFO("Vlan-classify SPVC reg; et0:%d i_et0:%d et1:%d i_et1:%d et2:%d i_et2:%d", reg.et0, reg.i_et0,
                 reg.et1, reg.i_et1, reg.et2, reg.i_et2);
    meta.access_cmd = KQD_REG_ACCESS_SET;
    reg.local_port = static_cast<uint8_t>(lid & 0xffu);
    reg.et0 = reg.i_et0 = reg.et1 = reg.i_et1 = enable;
    rc = kqd_access_reg_spvc(&reg, &meta, 1, nullptr, nullptr);
    if (rc != KQD_STATUS_SUCCESS)
        HAL_BRX_INFO("Vlan-classify kqd_access_reg_spvc SET failed, rc:%d", static_cast<int>(rc));
}

bool hal_brx_vlan_if_membership_config_by_vlan_bitmap(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                      const hal_bridge_vlan_info *bvinfo, const uint8_t *pvrst_states,
                                                      uint32_t old_bridge_id, uint32_t old_bridge_vlan,
                                                      uint32_t int_vlan, uint32_t moved, uint32_t vlan_proto,
                                                      uint32_t *error)
{
    bitmap_pass p(backend, ifp);
    hal_if &hif = ifp->hal_if;
    const uint32_t bridge_id = hif.bridge_id;
    const bool mac_flush = hif.fwd_state != k_fwd_learning && hif.fwd_state != k_fwd_forwarding &&
                           !(hif.flags & HAL_IF_FLAG_NO_LEARN_FLUSH);
    const uint32_t ext_vlan = hal_brx_if_key_ext_vlan(backend, &hif.key);
    bool result = false;
    if (ext_vlan) {
        HAL_BRX_ERR("ERR IF: %s: vlan membership config by bitmap failed, invalid ext_vlan %d", p.kt.str(), ext_vlan);
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                       "IF: %s: %s bvinfo %p ifp bridge_id %d old_bridge_id %d bridge_vlan %d (old_bridge vlan %d) "
                       "int_vlan %d moved 0x%x proto %x brmac_flush %d fwd state ifp : %d",
                       p.kt.str(), __func__, static_cast<const void *>(bvinfo), bridge_id, old_bridge_id,
                       ifp->bridge_vlan, old_bridge_vlan, int_vlan, moved, vlan_proto, mac_flush ? 1 : 0,
                       hif.fwd_state);
        result = p.run(bvinfo, pvrst_states, old_bridge_id, old_bridge_vlan, moved, mac_flush, error);
    }

    // Whatever the passes came to, the QinQ mode follows the bridge's VLAN
    // protocol.
    if (!qinq_mode_apply(backend, ifp, p.kt, ifp->lid, vlan_proto))
        result = false;
    hal_brx_ifp_ext_vlan_vport_ht_need_destroy(backend, ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                   "IF: %s: updatable %d ifp bridge_id %d set %d:%d vlans,  old_bridge_id %d cleared %d:%d vlans "
                   "unset failed %d moved %d",
                   p.kt.str(), p.updatable ? 1 : 0, bridge_id, p.nset, p.nset_queued, old_bridge_id, p.ncleared,
                   p.nunset_queued, p.unset_failed ? 1 : 0, moved);
    return result;
}

} // extern "C"

// ---- the membership operation ------------------------------------------------

namespace {

struct vlan_choice {
    uint16_t bridge_vlan = 0;
    uint16_t l3_vlan = 0;
    bool allocated = false;
};

// What the daemon asks of one interface's membership: the operation's
// arguments.  The pass that reads the record may name the old bridge; the
// one that updates it clears the one-shot flag.
struct membership_request {
    const hal_if_key *key;
    uint32_t flags;
    const uint8_t *mac;
    uint32_t bridge_id;
    int32_t bond_id;
    uint32_t mtu;
    uint32_t fwd_state;
    const hal_bridge_vlan_info *bvinfo;
    const uint8_t *pvrst_states;
    uint32_t vlan_proto;
    uint32_t old_bridge_id;
    int32_t old_bond_id;
    uint32_t tableid;
    uint32_t backup_nhid;
    const uint32_t *sph_peers;
    uint32_t *error;
};

// What the interface's record said before the call.
struct membership_before {
    uint16_t l3_vlan = 0;
    uint16_t bridge_vlan = 0;
    uint16_t int_vlan = 0;
    uint8_t mac[6] = {};
    bool bond_member = false;
    uint32_t nhid = 0;
    uint32_t peers[HAL_IF_SPH_PEERS] = {};
    uint32_t mh_flags = 0;  // block-BUM and split-horizon
};

// What the record update changed: the moved bits the bitmap pass acts on,
// and the multihoming state a bond acts on.
struct membership_changes {
    uint32_t moved = 0;
    bool bum = false;
    bool backup = false;
    bool sph = false;
};

// How far a bond's multihoming change reached the chip, for a call that
// fails: what is not taken goes back in the record, so that the call sent
// again sees it changed.  Every old peer's filters go before the new ones
// are added: once they went, the record holds no peer until the new ones
// are all in place.
struct mh_taken {
    bool bum = false;
    bool sph_removed = false;
    bool sph = false;
};

// A dummy-range VLAN of its own for an unbridged bond or sub-interface.
bool dummy_vlan_alloc(hal_brx_backend *backend, uint32_t bridge_id, uint8_t swid, uint32_t *error, uint16_t *out)
{
    hal_brx_bridge_vlan_info *bv = hal_brx_vlan_alloc(backend, 0, 0, 0, bridge_id, swid, 1, error);
    if (!bv)
        return false;
    *out = bv->vlan;
    return true;
}

// Chooses the interface's internal VLAN: its bridge's VLAN, the bond's, the
// reserved routed-port VLAN of a routed port, or a dummy VLAN of its own.
bool ifp_vlan_calculate(hal_brx_backend *backend, const hal_if_key *key, uint32_t bridge_id, int32_t bond_id,
                        uint16_t old_l3_vlan, vlan_choice *out, uint32_t *error)
{
    *out = vlan_choice{};
    const key_text kt(key);
    hal_brx_if_lid_info info;
    if (!hal_brx_if_key_to_lid(backend, key, &info)) {
        HAL_BRX_ERR("ERR IF: %s: unsupported interface type: %u", kt.str(), key->type);
        return false;
    }
    const bool lag = info.flags & HAL_BRX_IF_LID_FLAG_LAG;
    hal_brx_if_t *bond_ifp = nullptr;
    bool bond_base = false, bond_member = false, port_base = false;
    if (lag) {
        if (info.lid == 0) {
            HAL_BRX_ERR("ERR IF: %s: bond id %u not fully created", kt.str(), key->id);
            return false;
        }
        bond_ifp = hal_brx_bond_ifp_get(backend, key->id, key->ext_vlan);
        bond_base = key->ext_vlan == 0;
    } else {
        bond_member = bond_id != -1;
        port_base = key->ext_vlan == 0;
    }
    if (bond_member) {
        bond_ifp = hal_brx_bond_ifp_get(backend, static_cast<uint32_t>(bond_id), key->ext_vlan);
        if (bond_ifp && bond_ifp->bridge_vlan) {
            out->bridge_vlan = bond_ifp->bridge_vlan;
            return true;
        }
    }
    if (bridge_id) {
        const uint32_t v = hal_brx_bridge_id_to_vlan(backend, bridge_id, &info.swid);
        if (!hal_brx_vlan_id_is_valid(v)) {
            HAL_BRX_ERR("ERR IF: %s: cannot find bridge vlan for bridge: %d", kt.str(), bridge_id);
            return false;
        }
        out->bridge_vlan = static_cast<uint16_t>(v);
        return true;
    }
    if (port_base && !bond_member) {
        out->l3_vlan = static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan);
        return true;
    }
    if (bond_base || bond_member) {
        if (!bond_ifp) {
            HAL_BRX_ERR("ERR IF: %s: cannot find bond vlan for bond", kt.str());
            return false;
        }
        if (bond_base && !bond_ifp->l3_vlan) {
            if (!dummy_vlan_alloc(backend, bridge_id, info.swid, error, &out->l3_vlan)) {
                if (error && (*error & HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED))
                    HAL_BRX_DBG("IF: %s: cannot allocate vlan for bond interface, bridge_id %d error 0x%x", kt.str(),
                                bridge_id, *error);
                else
                    HAL_BRX_ERR("ERR IF: %s: cannot allocate vlan for bond interface, bridge_id %d error 0x%x",
                                kt.str(), bridge_id, error ? *error : 0);
                return false;
            }
            out->allocated = true;
            return true;
        }
        out->l3_vlan = bond_ifp->l3_vlan;
        return true;
    }
    if (key->ext_vlan == 0 || key->inner_vlan != 0)
        return false;
    if (old_l3_vlan) {
        out->l3_vlan = old_l3_vlan;
        return true;
    }
    if (!dummy_vlan_alloc(backend, bridge_id, info.swid, error, &out->l3_vlan)) {
        HAL_BRX_ERR("ERR IF: %s: cannot allocate vlan for sub-interface, bridge_d %d", kt.str(), bridge_id);
        return false;
    }
    out->allocated = true;
    return true;
}

void cpu_mac_entry(hal_brmac *m, const uint8_t *mac, uint32_t bridge_id)
{
    std::memset(m, 0, sizeof(*m));
    std::memcpy(m->mac, mac, sizeof(m->mac));
    m->bridge_id = bridge_id;
    std::memcpy(&m->key, &HAL_CPU_IF_KEY, sizeof(m->key));
    m->type = HAL_BRMAC_TYPE_STATIC;
}

void dt_remove(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt, uint32_t vlan)
{
    if (!hal_brx_if_handle_dt_intf(backend, ifp, static_cast<uint16_t>(vlan), 0))
        HAL_BRX_ERR("ERR IF: %s: Failed to handle DT", kt.str());
}

// The learn mode the interface gets: a layer-3 interface learns unless the
// daemon says otherwise (and its record says so from now on).
uint32_t learn_mode_of(hal_brx_if_t *ifp, uint32_t new_flags)
{
    if (ifp->l3_vlan && !(new_flags & HAL_BRX_IF_FLAG_NO_FORCED_LEARN)) {
        ifp->hal_if.flags |= HAL_IF_FLAG_LEARNING;
        return k_learn_on;
    }
    return (ifp->hal_if.flags & (HAL_IF_FLAG_LEARNING | HAL_BRX_IF_FLAG_INDIVIDUAL)) ? k_learn_on : k_learn_off;
}

// Learning of a port back in the reserved routed-port VLAN: its own lid
// only.  Bring-up gives the routed vport no learn mode, and a port that left
// its last bridge must be the routed port it was before it joined.  false
// after the ERR line.
bool routed_port_learn_set(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt, uint32_t lid_flags,
                           uint32_t new_flags)
{
    const uint32_t mode = learn_mode_of(ifp, new_flags);
    if ((lid_flags & HAL_BRX_VLAN_MBR_NO_SDK) || !ifp->lid)
        return true;
    const kq_status_t st = kq_api_fdb_port_learn_mode_set(brx_handle, ifp->lid, mode);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: learn mode %u failed, vlan %u: %s", kt.str(), mode, ifp->l3_vlan,
                    kq_status_str(st));
        return false;
    }
    if (mode == k_learn_off && !(ifp->hal_if.flags & HAL_IF_FLAG_NO_LEARN_FLUSH))
        hal_brx_brmac_del_by_port(backend, &ifp->hal_if.key);
    return true;
}

// Unknown-unicast flood block and learning of the interface in its internal
// VLAN.  false after the ERR line.
bool flood_and_learn_set(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt, uint32_t lid_flags,
                         uint32_t new_flags, uint32_t int_vlan)
{
    if (ifp->bridge_vlan) {
        const uint8_t block = (ifp->hal_if.flags & HAL_BRX_IF_FLAG_UUC_FLOOD) ? 0 : 1;
        const kq_status_t st = hal_brx_fdb_flood_block_single_set(backend, ifp, lid_flags, ifp->bridge_vlan, 0, block);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR IF: %s: UC flood block %u failed, vlan %u: error: %s", kt.str(), block, ifp->bridge_vlan,
                        kq_status_str(st));
            return false;
        }
    }
    const uint32_t mode = learn_mode_of(ifp, new_flags);
    const kq_status_t st =
        hal_brx_fdb_fid_port_learn_mode_set(backend, ifp, lid_flags, static_cast<uint16_t>(int_vlan), mode);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: learn mode %u failed, vlan %u: %s", kt.str(), mode, int_vlan, kq_status_str(st));
        return false;
    }
    return true;
}

// A routed port without router interface lives untagged in the reserved
// routed-port VLAN; its membership, recorded again, tries the router
// interface once more.  false when the chip refused the port in the VLAN or
// its PVID (after the ERR line): the call sent again places it.
bool routed_port_place(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt,
                       const hal_brx_if_lid_info &info, uint32_t tag, hal_brx_vlan_member_notify *notify)
{
    const uint32_t reserved = hal_brx_l3_port_reserved_vlan;
    if (ifp->l3_vlan != reserved)
        return true;
    kq_vlan_ports_t entry{ifp->lid, tag, 0};
    const uint16_t left = ifp->pgm.int_vid;
    if (left != reserved && left != 0) {
        const kq_status_t st = kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_DELETE, ifp->swid, left, &entry, 1);
        HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_DELETE, st);
        HAL_BRX_DBG("kq_api_vlan_ports_set[delete] for ifp_lid 0x%x for vid %d : %s", ifp->lid, left,
                    kq_status_str(st));
    }
    kq_status_t st = kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->swid,
                                           static_cast<kq_vlan_id_t>(reserved), &entry, 1);
    HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_ADD, st);
    HAL_BRX_DBG("kq_api_vlan_ports_set[add] for ifp_lid 0x%x for vid %d : %s", ifp->lid, reserved, kq_status_str(st));
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_ERR("ERR IF: %s: routed vlan %u refused: %s", kt.str(), reserved, kq_status_str(st));
        return false;
    }
    st = kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->lid, static_cast<kq_vlan_id_t>(reserved));
    HAL_BRX_SDK_TRACE(vlan_port_pvid_set, KQ_ACCESS_CMD_ADD, st);
    HAL_BRX_DBG("kq_api_vlan_port_pvid_set[add] lid 0x%x vid %d status %s", ifp->lid, reserved, kq_status_str(st));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: routed pvid %u refused: %s", kt.str(), reserved, kq_status_str(st));
        return false;
    }
    hal_brx_vlan_member_add(backend, ifp, info.flags, reserved, reserved, HAL_BRX_VLAN_UNTAGGED, 0, 0, notify);
    return true;
}

// The bond's own work after its membership: the replay on its members and
// the multihoming handlers.  false ends the call.
bool bond_after_membership(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt,
                           const membership_request &req, const membership_before &before,
                           const membership_changes &changes, mh_taken *taken)
{
    hal_if &hif = ifp->hal_if;
    const uint32_t old_nhid = before.nhid;
    const uint32_t *old_peers = before.peers;
    const uint32_t *sph_peers = req.sph_peers;
    if (!hal_brx_bond_members_vlan_membership_config(backend, req.key, req.flags, req.mac, req.bridge_id,
                                                     static_cast<int32_t>(req.key->id), req.mtu, hif.fwd_state,
                                                     req.bvinfo, req.pvrst_states, req.vlan_proto, req.old_bridge_id,
                                                     req.old_bond_id))
        HAL_BRX_ERR("ERR IF: %s: bond_mbrs_vlan_port_set failed", kt.str());
    const uint32_t new_nhid = hif.backup_nhid;
    if (changes.backup) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nh changed 0x%x -> 0x%x", kt.str(), old_nhid, new_nhid);
        if (old_nhid && new_nhid && hif.fwd_state != k_fwd_forwarding) {
            hif.backup_nhid = old_nhid;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: backup nhid changed while in non-forwarding state 0x%x -> 0x%x",
                           kt.str(), old_nhid, new_nhid);
            return false;
        }
    }
    if (req.bridge_id && new_nhid) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: hndl redirect fwd_state %d backup nhid 0x%x/0x%x", kt.str(),
                       hif.fwd_state, old_nhid, new_nhid);
        if (!hal_brx_if_evpn_mh_bond_redirect_handler(backend, ifp, old_nhid, new_nhid, hif.fwd_state)) {
            HAL_BRX_ERR("ERR IF: %s: failed to handle mh bond redirect", kt.str());
            return false;
        }
    } else if (hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: reset backup nhid 0x%x", kt.str(), new_nhid ? new_nhid : old_nhid);
        // A refused clear leaves the bond redirected: the call fails, and
        // sent again clears it.
        if (!hal_brx_if_evpn_mh_bond_redirect_handler(backend, ifp, old_nhid, new_nhid, 0)) {
            HAL_BRX_ERR("ERR IF: %s: failed to handle mh bond redirect", kt.str());
            return false;
        }
    }
    if (changes.bum) {
        const uint8_t block = (hif.flags & HAL_BRX_IF_FLAG_BLOCK_BUM) ? 1 : 0;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: EVPN-MH: block bum changed %d", kt.str(), block);
        if (!hal_brx_if_evpn_mh_block_bum_handler(backend, ifp, block)) {
            HAL_BRX_ERR("ERR IF: %s: failed to handle mh non-df bum handling", kt.str());
            return false;
        }
    }
    taken->bum = true;
    if (changes.sph) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: EVPN-MH: sph-filter changed", kt.str());
        if (sph_peers && HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_VLAN_IF | HAL_BRX_LOG_VLAN_IF_VERBOSE)) {
            for (int i = 0; i < HAL_IF_SPH_PEERS; ++i) {
                if (!sph_peers[i])
                    continue;
                char ip[16];
                HAL_BRX_DBG("IF: %s: EVPN-MH: sph-filter[%d]: %s", kt.str(), i, hal_ipv4_to_string(sph_peers[i], ip));
            }
        }
        // The old peers' filters go first: once they went, the record
        // holds no peer until the new ones are in place.
        if (!hal_brx_if_evpn_mh_sph_filter_handler(backend, ifp, old_peers, nullptr)) {
            HAL_BRX_ERR("ERR IF: %s: failed to handle mh sph-filter handling", kt.str());
            return false;
        }
        taken->sph_removed = true;
        if (!hal_brx_if_evpn_mh_sph_filter_handler(backend, ifp, nullptr, sph_peers)) {
            HAL_BRX_ERR("ERR IF: %s: failed to handle mh sph-filter handling", kt.str());
            return false;
        }
    }
    taken->sph = true;
    return true;
}

// A failed call's record keeps the multihoming state the chip has.
void mh_untaken_restore(hal_if &hif, const membership_before &before, const mh_taken &taken)
{
    if (hif.key.type != HAL_IF_TYPE_BOND)
        return;
    if (!taken.bum)
        hif.flags = (hif.flags & ~HAL_BRX_IF_FLAG_BLOCK_BUM) | (before.mh_flags & HAL_BRX_IF_FLAG_BLOCK_BUM);
    if (taken.sph)
        return;
    hif.flags = (hif.flags & ~HAL_BRX_IF_FLAG_SPH_FILTER) | (before.mh_flags & HAL_BRX_IF_FLAG_SPH_FILTER);
    if (taken.sph_removed)
        std::memset(hif.sph_peers, 0, k_sph_bytes);
    else
        std::memcpy(hif.sph_peers, before.peers, k_sph_bytes);
}

// Reads what the record held before the call.  false: the interface moved
// to another bond or bridge since the daemon asked, and the request is
// stale.  A join without a named old bridge leaves the record's bridge.
bool membership_before_read(hal_brx_if_t *ifp, const key_text &kt, membership_request *req, membership_before *before)
{
    const hal_if &hif = ifp->hal_if;
    // The daemon's retry of a call that failed after the record moved names
    // the bridge the record left: it is no stale request, and goes on from
    // the record as a join's retry does, doing the chip's work left undone.
    if ((ifp->ifp_flags & HAL_BRX_IFP_FLAG_MOVE_UNFINISHED) && req->old_bridge_id &&
        req->old_bridge_id != hif.bridge_id && req->bridge_id == hif.bridge_id)
        req->old_bridge_id = 0;
    // Likewise a port's leave of its bond sent again.
    if ((ifp->ifp_flags & HAL_BRX_IFP_FLAG_MOVE_UNFINISHED) && req->key->type == HAL_IF_TYPE_PORT &&
        req->old_bond_id != -1 && req->old_bond_id != hif.bond_id && req->bond_id == hif.bond_id)
        req->old_bond_id = hif.bond_id;
    if (req->key->type == HAL_IF_TYPE_PORT && req->old_bond_id != -1 && req->old_bond_id != hif.bond_id) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: moved from bond %d to %d already, skip update", kt.str(),
                       req->old_bond_id, hif.bond_id);
        return false;
    }
    if (req->old_bridge_id && req->old_bridge_id != hif.bridge_id) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: moved from bridge_id %d to %d already, skip update", kt.str(),
                       req->old_bridge_id, hif.bridge_id);
        return false;
    }
    if (!req->old_bridge_id && req->bridge_id != hif.bridge_id)
        req->old_bridge_id = hif.bridge_id;
    before->l3_vlan = ifp->l3_vlan;
    before->bridge_vlan = ifp->bridge_vlan;
    before->int_vlan = before->bridge_vlan ? before->bridge_vlan : before->l3_vlan;
    std::memcpy(before->mac, hif.mac, sizeof before->mac);
    before->bond_member = hif.flags & HAL_IF_FLAG_BOND_MEMBER;
    before->nhid = hif.backup_nhid;
    std::memcpy(before->peers, hif.sph_peers, k_sph_bytes);
    before->mh_flags = hif.flags & (HAL_BRX_IF_FLAG_BLOCK_BUM | HAL_BRX_IF_FLAG_SPH_FILTER);
    return true;
}

// The interface's MAC towards the CPU moves with a new MAC or bridge.  False
// when the chip refuses to delete the old entry or to add the new one of a
// port that moves no bond (a bond's own moves of its members go on, as their
// bond's do): the membership then fails before its record moves, and the
// call sent again moves the entry.
bool cpu_mac_move(hal_brx_backend *backend, const membership_request &req, const membership_before &before)
{
    hal_brmac m;
    const bool answered = req.key->type != HAL_IF_TYPE_PORT || (req.bond_id == -1 && req.old_bond_id == -1);
    // A port leaving its bond had no entry of its own (it joined without
    // one): the entry of the MAC it carried is its bond's, which stays.
    const bool leaving_bond = req.key->type == HAL_IF_TYPE_PORT && req.old_bond_id != -1;
    if (before.bridge_vlan && !before.bond_member && !leaving_bond) {
        cpu_mac_entry(&m, before.mac, req.old_bridge_id);
        const uint32_t refused = hal_brx_brmac_hw_refused_count();
        hal_brx_del_brmac(backend, &m);
        if (answered && hal_brx_brmac_hw_refused_count() != refused) {
            HAL_BRX_ERR("ERR IF: %s: own MAC entry in bridge_id %u not deleted", key_text(req.key).str(),
                        req.old_bridge_id);
            return false;
        }
    }
    if (req.bridge_id && (req.key->type != HAL_IF_TYPE_PORT || req.bond_id == -1)) {
        cpu_mac_entry(&m, req.mac, req.bridge_id);
        const uint32_t refused = hal_brx_brmac_hw_refused_count();
        hal_brx_add_brmac(backend, &m);
        const bool added = hal_brx_brmac_hw_refused_count() == refused;
        if (answered && !added) {
            HAL_BRX_ERR("ERR IF: %s: own MAC entry in bridge_id %u not added", key_text(req.key).str(),
                        req.bridge_id);
            return false;
        }
        // The same entry left behind by an earlier leave (its delete refused,
        // as a bring-up again took the member over) is the one just made.
        if (added)
            hal_brx_if_kept_own_mac_taken(req.mac, req.bridge_id);
    }
    return true;
}

// The record takes the request: VLANs, bridge, flags, bond, forwarding
// state, MTU, table and MAC; the answer says what moved.
membership_changes membership_record_update(hal_brx_backend *backend, hal_brx_if_t *ifp, const vlan_choice &vc,
                                            membership_request *req, const membership_before &before)
{
    membership_changes changes;
    uint32_t &moved = changes.moved;
    uint32_t &flags = req->flags;
    const hal_if_key *key = req->key;
    hal_if &hif = ifp->hal_if;
    hal_brx_l3_config_changed();
    ifp->bridge_vlan = vc.bridge_vlan;
    ifp->l3_vlan = vc.l3_vlan;
    if (req->vlan_proto)
        hif.vlan_proto = req->vlan_proto;
    if (req->bridge_id != hif.bridge_id) {
        moved |= k_moved_bridge;
        ifp->prev_bridge_id = hif.bridge_id;
        hif.bridge_id = req->bridge_id;
    }
    const uint32_t diff = flags ^ hif.flags;
    if (diff & HAL_BRX_IF_FLAG_UUC_FLOOD)
        moved |= k_moved_flood;
    if (diff & HAL_BRX_IF_FLAG_VLAN_REPORT)
        moved |= k_moved_report;
    if (diff & HAL_IF_FLAG_LEARNING)
        moved |= k_moved_learn;
    if (flags & HAL_BRX_IF_FLAG_VLAN_REPORT2)
        moved |= k_moved_report2;
    if (hal_brx_is_pvrst_enabled()) {
        if (req->pvrst_states) {
            if (!hif.vlan_state) {
                hif.vlan_state = static_cast<uint8_t *>(HAL_BRX_CALLOC(1, HAL_BRX_VID_NIBBLE_BYTES));
                moved |= k_moved_pvrst;
            } else if (std::memcmp(hif.vlan_state, req->pvrst_states, HAL_BRX_VID_NIBBLE_BYTES) != 0) {
                moved |= k_moved_pvrst;
            }
        }
    } else if (req->fwd_state != hif.fwd_state &&
               (req->fwd_state == k_fwd_forwarding || req->fwd_state == k_fwd_blocking)) {
        moved |= k_moved_fwd;
    }
    // The last call failed part of the way: this one cannot tell from the
    // record what the chip missed, so every VLAN's state is set again.
    if (ifp->ifp_flags & HAL_BRX_IFP_FLAG_MOVE_UNFINISHED)
        moved |= k_moved_fwd;
    if (flags & HAL_BRX_IF_FLAG_ONE_SHOT) {
        moved |= k_moved_one_shot;
        flags &= ~HAL_BRX_IF_FLAG_ONE_SHOT;
    }
    changes.bum = (flags ^ hif.flags) & HAL_BRX_IF_FLAG_BLOCK_BUM;
    changes.backup = ((flags ^ hif.flags) & HAL_BRX_IF_FLAG_ES_BOND) || req->backup_nhid != before.nhid;
    changes.sph = ((flags ^ hif.flags) & HAL_BRX_IF_FLAG_SPH_FILTER) ||
                  ((flags & HAL_BRX_IF_FLAG_SPH_FILTER) && req->sph_peers &&
                   std::memcmp(req->sph_peers, before.peers, k_sph_bytes) != 0);
    constexpr uint32_t k_kept_bits = HAL_BRX_IF_FLAG_READY | HAL_BRX_IF_FLAG_INDIVIDUAL;
    // The mark of a programmed bridge-VLAN set is the record's own, not the
    // daemon's: the same set sent again (a retry, a bring-up again) leaves
    // it programmed, and the removal reads the mark to take its VLANs away.
    hif.flags = flags | (hif.flags & (k_kept_bits | HAL_BRX_IF_FLAG_BVINFO_PGM));

    if (key->type == HAL_IF_TYPE_PORT) {
        if (req->bond_id != -1) {
            const hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(backend, req->bridge_id);
            if (br && !(br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE) && key->ext_vlan) {
                hal_if_key base_key = *key;
                base_key.ext_vlan = 0;
                base_key.inner_vlan = 0;
                if (const hal_brx_if_t *base = hal_brx_ifp_get(backend, &base_key)) {
                    HAL_BRX_TRACE(tp_link, dbg, "Copying the Base ifp flags(0x%x) to tagged ifp flags(0x%x)",
                                  base->hal_if.flags, hif.flags);
                    hif.flags |= base->hal_if.flags & k_kept_bits;
                }
            }
            hif.bond_id = req->bond_id;
            hif.flags |= HAL_IF_FLAG_BOND_MEMBER;
        } else {
            hif.bond_id = -1;
            hif.flags &= ~HAL_IF_FLAG_BOND_MEMBER;
        }
    }
    hif.fwd_state = req->fwd_state;
    hif.mtu = req->mtu;
    hif.tableid = req->tableid;
    std::memcpy(hif.mac, req->mac, sizeof(hif.mac));
    return changes;
}

// A routed sub-interface of a port, and a bond in no bridge, are nothing
// but their router interface, which the membership add makes: one the chip
// refused leaves the interface carrying no traffic, and the call must fail
// so that the daemon sends it again.  Bond members, LAG-member ports and a
// warm start make none; a bond's making (a record with no VLAN before)
// checks its router interface itself, once its LAG is set up, and keeps
// what it made for the daemon's destruction.
bool routed_without_rif(hal_brx_backend *backend, const hal_brx_if_t *ifp, const hal_brx_if_lid_info &info,
                        const membership_before &before)
{
    const hal_if &hif = ifp->hal_if;
    if (ifp->bridge_vlan || !ifp->l3_vlan || ifp->l3_intf_id != hal_brx_rif_invalid_id())
        return false;
    if (hif.key.type == HAL_IF_TYPE_BOND)
        return !hif.key.ext_vlan && !issu_start && (before.bridge_vlan || before.l3_vlan);
    if (hif.key.type != HAL_IF_TYPE_PORT || !hif.key.ext_vlan)
        return false;
    if ((hif.flags & HAL_IF_FLAG_BOND_MEMBER) || (info.flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER))
        return false;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hif.key.id);
    return port && !port->issu;
}

// Programs the updated record: the move between internal VLANs, flooding
// and learning, double tagging, the forwarding state, the old layer-3 VLAN,
// the per-VLAN pass, the new membership, a bond's members and multihoming,
// a routed port.  false: the call fails.
bool membership_program(hal_brx_backend *backend, hal_brx_if_t *ifp, const key_text &kt,
                        const hal_brx_if_lid_info &info, const membership_request &req,
                        const membership_before &before, const membership_changes &changes, uint32_t new_int_vlan,
                        mh_taken *taken)
{
    const hal_if_key *key = req.key;
    const uint32_t old_bridge_id = req.old_bridge_id;
    const uint32_t old_int_vlan = before.int_vlan;
    hal_if &hif = ifp->hal_if;
    uint32_t pvid = 0;
    const uint32_t tag =
        hal_brx_if_vlan_pvid_eval(backend, hif.bridge_id, new_int_vlan, key->ext_vlan, 0, req.bvinfo, &pvid)
            ? HAL_BRX_VLAN_UNTAGGED
            : HAL_BRX_VLAN_TAGGED;
    if ((ifp->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF) && old_bridge_id && old_int_vlan)
        dt_remove(backend, ifp, kt, old_int_vlan);
    if (!hal_brx_vlan_membership_delete(backend, ifp, old_bridge_id, old_int_vlan, new_int_vlan, pvid, tag, 0, 0,
                                        &ifp_vlan_member_notify_cb)) {
        HAL_BRX_ERR("ERR IF: %s: vlan membership delete failed old bridge %d, old internal vlan %d, new int "
                    "vlan %d, pvid %d",
                    kt.str(), old_bridge_id, old_int_vlan, new_int_vlan, pvid);
        // The old membership is still there (a router interface the chip
        // kept sits on it): the record names it again, so that the daemon's
        // next call leaves it rather than finding itself there already.
        ifp->bridge_vlan = before.bridge_vlan;
        ifp->l3_vlan = before.l3_vlan;
        hif.bridge_id = old_bridge_id;
        return false;
    }
    if (!hal_brx_vlan_if_update(backend, key))
        return false;
    // On a first join the interface's vport of the new VLAN is made by the
    // membership add below: flooding and learning are set again then, so
    // the port never floods what it must not until the next call.  A port
    // going back to the reserved routed-port VLAN gets its learning on its
    // own lid only (its routed vport none, as at bring-up), once: after the
    // membership add when that makes the vport, here when it is there.
    const bool redo_flood_learn =
        !hal_brx_ifp_vport_find_by_vid(backend, ifp, static_cast<uint16_t>(new_int_vlan));
    const bool back_to_routed = key->type == HAL_IF_TYPE_PORT && !ifp->bridge_vlan &&
                                ifp->l3_vlan == hal_brx_l3_port_reserved_vlan;
    if (!(back_to_routed ? redo_flood_learn || routed_port_learn_set(backend, ifp, kt, info.flags, req.flags)
                         : flood_and_learn_set(backend, ifp, kt, info.flags, req.flags, new_int_vlan)))
        return false;
    const uint32_t inner = key->inner_vlan;
    if (req.fwd_state == k_fwd_forwarding && hal_brx_vlan_id_is_valid(inner) && ifp->bridge_vlan) {
        // Without its DT filter the QinQ sub-interface does not forward as
        // a member: the call fails, and the daemon's retry installs it.
        if (!hal_brx_if_handle_dt_intf(backend, ifp, ifp->bridge_vlan, 1)) {
            HAL_BRX_ERR("ERR IF: %s: Failed to handle DT", kt.str());
            return false;
        }
    } else if (hal_brx_vlan_id_is_valid(inner) && before.bridge_vlan) {
        dt_remove(backend, ifp, kt, before.bridge_vlan);
    }
    uint32_t state = req.fwd_state;
    if (hal_brx_is_pvrst_enabled() && req.pvrst_states)
        state = hal_brx_vid_nibble_state_get(req.pvrst_states, static_cast<int32_t>(new_int_vlan));
    // A VLAN without its spanning-tree group yet (a routed sub-interface's
    // first call) gets its state once the membership add made the group.  A
    // call whose state the chip refused goes on, and fails at its end: sent
    // again, it sets the state.  A bond's making (its record had no VLAN
    // before) is the exception: its creation would take the LAG away under
    // the membership just made; it reads the refusal from the record's mark
    // and answers for it with its LAG's other defaults.
    const bool state_waits = !hal_brx_stg_get_by_vlan(backend, req.bridge_id, new_int_vlan, 0);
    bool state_set = hal_brx_vlan_member_fwd_set(backend, ifp, info.flags, req.bridge_id, new_int_vlan, state);
    if (before.l3_vlan && before.l3_vlan != ifp->l3_vlan) {
        const bool bond = key->type == HAL_IF_TYPE_BOND;
        const bool port_frees = key->type == HAL_IF_TYPE_PORT && before.l3_vlan != hal_brx_l3_port_reserved_vlan &&
                                (ifp->l3_vlan == 0 || (key->ext_vlan && !before.bond_member));
        if (bond || port_frees)
            hal_brx_vlan_free(backend, old_bridge_id, before.l3_vlan, nullptr);
    }
    const hal_brx_bridge_info_entry *old_br = hal_brx_bridge_get_by_bridge_id(backend, old_bridge_id);
    // A set whose VLANs the chip kept the port in (a leave it refused part
    // of) is still programmed: the pass runs to take them out.
    if ((old_br && (old_br->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE)) ||
        (key->ext_vlan == 0 && (before.bridge_vlan || ifp->bridge_vlan || vlan_info_any(hif.br_vlan_info.vlans)))) {
        if (!hal_brx_vlan_if_membership_config_by_vlan_bitmap(backend, ifp, req.bvinfo, req.pvrst_states,
                                                              old_bridge_id, before.bridge_vlan, new_int_vlan,
                                                              changes.moved, req.vlan_proto, req.error)) {
            HAL_BRX_ERR("ERR IF: %s: error processing bridge vlan information", kt.str());
            return false;
        }
    }
    // The notify pair tells when the chip refused the routed interface's
    // vport or router interface (a routed port back from its bridge or bond).
    bool rif_refused = false;
    hal_brx_vlan_member_notify notify = ifp_vlan_member_notify_cb;
    notify.ctx = &rif_refused;
    if (!hal_brx_vlan_membership_add(backend, ifp, old_bridge_id, old_int_vlan, new_int_vlan, pvid, tag, 0, 0,
                                     &notify)) {
        HAL_BRX_ERR("ERR IF: %s: vlan membership add failed old bridge %d, old internal vlan %d, new int vlan "
                    "%d, pvid %d",
                    kt.str(), old_bridge_id, old_int_vlan, new_int_vlan, pvid);
        return false;
    }
    if (state_waits && hal_brx_stg_get_by_vlan(backend, req.bridge_id, new_int_vlan, 0))
        state_set = hal_brx_vlan_member_fwd_set(backend, ifp, info.flags, req.bridge_id, new_int_vlan, state);
    if (redo_flood_learn && !(back_to_routed ? routed_port_learn_set(backend, ifp, kt, info.flags, req.flags)
                                             : flood_and_learn_set(backend, ifp, kt, info.flags, req.flags, new_int_vlan)))
        return false;
    if (key->type == HAL_IF_TYPE_BOND && !bond_after_membership(backend, ifp, kt, req, before, changes, taken))
        return false;
    if (routed_without_rif(backend, ifp, info, before)) {
        HAL_BRX_ERR("ERR IF: %s: no router interface for routed vlan %u", kt.str(), ifp->l3_vlan);
        return false;
    }
    if (key->type == HAL_IF_TYPE_PORT &&
        (hal_brx_vlan_is_port_vlan(ifp->l3_vlan) || ifp->l3_vlan == hal_brx_l3_port_reserved_vlan) &&
        ifp->l3_intf_id == hal_brx_rif_invalid_id()) {
        hal_brx_if_lid_info again;
        if (!hal_brx_if_key_to_lid(backend, key, &again)) {
            HAL_BRX_ERR("ERR IF: %s: unsupported interface type: %u", kt.str(), key->type);
            return false;
        }
        if (!routed_port_place(backend, ifp, kt, again, tag, &notify))
            return false;
        // A routed port the chip left without its router interface carries
        // nothing: the call fails, and sent again it makes the interface.
        if (rif_refused && key->ext_vlan == 0 && ifp->l3_intf_id == hal_brx_rif_invalid_id()) {
            HAL_BRX_ERR("ERR IF: %s: no router interface for routed vlan %u", kt.str(), ifp->l3_vlan);
            return false;
        }
    }
    // A bond's router interface the chip made but refused a later step of
    // (its ACL group bind) stands, recorded, and filters nothing the bound
    // groups drop: the call fails (a bond's creation is then destroyed and
    // made again; a port's call sent again finds its own by its parameters).
    if (rif_refused && key->type == HAL_IF_TYPE_BOND && ifp->l3_intf_id != hal_brx_rif_invalid_id()) {
        HAL_BRX_ERR("ERR IF: %s: router interface %u of routed vlan %u not bound", kt.str(), ifp->l3_intf_id,
                    ifp->l3_vlan);
        return false;
    }
    if ((hif.flags & HAL_BRX_IF_FLAG_PVRST_FREE) && hif.vlan_state) {
        std::free(hif.vlan_state);
        hif.vlan_state = nullptr;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: pvrst fwd state memory freed", kt.str());
    }
    // A routed bond's creation, which answers for its LAG's defaults, reads
    // the refusal here.
    if (state_set)
        ifp->ifp_flags &= ~HAL_BRX_IFP_FLAG_STATE_OWED;
    else
        ifp->ifp_flags |= HAL_BRX_IFP_FLAG_STATE_OWED;
    const bool bond_making = key->type == HAL_IF_TYPE_BOND && !before.bridge_vlan && !before.l3_vlan;
    if (!state_set && (old_bridge_id != hif.bridge_id || !bond_making)) {
        HAL_BRX_ERR("ERR IF: %s: forwarding state of internal vlan %u not set", kt.str(), new_int_vlan);
        return false;
    }
    return true;
}

// The passes after the record was read: the internal VLAN (and a record for
// a new interface), the record update, the programming.  ifp: the record,
// made here for a new interface.  false: the call fails.
bool membership_apply(hal_brx_backend *backend, hal_brx_if_t *&ifp, const key_text &kt,
                      const hal_brx_if_lid_info &info, const char *fwd_text, membership_request *req,
                      const membership_before &before, vlan_choice *vc, mh_taken *taken)
{
    const hal_if_key *key = req->key;
    if (!ifp_vlan_calculate(backend, key, req->bridge_id, req->bond_id, before.l3_vlan, vc, req->error)) {
        if (ifp && (ifp->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF) && req->bridge_id == 0 && req->old_bridge_id &&
            before.int_vlan)
            dt_remove(backend, ifp, kt, before.int_vlan);
        return false;
    }
    if (!ifp) {
        ifp = hal_brx_vlan_if_add(backend, key, vc->bridge_vlan, vc->l3_vlan);
        if (!ifp)
            return false;
        if ((info.flags & HAL_BRX_IF_LID_FLAG_LAG_MEMBER) && key->ext_vlan && info.bond_id != -1)
            hal_brx_bond_ifp_find_create(backend, static_cast<uint32_t>(info.bond_id), key->ext_vlan, vc->bridge_vlan,
                                         vc->l3_vlan);
    }
    hal_if &hif = ifp->hal_if;
    hif.backup_nhid = req->backup_nhid;
    if (req->sph_peers)
        std::memcpy(hif.sph_peers, req->sph_peers, k_sph_bytes);
    char old_fwd[64];
    std::snprintf(old_fwd, sizeof old_fwd, "%s", hal_fwd_state_to_str(hif.fwd_state));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: bnhid 0x%x/0x%x, flags 0x%x/0x%x, fwd-state %s/%s", kt.str(),
                   before.nhid, req->backup_nhid, hif.flags, req->flags, old_fwd, fwd_text);

    const uint32_t new_int_vlan = vc->bridge_vlan ? vc->bridge_vlan : vc->l3_vlan;
    const bool mac_changed = std::memcmp(before.mac, req->mac, sizeof(before.mac)) != 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                   "IF: %s: new bridge_vlan:%u old bridge_vlan:%u l3_vlan:%u %s int_vlan:%u old_int_vlan:%u "
                   "bridge_id %u old bridge_id %u mac change %d",
                   kt.str(), vc->bridge_vlan, before.bridge_vlan, vc->l3_vlan, vc->allocated ? "(new)" : "",
                   new_int_vlan, before.int_vlan, req->bridge_id, req->old_bridge_id, mac_changed ? 1 : 0);
    if (new_int_vlan == 0) {
        HAL_BRX_ERR("ERR IF: %s: invalid interval vlan - %d", kt.str(), new_int_vlan);
        return false;
    }
    // A join from no bridge moves the own MAC entry too: the leave took it
    // away even though the record kept the MAC.
    if ((mac_changed || req->old_bridge_id != req->bridge_id) && !cpu_mac_move(backend, *req, before))
        return false;
    const membership_changes changes = membership_record_update(backend, ifp, *vc, req, before);
    return membership_program(backend, ifp, kt, info, *req, before, changes, new_int_vlan, taken);
}

} // namespace

extern "C" {

uint8_t hal_brx_vlan_if_membership_config(hal_brx_backend *backend, const hal_if_key *key, uint32_t flags,
                                          const uint8_t *mac, uint32_t bridge_id, int32_t bond_id, uint32_t mtu,
                                          uint32_t fwd_state, const hal_bridge_vlan_info *bvinfo,
                                          const uint8_t *pvrst_states, uint32_t vlan_proto, uint32_t old_bridge_id,
                                          int32_t old_bond_id, uint32_t tableid, uint32_t backup_nhid,
                                          const uint32_t *sph_peers, uint32_t *error)
{
    if (!key || !mac)
        return 0;
    hal_brx_if_lid_info info;
    if (!hal_brx_if_key_to_lid(backend, key, &info))
        return 0;
    membership_request req{key,          flags,       mac,           bridge_id, bond_id,     mtu,
                           fwd_state,    bvinfo,      pvrst_states,  vlan_proto, old_bridge_id, old_bond_id,
                           tableid,      backup_nhid, sph_peers,     error};
    const key_text kt(key);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    char fwd_text[64];
    std::snprintf(fwd_text, sizeof fwd_text, "%s", hal_fwd_state_to_str(fwd_state));
    if (!ifp && key->ext_vlan == 0) {
        HAL_BRX_ERR("ERR IF: %s: internal interface info missing. bvinfo %p flags 0x%x bridge_id:%d "
                    "old_bridge_id:%d ifp bridge_id:%d bond_id:%d old_bond_id:%d fwd_state: %s",
                    kt.str(), static_cast<const void *>(bvinfo), flags, bridge_id, old_bridge_id, -1, bond_id,
                    old_bond_id, fwd_text);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF,
                   "IF: %s: %s bvinfo %p flags 0x%x : 0x%x bridge_id:%d old_bridge_id:%d ifp bridge_id:%d "
                   "bond_id:%d old_bond_id:%d fwd_state: %s",
                   kt.str(), __func__, static_cast<const void *>(bvinfo), flags, ifp ? ifp->hal_if.flags : ~0u,
                   bridge_id, old_bridge_id, ifp ? static_cast<int>(ifp->hal_if.bridge_id) : -1, bond_id,
                   old_bond_id, fwd_text);

    // The VLANs an earlier call left to free (the chip would not count their
    // vports) are freed first: the call sent again finishes that move.
    if (hal_brx_vlan_free_owed_count())
        hal_brx_vlan_free_owed_retry(backend);
    membership_before before;
    if (ifp && !membership_before_read(ifp, kt, &req, &before))
        return 1;
    vlan_choice vc;
    const bool told_before = error && (*error & HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED);
    mh_taken taken;
    if (membership_apply(backend, ifp, kt, info, fwd_text, &req, before, &vc, &taken)) {
        // A VLAN the chip would not make is told in the error word, and the
        // daemon sends the call again: a move's is no stale request then.
        if (!told_before && error && (*error & HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED))
            ifp->ifp_flags |= HAL_BRX_IFP_FLAG_MOVE_UNFINISHED;
        else
            ifp->ifp_flags &= ~HAL_BRX_IFP_FLAG_MOVE_UNFINISHED;
        return 1;
    }
    if (ifp) {
        ifp->ifp_flags |= HAL_BRX_IFP_FLAG_MOVE_UNFINISHED;
        // The backup next hop stays the one in force: a call refused before
        // its redirect was carried out must, sent again, still see the
        // change and undo the redirect from the group that was in force.
        ifp->hal_if.backup_nhid = before.nhid;
        // So do the multihoming flags and peers the chip did not take:
        // sent again, the call sees their change and installs the members'
        // filters the refusal left out, a filter in place taken as done.
        mh_untaken_restore(ifp->hal_if, before, taken);
    }
    // A VLAN taken in this call goes back unless the record holds it now: a
    // record made (or given the VLAN) here keeps it until its removal, so the
    // number is never handed to a second interface.
    if (vc.allocated && !(ifp && ifp->l3_vlan == vc.l3_vlan))
        hal_brx_vlan_free(backend, bridge_id, vc.l3_vlan, nullptr);
    return 0;
}


} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_if_membership_config);
