// The layer-2 SDK wrappers against the simulated chip: traces, statuses,
// the programmed-VLAN bitmap and the vports' bindings.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <hal_mdb.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api_l2.h>
#include <kq_sim.h>
#include <kq_sim_l2.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/core/hal_brx_platform_module.h"
#include "backend/brx/core/hal_brx_module.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace {

using testsupport::call_arg_nums_of;
using testsupport::call_args_of;
using testsupport::call_names;
using testsupport::calls_of;

// Drives the layer-2 wrappers against a simulated SDK and checks the status they return, the SDK
// calls they make, what they log and the records they leave. A typical test creates a VLAN to get
// a vFID, adds a vport to the fixture's interface, may arm a fault on a named SDK call, and then
// runs one wrapper. The SDK handle, the vFID maps and the vport table are global, so setup and
// teardown follow a fixed order. Recorded calls and log lines pile up, so tests clear them just
// before the step they measure.
constexpr uint32_t kPortLid = 0x10100;

class L2Wrap : public testsupport::sim_switch {
protected:
    // The base class prepares the simulator before the handle is opened. The global brx_handle
    // filled here is also what the tests pass when they read the SDK directly.
    void SetUp() override
    {
        sim_switch::SetUp();
        ASSERT_EQ(0, kq_api_open(nullptr, &brx_handle));
        // Membership changes tell the ACL engine: one without PBS entries.
        ASSERT_EQ(1, hal_brx_module_ht_create());
        hal_brx_module_new_ctx nctx{nullptr};
        acl_ = hal_brx_acl_module_new(&nctx);
        ASSERT_EQ(1, hal_brx_module_set(acl_));
        // Creating or destroying a VLAN raises this global flag, so it has to start at 0 for a
        // check on it to mean anything.
        hal_mdb_dirty_from_vlan_update = 0;
        kestd_mdb_unreg_mc_prune_set(0);
        ifp_.hal_if.key = hal_if_key{HAL_IF_TYPE_PORT, 5, 0, 0, {}};
        ifp_.hal_if.bond_id = -1;
        // Matches the default bridge of vlan_make, so a vFID made there is found again when a
        // wrapper looks it up for this interface.
        ifp_.hal_if.bridge_id = 3;
        ifp_.lid = kPortLid;
        hal_brx_ifp_pgm_vid_bmp_need_create(nullptr, &ifp_);
        // Drops what the setup itself recorded, because several tests compare the complete list of
        // calls.
        kq_sim_calls_clear();
        kestd_log_clear();
    }
    // Vports go before the hash table that refers to them, the ACL module is unregistered before
    // it is finished, and the base class comes last because the earlier steps still work on the
    // environment it set up.
    void TearDown() override
    {
        for (hal_brx_if_vport_entry *v : vports_)
            hal_brx_ifp_vport_destroy(nullptr, &ifp_, 3, v, 0);
        if (ifp_.ext_vlan_vport_ht)
            hash_table_free(ifp_.ext_vlan_vport_ht);
        hal_brx_ifp_pgm_vid_bmp_need_destroy(nullptr, &ifp_);
        if (acl_) {
            hal_brx_module_unset(acl_);
            hal_brx_module_ctx ctx{nullptr, acl_};
            hal_brx_acl_module_finish(&ctx);
        }
        sim_switch::TearDown();
    }

    // Creates the VLAN and returns the vFID recorded for it. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value; after a failure the test goes on
    // with whatever the map answers.
    uint16_t vlan_make(uint16_t vlan, uint32_t bridge = 3)
    {
        EXPECT_EQ(0, hal_brx_vlan_create(nullptr, 0, bridge, vlan));
        return static_cast<uint16_t>(hal_brx_vid_vfid_get(nullptr, bridge, vlan));
    }

