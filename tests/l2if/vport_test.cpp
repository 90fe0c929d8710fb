// SDK vports of interface records against the simulated chip: creation with
// adoption, LAG members and dummy VLANs, and deletions the SDK refuses (while
// the vport is bound, or otherwise), parked and retried by slot 45.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <kq_api_l2.h>
#include <kq_api_port_vport.h>
#include <kq_sim.h>
#include <kq_sim_vport.h>
#include <kq_sim_objects.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/support/call_log.h"
#include "tests/l2if/l2if_fixture.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::calls_of;
using testsupport::isolated;
using testsupport::logged;
using testsupport::logged_containing;

constexpr uint32_t kBridge = 7;

class Vports : public l2if::port_switch {
protected:
    // A port interface in kBridge for external VLAN ext.
    static hal_brx_if_t *port_if(hal_brx_backend *b, uint32_t port, uint32_t ext)
    {
        hal_if_key k;
        hal_brx_port_if_key_init(port, ext, 0, &k);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b, &k, static_cast<uint16_t>(ext ? ext : 3900 + port), 0);
        if (ifp)
            ifp->hal_if.bridge_id = kBridge;
        return ifp;
    }

    static size_t vport_calls() { return calls_of("kq_api_port_vport_set").size(); }
    static uint32_t formed(uint32_t lid, uint32_t vlan) { return 0x20000000u | (vlan << 16) | (lid & 0x3ffu); }
};

TEST_F(Vports, CreateAdoptRefuseAsTheChipAnswers)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        ASSERT_NE(nullptr, hal_brx_vlan_alloc(b, 1, 0, 100, kBridge, 0, 0, nullptr));

        // A new vport: one SDK add, the vport table, counted on its bridge VLAN.
        hal_brx_if_t *ifp = port_if(b, 1, 100);
        ASSERT_NE(nullptr, ifp);
        size_t before = vport_calls();
        hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, ifp, 100, 0, 0, 0);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(before + 1, vport_calls());
        EXPECT_EQ(formed(ifp->lid, 100), v->vport_lid);
        EXPECT_EQ(v, hal_brx_vport_find_by_vport_lid(b, v->vport_lid));
        EXPECT_EQ(v, hal_brx_ifp_vport_find_by_vid(b, ifp, 100));
        EXPECT_EQ(1, hal_brx_bridge_vlan_get_vport_count(kBridge, 100));
        EXPECT_EQ(1, kq_sim_object_exists("vport", v->vport_lid));
        // Asked again: the same record, no SDK call.
        EXPECT_EQ(v, hal_brx_ifp_vport_find_create(b, ifp, 100, 0, 0, 0));
        EXPECT_EQ(before + 1, vport_calls());
        const uint32_t lid1 = v->vport_lid;
        hal_brx_ifp_vport_destroy(b, ifp, kBridge, v, 0);
        EXPECT_EQ(0, kq_sim_object_exists("vport", lid1));
        EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(b, lid1));
        EXPECT_EQ(0, hal_brx_bridge_vlan_get_vport_count(kBridge, 100));

        // Already in the SDK on the port's PVID: adopted, never deleted here.
        hal_brx_if_t *ifp2 = port_if(b, 2, 200);
        ASSERT_NE(nullptr, ifp2);
        uint32_t pre = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp2->lid, 200, &pre));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp2->lid, 200));
        v = hal_brx_ifp_vport_find_create(b, ifp2, 200, 0, 0, 0);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(1, v->adopted);
        EXPECT_EQ(pre, v->vport_lid);
        EXPECT_EQ(formed(ifp2->lid, 200), v->vport_lid);
        before = vport_calls();
        hal_brx_ifp_vport_destroy(b, ifp2, kBridge, v, 0);
        EXPECT_EQ(before, vport_calls());
        EXPECT_EQ(1, kq_sim_object_exists("vport", pre));
        EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(b, pre));

        // Already there for another PVID and nothing parked: refused, nothing left.
        hal_brx_if_t *ifp3 = port_if(b, 3, 300);
        ASSERT_NE(nullptr, ifp3);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp3->lid, 300, &pre));
        EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_create(b, ifp3, 300, 0, 0, 0));
        EXPECT_TRUE(logged("ERR IF: " + key_of(ifp3) + ": int_vid 300 ext_vid 300: " +
                           kq_status_str(KQ_STATUS_ENTRY_ALREADY_EXISTS)));
        EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b, ifp3, 300));
        EXPECT_EQ(0, hash_table_count(ifp3->ext_vlan_vport_ht));
        EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(b, pre));
    });
}

