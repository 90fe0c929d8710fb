// Layer-2 SDK wrappers.  Every traced SDK set call is followed at once by its
// trace record; port-state writes are bracketed for warm starts; the
// interface's programmed-VLAN bitmap and the vport's programmed vFID follow
// what the SDK answered.
#include "hal_brx_sdk_l2_wrap.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include <hal_core.h>
#include <hal_mdb.h>
#include <kq_api_port.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2mc_unreg.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_brmac.h"
#include "l2/hal_brx_l2_member.h"
#include "l2/hal_brx_l2_stg.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_start_mode.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "hal_brx_sdk_call.h"
#include "hal_brx_sdk_port_wrap.h"
#include "../utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Most (vFID, vport) pairs one bridge vport call takes.
constexpr uint32_t k_vport_chunk = 1024;

// Tells whether st counts as done, but leaves st itself unchanged. A function that returns st
// after this test still passes the benign code on, unless it first sets it to success as
// hal_brx_vlan_port_single_set does.
bool success_or(kq_status_t st, kq_status_t benign)
{
    return st == KQ_STATUS_SUCCESS || st == benign;
}

// A list that starts at 32 entries and doubles when full; running out of
// memory is fatal through the daemon's allocation wrapper.
template <class T>
class grow_list {
public:
    grow_list() = default;
    // Copying is ruled out because the destructor frees the raw buffer, and two copies would free
    // it twice.
    grow_list(const grow_list &) = delete;
    grow_list &operator=(const grow_list &) = delete;
    ~grow_list() { free(v_); }
    void push(T x)
    {
        // The first push allocates 32 entries, the 33rd grows the list to 64 and the 65th to 128.
        // Growing may move the buffer, so a pointer from data() must not be kept across a push.
        // Elements are moved as raw bytes, which restricts T to plain types such as the integers
        // and bool used here.
        if (n_ == cap_) {
            cap_ = cap_ ? cap_ * 2 : 32;
            v_ = static_cast<T *>(KESTD_REALLOC(v_, cap_ * sizeof(T)));
        }
        v_[n_++] = x;
    }
    uint32_t size() const { return n_; }
    // Null until the first push. The loops over it are bounded by a count, so an empty list is
    // never dereferenced.
    T *data() { return v_; }

private:
    T *v_ = nullptr;
    uint32_t n_ = 0;
    uint32_t cap_ = 0;
};

// Holds the interface's printable key in its own buffer. As a temporary inside a log call it lives
// until that full expression ends, so c_str() stays valid for the call; the multi-VLAN functions
// build one and reuse it.
struct key_text {
    char buf[256];
    explicit key_text(const hal_brx_if_t *ifp) { hal_brx_if_key_to_str(&ifp->hal_if.key, buf, sizeof(buf)); }
    const char *c_str() const { return buf; }
};

uint16_t vfid_of(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan)
{
    // A VLAN out of range reads as "no vFID" in 16 bits.
    return static_cast<uint16_t>(hal_brx_vid_vfid_get(backend, bridge_id, vlan));
}

time_t vport_set_collect_last;
HAL_BRX_RESET_TO_START(vport_set_collect_last);

// Clears the bitmap bits that this call set (a VLAN programmed before the
// call keeps its bit, so its later removal still reaches the SDK).
void pgm_bits_reset(hal_brx_if_t *ifp, const kq_port_vlans_t *list, const bool *set_here, uint32_t count,
                    const char *why)
{
    for (uint32_t i = 0; i < count; ++i) {
        // set_here runs in parallel with list, so a caller that passes a part of the list must
        // move both pointers by the same amount. If VLAN 10 was already programmed and VLAN 20 was
        // set by this call, only the bit of 20 is cleared.
        if (!set_here[i])
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s %d", why, list[i].vid);
        hal_brx_ifp_pgm_vid_bmp_unset(ifp, list[i].vid);
    }
}

} // namespace

// Binds (1) or unbinds (3) vports to vFIDs in chunks the SDK takes.  A
// failed unbind leaves the vports of its chunk and all later ones marked
// pending, to be retried.
HAL_BRX_NODISCARD static kq_status_t __hal_brx_bridge_vport_multi_set(hal_brx_backend *backend, uint32_t cmd, uint16_t *vfids,
                                                    uint32_t *vports, uint32_t count)
{
    // The answer that means "already in the wanted state" depends on the command: existing for an
    // add, not found for a delete. Either lets the loop go on, which makes repeating a partly done
    // batch harmless.
    const kq_status_t benign = cmd == KQ_ACCESS_CMD_ADD ? KQ_STATUS_ENTRY_ALREADY_EXISTS : KQ_STATUS_ENTRY_NOT_FOUND;
    uint32_t done = 0;
    while (done < count) {
        // A count of 2500 goes out as chunks of 1024, 1024 and 452. The two arrays are advanced
        // together by done, so entry i of one always pairs with entry i of the other.
        const uint32_t chunk = count - done < k_vport_chunk ? count - done : k_vport_chunk;
        const kq_status_t st = kq_api_bridge_vport_multi_set(brx_handle, static_cast<kq_access_cmd_t>(cmd),
                                                             vfids + done, vports + done, chunk);
        HAL_BRX_SDK_TRACE(bridge_vport_multi_set, cmd, st);
        // Chunks already accepted are not rolled back. After a failed add they stay bound, and a
        // repeated call gets the benign answer for them.
        if (!success_or(st, benign)) {
            uint8_t marked = 0;
            if (cmd == KQ_ACCESS_CMD_DELETE) {
                // Starts at done, the first entry of the refused chunk: if the second chunk of
                // 2500 fails, entries 1024 to 2499 are marked and the first 1024 are not, as they
                // are unbound already.
                for (uint32_t i = done; i < count; ++i)
                    hal_brx_vport_bridge_unbind_pending(backend, vports[i]);
                marked = 1;
            }
            HAL_BRX_INFO("vport unbind pending set : %d num elem %d ", marked, marked ? done : count);
            return st;
        }
        done += chunk;
    }
    // Benign answers have been absorbed by now, so callers see plain success for a batch that was
    // partly or wholly in place before.
    return KQ_STATUS_SUCCESS;
}