    // A vport of the interface for an external VLAN, known to the SDK (lid
    // non-zero) or not.
    hal_brx_if_vport_entry *vport_make(uint16_t vlan, uint16_t int_vid, bool in_sdk = true)
    {
        auto *v = static_cast<hal_brx_if_vport_entry *>(calloc(1, sizeof(hal_brx_if_vport_entry)));
        // The lid is the vport bit combined with the internal VLAN: 300 is 0x12c, which gives
        // 0x2000012c.
        v->vport_lid = in_sdk ? (HAL_BRX_VPORT_LID_BIT | int_vid) : 0;
        v->lid = ifp_.lid;
        v->vlan = vlan;
        v->int_vid = int_vid;
        // Marks the vport as bound to no vFID. A bind replaces this value and an unbind puts it
        // back.
        v->programmed_vfid = HAL_BRX_VFID_NONE;
        // Vports on internal or dummy VLANs go into the interface's single default slot and the
        // others into the table keyed by int_vid. A second default vport would replace the first
        // in the slot, though vports_ keeps both for teardown.
        if (hal_brx_vlan_is_internal(int_vid) || hal_brx_vlan_is_dummy(int_vid)) {
            ifp_.default_vport = v;
        } else {
            if (!ifp_.ext_vlan_vport_ht)
                ifp_.ext_vlan_vport_ht = hash_table_alloc(128);
            hash_table_add(ifp_.ext_vlan_vport_ht, &v->int_vid, sizeof(v->int_vid), v);
        }
        hal_brx::vport_table_add(v);
        vports_.push_back(v);
        return v;
    }

    // Both helpers pass -1 instead of a level, so ERR and WARN lines are found alike and the
    // prefix in the text tells them apart. This one needs the full line, the next one just a part
    // of it.
    static size_t logged(const char *text) { return kestd_log_find_exact(KESTD_CAT_pd, -1, text); }
    static size_t logged_containing(const char *text) { return kestd_log_find(KESTD_CAT_pd, -1, text); }

    hal_brx_if_t ifp_{};
    std::vector<hal_brx_if_vport_entry *> vports_;
    hal_brx_module *acl_ = nullptr;
};

// One level-4 record per traced call for an SDK status with LTTng logging on
// and the tracepoint enabled, whatever the log level threshold.
TEST_F(L2Wrap, TraceRuleOfEveryWrapperShape)
{
    // Lambdas without captures convert to plain function pointers, which lets one loop run three
    // wrappers with different arguments.
    struct wrapper {
        const char *sdk_call;
        const char *func;
        const char *id_cmd; // "sdk api <id> cmd <cmd>"
        void (*call)();
    } wrappers[] = {
        {"kq_api_bridge_set", "hal_brx_vlan_create", "sdk api 19 cmd 12",
         [] { hal_brx_vlan_create(nullptr, 0, 3, 10); }},
        {"kq_api_vlan_port_pvid_set", "hal_brx_vlan_port_pvid_set", "sdk api 159 cmd 1",
         [] {
             uint8_t programmed = 0;
             hal_brx_vlan_port_pvid_set(nullptr, 1, kPortLid, 10, 0, &programmed);
         }},
        {"kq_api_mstp_inst_port_state_set", "hal_brx_mstp_inst_port_state_set", "sdk api 89 cmd 7",
         [] { hal_brx_mstp_inst_port_state_set(nullptr, 7, 2, 3, 10, kPortLid, 3); }},
    };
    // With both switches on, status 101 is still traced and 102 is not. The last two rows turn off
    // one switch at a time, and either one alone is enough to silence the trace.
    struct row {
        int status;
        int lttng;
        int tracepoint;
        bool traced;
    } rows[] = {
        {0, 1, 1, true}, {21, 1, 1, true}, {101, 1, 1, true}, {102, 1, 1, false}, {0, 0, 1, false}, {0, 1, 0, false},
    };
    // The threshold is global. It is lowered to 0 to show that a level-4 record still gets
    // through, and restored after the loops.
    const int saved_level = _min_log_level;
    _min_log_level = 0;
    for (const wrapper &w : wrappers) {
        for (const row &r : rows) {
            kestd_log_clear();
            lttng_logging = r.lttng;
            kestd_tracelog_sdk_set_api_enable(r.tracepoint);
            // The fault fires once, so it is armed again for each wrapper and row.
            ASSERT_EQ(0, kq_sim_fault_set(w.sdk_call, r.status, KQ_SIM_FAULT_ONCE, 0));
            w.call();
            // For the first wrapper and status 21 this gives "sdk api 19 cmd 12 status 21 func
            // hal_brx_vlan_create".
            const std::string text =
                std::string(w.id_cmd) + " status " + std::to_string(r.status) + " func " + w.func;
            EXPECT_EQ(r.traced ? 1u : 0u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4, text.c_str()))
                << w.func << " status " << r.status << " lttng " << r.lttng << " tracepoint " << r.tracepoint;
            // The empty text matches any record of the category, so this catches an extra or
            // differently worded record that the exact search would miss.
            EXPECT_EQ(r.traced ? 1u : 0u, kestd_log_find(KESTD_CAT_sdk_api, -1, ""));
        }
    }
    _min_log_level = saved_level;
}