TEST_F(Vports, LagMembersAndDummyVlansMakeNoSdkVport)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const struct {
            const char *what;
            uint16_t int_vid;
            uint32_t lid_flags;
        } cases[] = {
            {"LAG member", 150, HAL_BRX_IF_LID_FLAG_LAG_MEMBER},
            {"dummy VLAN", HAL_BRX_DUMMY_VLAN_MIN + 3, 0},
        };
        uint32_t port = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_brx_if_t *ifp = port_if(b, port++, c.int_vid < 4096 ? c.int_vid : 0);
            ASSERT_NE(nullptr, ifp);
            const size_t before = vport_calls();
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, ifp, c.int_vid, 0, 0, c.lid_flags);
            ASSERT_NE(nullptr, v);
            EXPECT_EQ(0u, v->vport_lid);
            EXPECT_EQ(v, hal_brx_ifp_vport_find_by_vid(b, ifp, c.int_vid));
            hal_brx_ifp_vport_destroy(b, ifp, kBridge, v, 0);
            EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b, ifp, c.int_vid));
            EXPECT_EQ(before, vport_calls());
            EXPECT_EQ(0u, kq_sim_object_count("vport"));
        }
    });
}

// Each vport is found where it was filed and taken out of that place again:
// internal and dummy VLANs in the interface's default slot, any other VLAN
// (a routed-port VLAN configured outside the internal range too) in its
// external-VLAN table.
TEST_F(Vports, FoundAndRemovedWhereTheyAreFiled)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        const struct {
            const char *what;
            uint16_t int_vid;
            uint32_t reserved; // routed-port VLAN
            bool default_slot;
        } cases[] = {
            {"internal VLAN", static_cast<uint16_t>(vlan_int_min + 1), vlan_int_max, true},
            {"dummy VLAN", HAL_BRX_DUMMY_VLAN_MIN + 9, vlan_int_max, true},
            {"802.1Q VLAN", 300, vlan_int_max, false},
            {"routed-port VLAN outside the internal range", 3000, 3000, false},
        };
        const uint32_t saved = hal_brx_l3_port_reserved_vlan;
        uint32_t port = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_brx_l3_port_reserved_vlan = c.reserved;
            hal_brx_if_t *ifp = port_if(b, port++ % kPorts, 0);
            ASSERT_NE(nullptr, ifp);
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, ifp, c.int_vid, 0, 0, 0);
            ASSERT_NE(nullptr, v);
            EXPECT_EQ(c.default_slot, ifp->default_vport == v);
            EXPECT_EQ(v, hal_brx_ifp_vport_find_by_vid(b, ifp, c.int_vid));
            EXPECT_EQ(v, hal_brx_ifp_vport_find_create(b, ifp, c.int_vid, 0, 0, 0)) << "found, not made twice";
            hal_brx_ifp_vport_destroy(b, ifp, kBridge, v, 0);
            EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b, ifp, c.int_vid));
            EXPECT_EQ(nullptr, ifp->default_vport);
            EXPECT_EQ(0, ifp->ext_vlan_vport_ht ? hash_table_count(ifp->ext_vlan_vport_ht) : 0);
        }
        hal_brx_l3_port_reserved_vlan = saved;
    });
}