// Blocks (block 1) or unblocks flooding of one flood type of vFID vfid to
// vport.  Only a list the SDK read is searched: a failing read is reported
// and nothing is set.
HAL_BRX_NODISCARD static kq_status_t __hal_brx_fdb_flood_block_single_set(hal_brx_backend *, hal_brx_if_t *ifp, uint32_t flags,
                                                        uint16_t vfid, uint32_t vport, uint32_t flood_type,
                                                        uint8_t block)
{
    if (flags & HAL_BRX_VLAN_MBR_NO_SDK)
        return KQ_STATUS_SUCCESS;
    uint32_t count = 0;
    // Called without a list, this only yields the number of ports listed, which sizes the array
    // for the second call.
    kq_status_t st = kq_api_fdb_flood_control_get(brx_handle, ifp->swid, vfid, flood_type, &count, nullptr);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s flood control get failed for vfid %u lid 0x%x: %s", key_text(ifp).c_str(), vfid, vport,
                    kq_status_str(st));
        return st;
    }
    // With an empty list there is nothing to unblock. A block still has to go on, to add the first
    // port.
    if (count == 0 && block != 1)
        return st;
    bool listed = false;
    if (count) {
        uint32_t *ports = HAL_BRX_CALLOC_OF(uint32_t, count);
        uint32_t got = count;
        st = kq_api_fdb_flood_control_get(brx_handle, ifp->swid, vfid, flood_type, &got, ports);
        if (st != KQ_STATUS_SUCCESS) {
            free(ports);
            HAL_BRX_ERR("ERR %s flood control get failed for vfid %u lid 0x%x: %s", key_text(ifp).c_str(), vfid,
                        vport, kq_status_str(st));
            return st;
        }
        // Bounded by both numbers because the second call may report a different count than the
        // first: got limits the search to what was filled in, count to what was allocated.
        for (uint32_t i = 0; i < got && i < count && !listed; ++i)
            listed = ports[i] == vport;
        free(ports);
    }
    // Nothing to do when the list already agrees with the request: blocking a listed port or
    // unblocking an unlisted one. Any block value other than 1 means unblock. st is success here.
    if ((block == 1) == listed)
        return st;
    const uint32_t cmd = block == 1 ? KQ_ACCESS_CMD_ADD_PORTS : KQ_ACCESS_CMD_DELETE_PORTS;
    st = kq_api_fdb_flood_control_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), ifp->swid, vfid, flood_type, 1,
                                      &vport);
    HAL_BRX_SDK_TRACE(fdb_flood_control_set, cmd, st);
    // The list may have changed between the read and the write, so an add that finds the port
    // present and a delete that finds it absent also count as done.
    if (st == KQ_STATUS_SUCCESS || (st == KQ_STATUS_ENTRY_NOT_FOUND && cmd == KQ_ACCESS_CMD_DELETE_PORTS) ||
        (st == KQ_STATUS_ENTRY_ALREADY_EXISTS && cmd == KQ_ACCESS_CMD_ADD_PORTS))
        return KQ_STATUS_SUCCESS;
    HAL_BRX_ERR("ERR %s set failed for lid 0x%x: %s", key_text(ifp).c_str(), vport, kq_status_str(st));
    return st;
}

namespace {

// Forwarding domains the chip refused to destroy as their VLAN went, in the
// order refused: destroyed again before the next domain is made or
// destroyed, or by hal_brx_vlan_kept_retry.
std::vector<uint16_t> kept_vfids;
HAL_BRX_RESET(kept_vfids)
{
    kept_vfids.clear();
}

// Passes the address of its own copy, so whatever the SDK writes back, the caller's vFID stays
// usable for the log line and for kept_vfids.
HAL_BRX_NODISCARD kq_status_t vfid_destroy(uint16_t vfid)
{
    const kq_status_t st = kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &vfid);
    HAL_BRX_SDK_TRACE(bridge_set, KQ_ACCESS_CMD_DESTROY, st);
    return st;
}

} // namespace

extern "C" {

uint8_t hal_brx_vlan_kept_retry(hal_brx_backend *backend)
{
    size_t done = 0;
    // Stops at the first refusal and keeps the order. With 12, 15 and 20 kept and 15 refused, 12
    // is destroyed and dropped from the list, 15 and 20 remain, and 20 is not tried in this round.
    for (; done < kept_vfids.size(); ++done) {
        const kq_status_t st = vfid_destroy(kept_vfids[done]);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR kept bridge vfid %u destroy failed: %s", kept_vfids[done], kq_status_str(st));
            break;
        }
    }
    kept_vfids.erase(kept_vfids.begin(), kept_vfids.begin() + static_cast<std::ptrdiff_t>(done));
    // The spanning-tree groups the VLANs' removal left in the chip go too.
    const uint8_t stgs_gone = hal_brx_stg_kept_retry(backend);
    // True only when both kinds of leftovers are gone. The spanning-tree retry ran in its own
    // statement above, so it is not skipped when a vFID remains.
    return kept_vfids.empty() && stgs_gone;
}

uint32_t hal_brx_vlan_kept_count(void)
{
    return static_cast<uint32_t>(kept_vfids.size()) + hal_brx_stg_kept_count();
}

kq_status_t hal_brx_vlan_create(hal_brx_backend *backend, uint8_t, uint32_t bridge_id, uint16_t vlan)
{
    uint16_t vfid = vfid_of(backend, bridge_id, vlan);
    // An existing mapping makes the call succeed without creating a second domain, which would
    // replace the first in the map and leave it without an owner.
    if (vfid != HAL_BRX_VID_VFID_NONE) {
        HAL_BRX_WARN("WARN vlan %u is still mapped to vfid %u", vlan, vfid);
        // A FID whose destroy the chip refused is taken over as it is made:
        // its counter went before the destroy (a binding kept is no change).
        hal_brx::dropped(hal_brx_stats_bridge_vfid_set(backend, vfid), hal_brx::why::logged);
        return KQ_STATUS_SUCCESS;
    }
    // Domains the chip still keeps stay kept for the next retry.
    hal_brx::dropped(hal_brx_vlan_kept_retry(backend), hal_brx::why::best_effort_cleanup);
    const kq_status_t st = kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &vfid);
    HAL_BRX_SDK_TRACE(bridge_set, KQ_ACCESS_CMD_CREATE, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "transient failure in fid creation for bridge %u vlan %u : %s", bridge_id, vlan,
                       kq_status_str(st));
        return st;
    }
    // A success with this value cannot be recorded, since the map uses the same value for "no
    // vFID" and the VLAN would read as unmapped.
    if (vfid == HAL_BRX_VID_VFID_NONE) {
        HAL_BRX_ERR("ERR invalid returned vfid value for bridge %u vlan %u", bridge_id, vlan);
        return KQ_STATUS_ERROR;
    }
    hal_brx_vid_vfid_set(backend, vlan, bridge_id, vfid);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vlan %u is now mapped to vfid %u", vlan, vfid);
    hal_brx::dropped(hal_brx_stats_bridge_vfid_set(backend, vfid), hal_brx::why::logged);
    // Raised only after a new mapping has been made; the branch for an already mapped VLAN returns
    // without it.
    hal_mdb_dirty_from_vlan_update = 1;
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_vlan_destroy(hal_brx_backend *backend, uint8_t, uint32_t bridge_id, uint16_t vlan)
{
    // Raised ahead of the mapping test, so a destroy marks the multicast state dirty even when the
    // VLAN had no vFID.
    hal_mdb_dirty_from_vlan_update = 1;
    uint16_t vfid = vfid_of(backend, bridge_id, vlan);
    if (vfid == HAL_BRX_VID_VFID_NONE)
        return KQ_STATUS_SUCCESS;
    // The counter and the unregistered-multicast state are released while the vFID still exists
    // and is still mapped; after the destroy they would refer to a domain that is gone.
    hal_brx_stats_bridge_vfid_unset(backend, vfid);
    hal_brx_vid_vfid_unreg_mc_unset(backend, bridge_id, vlan, vfid);
    // Older leftovers are retried before this vFID can join them, so a refusal below is not
    // followed by a second attempt in the same call.
    hal_brx::dropped(hal_brx_vlan_kept_retry(backend), hal_brx::why::best_effort_cleanup);
    const kq_status_t st = vfid_destroy(vfid);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR bridge destroy for vlan %u bridge_id %u vfid %u failed: %s", vlan, bridge_id, vfid,
                    kq_status_str(st));
        // The chip keeps the domain: kept here, so nothing leaves it named by
        // nothing, and destroyed again before the next domain is made.
        kept_vfids.push_back(vfid);
    }
    // The mapping goes even when the chip refused the destroy. A later create for this VLAN then
    // gets a fresh vFID, while the old one lives on only in kept_vfids. The refusal is still
    // returned to the caller.
    hal_brx_vid_vfid_unset(backend, bridge_id, vlan, vfid);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, " %s vlan %u unmapped from vfid %u bridge_id %u", __func__, vlan, vfid, bridge_id);
    hal_brx_bridge_vlan_vfid_delete(backend, bridge_id, vlan);
    return st;
}