TEST_F(L2Wrap, PvidSetUnderWarmStartIsBracketed)
{
    // While this flag is set, a port write is enclosed by two access control calls, the first
    // passing 1 and the second 2. Comparing the whole call list also fixes their order around the
    // write.
    issu_start = 1;
    uint8_t programmed = 0;
    EXPECT_EQ(0, hal_brx_vlan_port_pvid_set(nullptr, 1, kPortLid, 10, 0, &programmed));
    EXPECT_EQ(1, programmed);
    EXPECT_EQ((std::vector<std::string>{"kqd_dpt_set_access_control", "kq_api_vlan_port_pvid_set",
                                        "kqd_dpt_set_access_control"}),
              call_names());
    EXPECT_EQ((std::vector<unsigned long long>{1, 2}), call_arg_nums_of("kqd_dpt_set_access_control", "access"));
    kq_vlan_id_t pvid = 0;
    EXPECT_EQ(0, kq_api_vlan_port_pvid_get(brx_handle, kPortLid, &pvid));
    EXPECT_EQ(10, pvid);

    // The ingress filter is a port-state write too.
    kq_sim_calls_clear();
    EXPECT_EQ(0, hal_brx_vlan_port_ingr_filter_set(nullptr, kPortLid, 1));
    EXPECT_EQ((std::vector<std::string>{"kqd_dpt_set_access_control", "kq_api_vlan_port_ingr_filter_set",
                                        "kqd_dpt_set_access_control"}),
              call_names());
    uint32_t mode = 0;
    EXPECT_EQ(0, hal_brx_vlan_port_ingr_filter_get(nullptr, kPortLid, &mode));
    EXPECT_EQ(1u, mode);

    // Nothing programmed: no call at all, the flag says so.
    kq_sim_calls_clear();
    // The flag still holds 1 from the first call, so reading 0 proves that the wrapper wrote it.
    // The status is 0 in both cases; only the flag tells a caller whether anything was sent.
    EXPECT_EQ(0, hal_brx_vlan_port_pvid_set(nullptr, 1, kPortLid, 20, HAL_BRX_VLAN_MBR_NO_SDK, &programmed));
    EXPECT_EQ(0, programmed);
    EXPECT_TRUE(call_names().empty());
}

TEST_F(L2Wrap, VlanCreateAndDestroy)
{
    const uint16_t vfid = vlan_make(10);
    ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid);
    EXPECT_EQ(1, hal_mdb_dirty_from_vlan_update);
    EXPECT_EQ(1u, kq_sim_object_count("bridge"));

    // Still mapped: a warning and no SDK call.
    kq_sim_calls_clear();
    // The repeated create also returns 0, so the status does not tell a caller that the VLAN was
    // already there.
    EXPECT_EQ(0, hal_brx_vlan_create(nullptr, 0, 3, 10));
    EXPECT_EQ(1u, logged(("WARN vlan 10 is still mapped to vfid " + std::to_string(vfid)).c_str()));
    EXPECT_TRUE(call_names().empty());

    // The SDK answers success without a vFID: 1, nothing recorded.
    kq_sim_l2_bridge_create_invalid(1);
    // Cleared so that the check below shows that a create without a usable vFID leaves the MDB
    // flag down.
    hal_mdb_dirty_from_vlan_update = 0;
    EXPECT_EQ(1, hal_brx_vlan_create(nullptr, 0, 3, 11));
    EXPECT_EQ(1u, logged("ERR invalid returned vfid value for bridge 3 vlan 11"));
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 3, 11));
    EXPECT_EQ(0, hal_mdb_dirty_from_vlan_update);

    // A failing create is returned and records nothing.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_vlan_create(nullptr, 0, 3, 12));
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 3, 12));

    // Destroy: the bridge and both maps go; without a vFID nothing is sent
    // but the MDB is still told.
    EXPECT_EQ(0, hal_brx_vlan_destroy(nullptr, 0, 3, 10));
    EXPECT_EQ(0u, kq_sim_object_count("bridge"));
    EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(nullptr, 3, 10));
    EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(nullptr, vfid));
    kq_sim_calls_clear();
    // Cleared again, because the first destroy may have raised it and the second one has to do so
    // by itself.
    hal_mdb_dirty_from_vlan_update = 0;
    EXPECT_EQ(0, hal_brx_vlan_destroy(nullptr, 0, 3, 10));
    EXPECT_EQ(1, hal_mdb_dirty_from_vlan_update);
    EXPECT_TRUE(call_names().empty());
}

