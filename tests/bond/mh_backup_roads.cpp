// Road of the fault sweep through corvane_a1's backup next hop of a segment
// bond: after a cold start, br0 on a VNI whose logical network is up, a
// segment bond in br0, its backup group of one remote VTEP and three of the
// bond's MACs in the layer-2 MAC table (not swept), the MACs are sent to the
// VTEP (set) and back to the bond (unset); and the same with a set or an
// unset that failed tried once more, as a daemon retries a redirect it was
// refused; and a set followed by a clear (the MACs deleted), each tried once
// more when it failed.
#include <gtest/gtest.h>

#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <kq_sim_fdb.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if_mh.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/fault_sweep/sweep.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

constexpr uint32_t kMhBackupBr0 = 1;
constexpr uint32_t kMhBackupVni = 1000;
constexpr uint32_t kMhBackupGroup = 0x60;

struct mh_backup_segment {
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *bond = nullptr;
};

bool mh_backup_segment_up(mh_backup_segment *s)
{
    if (!cold_bring_up(&s->h))
        return false;
    hal_brx_backend *h = s->h;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", kMhBackupBr0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                   300, nullptr) != 1)
        return false;
    hal_logical_network ln{};
    ln.ln_type = 1;
    ln.ln_key = kMhBackupVni;
    ln.bridge_id = kMhBackupBr0;
    ln.af = 2;
    const uint32_t local = 0x0100000a;
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.learn_en = 1;
    ln.oper = 1;
    ln.ttl = 64;
    ln.vlan_proto = 0x8100;
    kestd_logical_network_add(&ln);
    uint32_t status = 0;
    if (hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status) != 1)
        return false;
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    const uint32_t members[] = {1};
    kestd_l2_nhg_add(kMhBackupGroup, members, 1);
    if (hal_brx::backend_slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(kMhBackupGroup)) != 1)
        return false;
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    uint32_t bond_id = 0;
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond_id, 40, 1500, mac, false, 0) != 1)
        return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bond_id, 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
            h, &key, 0x10, mac, kMhBackupBr0, static_cast<int32_t>(bond_id), 1500, 3, nullptr, nullptr, 0x8100, 0,
            static_cast<int32_t>(bond_id), 0, 0, nullptr, &error) != 1)
        return false;
    s->bond = hal_brx_ifp_get(h, &key);
    if (!s->bond)
        return false;
    s->bond->hal_if.flags |= 0x80000u;
    s->bond->hal_if.backup_nhid = kMhBackupGroup;
    const uint16_t vlan = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(h, kMhBackupBr0, nullptr));
    for (uint8_t n = 1; n <= 3; ++n) {
        hal_brmac m{};
        m.mac[0] = 0x02;
        m.mac[5] = n;
        m.bridge_id = kMhBackupBr0;
        m.vlan = vlan;
        m.key = key;
        m.type = HAL_BRMAC_TYPE_STATIC;
        if (hal_brx_l2_mac_process(h, &m, 0) != 1)
            return false;
    }
    return true;
}

bool redirect_restore()
{
    mh_backup_segment s;
    if (!mh_backup_segment_up(&s))
        return false;
    return road_steps([&] {
        const bool set = hal_brx_if_mac_user_db_process(s.h, s.bond, 0, kMhBackupGroup, HAL_BRX_IF_MAC_DB_SET) == 1;
        const bool unset = hal_brx_if_mac_user_db_process(s.h, s.bond, 0, kMhBackupGroup, HAL_BRX_IF_MAC_DB_UNSET) == 1;
        return set && unset && !hal_brx_if_backup_nexthop_is_active(s.h, s.bond);
    });
}

// Whether each of the bond's three MACs stands on the chip as want says:
// sent to a remote VTEP (redirected), or gone.
enum class macs { redirected, gone };
bool mh_backup_macs_are(const mh_backup_segment &s, macs want)
{
    const uint16_t vlan = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(s.h, kMhBackupBr0, nullptr));
    const kq_fid_t vfid = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(s.h, kMhBackupBr0, vlan));
    for (uint8_t n = 1; n <= 3; ++n) {
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, n};
        kq_fdb_uc_mac_addr_params_t e{};
        const bool found = kq_sim_fdb_entry_get(0, vfid, mac, &e) == 0;
        if (want == macs::gone ? found : !found || e.entry_type != KQ_FDB_UC_REMOTE)
            return false;
    }
    return true;
}

// One backup operation on the bond, sent again once when it fails.
bool mh_backup_retried(const mh_backup_segment &s, uint32_t op)
{
    return hal_brx_if_mac_user_db_process(s.h, s.bond, 0, kMhBackupGroup, op) == 1 ||
           hal_brx_if_mac_user_db_process(s.h, s.bond, 0, kMhBackupGroup, op) == 1;
}

// A set or an unset that fails leaves the bond marked active; the retry
// must still move the MACs.
bool redirect_retried_restore()
{
    mh_backup_segment s;
    if (!mh_backup_segment_up(&s))
        return false;
    return road_steps([&] {
        const bool moved = mh_backup_retried(s, HAL_BRX_IF_MAC_DB_SET) && mh_backup_macs_are(s, macs::redirected);
        const bool unset = mh_backup_retried(s, HAL_BRX_IF_MAC_DB_UNSET);
        return moved && unset && !hal_brx_if_backup_nexthop_is_active(s.h, s.bond);
    });
}

// A clear that fails leaves the bond redirected; the retry must still
// delete the MACs.
bool redirect_retried_clear()
{
    mh_backup_segment s;
    if (!mh_backup_segment_up(&s))
        return false;
    return road_steps([&] {
        const bool set = mh_backup_retried(s, HAL_BRX_IF_MAC_DB_SET);
        const bool clear = mh_backup_retried(s, HAL_BRX_IF_MAC_DB_CLEAR);
        return set && clear && mh_backup_macs_are(s, macs::gone) && !hal_brx_if_backup_nexthop_is_active(s.h, s.bond);
    });
}

const road kMhBackupRoads[] = {
    {"corvane_a1_mh_backup_redirect_restore", "corvane_a1", nullptr, redirect_restore, {}},
    {"corvane_a1_mh_backup_redirect_retried_restore",
     "corvane_a1",
     nullptr,
     redirect_retried_restore,
     {{"kq_api_fdb_uc_mac_addr_set", times::every, end::succeeded, 0, true,
       "a refused set or unset batch is logged and fails it; its retry finds the bond still active and moves the "
       "MACs again (hal_brx_if_mac_user_db_process)"}}},
    {"corvane_a1_mh_backup_redirect_retried_clear",
     "corvane_a1",
     nullptr,
     redirect_retried_clear,
     {{"kq_api_fdb_uc_mac_addr_set", times::every, end::succeeded, 0, true,
       "a refused set or clear batch is logged and fails it; its retry finds the bond still active and moves or "
       "deletes the MACs again (hal_brx_if_mac_user_db_process)"}}},
};

SWEEP_ROADS(mh_backup_roads, mh_backup_fault_sweep, ::testing::ValuesIn(kMhBackupRoads));

} // namespace
} // namespace sweep