// *programmed says whether the SDK was asked, not whether it agreed: it is 1 after a refused write
// as well, and 0 only when the flags keep the SDK out.
kq_status_t hal_brx_vlan_port_pvid_set(hal_brx_backend *, uint32_t cmd, uint32_t port, uint16_t pvid, uint32_t flags,
                                       uint8_t *programmed)
{
    if (flags & HAL_BRX_VLAN_MBR_NO_SDK) {
        *programmed = 0;
        return KQ_STATUS_SUCCESS;
    }
    *programmed = 1;
    kq_status_t st;
    {
        // The inner block limits the guard to the SDK write and its trace, so it is released
        // before the error is logged.
        hal_brx::issu_access_guard guard;
        st = kq_api_vlan_port_pvid_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), port, pvid);
        HAL_BRX_SDK_TRACE(vlan_port_pvid_set, cmd, st);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR %s: port 0x%x pvid %u cmd %u failed: %s", __func__, port, pvid, cmd, kq_status_str(st));
    return st;
}

// Works from the outside in: the port joins the VLAN, the vport joins the vFID, then the vport is
// brought up. The bitmap bit is set only once these steps have passed, so it stays as it was after
// a failure. With the no-SDK flag or a dummy VLAN only the bitmap and the PBS entries are updated.
kq_status_t hal_brx_vlan_port_single_set(hal_brx_backend *backend, hal_brx_if_t *ifp, hal_brx_if_vport_entry *vport,
                                         uint32_t flags, uint8_t *programmed)
{
    *programmed = 0;
    kq_vlan_ports_t entry{ifp->lid, vport->egress_tag_mode, 0};
    const char *failed = "";
    kq_status_t st = KQ_STATUS_SUCCESS;
    uint16_t vfid = HAL_BRX_VID_VFID_NONE;
    // What the error line names, read while the vport is sure to exist: the
    // layer-3 clear below frees the interface's default vport, which may be
    // the one handed in.
    const uint32_t vport_lid = vport->vport_lid;
    const uint16_t int_vid = vport->int_vid;
    const uint16_t ext_vid = vport->vlan;

    if (!(flags & HAL_BRX_VLAN_MBR_NO_SDK) && !hal_brx_vlan_is_dummy(vport->vlan)) {
        // The vFID is looked up by the internal VLAN, whereas the port's membership below uses
        // vport->vlan. The two can differ, so they must not be swapped.
        vfid = vfid_of(backend, ifp->hal_if.bridge_id, vport->int_vid);
        if (vfid == HAL_BRX_VID_VFID_NONE) {
            // With this flag a missing vFID is not an error. The call returns before the bitmap is
            // touched and with *programmed 0, so the VLAN still counts as not programmed.
            if (flags & HAL_BRX_VLAN_MBR_VFID_OPTIONAL)
                return KQ_STATUS_SUCCESS;
            st = KQ_STATUS_ERROR;
            failed = "vfid_get";
            goto out;
        }
        *programmed = 1;
        st = kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->swid, vport->vlan, &entry, 1);
        HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_ADD, st);
        // An existing membership is accepted, but st keeps that code until a later step overwrites
        // it or it is turned into success near the end.
        if (!success_or(st, KQ_STATUS_ENTRY_ALREADY_EXISTS)) {
            failed = "vlan_ports_set";
            goto out;
        }
        if (vport->vport_lid) {
            // Without a bridge there is no vFID binding, and programmed_vfid stays as it was; the
            // vport is still brought up below.
            if (ifp->hal_if.bridge_id) {
                if (hal_brx_ifp_vport_l3_intf_clear(backend, ifp, vport)) {
                    // vport is freed: nothing below may read it.
                    st = KQ_STATUS_ERROR;
                    failed = "vport found to be l3 internal vport";
                    goto out;
                }
                st = kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, vfid, vport->vport_lid);
                HAL_BRX_SDK_TRACE(bridge_vport_set, KQ_ACCESS_CMD_ADD, st);
                if (!success_or(st, KQ_STATUS_ENTRY_ALREADY_EXISTS)) {
                    hal_brx_debug_collect(&vport_set_collect_last, "vport-set", nullptr);
                    failed = "bridge_vport_set";
                    goto out;
                }
                // Remembers the vFID actually bound, so that the later unbind names this one even
                // if the VLAN has been mapped to another vFID in between.
                vport->programmed_vfid = vfid;
            }
            // The admin state of an adopted vport is left alone, here as well as in
            // hal_brx_vlan_vport_single_unset.
            if (vport->adopted != 1) {
                st = hal_brx_sdk_port_state_set(brx_handle, vport->vport_lid, KQ_PORT_ADMIN_STATUS_UP);
                if (st != KQ_STATUS_SUCCESS) {
                    failed = "port_state_set";
                    goto out;
                }
            }
        }
    }
    hal_brx_ifp_pgm_vid_bmp_set(ifp, vport->int_vid);
    // A refused update of the PBS entries is logged; each entry keeps the ports the chip took.
    hal_brx::dropped(hal_brx_acl_pbs_scan_update(backend, &ifp->hal_if.key, 0), hal_brx::why::logged);
    // Reached with this code when the port was in the VLAN already and no later step replaced st,
    // for example because the entry has no vport lid. The caller should see that as success.
    if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS)
        st = KQ_STATUS_SUCCESS;