// Already there on add (22) and already gone on removal (21) are success,
// except for the single port removal, which hands back the SDK's 21.
TEST_F(L2Wrap, ExistingOnAddAndMissingOnRemovalStatuses)
{
    // Gives VLAN 100 a vFID; without one, the rows that add the vport would stop at the vFID
    // lookup and never reach the faulted call.
    vlan_make(100);
    hal_brx_if_vport_entry *v = vport_make(100, 100);
    uint8_t programmed = 0;
    // The rows run in order on the same interface and vport, so bits and bindings left by one row
    // are still there for the next.
    struct row {
        const char *what;
        const char *sdk_call;
        int status;
        kq_status_t expect;
        kq_status_t (*call)(hal_brx_if_t *, hal_brx_if_vport_entry *);
    } rows[] = {
        {"port already in the VLAN", "kq_api_vlan_ports_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, 0,
         [](hal_brx_if_t *ifp, hal_brx_if_vport_entry *vp) {
             uint8_t p;
             return hal_brx_vlan_port_single_set(nullptr, ifp, vp, 0, &p);
         }},
        {"vport already bound", "kq_api_bridge_vport_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, 0,
         [](hal_brx_if_t *ifp, hal_brx_if_vport_entry *vp) {
             uint8_t p;
             return hal_brx_vlan_port_single_set(nullptr, ifp, vp, 0, &p);
         }},
        {"vport already out of the VLAN", "kq_api_vlan_ports_set", KQ_STATUS_ENTRY_NOT_FOUND, 0,
         [](hal_brx_if_t *ifp, hal_brx_if_vport_entry *vp) {
             uint8_t p;
             // A removal is sent to the SDK for a VLAN whose bit is set, so the bit is set by hand
             // to make sure that the faulted call is reached.
             hal_brx_ifp_pgm_vid_bmp_set(ifp, vp->int_vid);
             return hal_brx_vlan_vport_single_unset(nullptr, ifp, vp, 0, &p);
         }},
        {"many VLANs already in", "kq_api_vlan_port_multi_vlan_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, 0,
         [](hal_brx_if_t *ifp, hal_brx_if_vport_entry *) {
             const kq_port_vlans_t list[] = {{200, 0, 0}};
             const hal_brx_vlan_flood_info flood{1, 0};
             return hal_brx_vlan_port_multi_set(nullptr, ifp, 0, &flood, list, 1);
         }},
        {"single port already gone", "kq_api_vlan_ports_set", KQ_STATUS_ENTRY_NOT_FOUND, KQ_STATUS_ENTRY_NOT_FOUND,
         [](hal_brx_if_t *ifp, hal_brx_if_vport_entry *) {
             hal_brx_ifp_pgm_vid_bmp_set(ifp, 3730);
             return hal_brx_vlan_port_single_unset(nullptr, ifp, 0, 3730);
         }},
    };
    for (const row &r : rows) {
        ASSERT_EQ(0, kq_sim_fault_set(r.sdk_call, r.status, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(r.expect, r.call(&ifp_, v)) << r.what;
        // Proves that the wrapper reached the faulted SDK call. Without this, a wrapper that sent
        // nothing and returned 0 would pass the rows that expect success.
        EXPECT_EQ(0u, kq_sim_faults_unfired()) << r.what;
    }
    // The single removal cleared its bit on 21; on 29 it keeps it and logs
    // at information level only.
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 3730));
    hal_brx_ifp_pgm_vid_bmp_set(&ifp_, 3730);
    kestd_log_clear();
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_RESOURCE_IN_USE, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, hal_brx_vlan_port_single_unset(nullptr, &ifp_, 0, 3730));
    // The port is still in the VLAN after this failure, and the kept bit is what lets a later
    // removal reach the SDK again.
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 3730));
    EXPECT_EQ(0u, logged_containing("ERR "));
    EXPECT_EQ(1u, kestd_log_find(KESTD_CAT_pd, KESTD_LVL_info, "int_vlan 3730 failed: "));
    (void)programmed;
}