// The interface's default vport asked for again with the other egress tag
// mode takes the new mode, and the warning names the new mode, then the one
// it had; a vport of the external-VLAN table changes its mode quietly.
TEST_F(Vports, ADefaultVportAskedWithTheOtherTagModeWarnsWithBothModes)
{
    const struct {
        uint16_t int_vid;
        uint32_t was, now; // egress tag modes: 0 tagged, 1 untagged
        const char *warning; // "" none
    } rows[] = {
        {static_cast<uint16_t>(vlan_int_min + 1), 1, 0, "WARN new tag_state tagged mismatches with untagged for "},
        {static_cast<uint16_t>(vlan_int_min + 1), 0, 1, "WARN new tag_state untagged mismatches with tagged for "},
        {300, 0, 1, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.int_vid) + " " + std::to_string(r.was) + "->" + std::to_string(r.now));
        isolated([&] {
            hal_brx_backend *b = up();
            ASSERT_NE(nullptr, b);
            hal_brx_if_t *ifp = port_if(b, 1, 0);
            ASSERT_NE(nullptr, ifp);
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, ifp, r.int_vid, 0, r.was, 0);
            ASSERT_NE(nullptr, v);
            ASSERT_NE(0u, v->vport_lid);
            kestd_log_clear();
            EXPECT_EQ(v, hal_brx_ifp_vport_find_create(b, ifp, r.int_vid, 0, r.now, 0));
            EXPECT_EQ(r.now, v->egress_tag_mode);
            if (*r.warning) {
                EXPECT_TRUE(logged(r.warning + key_of(ifp) + " int_vlan " + std::to_string(r.int_vid)));
            } else {
                EXPECT_FALSE(logged_containing("WARN "));
            }
        });
    }
}

class Parking : public Vports {
protected:
    uint16_t fid_ = 0;

    // Makes a vport of ifp for vlan and binds it to the bridge's vFID, so that
    // the SDK refuses to delete it.
    hal_brx_if_vport_entry *bound(hal_brx_backend *b, hal_brx_if_t *ifp, uint16_t vlan)
    {
        hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, ifp, vlan, 0, 0, 0);
        EXPECT_NE(nullptr, v);
        if (!v)
            return nullptr;
        fid_ = static_cast<uint16_t>(hal_brx_vid_vfid_get(b, kBridge, vlan));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, fid_, v->vport_lid));
        v->programmed_vfid = fid_;
        return v;
    }
    static int pending_count(hal_brx_backend *b)
    {
        return hash_table_count(hal_brx_if_module_data_get(b)->vport_pending_ht);
    }
};