out:
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR %s failed on port 0x%0x vport 0x%08x bridge id %d int_vid %u ext_vid %u vfid %u: %s", failed,
                    ifp->lid, vport_lid, ifp->hal_if.bridge_id, int_vid, ext_vid, vfid, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_vlan_port_single_unset(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                           uint16_t int_vlan)
{
    // The PBS entries are updated before the port leaves the VLAN, and even when the flags keep
    // the SDK out.
    hal_brx::dropped(hal_brx_acl_pbs_scan_update(backend, &ifp->hal_if.key, 1), hal_brx::why::logged);
    if (flags & HAL_BRX_VLAN_MBR_NO_SDK)
        return KQ_STATUS_SUCCESS;
    // The bitmap decides whether there is anything to remove, so a second removal of the same VLAN
    // ends here with success and no SDK call.
    if (!hal_brx_ifp_pgm_vid_bmp_get(ifp, int_vlan)) {
        HAL_BRX_DBG(" Port lid 0x%x is already removedfrom int_vlan %u", ifp->lid, int_vlan);
        return KQ_STATUS_SUCCESS;
    }
    kq_vlan_ports_t entry{ifp->lid, 0, 0};
    const kq_status_t st = kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_DELETE, ifp->swid, int_vlan, &entry, 1);
    HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_DELETE, st);
    // A membership the SDK does not know is also cleared from the bitmap, though the not-found
    // status is still returned. On any other failure the bit stays, so a later call tries the
    // removal again.
    if (success_or(st, KQ_STATUS_ENTRY_NOT_FOUND))
        hal_brx_ifp_pgm_vid_bmp_unset(ifp, int_vlan);
    else if (st == KQ_STATUS_RESOURCE_IN_USE)
        HAL_BRX_INFO("0x%x int_vlan %u failed: %s", ifp->lid, int_vlan, kq_status_str(st));
    else
        HAL_BRX_ERR("ERR 0x%x int_vlan %u failed: %s", ifp->lid, int_vlan, kq_status_str(st));
    return st;
}

// Undoes hal_brx_vlan_port_single_set in reverse: vport down, vport out of its vFID, port out of
// the VLAN. A failure with the vport skips the rest of the vport steps but not the last step, and
// st keeps the first failure for the caller.
kq_status_t hal_brx_vlan_vport_single_unset(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                            hal_brx_if_vport_entry *vport, uint32_t flags, uint8_t *programmed)
{
    *programmed = 0;
    kq_vlan_ports_t entry{ifp->lid, vport->egress_tag_mode, 0};
    hal_brx::dropped(hal_brx_acl_pbs_scan_update(backend, &ifp->hal_if.key, 1), hal_brx::why::logged);
    // Any one of these keeps the SDK out: the no-SDK flag, a port in a bond (bond_id other than
    // -1) when the caller asks to skip bond members, or a dummy VLAN. *programmed stays 0 then.
    if ((flags & HAL_BRX_VLAN_MBR_NO_SDK) || ((flags & HAL_BRX_VLAN_MBR_SKIP_BOND_MBR) && ifp->hal_if.bond_id != -1) ||
        hal_brx_vlan_is_dummy(vport->vlan))
        return KQ_STATUS_SUCCESS;

    *programmed = 1;
    const char *failed = "";
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (vport->vport_lid) {
        if (vport->adopted != 1) {
            st = hal_brx_sdk_port_state_set(brx_handle, vport->vport_lid, KQ_PORT_ADMIN_STATUS_DOWN);
            if (st != KQ_STATUS_SUCCESS) {
                // The vport is still in its bridge: its parked deletion
                // unbinds it first, or the chip keeps refusing the deletion
                // and the bridge keeps a vport of a port that left it.
                if (vport->programmed_vfid != HAL_BRX_VFID_NONE)
                    vport->pending_flags |= HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND;
                failed = "port_state_set";
            }
        }
        if (st == KQ_STATUS_SUCCESS && hal_mdb_unreg_mc_prune_enabled())
            hal_brx_unreg_mc_mode_update_ext_on_vport_del(backend, vport->vport_lid);
        // Unbinds from the recorded vFID rather than looking the VLAN up again. A vport with no
        // record was never bound or is already out, and needs no call.
        if (st == KQ_STATUS_SUCCESS && vport->programmed_vfid != HAL_BRX_VFID_NONE) {
            st = kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, vport->programmed_vfid, vport->vport_lid);
            HAL_BRX_SDK_TRACE(bridge_vport_set, KQ_ACCESS_CMD_DELETE, st);
            if (!success_or(st, KQ_STATUS_ENTRY_NOT_FOUND)) {
                // As a refused batched unbind: the vport's parked deletion
                // unbinds it first, or the chip keeps refusing the deletion.
                vport->pending_flags |= HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND;
                failed = "bridge_vport_set";
            } else {
                st = KQ_STATUS_SUCCESS;
                // Clearing the record makes a repeated removal skip the unbind and keeps it from
                // being marked as pending.
                vport->programmed_vfid = HAL_BRX_VFID_NONE;
            }
        }
    }
    // The port leaves the VLAN even when its vport could not be taken down
    // or out of the bridge: that is left to the vport's parked deletion,
    // which knows nothing of the port's own membership.
    if (hal_brx_ifp_pgm_vid_bmp_get(ifp, vport->int_vid)) {
        // Kept in its own variable so that a good answer here cannot hide an earlier vport failure
        // in st.
        const kq_status_t vst =
            kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_DELETE, ifp->swid, vport->vlan, &entry, 1);
        HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_DELETE, vst);
        if (success_or(vst, KQ_STATUS_ENTRY_NOT_FOUND)) {
            hal_brx_ifp_pgm_vid_bmp_unset(ifp, vport->int_vid);
            HAL_BRX_DBG("Port 0x%0x is removed from int_vlan %u - %u", ifp->lid, vport->vlan, vport->int_vid);
        } else if (st == KQ_STATUS_SUCCESS) {
            // The VLAN failure is reported only if nothing failed before it. If bringing the vport
            // down had failed too, the caller gets that status; the bitmap bit stays set either
            // way, so the VLAN removal can be repeated.
            st = vst;
            failed = "vlan_ports_set";
        }
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR %s failed on port 0x%0x vport 0x%08x int_vid %u ext_vid %u vfid %u: %s\n", failed, ifp->lid,
                    vport->vport_lid, vport->int_vid, vport->vlan, vport->programmed_vfid, kq_status_str(st));
    return st;
}