// Follows one vport through binding and unbinding, checking the wrapper's own records and the
// simulator's list of bound vports, since the two are updated separately.
TEST_F(L2Wrap, SingleSetBindsAndUnsetUnbinds)
{
    const uint16_t vfid = vlan_make(100);
    hal_brx_if_vport_entry *v = vport_make(100, 100);
    uint8_t programmed = 0;
    EXPECT_EQ(0, hal_brx_vlan_port_single_set(nullptr, &ifp_, v, 0, &programmed));
    EXPECT_EQ(1, programmed);
    EXPECT_EQ(vfid, v->programmed_vfid);
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 100));
    uint32_t bound[4] = {};
    // On entry this is the room in the array and on return the number of vports found, so it is
    // set back to 4 before the second read.
    uint32_t n = 4;
    EXPECT_EQ(0, kq_api_bridge_vport_get(brx_handle, vfid, bound, &n));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(v->vport_lid, bound[0]);
    EXPECT_EQ((std::vector<unsigned long long>{1}), call_arg_nums_of("kq_api_port_state_set", "state"));

    EXPECT_EQ(0, hal_brx_vlan_vport_single_unset(nullptr, &ifp_, v, 0, &programmed));
    EXPECT_EQ(HAL_BRX_VFID_NONE, v->programmed_vfid);
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 100));
    n = 4;
    EXPECT_EQ(0, kq_api_bridge_vport_get(brx_handle, vfid, bound, &n));
    EXPECT_EQ(0u, n);

    // No vFID: an error unless the caller allows it, then nothing changes.
    hal_brx_if_vport_entry *w = vport_make(300, 300);
    kestd_log_clear();
    EXPECT_EQ(1, hal_brx_vlan_port_single_set(nullptr, &ifp_, w, 0, &programmed));
    EXPECT_EQ(1u, logged_containing("ERR vfid_get failed on port 0x10100 vport 0x2000012c"));
    kq_sim_calls_clear();
    // The flag turns the missing vFID into status 0, but the VLAN is still not programmed: no bit
    // is set and no SDK call is made.
    EXPECT_EQ(0, hal_brx_vlan_port_single_set(nullptr, &ifp_, w, HAL_BRX_VLAN_MBR_VFID_OPTIONAL, &programmed));
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 300));
    EXPECT_TRUE(call_names().empty());
}

// A vport whose external VLAN is a dummy VLAN is bookkeeping only.
TEST_F(L2Wrap, DummyVlanVportIsNeverProgrammed)
{
    hal_brx_if_vport_entry *v = vport_make(5000, 5000);
    // The external VLAN stays 5000 while the internal one becomes 3730. The bit expected below is
    // 3730, because the bitmap goes by int_vid.
    v->int_vid = 3730;
    ifp_.default_vport = v;
    uint8_t programmed = 1;
    EXPECT_EQ(0, hal_brx_vlan_port_single_set(nullptr, &ifp_, v, 0, &programmed));
    EXPECT_EQ(0, programmed);
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 3730));
    EXPECT_TRUE(call_names().empty());
    // Both reads return 0 without touching the count, so the 7 survives. A caller has to
    // initialise the count itself and cannot take status 0 to mean that it was filled in.
    uint32_t count = 7;
    EXPECT_EQ(0, hal_brx_vlan_ports_get(nullptr, 0, 3, 5000, nullptr, &count));
    EXPECT_EQ(0, hal_brx_bridge_vports_get(nullptr, 0, 3, 5000, nullptr, &count));
    EXPECT_EQ(7u, count);
    EXPECT_TRUE(call_names().empty());
}

// 2500 vports go to the SDK in chunks of 1024; a failing removal chunk
// leaves its vports and every later one pending unbind.
TEST_F(L2Wrap, ManyVportsBindInChunks)
{
    // Splits into two full chunks and a rest: 1024 + 1024 + 452 = 2500.
    constexpr uint16_t kCount = 2500;
    std::vector<kq_port_vlans_t> list;
    for (uint16_t vid = 1; vid <= kCount; ++vid) {
        vlan_make(vid);
        vport_make(vid, vid);
        list.push_back(kq_port_vlans_t{vid, 0, 0});
    }
    kq_sim_calls_clear();
    const hal_brx_vlan_flood_info flood{1, 0};
    EXPECT_EQ(0, hal_brx_vlan_port_multi_set(nullptr, &ifp_, 0, &flood, list.data(), kCount));
    EXPECT_EQ((std::vector<unsigned long long>{1024, 1024, 452}),
              call_arg_nums_of("kq_api_bridge_vport_multi_set", "count"));
    // Only the binding is sent in chunks; the port state is set once for each vport.
    EXPECT_EQ(kCount, calls_of("kq_api_port_state_set").size());
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, kCount));

    kq_sim_calls_clear();
    kestd_log_clear();
    // The second chunk fails and the third, with 452 vports, is not sent, hence two calls below.
    // That leaves 2500 - 1024 = 1476 vports pending.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_multi_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
    hal_brx_vlan_port_multi_unset(nullptr, &ifp_, 0, 3, list.data(), kCount);
    EXPECT_EQ((std::vector<unsigned long long>{1024, 1024}), call_arg_nums_of("kq_api_bridge_vport_multi_set", "count"));
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_pd, KESTD_LVL_info, "vport unbind pending set : 1 num elem 1024 "));
    // A failed unbind does not keep the port in the VLANs: the membership removal is still sent,
    // in one call, and the bits are cleared.
    EXPECT_EQ(1u, calls_of("kq_api_vlan_port_multi_vlan_set").size());
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 1));
    // The vports were handed to the interface layer to go.
    EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(nullptr, HAL_BRX_VPORT_LID_BIT | 1));
    // The pointers are dropped so that TearDown does not destroy these vports a second time.
    vports_.clear();
}