TEST_F(Parking, RefusedDeletionsWaitAndSlot45RetriesThem)
{
    isolated([&] {
        hal_brx_backend *b = up();
        ASSERT_NE(nullptr, b);
        for (uint32_t vlan : {100u, 101u, 102u})
            ASSERT_NE(nullptr, hal_brx_vlan_alloc(b, 1, 0, vlan, kBridge, 0, 0, nullptr));
        hal_brx_if_t *a = port_if(b, 1, 100);
        hal_brx_if_t *c = port_if(b, 2, 102);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, c);
        uint32_t lids[3];
        hal_brx_if_vport_entry *v = bound(b, a, 100);
        ASSERT_NE(nullptr, v);
        lids[0] = v->vport_lid;
        hal_brx_ifp_vport_destroy(b, a, kBridge, v, 0);
        EXPECT_EQ(1, pending_count(b));
        hal_brx_if_pending_entry *owner = hal_brx_ifp_del_pending_for_vports(b, a->lid);
        ASSERT_NE(nullptr, owner);
        // A second vport of the same interface joins the same entry.
        v = bound(b, a, 101);
        ASSERT_NE(nullptr, v);
        lids[1] = v->vport_lid;
        hal_brx_ifp_vport_destroy(b, a, kBridge, v, 0);
        EXPECT_EQ(owner, hal_brx_ifp_del_pending_for_vports(b, a->lid));
        EXPECT_EQ(2, hash_table_count(owner->pending_vports));
        EXPECT_EQ(1, hash_table_count(hal_brx_if_module_data_get(b)->if_pending_ht));
        // The third one's bridge unbind is still pending: slot 45 sends it first.
        v = bound(b, c, 102);
        ASSERT_NE(nullptr, v);
        lids[2] = v->vport_lid;
        const uint16_t fid3 = fid_;
        ASSERT_EQ(v, hal_brx_vport_bridge_unbind_pending(b, v->vport_lid));
        hal_brx_ifp_vport_destroy(b, c, kBridge, v, 0);
        EXPECT_EQ(3, pending_count(b));
        EXPECT_TRUE(logged_containing("RIF added to pending list"));

        // While parked, the VLAN of the first stays allocated once unbound.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(KQ_STATUS_SUCCESS,
                      kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE,
                                              static_cast<uint16_t>(hal_brx_vid_vfid_get(b, kBridge, static_cast<uint16_t>(100 + i))),
                                              lids[i]));
        EXPECT_EQ(0, hal_brx_vlan_free(b, kBridge, 100, nullptr));
        hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(kBridge, 100);
        ASSERT_NE(nullptr, e);
        EXPECT_TRUE(e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING);

        // Slot 45 with the second delete refused.
        const size_t unbinds = calls_of("kq_api_bridge_vport_set").size();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_FALSE(hal_brx::backend_slot<slot::bridges_pre_sync>(b)(b));
        kq_sim_fault_clear(nullptr);
        const auto bv = calls_of("kq_api_bridge_vport_set");
        ASSERT_EQ(unbinds + 1, bv.size());
        EXPECT_EQ(3u, testsupport::call_arg_num(bv.back(), "cmd").value_or(0));
        EXPECT_EQ(fid3, testsupport::call_arg_num(bv.back(), "bridge").value_or(0));
        EXPECT_EQ(0, kq_sim_object_exists("vport", lids[0]));
        EXPECT_EQ(1, kq_sim_object_exists("vport", lids[1]));
        EXPECT_EQ(0, kq_sim_object_exists("vport", lids[2]));
        EXPECT_EQ(1, pending_count(b));
        EXPECT_NE(nullptr, hal_brx_ifp_vport_del_pending_find(b, lids[1]));
        EXPECT_EQ(nullptr, hal_brx_ifp_del_pending_for_vports(b, c->lid));
        // The VLAN released while the first was parked went with its deletion.
        EXPECT_EQ(nullptr, hal_brx_bridge_vlan_database_find(kBridge, 100));
        // The live bridge VLAN nobody released stays.
        EXPECT_NE(nullptr, hal_brx_bridge_vlan_database_find(kBridge, 102));

        // The retry finishes the last one and the interface entry goes; the
        // lines of a parked deletion name its interface.
        hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
        kestd_log_clear();
        EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b)(b));
        char name[256];
        hal_brx_if_key_to_str(&a->hal_if.key, name, sizeof name);
        EXPECT_TRUE(logged_containing(std::string("IF: ") + name + ": brige-presync: Attempt to DEL pending vport"));
        EXPECT_TRUE(logged_containing(std::string("IF: ") + name + ": int_vid "));
        EXPECT_EQ(0, pending_count(b));
        EXPECT_EQ(nullptr, hal_brx_ifp_del_pending_for_vports(b, a->lid));
        EXPECT_EQ(0u, kq_sim_object_count("vport"));
    });
}

// A deletion the chip refuses for any other reason leaves the vport in the
// chip just the same: it is parked too (never forgotten, named by nothing),
// and either slot 45 deletes it or the interface's next vport of that VLAN
// takes it over.
TEST_F(Parking, ADeletionRefusedOtherwiseIsParkedAndTakenBackOrRetried)
{
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "made again" : "slot 45");
        isolated([&] {
            hal_brx_backend *b = up();
            ASSERT_NE(nullptr, b);
            ASSERT_NE(nullptr, hal_brx_vlan_alloc(b, 1, 0, 100, kBridge, 0, 0, nullptr));
            hal_brx_if_t *a = port_if(b, 1, 100);
            ASSERT_NE(nullptr, a);
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_create(b, a, 100, 0, 0, 0);
            ASSERT_NE(nullptr, v);
            const uint32_t lid = v->vport_lid;
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            hal_brx_ifp_vport_destroy(b, a, kBridge, v, 0);
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("delete failed, del bridge_id 7 int_vid 100 ext_vid 100"));
            EXPECT_EQ(1, kq_sim_object_exists("vport", lid));
            EXPECT_EQ(1, pending_count(b));
            if (again) {
                v = hal_brx_ifp_vport_find_create(b, a, 100, 0, 0, 0);
                ASSERT_NE(nullptr, v);
                EXPECT_EQ(lid, v->vport_lid);
                EXPECT_EQ(0, pending_count(b));
                EXPECT_EQ(1u, kq_sim_object_count("vport"));
            } else {
                EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b)(b));
                EXPECT_EQ(0, pending_count(b));
                EXPECT_EQ(0u, kq_sim_object_count("vport"));
            }
        });
    }
}

} // namespace