// Works in phases: set the bitmap bits and collect the vFID and vport pairs, add the port to the
// whole VLAN list in one call, bind the pairs in batches, then bring each vport up and set its
// flood block. A failure clears the bits this call set instead of undoing the SDK steps; a
// repeated call runs through them again and takes "already exists" as done.
kq_status_t hal_brx_vlan_port_multi_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                        const hal_brx_vlan_flood_info *flood, const kq_port_vlans_t *list,
                                        uint32_t count)
{
    grow_list<uint16_t> vfids;
    grow_list<uint32_t> vport_lids;
    grow_list<bool> set_here;
    const key_text key(ifp);
    kq_status_t result = KQ_STATUS_SUCCESS;

    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t vid = list[i].vid;
        // Must be read before the next line sets the bit; afterwards every VLAN would look as if
        // it had been programmed before, and pgm_bits_reset would clear nothing.
        set_here.push(!hal_brx_ifp_pgm_vid_bmp_get(ifp, vid));
        hal_brx_ifp_pgm_vid_bmp_set(ifp, vid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s vlan %u tag_state %s", key.c_str(), vid,
                       list[i].is_untagged == 0 ? "tagged" : "untagged");
        if (flags & HAL_BRX_VLAN_MBR_NO_SDK)
            continue;
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, vid);
        // A VLAN without a vport still gets its bit and its place in the many-VLAN add; it just
        // contributes no pair to bind.
        if (!vport)
            continue;
        const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, vid);
        const uint16_t vfid = vfid_of(backend, ifp->hal_if.bridge_id, vid);
        // The operational lid can belong to something other than a vport. Without the vport bit it
        // must not be bound to a vFID, and without a vFID there is nothing to bind to.
        if (!(lid & HAL_BRX_VPORT_LID_BIT) || vfid == HAL_BRX_VID_VFID_NONE) {
            HAL_BRX_ERR("ERR %s vport(0x%x) or vfid(0x%x) not found for vid %u", key.c_str(), lid, vfid, vid);
            // i + 1 takes in the current entry, whose bit has just been set. Later entries have
            // neither a bit from this call nor a place in set_here yet.
            pgm_bits_reset(ifp, list, set_here.data(), i + 1, "hal_brx_vid_vfid_get failed:resetting pgm_vid_bmp for vid");
            return KQ_STATUS_ERROR;
        }
        vport->programmed_vfid = vfid;
        vfids.push(vfid);
        vport_lids.push(lid);
        // Comes last in the loop because the clear can free the vport. Its lid and vFID are
        // already in the lists, and nothing reads the entry after this.
        hal_brx_ifp_vport_l3_intf_clear(backend, ifp, vport);
    }

    // 22 from the many-VLAN add means the port is in those VLANs already:
    // the vports are bound as usual and the add counts as done.
    if (!(flags & HAL_BRX_VLAN_MBR_NO_SDK)) {
        const kq_status_t st = kq_api_vlan_port_multi_vlan_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->lid, list, count);
        HAL_BRX_SDK_TRACE(vlan_port_multi_vlan_set, KQ_ACCESS_CMD_ADD, st);
        if (!success_or(st, KQ_STATUS_ENTRY_ALREADY_EXISTS)) {
            HAL_BRX_INFO("kq_api_vlan_port_multi_vlan_set failed for %s: %s", key.c_str(), kq_status_str(st));
            pgm_bits_reset(ifp, list, set_here.data(), count, "resetting pgm_vid_bmp for vid");
            return st;
        }
    }

    // The two lists are filled in pairs, and everything below matches them by index. Unequal sizes
    // would bind vports to the wrong vFIDs, so the process stops after taking a debug capture.
    if (vfids.size() != vport_lids.size()) {
        hal_debug_capture("/var/log/", "hal_debug_dump");
        KESTD_FATAL_ASSERT(((vfids).size()) == ((vport_lids).size()));
    }

    // With no vport to bind, the flood block is applied per VLAN instead. A refusal affects only
    // its own VLAN: that bit is cleared, the loop goes on, and the last failure is returned.
    if (vport_lids.size() == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const kq_status_t st =
                hal_brx_fdb_flood_block_single_set(backend, ifp, flags, list[i].vid, flood->flood_type, flood->block);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_INFO("flood type %u block %u failed for %s vlan %u: %s", flood->flood_type, flood->block,
                             key.c_str(), list[i].vid, kq_status_str(st));
                // Both pointers are moved by i with a count of 1, so only this VLAN's bit is
                // cleared, and only if this call set it.
                pgm_bits_reset(ifp, list + i, set_here.data() + i, 1, "resetting pgm_vid_bmp for vid");
                result = st;
            }
        }
        return result;
    }

    // A refusal can come after some chunks were bound. The bits of the whole list are cleared all
    // the same, so the next call repeats the batch and passes over the pairs already in place.
    kq_status_t st =
        __hal_brx_bridge_vport_multi_set(backend, KQ_ACCESS_CMD_ADD, vfids.data(), vport_lids.data(), vport_lids.size());
    if (!success_or(st, KQ_STATUS_ENTRY_ALREADY_EXISTS)) {
        HAL_BRX_INFO("bridge vports set failed for %s: %s", key.c_str(), kq_status_str(st));
        pgm_bits_reset(ifp, list, set_here.data(), count, "resetting pgm_vid_bmp for vid");
        return st;
    }
    for (uint32_t i = 0; i < vport_lids.size(); ++i) {
        st = hal_brx_sdk_port_state_set(brx_handle, vport_lids.data()[i], KQ_PORT_ADMIN_STATUS_UP);
        // A vport that cannot be brought up ends the call at once, unlike a refused flood block
        // below, which is remembered while the remaining vports are still brought up.
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_INFO("%s vport 0x%x state set failed for vid %u: %s", key.c_str(), vport_lids.data()[i],
                         vfids.data()[i], kq_status_str(st));
            pgm_bits_reset(ifp, list, set_here.data(), count, "resetting pgm_vid_bmp for vid");
            return st;
        }
        const kq_status_t fst = __hal_brx_fdb_flood_block_single_set(backend, ifp, flags, vfids.data()[i],
                                                                     vport_lids.data()[i], flood->flood_type,
                                                                     flood->block);
        if (fst != KQ_STATUS_SUCCESS)
            result = fst;
    }
    // A vport whose flood block the chip refused would flood what it must
    // not: the VLANs are left for the next call, which sets it again.
    if (result != KQ_STATUS_SUCCESS) {
        pgm_bits_reset(ifp, list, set_here.data(), count, "flood block failed: resetting pgm_vid_bmp for vid");
        return result;
    }
    return st;
}

// Takes the vports down, unbinds them in batches, removes the port from the whole VLAN list and
// finally destroys the vports. Failures with the vports are logged and, for the unbind, marked
// pending; only a refused VLAN removal changes the returned status.
kq_status_t hal_brx_vlan_port_multi_unset(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                          uint32_t bridge_id, const kq_port_vlans_t *list, uint32_t count)
{
    kq_status_t result = KQ_STATUS_SUCCESS;
    grow_list<uint16_t> vfids;
    grow_list<uint32_t> vport_lids;
    const key_text key(ifp);

    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t vid = list[i].vid;
        // Cleared up front for the whole list and set again further down if the SDK refuses to
        // take the port out of the VLANs.
        hal_brx_ifp_pgm_vid_bmp_unset(ifp, vid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s vlan %u", key.c_str(), vid);
        if (flags & HAL_BRX_VLAN_MBR_NO_SDK)
            continue;
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, vid);
        const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, vid);
        // The vFID recorded at bind time wins over the current mapping, which may have changed
        // since. The mapping serves only when there is no vport or no record.
        const uint16_t vfid = vport && vport->programmed_vfid != HAL_BRX_VFID_NONE ? vport->programmed_vfid
                                                                                    : vfid_of(backend, bridge_id, vid);
        if (vport && hal_mdb_unreg_mc_prune_enabled())
            hal_brx_unreg_mc_mode_update_ext_on_vport_del(backend, lid);
        // A VLAN without a real vport or without a vFID is left out of the unbind, but it stays in
        // the list for the VLAN removal below.
        if ((lid & HAL_BRX_VPORT_LID_BIT) && vfid != HAL_BRX_VID_VFID_NONE) {
            vfids.push(vfid);
            vport_lids.push(lid);
        }
    }

    if (vfids.size() != vport_lids.size()) {
        hal_debug_capture("/var/log/", "hal_debug_dump");
        KESTD_FATAL_ASSERT(((vfids).size()) == ((vport_lids).size()));
    }

    if (vport_lids.size()) {
        for (uint32_t i = 0; i < vport_lids.size(); ++i) {
            // A vport that will not go down is only logged; the unbind below is still tried for
            // it.
            const kq_status_t st = hal_brx_sdk_port_state_set(brx_handle, vport_lids.data()[i], KQ_PORT_ADMIN_STATUS_DOWN);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR %s vport 0x%x state set failed for vid %u: %s", key.c_str(), vport_lids.data()[i],
                            vfids.data()[i], kq_status_str(st));
        }
        // On a refusal the helper marks the vports concerned as pending unbind, so the function
        // can carry on with the VLAN removal.
        const kq_status_t st = __hal_brx_bridge_vport_multi_set(backend, KQ_ACCESS_CMD_DELETE, vfids.data(),
                                                                vport_lids.data(), vport_lids.size());
        if (!success_or(st, KQ_STATUS_ENTRY_NOT_FOUND))
            HAL_BRX_INFO("vports unset failed for %s: %s", key.c_str(), kq_status_str(st));
    }

    if (!(flags & HAL_BRX_VLAN_MBR_NO_SDK)) {
        const kq_status_t st = kq_api_vlan_port_multi_vlan_set(brx_handle, KQ_ACCESS_CMD_DELETE, ifp->lid, list, count);
        HAL_BRX_SDK_TRACE(vlan_port_multi_vlan_set, KQ_ACCESS_CMD_DELETE, st);
        if (!success_or(st, KQ_STATUS_ENTRY_NOT_FOUND)) {
            HAL_BRX_ERR("ERR vlans unset failed for %s: %s", key.c_str(), kq_status_str(st));
            // The port is still in every VLAN of the list: the books say so.
            for (uint32_t i = 0; i < count; ++i)
                hal_brx_ifp_pgm_vid_bmp_set(ifp, list[i].vid);
            result = st;
        }
    }

    // Done last, since the chip refuses to delete a vport that is still in a bridge. Each vport is
    // looked up again by its lid instead of keeping the pointers from the first loop, so one that
    // has gone in the meantime is skipped.
    for (uint32_t i = 0; i < vport_lids.size(); ++i)
        if (hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, vport_lids.data()[i]))
            hal_brx_ifp_vport_destroy(backend, ifp, bridge_id, vport, 0);
    return result;
}