// Marking a vport returns its entry with the pending flag set. A lid that belongs to no vport
// gives null, so callers have to check before using the result.
TEST_F(L2Wrap, FailedUnbindMarksPending)
{
    vlan_make(100);
    hal_brx_if_vport_entry *v = vport_make(100, 100);
    ASSERT_EQ(v, hal_brx_vport_bridge_unbind_pending(nullptr, v->vport_lid));
    EXPECT_EQ(HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND, v->pending_flags);
    EXPECT_EQ(nullptr, hal_brx_vport_bridge_unbind_pending(nullptr, 0x20000999));
}

TEST_F(L2Wrap, FloodBlockReadsBeforeItWrites)
{
    const uint16_t vfid = vlan_make(100);
    hal_brx_if_vport_entry *v = vport_make(100, 100);
    // The last argument chooses the direction: 1 blocks and is sent as command 23, 0 unblocks and
    // is sent as command 24.
    EXPECT_EQ(0, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 1));
    EXPECT_EQ((std::vector<unsigned long long>{23}), call_arg_nums_of("kq_api_fdb_flood_control_set", "cmd"));
    // Blocking a blocked vport, unblocking twice: one set call in all.
    kq_sim_calls_clear();
    // The vport starts out blocked, so blocking it again sends nothing, the first unblock sends
    // 24, and the second finds nothing to do.
    EXPECT_EQ(0, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 1));
    EXPECT_EQ(0, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 0));
    EXPECT_EQ(0, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 0));
    EXPECT_EQ((std::vector<unsigned long long>{24}), call_arg_nums_of("kq_api_fdb_flood_control_set", "cmd"));
    uint32_t count = 0;
    // The null list asks for the number of blocked vports without fetching them.
    EXPECT_EQ(0, kq_api_fdb_flood_control_get(brx_handle, 0, vfid, 1, &count, nullptr));
    EXPECT_EQ(0u, count);

    // Either read failing: its status, logged, nothing set.
    EXPECT_EQ(0, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 1));
    // The wrapper reads twice before it writes, and each pass fails one of the reads. Since the
    // first pass changes nothing, the second starts from the same blocked state.
    for (uint32_t nth : {1u, 2u}) {
        kq_sim_calls_clear();
        kestd_log_clear();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_flood_control_get", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_NTH, nth));
        EXPECT_EQ(KQ_STATUS_DEVICE_ERROR, hal_brx_fdb_flood_block_single_set(nullptr, &ifp_, 0, 100, 1, 0)) << nth;
        EXPECT_TRUE(calls_of("kq_api_fdb_flood_control_set").empty()) << nth;
        EXPECT_EQ(1u, logged_containing("flood control get failed for vfid")) << nth;
    }
    (void)v;
}

// A failed many-VLAN add clears only the bits it set: a VLAN programmed
// before keeps its bit, so its removal still reaches the SDK.
TEST_F(L2Wrap, FailedManyVlanAddKeepsEarlierBits)
{
    // Sets the bit without any SDK call, standing for a VLAN that an earlier add had programmed.
    hal_brx_ifp_pgm_vid_bmp_set(&ifp_, 10);
    const kq_port_vlans_t list[] = {{10, 0, 0}, {20, 0, 0}};
    const hal_brx_vlan_flood_info flood{1, 0};
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_port_multi_vlan_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0));
    EXPECT_EQ(KQ_STATUS_DEVICE_ERROR, hal_brx_vlan_port_multi_set(nullptr, &ifp_, 0, &flood, list, 2));
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 10));
    EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp_, 20));
    kq_sim_calls_clear();
    // The status is not checked because the simulated port never joined VLAN 10; what counts is
    // that the removal was sent.
    hal_brx_vlan_port_single_unset(nullptr, &ifp_, 0, 10);
    EXPECT_EQ(1u, calls_of("kq_api_vlan_ports_set").size());
}

