// The (bridge, VLAN) <-> vFID maps and the interface's programmed-VLAN bitmap.
#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_log.h>
#include <kestd_test.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "tests/support/sim_switch.h"

namespace {

// Checks the lookup from a bridge and VLAN to a vFID, its reverse, and an interface's bitmap of
// programmed VLANs. The map tests write through one setter and read back in both directions,
// because the two directions are removed by separate calls. The maps are reached without an
// interface and last until they are unset or the library is reset. The bitmap hangs off one
// interface and has to be created before a write to it has any effect.
class L2Records : public testsupport::sim_switch {};

TEST_F(L2Records, VfidMapBothWaysPerBridge)
{
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 3, 10));
    // Two VLAN-aware bridges both use VLAN 10, each with its own vFID.
    hal_brx_vid_vfid_set(nullptr, 10, 3, 4100);
    // The setter takes the VLAN before the bridge, while the getter takes the bridge first: (10,
    // 4, 4101) here is read back below as (4, 10).
    hal_brx_vid_vfid_set(nullptr, 10, 4, 4101);
    hal_brx_vid_vfid_set(nullptr, 8999, 0, 4102);
    EXPECT_EQ(4100u, hal_brx_vid_vfid_get(nullptr, 3, 10));
    EXPECT_EQ(4101u, hal_brx_vid_vfid_get(nullptr, 4, 10));
    EXPECT_EQ(4102u, hal_brx_vid_vfid_get(nullptr, 0, 8999));
    EXPECT_EQ(10u, hal_brx_vfid_vid_get(nullptr, 4101));
    EXPECT_EQ(4u, hal_brx_vfid_bridge_id_get(nullptr, 4101));
    // Starting both outputs at 99 shows that the lookup writes them. The miss on vFID 77 must
    // overwrite them too, with zeros, so a caller has to check the return value.
    uint32_t br = 99;
    uint16_t vlan = 99;
    EXPECT_EQ(1, hal_brx_vfid_bridge_vid_get(nullptr, 4100, &br, &vlan));
    EXPECT_EQ(3u, br);
    EXPECT_EQ(10u, vlan);
    EXPECT_EQ(0, hal_brx_vfid_bridge_vid_get(nullptr, 77, &br, &vlan));
    EXPECT_EQ(0u, br);
    EXPECT_EQ(0u, vlan);

    // A second vFID for a mapped pair is refused; the first one stays.
    kestd_log_clear();
    hal_brx_vid_vfid_set(nullptr, 10, 3, 4200);
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_pd, -1, "ERR  vlan 10 vfid in vlan 4100 vfid 4200"));
    EXPECT_EQ(4100u, hal_brx_vid_vfid_get(nullptr, 3, 10));

    // The SDK domain goes: the vFID entry first, the pair's mapping after.
    hal_brx_vid_vfid_unset(nullptr, 3, 10, 4100);
    EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(nullptr, 4100));
    hal_brx_bridge_vlan_vfid_delete(nullptr, 3, 10);
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 3, 10));
    // The bridge is part of the key, so removing VLAN 10 on bridge 3 leaves VLAN 10 on bridge 4
    // alone.
    EXPECT_EQ(4101u, hal_brx_vid_vfid_get(nullptr, 4, 10));

    // A reset leaves both maps empty.
    hal_brx_library_reset();
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 4, 10));
    EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(nullptr, 4101));
}

TEST_F(L2Records, VlanOutOfRangeIsRefusedAndLogged)
{
    // VLAN 8999 is accepted in the test above and 9000 is refused here, so the limit lies between
    // them.
    EXPECT_EQ(HAL_BRX_VID_VFID_OUT_OF_RANGE, hal_brx_vid_vfid_get(nullptr, 1, 9000));
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_pd, -1, "ERR get vfid - vlan out of range. bridge 1 vlan 9000 "));
    hal_brx_vid_vfid_set(nullptr, 9000, 1, 5);
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_pd, -1,
                                       "ERR bridge,vlan,vfid mapping set - vlan out of range. bridge 1 vlan 9000 vfid 5"));
    // The refused write must not leave a reverse entry behind either.
    EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(nullptr, 5));
    // A stored vFID 0 reads as none.
    hal_brx_vid_vfid_set(nullptr, 20, 1, 0);
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 1, 20));
}

TEST_F(L2Records, ProgrammedVlanBitmap)
{
    hal_brx_if_t ifp{};
    // No bitmap yet: reads false, writes do nothing.
    hal_brx_ifp_pgm_vid_bmp_set(&ifp, 10);
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 10));
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_exists(&ifp));
    uint8_t *bits = hal_brx_ifp_pgm_vid_bmp_need_create(nullptr, &ifp);
    // A second call returns the existing buffer, so callers need not test for one first.
    EXPECT_EQ(bits, hal_brx_ifp_pgm_vid_bmp_need_create(nullptr, &ifp));
    EXPECT_EQ(HAL_BRX_IF_PGM_VID_BMP_BITS, ifp.pgm.vid_bmp.nbits);
    // The range goes past 4095, so VLAN numbers such as 5000 and 8999 have bits of their own.
    // Reading false before each write shows that the earlier writes did not spill over.
    for (uint32_t v : {1u, 10u, 4095u, 5000u, 8999u}) {
        EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, v)) << v;
        hal_brx_ifp_pgm_vid_bmp_set(&ifp, v);
        EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, v)) << v;
    }
    hal_brx_ifp_pgm_vid_bmp_unset(&ifp, 10);
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 10));
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 1));
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 11));
    hal_brx_ifp_pgm_vid_bmp_need_destroy(nullptr, &ifp);
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_exists(&ifp));
}

} // namespace