kq_status_t hal_brx_fdb_flood_block_single_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                               uint16_t vlan, uint32_t flood_type, uint8_t block)
{
    const uint16_t vfid = vfid_of(backend, ifp->hal_if.bridge_id, vlan);
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, vlan);
    const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, vlan);
    // Without an operational lid there is nothing to add to or take from a flood list, which
    // counts as success.
    if (!lid)
        return KQ_STATUS_SUCCESS;
    return __hal_brx_fdb_flood_block_single_set(backend, ifp, flags, vfid, lid, flood_type, block);
}

kq_status_t hal_brx_vlan_port_ingr_filter_set(hal_brx_backend *, uint32_t port, uint32_t mode)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s: brx_handle %lu port 0x%x", __func__, brx_handle, port);
    // Lives until after the return value has been computed, so the SDK write below falls inside
    // the guarded section.
    hal_brx::issu_access_guard guard;
    return kq_api_vlan_port_ingr_filter_set(brx_handle, port, mode);
}

kq_status_t hal_brx_vlan_ports_get(hal_brx_backend *, uint8_t swid, uint32_t, uint16_t vlan, kq_vlan_ports_t *ports,
                                   uint32_t *count)
{
    // A dummy VLAN succeeds without touching ports or *count. The caller must therefore set *count
    // beforehand to a value it can read back as the result.
    if (hal_brx_vlan_is_dummy(vlan))
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = kq_api_vlan_ports_get(brx_handle, swid, vlan, ports, count);
    // A VLAN unknown to the SDK is reported as having no ports, so the caller handles it like an
    // empty one.
    if (st == KQ_STATUS_ENTRY_NOT_FOUND) {
        *count = 0;
        return KQ_STATUS_SUCCESS;
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR vlan ports get failed for vlan %u: %s", vlan, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_bridge_vports_get(hal_brx_backend *backend, uint8_t, uint32_t bridge_id, uint16_t vlan,
                                      uint32_t *vports, uint32_t *count)
{
    const uint16_t vfid = vfid_of(backend, bridge_id, vlan);
    // As for the port list, a dummy VLAN leaves vports and *count as the caller set them.
    if (hal_brx_vlan_is_dummy(vlan))
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = kq_api_bridge_vport_get(brx_handle, vfid, vports, count);
    if (st == KQ_STATUS_ENTRY_NOT_FOUND) {
        *count = 0;
        return KQ_STATUS_SUCCESS;
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR  vport get failed for bridge %u vlan %u vfid %u: %s", bridge_id, vlan, vfid,
                    kq_status_str(st));
    return st;
}

kq_status_t hal_brx_vlan_port_single_get(hal_brx_backend *backend, uint8_t, uint32_t bridge_id, uint16_t vlan,
                                         kq_vlan_ports_t *entry, uint16_t *ext_vlan)
{
    *entry = kq_vlan_ports_t{};
    *ext_vlan = 0;
    const uint16_t vfid = vfid_of(backend, bridge_id, vlan);
    uint32_t vport_lid = 0;
    // Room for one vport: the function is meant for a VLAN with a single member and asks the SDK
    // for no more than that.
    uint32_t count = 1;
    const kq_status_t st = kq_api_bridge_vport_get(brx_handle, vfid, &vport_lid, &count);
    if (!success_or(st, KQ_STATUS_ENTRY_NOT_FOUND)) {
        HAL_BRX_ERR("ERR %s failed for vlan %u vfid %u: %s", "bridge_vport_get", vlan, vfid, kq_status_str(st));
        return st;
    }
    // When no vport is bound, or its lid is not known to the backend, the answer is success with a
    // zeroed entry and *ext_vlan 0, so callers must check log_port and not just the status.
    if (st == KQ_STATUS_SUCCESS && count == 1) {
        if (const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, vport_lid)) {
            entry->log_port = vport->lid;
            entry->is_untagged = vport->egress_tag_mode;
            *ext_vlan = vport->vlan;
        }
    }
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_vlan_port_ingr_filter_get(hal_brx_backend *, uint32_t port, uint32_t *mode)
{
    return kq_api_vlan_port_ingr_filter_get(brx_handle, port, mode);
}

kq_status_t hal_brx_vlan_unreg_mc_flood_mode_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                 uint16_t int_vlan, uint32_t mode)
{
    // The SDK addresses these settings by vFID, so this wrapper and the similar ones below
    // translate the bridge and VLAN on each call. Most of them return the SDK status without
    // logging it, which leaves the report to the caller.
    const uint16_t vfid = vfid_of(backend, bridge_id, int_vlan);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "Setting unregmc_mode to %d for swid %d vfid %d int_vid %d", mode, swid, vfid,
                   int_vlan);
    return kq_api_fdb_unreg_mc_flood_mode_set(brx_handle, swid, vfid, mode);
}

kq_status_t hal_brx_vlan_unreg_mc_flood_mode_get(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                 uint16_t vlan, uint32_t *mode)
{
    return kq_api_fdb_unreg_mc_flood_mode_get(brx_handle, swid, vfid_of(backend, bridge_id, vlan), mode);
}