// Which lids get the learn mode; the flush that learning off brings is the
// MAC table's (tests/fdb), so these rows keep it suppressed.
TEST_F(L2Wrap, PortLearnModeOfVportAndPort)
{
    constexpr uint32_t kVport = HAL_BRX_VPORT_LID_BIT | 100;
    // An interface without an external VLAN gets the mode on its vport first and then on the port
    // itself. With external VLAN 100 the port's own lid is left alone, since the mode is meant for
    // that vport. Without a vport nothing is sent, not even for the port, and the status is still
    // 0.
    struct row {
        const char *what;
        uint32_t ext_vlan;
        bool vport;
        uint32_t mode;
        uint32_t host_flags;
        std::vector<unsigned long long> lids;
    } rows[] = {
        {"vport, port without external VLAN", 0, true, 1, 0, {kVport, kPortLid}},
        {"vport, port with external VLAN", 100, true, 1, 0, {kVport}},
        {"learning off", 0, true, 0, HAL_IF_FLAG_NO_LEARN_FLUSH, {kVport, kPortLid}},
        {"no vport: no call", 0, false, 0, HAL_IF_FLAG_NO_LEARN_FLUSH, {}},
    };
    for (const row &r : rows) {
        hal_brx_if_t ifp{};
        ifp.hal_if.key = hal_if_key{HAL_IF_TYPE_PORT, 5, r.ext_vlan, 0, {}};
        ifp.hal_if.flags = r.host_flags;
        ifp.lid = kPortLid;
        hal_brx_if_vport_entry v{};
        v.vport_lid = kVport;
        v.int_vid = 100;
        if (r.vport) {
            // The table refers to an entry on the stack, so it is freed before the end of the same
            // pass, while the entry still exists.
            ifp.ext_vlan_vport_ht = hash_table_alloc(8);
            hash_table_add(ifp.ext_vlan_vport_ht, &v.int_vid, sizeof(v.int_vid), &v);
        }
        kq_sim_calls_clear();
        kestd_log_clear();
        EXPECT_EQ(0, hal_brx_fdb_fid_port_learn_mode_set(nullptr, &ifp, 0, 100, r.mode)) << r.what;
        EXPECT_EQ(r.lids, call_arg_nums_of("kq_api_fdb_port_learn_mode_set", "lid")) << r.what;
        if (ifp.ext_vlan_vport_ht)
            hash_table_free(ifp.ext_vlan_vport_ht);
    }
}

// A batch can succeed in part, so the status alone is not enough: the processed count tells the
// caller how many addresses were dealt with.
TEST_F(L2Wrap, MacBatchReportsWhatWentThrough)
{
    const uint16_t vfid = vlan_make(100);
    // Allows 60 addresses on the vFID, so a batch of 100 stores 60 and fails for 100 - 60 = 40.
    ASSERT_EQ(0, hal_brx_fdb_uc_limit_fid_set(nullptr, KQ_ACCESS_CMD_SET, 0, 3, 100, 60));
    std::vector<kq_fdb_uc_mac_addr_params_t> macs(100);
    for (uint32_t i = 0; i < macs.size(); ++i) {
        macs[i].fid_vid = vfid;
        // The index is spread over the last two bytes to make the addresses distinct. With 100
        // entries byte 4 stays 0 and byte 5 runs from 0 to 99.
        macs[i].mac_addr[4] = static_cast<uint8_t>(i >> 8);
        macs[i].mac_addr[5] = static_cast<uint8_t>(i);
        macs[i].log_port = kPortLid;
    }
    uint32_t processed = 0;
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, 1, macs.data(), 100, &processed));
    EXPECT_EQ(60u, processed);
    EXPECT_EQ(1u, logged((std::string("ERR Batch cmd 1 failed for 40 macs : ") +
                          kq_status_str(KQ_STATUS_NO_RESOURCES)).c_str()));
    uint32_t count = 0;
    EXPECT_EQ(0, hal_brx_fdb_uc_fid_count_get(nullptr, 0, 3, 100, &count));
    EXPECT_EQ(60u, count);

    // An answer beyond the batch is read as nothing processed, not a wrap.
    kq_sim_l2_mac_batch_handback(150);
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, 1, macs.data(), 100, &processed));
    EXPECT_EQ(0u, processed);

    // Deleting all of them, the 40 never added included: 21 counts as done.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, 3, macs.data(), 100, &processed));
    EXPECT_EQ(100u, processed);
    EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));
}