kq_status_t hal_brx_vlan_unreg_mc_flood_ports_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                  uint16_t vlan, const uint32_t *ports, uint32_t count)
{
    return kq_api_fdb_unreg_mc_flood_ports_set(brx_handle, swid, vfid_of(backend, bridge_id, vlan), ports, count);
}

kq_status_t hal_brx_vlan_unreg_mc_flood_ports_get(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                                  uint16_t vlan, uint32_t *ports, uint32_t *count)
{
    return kq_api_fdb_unreg_mc_flood_ports_get(brx_handle, swid, vfid_of(backend, bridge_id, vlan), ports, count);
}

// ---- FDB ----

kq_status_t hal_brx_fdb_fid_vlan_member_set(hal_brx_backend *, uint32_t, uint8_t, uint16_t, uint16_t)
{
    // A VLAN's vFID is its own forwarding domain already: nothing to map.
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_fdb_fid_learn_mode_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                           uint32_t mode)
{
    return kq_api_fdb_fid_learn_mode_set(brx_handle, swid, vfid_of(backend, bridge_id, vlan), mode);
}

kq_status_t hal_brx_fdb_fid_learn_mode_get(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                           uint32_t *mode)
{
    return kq_api_fdb_fid_learn_mode_get(brx_handle, swid, vfid_of(backend, bridge_id, vlan), mode);
}

kq_status_t hal_brx_fdb_fid_learn_mode_set_for_vfid(hal_brx_backend *, uint8_t swid, uint16_t vfid, uint32_t mode)
{
    // Takes the vFID directly, so it also works for a domain that no VLAN is mapped to.
    return kq_api_fdb_fid_learn_mode_set(brx_handle, swid, vfid, mode);
}

kq_status_t hal_brx_fdb_uc_fid_count_get(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                         uint32_t *count)
{
    return kq_api_fdb_uc_fid_count_get(brx_handle, swid, vfid_of(backend, bridge_id, vlan), count);
}

kq_status_t hal_brx_fdb_uc_limit_fid_set(hal_brx_backend *backend, uint32_t cmd, uint8_t swid, uint32_t bridge_id,
                                         uint16_t vlan, uint32_t limit)
{
    return kq_api_fdb_uc_limit_fid_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid,
                                       vfid_of(backend, bridge_id, vlan), limit);
}

kq_status_t hal_brx_fdb_uc_limit_fid_get(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                         uint32_t *limit)
{
    return kq_api_fdb_uc_limit_fid_get(brx_handle, swid, vfid_of(backend, bridge_id, vlan), limit);
}

kq_status_t hal_brx_fdb_uc_flush_fid_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan)
{
    return kq_api_fdb_uc_flush_fid_set(brx_handle, swid, vfid_of(backend, bridge_id, vlan));
}

kq_status_t hal_brx_fdb_uc_flush_port_fid_set(hal_brx_backend *backend, uint32_t port, uint32_t bridge_id,
                                              uint16_t vlan)
{
    return kq_api_fdb_uc_flush_port_fid_set(brx_handle, port, vfid_of(backend, bridge_id, vlan));
}

kq_status_t hal_brx_fdb_mc_flush_fid_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan)
{
    return kq_api_fdb_mc_flush_fid_set(brx_handle, swid, vfid_of(backend, bridge_id, vlan));
}

kq_status_t hal_brx_fdb_fid_port_learn_mode_set(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t flags,
                                                uint16_t vlan, uint32_t mode)
{
    if (flags & HAL_BRX_VLAN_MBR_NO_SDK)
        return KQ_STATUS_SUCCESS;
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, vlan);
    // The learn mode of an adopted vport is left alone, and the call ends before the port's own
    // mode or its MACs are touched.
    if (vport && vport->adopted)
        return KQ_STATUS_SUCCESS;
    const uint32_t id = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, vlan);
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (id) {
        st = kq_api_fdb_port_learn_mode_set(brx_handle, id, mode);
        // The port itself gets the mode too, but only after the vport accepted it, when the port
        // has a lid of its own that differs from id, and when the interface key carries no
        // external VLAN. The lid test saves a second identical write when id is already the port.
        if (st == KQ_STATUS_SUCCESS && ifp->lid && ifp->lid != id && hal_brx_if_key_ext_vlan(backend, &ifp->hal_if.key) == 0)
            st = kq_api_fdb_port_learn_mode_set(brx_handle, ifp->lid, mode);
    }
    // Mode 0 also deletes the bridge MACs of the interface, unless the interface is flagged to
    // keep them. This happens even if id was 0 and nothing was programmed, and its outcome does
    // not change the returned status.
    if (st == KQ_STATUS_SUCCESS && mode == 0 && !(ifp->hal_if.flags & HAL_IF_FLAG_NO_LEARN_FLUSH))
        // The flush answers 0 only when the interface has no VLAN to flush in.
        hal_brx::dropped(hal_brx_brmac_del_by_port(backend, &ifp->hal_if.key), hal_brx::why::best_effort_cleanup);
    return st;
}

kq_status_t hal_brx_sdk_fdb_uc_mac_addr_set(kq_api_handle_t handle, uint32_t cmd,
                                            const kq_fdb_uc_mac_addr_params_t *entries, uint32_t count,
                                            uint32_t *processed)
{
    *processed = count;
    // Goes in as the batch size and is read back after a failure as the number of entries not
    // handled: 100 entries with 40 left give 60 processed, and an answer of 130 left gives 0.
    uint32_t left = count;
    const kq_status_t st =
        kq_api_fdb_uc_mac_addr_set(handle, static_cast<kq_access_cmd_t>(cmd), 0, entries, &left);
    HAL_BRX_SDK_TRACE(fdb_uc_mac_addr_set, cmd, st);
    // Entries that were not found count as handled, so *processed stays at count, but the
    // not-found status itself is returned.
    if (success_or(st, KQ_STATUS_ENTRY_NOT_FOUND)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Brx %d macs cmd : %d success ", count, cmd);
        return st;
    }
    HAL_BRX_ERR("ERR Batch cmd %d failed for %u macs : %s", cmd, left, kq_status_str(st));
    // An SDK answer beyond the batch would make the count wrap.
    *processed = left < count ? count - left : 0;
    return st;
}

kq_status_t hal_brx_sdk_fdb_uc_local_protect_set(kq_api_handle_t handle, uint8_t set,
                                                 const kq_fdb_uc_local_protect_key_t *key,
                                                 const kq_fdb_uc_local_protect_data_t *data)
{
    if (!key || !data) {
        HAL_BRX_ERR("ERR Invalid protection_key/protection_data");
        return KQ_STATUS_PARAM_NULL;
    }
    // The set argument is not passed on: what the SDK does depends on key and data alone, and set
    // merely selects the wording and the id for the log.
    const kq_status_t st = kq_api_fdb_uc_local_protect_set(handle, key, data);
    const char *what = set ? "set" : "clear";
    // A set rule names the vport it protects, a clear one the container it ends.
    const uint32_t id = set ? key->log_port : key->ecmp_id;
    if (success_or(st, KQ_STATUS_ENTRY_NOT_FOUND))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                       "Fast Local Protection %s triggered for bridge id %d log_port/ecmp_id 0x%x with status %s", what,
                       key->bridge_id, id, kq_status_str(st));
    else
        HAL_BRX_ERR("ERR Fast Local Protection %s failed for bridge id %d log_port/ecmp_id 0x%x with status %s", what,
                    key->bridge_id, id, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_fid_alloc(hal_brx_backend *, uint16_t *vfid)
{
    const kq_status_t st = kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, vfid);
    HAL_BRX_SDK_TRACE(bridge_set, KQ_ACCESS_CMD_CREATE, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR vfid/bridge-id alloc has failed: %s", kq_status_str(st));
        return st;
    }
    // The same test as in hal_brx_vlan_create, since this value stands for "no vFID". No VLAN
    // mapping is recorded here, so the caller has to keep the vFID and give it back through
    // hal_brx_fid_dealloc.
    if (*vfid == HAL_BRX_VID_VFID_NONE) {
        HAL_BRX_ERR("ERR SDK returned vfid value is invalid!");
        return KQ_STATUS_ERROR;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vfid %u allocated", *vfid);
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_fid_dealloc(hal_brx_backend *, uint16_t vfid)
{
    // Unlike hal_brx_vlan_destroy, a refusal is not added to kept_vfids: nothing retries it, and
    // the caller has to act on the returned status.
    const kq_status_t st = kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &vfid);
    HAL_BRX_SDK_TRACE(bridge_set, KQ_ACCESS_CMD_DESTROY, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR vfid/bridge-id dealloc vfid %u failed: %s", vfid, kq_status_str(st));
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vfid %u dealloced", vfid);
    return st;
}

// ---- MSTP ----

kq_status_t hal_brx_mstp_inst_set(hal_brx_backend *, uint32_t cmd, uint8_t swid, uint16_t inst_id)
{
    const kq_status_t st = kq_api_mstp_inst_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid, inst_id);
    HAL_BRX_SDK_TRACE(mstp_inst_set, cmd, st);
    return st;
}

kq_status_t hal_brx_mstp_inst_vlan_single_set(hal_brx_backend *backend, uint32_t cmd, uint8_t swid,
                                              uint32_t bridge_id, uint16_t inst_id, uint16_t vlan)
{
    const int32_t pvst = hal_brx_get_pvst_stg(backend, bridge_id, vlan);
    // A non-negative group found for this bridge and VLAN overrides the caller's instance: with
    // inst_id 0 and a group of 7 the VLAN goes to instance 7, and with -1 it goes to 0.
    const uint16_t inst = pvst < 0 ? inst_id : static_cast<uint16_t>(pvst);
    const uint16_t vfid = vfid_of(backend, bridge_id, vlan);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vid %u vfid %u", vlan, vfid);
    const kq_status_t st =
        kq_api_mstp_inst_vlan_list_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid, inst, &vfid, 1);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "ssid %d inst_id %d bridge_id %u vlan %u rc %d", swid, inst, bridge_id, vlan, st);
    return st;
}

kq_status_t hal_brx_mstp_inst_vlan_list_set(hal_brx_backend *backend, uint32_t cmd, uint8_t swid, uint16_t inst_id,
                                            const uint16_t *vlans, uint32_t count, uint32_t bridge_id)
{
    uint16_t *vfids = nullptr;
    // An empty list makes no allocation and reaches the SDK as a null pointer with count 0; the
    // free at the end accepts null.
    if (count) {
        vfids = HAL_BRX_CALLOC_OF(uint16_t, count);
        for (uint32_t i = 0; i < count; ++i)
            vfids[i] = vfid_of(backend, bridge_id, vlans[i]);
    }
    // The caller's instance is used for the whole list. The per-VLAN group that the single-VLAN
    // call looks up is not applied here.
    const kq_status_t st =
        kq_api_mstp_inst_vlan_list_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid, inst_id, vfids, count);
    HAL_BRX_SDK_TRACE(mstp_inst_vlan_list_set, cmd, st);
    free(vfids);
    return st;
}

kq_status_t hal_brx_mstp_inst_vlan_list_get(hal_brx_backend *backend, uint8_t swid, uint16_t inst_id, uint16_t *vlans,
                                            uint32_t *count)
{
    // The caller's count is the capacity of its array: the SDK fills at most
    // that many, and only what it returned is translated.
    const uint32_t capacity = vlans ? *count : 0;
    uint32_t got = capacity;
    const kq_status_t st = kq_api_mstp_inst_vlan_list_get(brx_handle, swid, inst_id, vlans, &got);
    if (st != KQ_STATUS_SUCCESS) {
        *count = 0;
        HAL_BRX_ERR("ERR swid %d inst_id %d failed %s", swid, inst_id, kq_status_str(st));
        return st;
    }
    *count = got;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "swid %d inst_id %d, vlan_cnt %d", swid, inst_id, got);
    // The SDK wrote vFIDs into the caller's array, and they are turned into VLANs in place. Both
    // bounds matter: with room for 4 and an answer of 6, four entries are translated although
    // *count reads 6.
    for (uint32_t i = 0; vlans && i < got && i < capacity; ++i)
        vlans[i] = hal_brx_vfid_vid_get(backend, vlans[i]);
    return st;
}

kq_status_t hal_brx_mstp_inst_port_state_set(hal_brx_backend *backend, uint8_t swid, uint16_t inst_id,
                                             uint32_t bridge_id, uint16_t vlan, uint32_t port, uint32_t state)
{
    const int32_t pvst = hal_brx_get_pvst_stg(backend, bridge_id, vlan);
    // Uses the same group lookup as hal_brx_mstp_inst_vlan_single_set, so the port state lands in
    // the instance the VLAN was put in.
    const uint16_t inst = pvst < 0 ? inst_id : static_cast<uint16_t>(pvst);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s vid :%d inst id : %d : %d port 0x%x state : %d hal_brx_mode_pvrst %d ",
                   __func__, vlan, inst_id, inst, port, state, 0);
    const kq_status_t st = kq_api_mstp_inst_port_state_set(brx_handle, swid, inst, port, state);
    HAL_BRX_SDK_TRACE(mstp_inst_port_state_set, swid, st);
    // An instance or port unknown to the SDK is an error only for state 3; for other states it is
    // logged at debug level. The status is returned unchanged in both cases.
    if (st == KQ_STATUS_ENTRY_NOT_FOUND && state != 3)
        HAL_BRX_DBG("%s vid :%d inst id : %d port 0x%x state : %d hal_brx_mode_pvrst %d stg %d rv = %s ", __func__,
                    vlan, inst_id, port, state, 0, inst, kq_status_str(st));
    else if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR %s vid :%d inst id : %d port 0x%x state : %d hal_brx_mode_pvrst %d stg %d rv = %s ",
                    __func__, vlan, inst_id, port, state, 0, inst, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_mstp_inst_port_state_get(hal_brx_backend *, uint8_t swid, uint16_t inst_id, uint16_t,
                                             uint32_t port, uint32_t *state)
{
    // Reads exactly the instance given. The VLAN argument is unused and no group is looked up, so
    // for a VLAN with a group of its own the caller must pass that group as inst_id.
    return kq_api_mstp_inst_port_state_get(brx_handle, swid, inst_id, port, state);
}

} // extern "C"