// When the bridge and VLAN have a group, its number replaces the instance the caller passed, both
// for the VLAN list and for the port state.
TEST_F(L2Wrap, PvstGroupStandsInForTheInstance)
{
    const uint16_t vfid = vlan_make(100);
    // Both instances exist, so the simulator could accept either one and only the recorded inst
    // argument shows which was used.
    ASSERT_EQ(0, hal_brx_mstp_inst_set(nullptr, 1, 0, 2));
    ASSERT_EQ(0, hal_brx_mstp_inst_set(nullptr, 1, 0, 42));
    hal_brx_bridge_vlan_info *bv = hal_brx_bridge_vlan_database_add(3, 100);
    hal_brx_vlan_stg_mapping_entry stg{};
    stg.stg = 42;
    bv->stg = &stg;
    kq_sim_calls_clear();
    EXPECT_EQ(0, hal_brx_mstp_inst_vlan_single_set(nullptr, 1, 0, 3, 2, 100));
    EXPECT_EQ(0, hal_brx_mstp_inst_port_state_set(nullptr, 0, 2, 3, 100, kPortLid, 3));
    EXPECT_EQ((std::vector<unsigned long long>{42}), call_arg_nums_of("kq_api_mstp_inst_vlan_list_set", "inst"));
    EXPECT_EQ((std::vector<unsigned long long>{42}), call_arg_nums_of("kq_api_mstp_inst_port_state_set", "inst"));
    uint32_t state = 0;
    // This read is given no bridge and names instance 42 directly, which confirms that the state
    // was stored there.
    EXPECT_EQ(0, hal_brx_mstp_inst_port_state_get(nullptr, 0, 42, 100, kPortLid, &state));
    EXPECT_EQ(3u, state);
    // Deleting hands the record back for the caller to free. It must go before the test ends
    // because it points to stg on the stack, and its removal is also what takes the group away for
    // the next check.
    free(hal_brx_bridge_vlan_database_delete(3, 100));

    // Without a group the caller's instance is used.
    kq_sim_calls_clear();
    EXPECT_EQ(0, hal_brx_mstp_inst_port_state_set(nullptr, 0, 2, 3, 100, kPortLid, 2));
    EXPECT_EQ((std::vector<unsigned long long>{2}), call_arg_nums_of("kq_api_mstp_inst_port_state_set", "inst"));
    (void)vfid;
}

// The caller's count is the capacity: no more is read or translated.
TEST_F(L2Wrap, InstanceVlanListReadStaysWithinCapacity)
{
    ASSERT_EQ(0, hal_brx_mstp_inst_set(nullptr, 1, 0, 5));
    const uint16_t vlans[] = {10, 11, 12, 13, 14};
    for (uint16_t v : vlans)
        vlan_make(v);
    ASSERT_EQ(0, hal_brx_mstp_inst_vlan_list_set(nullptr, 1, 0, 5, vlans, 5, 3));
    // One element longer than the capacity passed in; the 0xbeef at the end shows whether anything
    // is written past it.
    uint16_t out[4] = {0, 0, 0, 0xbeef};
    // Goes in as the capacity and comes back as the number written. Five VLANs are in the instance
    // but 3 comes back, so a full array may mean that more were left out.
    uint32_t count = 3;
    EXPECT_EQ(0, hal_brx_mstp_inst_vlan_list_get(nullptr, 0, 5, out, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(10, out[0]);
    EXPECT_EQ(11, out[1]);
    EXPECT_EQ(12, out[2]);
    EXPECT_EQ(0xbeef, out[3]);
    // An instance still holding VLANs cannot go.
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, hal_brx_mstp_inst_set(nullptr, 3, 0, 5));
}

// Allocates and releases a vFID that belongs to no bridge and VLAN pair, so the caller alone keeps
// track of it.
TEST_F(L2Wrap, FidOutsideVlans)
{
    uint16_t vfid = 0;
    EXPECT_EQ(0, hal_brx_fid_alloc(nullptr, &vfid));
    EXPECT_NE(HAL_BRX_VID_VFID_NONE, vfid);
    EXPECT_EQ(0, hal_brx_fid_dealloc(nullptr, vfid));
    kq_sim_l2_bridge_create_invalid(1);
    // The SDK call itself succeeds here, but the wrapper checks the vFID it got and returns 1, so
    // a caller is not told 0 for an unusable value.
    EXPECT_EQ(1, hal_brx_fid_alloc(nullptr, &vfid));
    EXPECT_EQ(1u, logged("ERR SDK returned vfid value is invalid!"));
    // An unknown vFID gives the SDK's not-found status unchanged, unlike the vport removal above,
    // which turns it into success.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_fid_dealloc(nullptr, 4095));
}

} // namespace
