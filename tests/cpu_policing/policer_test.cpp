// CPU policers of the trap groups: units, what start leaves on the chip,
// the "/config/copp/" nodes, policers.conf, updates from other subsystems
// and the drop counters.
#include <algorithm>
#include <kq_sim_objects.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <optional>
#include <cstring>

#include <kestd_test.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_policer.h"
#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "backend/brx/host_ifc/hal_brx_policer_units.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "tests/cpu_policing/policing_fixture.h"

namespace policing {
namespace {

using units = policing_switch;
using policers = policing_switch;

// One conversion: the meter, rate and bursts given, then the answer and the burst exponents
// wanted. In rows where ok is 0 the wanted exponents are 0, as a refused conversion leaves no old
// rate or burst behind.
struct units_case {
    const char *what;
    uint32_t meter;
    uint32_t rate_units;
    uint64_t cir, cbs, ebs;
    uint8_t ok;
    uint32_t want_cbs, want_ebs;
};

// Bursts become exponents of two. 1000 packets give 10, as 2^10 is 1024; with no burst, 1.5 x 1000
// = 1500 gives 11, as 2^11 is 2048. Traffic bursts follow the rate unit: 16 in units of 10^3 gives
// 4, while in 10^6 it is 16000, which gives 14. A packet meter needs a rate and a traffic meter
// does not; nor does the latter derive a missing burst from the rate, as 100000 with burst 0 gives
// the floor of 4.
TEST_F(units, RatesAndBurstsBecomeSdkUnits)
{
    const units_case cases[] = {
        {"packets 1000/1000", 0, 0, 1000, 1000, 1000, 1, 10, 10},
        {"packets, no burst: 1.5 x cir", 0, 0, 1000, 0, 0, 1, 11, 11},
        {"packets, the rate's own floor wins", 0, 0, 1000000, 10, 10, 1, 6, 6},
        {"packets, at most 2^24", 0, 0, 1000, 1u << 30, 5, 1, 24, 4},
        {"packets without a rate", 0, 0, 0, 10, 10, 0, 0, 0},
        {"traffic in 10^3, burst 16", 1, 1, 0, 16, 16, 1, 4, 4},
        {"traffic in 10^6, burst 16", 1, 0, 0, 16, 16, 1, 14, 14},
        {"traffic, at least 4", 1, 1, 100000, 0, 1, 1, 4, 4},
        {"traffic, at most 26", 1, 0, 0, 4000000000ull, 4000000000ull, 1, 26, 26},
        {"unknown meter", 2, 0, 1000, 1000, 1000, 0, 0, 0},
    };
    for (const units_case &c : cases) {
        SCOPED_TRACE(c.what);
        kestd_log_clear();
        kq_policer_attributes_t a{};
        a.ir_units = c.rate_units;
        a.red_action = 1;
        // The rates and bursts start at 77, a value no row wants, so a field the conversion forgot
        // to write would show.
        a.eir = a.cir = a.cbs = a.ebs = 77;
        EXPECT_EQ(c.ok, hal_brx_policer_units_get(c.meter, 0, c.cir, c.cbs, c.ebs, &a));
        EXPECT_EQ(c.want_cbs, a.cbs);
        EXPECT_EQ(c.want_ebs, a.ebs);
        // On a refused conversion the rate is 0 and not the 77 put in before.
        EXPECT_EQ(c.ok ? c.cir : 0u, a.cir);
        EXPECT_EQ(0u, a.eir);
        EXPECT_EQ(1u, a.red_action) << "the words around the rates stay";
        // The error line is for the unknown meter alone; the packet row without a rate also
        // answers 0 but does not log it.
        EXPECT_EQ(c.meter == 2, logged("ERR unknown meter_type 2"));
    }
}

// Every group is sorted into one of three kinds: unpoliced ones have no binding, those in
// kOwnGroups have a policer that no other group shares, and the rest are bound to the catch-all.
TEST_F(policers, StartLeavesTheCatchAllAndEightOwnPolicers)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        ASSERT_NE(HAL_BRX_POLICER_ID_NONE, catch_all);
        // Read from the simulated chip, not from the driver's record, so it shows what was really
        // programmed.
        const kq_policer_attributes_t ca = policer(catch_all);
        EXPECT_EQ(1000u, ca.cir);
        EXPECT_EQ(10u, ca.cbs) << "exponent of 1000 packets";
        EXPECT_EQ(10u, ca.ebs);
        EXPECT_EQ(1u, ca.is_host_ifc_policer);
        EXPECT_TRUE(logged("No catch-all rule. Set catch-all pol to default value"));
        // No record exists after start: group 8 gets a policer of its own only through a later
        // update.
        EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, ip2me_policer.id);

        std::vector<uint64_t> own;
        for (uint32_t g = 0; g < HAL_BRX_TRAP_GROUP_COUNT; ++g) {
            SCOPED_TRACE(g);
            const bool is_own = std::count(kOwnGroups.begin(), kOwnGroups.end(), g) != 0;
            const bool unpoliced = std::count(kUnpolicedGroups.begin(), kUnpolicedGroups.end(), g) != 0;
            if (unpoliced) {
                EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, bound(g));
            } else if (is_own) {
                EXPECT_NE(catch_all, bound(g));
                EXPECT_NE(HAL_BRX_POLICER_ID_NONE, bound(g));
                // The table row and the chip must name the same policer, since later edits and
                // destroys go by the id in the row.
                EXPECT_EQ(bound(g), row(g).policer_id);
                own.push_back(bound(g));
            } else {
                EXPECT_EQ(catch_all, bound(g));
            }
            // The flag has to be clear once start is over. While it is set, an update is answered
            // with 1 but not sent to the chip, as the span group's test further down shows.
            EXPECT_EQ(0, row(g).flags & HAL_BRX_TRAP_POL_UPDATED) << "settled";
        }
        // unique only finds equal neighbours, so the ids are sorted first; it returns the end when
        // there is no duplicate.
        std::sort(own.begin(), own.end());
        EXPECT_EQ(own.end(), std::unique(own.begin(), own.end())) << "one policer per group";
        // The catch-all and the eight own policers, and nothing left over from start.
        EXPECT_EQ(9u, kq_sim_object_count("policer"));
        EXPECT_EQ(100u, policer(bound(6)).cir);
        EXPECT_EQ(2000u, policer(bound(9)).cir);
        EXPECT_EQ(200u, policer(bound(12)).cir);

        // The driver's software limiter goes off for every policed group.
        std::vector<unsigned long long> limited;
        for (uint32_t g = 0; g < HAL_BRX_TRAP_GROUP_COUNT; ++g)
            if (row(g).flags & HAL_BRX_TRAP_POL_SW_LIMITER_OFF)
                limited.push_back(g);
        // The expected list is built in ascending group order, so this checks the order of the
        // calls as well as which groups they were for.
        EXPECT_EQ(limited, call_arg_nums_of("kqd_access_reg_sw_rate_limiter_set", "index"));
        EXPECT_EQ(28u, limited.size());
    });
}

// The rate, burst and enable nodes are the operator's to write, while the group number under /run
// is read only. Values out of range are refused by the node itself with an invalid-argument error.
TEST_F(policers, NodesExistForTheOperatorGroupsOnly)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        EXPECT_EQ("1000\n", kestd::zof_read("/config/copp/bgp/rate"));
        EXPECT_EQ("1000\n", kestd::zof_read("/config/copp/bgp/burst"));
        EXPECT_EQ("1\n", kestd::zof_read("/config/copp/bgp/enable"));
        EXPECT_EQ("16\n", kestd::zof_read("/run/trap_groups/bgp/tg_id"));
        EXPECT_EQ(ZOF_ERR_PERM, kestd::zof_write("/run/trap_groups/bgp/tg_id", "3"));
        EXPECT_STREQ("HAL_BRX_BGP_TRAP_GROUP", kestd_zof_help("/config/copp/bgp/rate"));
        EXPECT_TRUE(zof_exists("/config/copp/catch_all/rate"));
        EXPECT_TRUE(zof_exists("/config/copp/span_cpu/enable"));
        for (const char *absent : {"/config/copp/zav/rate", "/config/copp/NA/rate", "/run/trap_groups/NA/tg_id"})
            EXPECT_FALSE(zof_exists(absent)) << absent;
        EXPECT_EQ(ZOF_ERR_INVAL, kestd::zof_write("/config/copp/bgp/rate", "5")) << "below 10";
        EXPECT_EQ(ZOF_ERR_INVAL, kestd::zof_write("/config/copp/bgp/burst", "10001"));
    });
}

TEST_F(policers, PolicersConfGivesAGroupItsOwnPolicer)
{
    file("/etc/velorin/control-plane/policers.conf", "# operator settings\n"
                                                     "copp/bgp/rate = 500\n"
                                                     "copp/bgp/burst = 64\n"
                                                     "copp/bfd/enable = maybe\n"
                                                     "other/key = 1\n");
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t bgp = bound(16);
        ASSERT_NE(catch_all_policer.id, bgp);
        EXPECT_EQ(500u, policer(bgp).cir);
        // 64 is 2^6, so the exponent is 6.
        EXPECT_EQ(6u, policer(bgp).cbs) << "exponent of 64 packets";
        EXPECT_EQ(catch_all_policer.id, bound(17)) << "a refused value leaves bfd as it was";
        EXPECT_TRUE(logged_containing("policers.conf:4"));
        EXPECT_FALSE(logged("ERR Failed to load trap-group policy config"));
    });
}

TEST_F(policers, AMissingPolicersConfIsLoggedAndStartGoesOn)
{
    isolated([&] {
        // Removed before the policers start, as the file is read during that start.
        std::remove(full("/etc/velorin/control-plane/policers.conf").c_str());
        ASSERT_TRUE(bring_up_with_policers());
        EXPECT_TRUE(logged("ERR Failed to load trap-group policy config"));
    });
}

// Switching acl_log, group 18, off binds it to the catch-all and destroys its policer, so the
// count goes from 9 to 8. Switching it on makes a new policer; the old id is not expected to come
// back.
TEST_F(policers, EnableNodeMovesAGroupBetweenItsOwnPolicerAndTheCatchAll)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        const uint64_t acl_log = bound(18);
        ASSERT_EQ(0, kestd::zof_write("/config/copp/acl_log/enable", "0"));
        EXPECT_EQ(catch_all, bound(18));
        EXPECT_FALSE(kq_sim_object_exists("policer", acl_log)) << "destroyed";
        EXPECT_EQ(8u, kq_sim_object_count("policer"));

        // Disabled: rate writes change nothing on the chip.
        kq_sim_calls_clear();
        // The write is accepted although the chip is not touched: the rate is kept in the group's
        // row and used when policing is switched on again below.
        ASSERT_EQ(0, kestd::zof_write("/config/copp/acl_log/rate", "300"));
        EXPECT_TRUE(logged("Policer disabled for trap_group 18"));
        EXPECT_EQ(0u, kq_sim_call_count());

        // Enabled again: a new policer of its own with the current rate.
        ASSERT_EQ(0, kestd::zof_write("/config/copp/acl_log/enable", "1"));
        const uint64_t again = bound(18);
        EXPECT_NE(catch_all, again);
        EXPECT_NE(HAL_BRX_POLICER_ID_NONE, again);
        // 300 is the rate written while the group was disabled, not the one its former policer
        // had.
        EXPECT_EQ(300u, policer(again).cir);
        EXPECT_EQ(catch_all, bound(0)) << "the catch-all stays where it was";

        // The catch-all group itself has nothing to fall back to.
        ASSERT_EQ(0, kestd::zof_write("/config/copp/catch_all/enable", "0"));
        EXPECT_EQ(catch_all, bound(0));
        EXPECT_TRUE(kq_sim_object_exists("policer", catch_all));
    });
}

// What a rate write does depends on the policer the group is on. The catch-all group and a group
// with its own policer have it edited in place under the same id; a group that shares the
// catch-all gets a new policer, so that the others' rate does not change with it.
TEST_F(policers, RateWritesEditOwnPolicersAndSplitGroupsOffTheCatchAll)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;

        ASSERT_EQ(0, kestd::zof_write("/config/copp/catch_all/rate", "2000"));
        EXPECT_EQ(catch_all, bound(0)) << "edited in place";
        EXPECT_EQ(2000u, policer(catch_all).cir);
        // The driver's record of the catch-all must follow the chip, because groups on the
        // catch-all take their rates from it.
        EXPECT_EQ(2000u, catch_all_policer.attr.cir);

        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "700"));
        const uint64_t bgp = bound(16);
        EXPECT_NE(catch_all, bgp);
        EXPECT_EQ(700u, policer(bgp).cir);
        EXPECT_EQ(catch_all, bound(15)) << "the other groups stay on the catch-all";

        // The calls are cleared so that the count below covers only the repeated write of 700.
        kq_sim_calls_clear();
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "700"));
        EXPECT_EQ(0u, sdk_calls("kq_api_policer_set")) << "nothing changed";
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/burst", "4000"));
        EXPECT_EQ(bgp, bound(16));
        // 4000 packets give 12, as 2^12 is 4096. The one burst node sets both the committed and
        // the excess burst.
        EXPECT_EQ(12u, policer(bgp).cbs);
        EXPECT_EQ(12u, policer(bgp).ebs);
    });
}

// A rate write the chip refuses fails the write: the error line is the
// group's alone, the rates kept are told on a line of their own, and the
// node reads the rate in force again.
TEST_F(policers, ARefusedRateWriteKeepsTheRateInForce)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        // bgp is still on the catch-all, so the first policer call of the write is the creation of
        // its own policer. Its refusal comes before any binding is touched.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_NE(0, kestd::zof_write("/config/copp/bgp/rate", "700"));
        EXPECT_TRUE(logged("ERR Trap grp 16 policer update failed"));
        EXPECT_TRUE(logged("Trap grp 16 keeps rate 1000 burst 1000"));
        EXPECT_EQ("1000\n", kestd::zof_read("/config/copp/bgp/rate"));
        EXPECT_EQ(catch_all, bound(16));
    });
}

// A run-time write the chip refuses part of never leaves a group unpoliced
// nor a policer named by nothing: the group stays on the policer it had (or
// gets one of its own again), the write fails and the node reads what the
// chip holds.
struct refused_write_case {
    const char *what;
    const char *path;
    const char *value;
    const char *call;   // refused on its nth call from the write on
    uint32_t nth;
    bool on_own;        // the group ends on a policer of its own, else on the catch-all
    const char *reads;  // what the node reads afterwards
};

// The fault's position picks the step that fails. A rate write on a shared group creates a
// policer, unbinds the catch-all, then binds the new one, so bind call 1 is the unbind and 2 the
// bind. A disable unbinds the own policer as bind call 1, destroys it as policer call 1 and binds
// the catch-all as bind call 2.
TEST_F(policers, ARefusedBindOrUnbindLeavesTheGroupPolicedAndFailsTheWrite)
{
    const refused_write_case cases[] = {
        {"rate: the catch-all cannot be unbound", "/config/copp/arp/rate", "500",
         "kq_api_host_ifc_policer_bind_set", 1, false, "1000\n"},
        {"rate: the new policer cannot be bound", "/config/copp/arp/rate", "500",
         "kq_api_host_ifc_policer_bind_set", 2, false, "1000\n"},
        {"disable: the own policer cannot be unbound", "/config/copp/acl_log/enable", "0",
         "kq_api_host_ifc_policer_bind_set", 1, true, "1\n"},
        {"disable: the own policer cannot be destroyed", "/config/copp/acl_log/enable", "0",
         "kq_api_policer_set", 1, true, "1\n"},
        {"disable: the catch-all cannot be bound", "/config/copp/acl_log/enable", "0",
         "kq_api_host_ifc_policer_bind_set", 2, true, "1\n"},
    };
    for (const refused_write_case &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(bring_up_with_policers());
            // arp is group 13 and starts on the catch-all; acl_log is group 18 and starts on a
            // policer of its own.
            const uint32_t group = std::string(c.path).find("arp") != std::string::npos ? 13 : 18;
            const uint64_t catch_all = catch_all_policer.id;
            const uint64_t ip2me = ip2me_policer.id;
            // Taken after start, so the count afterwards shows both a policer leaked by the failed
            // write and one lost by it.
            const size_t policers_before = kq_sim_object_count("policer");
            ASSERT_EQ(0, kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            EXPECT_NE(0, kestd::zof_write(c.path, c.value));
            EXPECT_EQ(ip2me, ip2me_policer.id) << "the ip2me group's record is not this group's";
            // No fault may be left waiting: that proves the write got as far as the nth call and
            // the refusal really happened.
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            const uint64_t now = bound(group);
            EXPECT_NE(HAL_BRX_POLICER_ID_NONE, now) << "never unpoliced";
            EXPECT_EQ(now, row(group).policer_id) << "the row names what the chip holds";
            EXPECT_EQ(c.on_own, now != catch_all);
            // The count alone would miss a leaked policer that makes up for a lost one, so the
            // loop below also asks that each remaining policer has a user.
            EXPECT_EQ(policers_before, kq_sim_object_count("policer")) << "none made or left named by nothing";
            for (uint64_t id : kq_sim_object_ids("policer"))
                EXPECT_NE(0u, kq_sim_object_users("policer", id)) << "policer " << id << " is bound to nothing";
            EXPECT_EQ(c.reads, kestd::zof_read(c.path));
            EXPECT_TRUE(logged_containing("ERR"));

            // Once the chip takes it, the same write goes through.
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0, kestd::zof_write(c.path, c.value));
            // The retried write ends the other way round from the refused one: the rate rows,
            // which stayed on the catch-all, now have their own policer, and the disable rows are
            // now on the catch-all.
            EXPECT_EQ(!c.on_own, bound(group) != catch_all);
        });
    }
}

// An update from another subsystem whose bind is refused answers 0 and
// leaves the group as it was; a policer made for it is destroyed again.
TEST_F(policers, AnUpdateWhoseBindIsRefusedFails)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        const size_t policers_before = kq_sim_object_count("policer");
        // Starting from the row's present attributes makes the rate the only difference, so
        // nothing else can be the reason for the update.
        kq_policer_attributes_t a = row(8).sdk_attr;
        a.cir = 4000;
        // Group 8 is on the catch-all, so bind call 1 is the unbind, which passes, and call 2
        // binds the new policer and is refused. The catch-all has to be bound again and the new
        // policer destroyed.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(0, hal_brx_trap_policer_update(8, &a));
        EXPECT_EQ(catch_all, bound(8));
        EXPECT_EQ(catch_all, row(8).policer_id);
        EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, ip2me_policer.id);
        EXPECT_EQ(catch_all_policer.attr.cir, row(8).sdk_attr.cir);
        EXPECT_EQ(policers_before, kq_sim_object_count("policer"));

        // A group on its own policer: a refused bind after the edit puts
        // the rates back.
        const uint64_t span = bound(31);
        a = row(31).sdk_attr;
        a.cir = 900;
        // With its binding unreadable the group counts as unbound, so the update binds again after
        // the edit; without this fault there would be no bind for the next one to refuse.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(span, bound(31));
        // The edit to 900 had already reached the chip when the bind failed, so 100 here means
        // that it was edited back.
        EXPECT_EQ(100u, policer(span).cir);
        EXPECT_EQ(100u, row(31).sdk_attr.cir);
        // A failed update must not leave the flag set, or the next one would be taken as already
        // done and never sent.
        EXPECT_EQ(0, row(31).flags & HAL_BRX_TRAP_POL_UPDATED);
    });
}

// Each line is wanted exactly once over both writes. The first write takes bgp off the catch-all
// and so makes a policer and changes the binding; the second finds the group on its own policer
// and only edits it, so it adds no bind or unbind line.
TEST_F(policers, PolicerAndBindingSetsAreTraced)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        // Both switches are turned on after start, and the log is cleared after them, so that
        // start's own policer calls are not counted.
        lttng_logging = 1;
        kestd_tracelog_sdk_set_api_enable(1);
        kestd_log_clear();
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "700"));  // create, unbind, bind
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "800"));  // edit
        for (const char *line : {"sdk api 93 cmd 12 status 0 func policer_set",
                                 "sdk api 73 cmd 26 status 0 func policer_bind",
                                 "sdk api 73 cmd 25 status 0 func policer_bind",
                                 "sdk api 93 cmd 2 status 0 func policer_set"})
            EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, -1, line)) << line;
    });
}

// Follows group 8 through the ways an update can end: an unknown group answers 0, a different
// meter type answers 1 without any SDK call, and a real change gives the group a policer of its
// own. A refused creation answers 0 and leaves the group on the catch-all.
TEST_F(policers, UpdatesFromOtherSubsystems)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        kq_policer_attributes_t a = row(8).sdk_attr;
        a.cir = 4000;
        // The attributes are in SDK units already, so 13 is an exponent, a burst of 2^13 = 8192
        // packets.
        a.cbs = a.ebs = 13;

        // Unknown group, other meter.
        EXPECT_EQ(0, hal_brx_trap_policer_update(40, &a));
        EXPECT_TRUE(logged("ERR unknown trap group 40, or group has no policer"));
        kq_policer_attributes_t bytes = a;
        bytes.meter_type = 1;
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_trap_policer_update(8, &bytes));
        EXPECT_EQ(0u, kq_sim_call_count());

        // Group 8 on the catch-all gets the ip2me policer.
        EXPECT_EQ(1, hal_brx_trap_policer_update(8, &a));
        const uint64_t ip2me = bound(8);
        EXPECT_NE(catch_all, ip2me);
        // For this group the policer is also kept in ip2me_policer, so row, record and chip have
        // to change together.
        EXPECT_EQ(ip2me, ip2me_policer.id);
        EXPECT_EQ(4000u, policer(ip2me).cir);
        EXPECT_EQ(catch_all, bound(7));

        // Disabling the group destroys it and forgets the record.
        ASSERT_EQ(0, kestd::zof_write("/config/copp/ip2me/enable", "0"));
        EXPECT_EQ(catch_all, bound(8));
        // If the record outlived the policer it would name an id that is no longer on the chip.
        EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, ip2me_policer.id);
        EXPECT_FALSE(kq_sim_object_exists("policer", ip2me));

        // A create the chip refuses: no record, the group stays on the catch-all.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_trap_policer_update(8, &a));
        EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, ip2me_policer.id);
        EXPECT_EQ(catch_all, bound(8));
        EXPECT_EQ(catch_all, row(8).policer_id);
        // The row goes back to the catch-all's rate, not the 4000 asked for, so it still tells the
        // rate in force.
        EXPECT_EQ(catch_all_policer.attr.cir, row(8).sdk_attr.cir);
    });
}

// Group 31 has a policer of its own at rate 100. A refused edit leaves chip, row and flag
// untouched, so the same request can be sent again. After an edit that passes, further ones answer
// 1 but are held back until the span reset.
TEST_F(policers, AnEditTheChipRefusesChangesNothing)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t span = bound(31);
        kq_policer_attributes_t a = row(31).sdk_attr;
        a.cir = 900;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_trap_policer_update(31, &a));
        EXPECT_TRUE(logged(std::string("ERR group HAL_BRX_SPAN_TRAP_GROUP failed to edit policer: ") +
                           kq_status_str(KQ_STATUS_ERROR)));
        EXPECT_EQ(100u, row(31).sdk_attr.cir);
        EXPECT_EQ(0, row(31).flags & HAL_BRX_TRAP_POL_UPDATED);
        EXPECT_EQ(span, bound(31));
        EXPECT_EQ(100u, policer(span).cir);

        // Once it goes through, a repeat is not sent again until the group is reset.
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(900u, policer(span).cir);
        a.cir = 950;
        kq_sim_calls_clear();
        // A rate of 950 differs from the 900 in force, yet no policer call is made: the accepted
        // edit marked the group as updated, and only the reset below opens it again.
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(0u, sdk_calls("kq_api_policer_set"));
        hal_brx_span_to_cpu_trap_policer_update();
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(950u, policer(span).cir);

        // The excess burst alone is a change too.
        hal_brx_span_to_cpu_trap_policer_update();
        // The rate is already at 950 on the chip, so the excess burst is the only field that
        // differs. A comparison that left it out would skip this edit; the two steps after it test
        // the other fields in the same way.
        a.ebs = row(31).sdk_attr.ebs + 1;
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(a.ebs, policer(span).ebs);
        // So are the committed burst alone and the excess rate alone.
        hal_brx_span_to_cpu_trap_policer_update();
        a.cbs = row(31).sdk_attr.cbs + 1;
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(a.cbs, policer(span).cbs);
        hal_brx_span_to_cpu_trap_policer_update();
        a.eir = row(31).sdk_attr.eir + 1;
        EXPECT_EQ(1, hal_brx_trap_policer_update(31, &a));
        EXPECT_EQ(a.eir, policer(span).eir);
    });
}

// A policer is not tied to a partition, but its bindings are. One new policer must be bound on
// both partitions, which is why the count goes up by one and not two, and a disable has to take it
// off both before it can be destroyed.
TEST_F(policers, OneOwnPolicerServesEveryPartition)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        // A second partition, as a two-partition profile lists it.
        auto *grown = static_cast<hal_brx_swid_entry *>(
            std::realloc(brx_swid_kvec.entries, 2 * sizeof(hal_brx_swid_entry)));
        ASSERT_NE(nullptr, grown);
        grown[1] = grown[0];
        grown[1].swid = 1;
        // realloc may have moved the array, so the global has to be given the new pointer along
        // with the new counts.
        brx_swid_kvec = {2, 2, grown};
        const uint32_t before = kq_sim_object_count("policer");

        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "600"));
        EXPECT_EQ(before + 1, kq_sim_object_count("policer"));
        EXPECT_NE(catch_all_policer.id, bound(16, 0));
        EXPECT_EQ(bound(16, 0), bound(16, 1));

        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/enable", "0"));
        EXPECT_EQ(before, kq_sim_object_count("policer"));
        EXPECT_EQ(catch_all_policer.id, bound(16, 0));
        EXPECT_EQ(catch_all_policer.id, bound(16, 1));
    });
}

// A bind refused on one partition puts the partitions already moved back
// on the policer they had: the group is on one policer everywhere.
TEST_F(policers, ABindRefusedOnOnePartitionPutsTheOthersBack)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        auto *grown = static_cast<hal_brx_swid_entry *>(
            std::realloc(brx_swid_kvec.entries, 2 * sizeof(hal_brx_swid_entry)));
        ASSERT_NE(nullptr, grown);
        grown[1] = grown[0];
        grown[1].swid = 1;
        brx_swid_kvec = {2, 2, grown};
        const uint64_t catch_all = catch_all_policer.id;
        // The second partition was added after start and has no binding yet. This write and the
        // disable after it leave it on the catch-all, so that the refused unbind below has a
        // binding to work on.
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "600"));  // bgp on partition 1 too
        ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/enable", "0"));
        ASSERT_EQ(catch_all, bound(16, 1));
        const size_t policers_before = kq_sim_object_count("policer");

        // Partition 0 moves (unbind, bind), partition 1's unbind is refused.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
        EXPECT_NE(0, kestd::zof_write("/config/copp/bgp/enable", "1"));
        EXPECT_EQ(catch_all, bound(16, 0)) << "moved back";
        EXPECT_EQ(catch_all, bound(16, 1));
        EXPECT_EQ(catch_all, row(16).policer_id);
        // The policer made for the switch-on is destroyed again once the group is back on the
        // catch-all.
        EXPECT_EQ(policers_before, kq_sim_object_count("policer"));
        EXPECT_EQ("0\n", kestd::zof_read("/config/copp/bgp/enable"));
    });
}

// A disable whose unbind the chip refuses on one partition binds the
// partitions already unbound again: the group keeps its own policer on
// every partition, the write fails, and the same write later goes through.
TEST_F(policers, ADisableRefusedOnOnePartitionKeepsEveryPartitionPoliced)
{
    // With 1 nothing has been unbound yet when the refusal comes; with 2 partition 0 is already
    // off its policer and has to be bound again.
    for (const uint32_t nth : {1u, 2u}) {  // partition 0's unbind, partition 1's
        SCOPED_TRACE(nth);
        isolated([&] {
            ASSERT_TRUE(bring_up_with_policers());
            ASSERT_TRUE(two_partitions());
            const uint64_t catch_all = catch_all_policer.id;
            ASSERT_EQ(0, kestd::zof_write("/config/copp/bgp/rate", "600"));
            const uint64_t own = bound(16, 0);
            ASSERT_NE(catch_all, own);
            ASSERT_EQ(own, bound(16, 1));
            const size_t policers_before = kq_sim_object_count("policer");

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_NE(0, kestd::zof_write("/config/copp/bgp/enable", "0"));
            EXPECT_EQ(own, bound(16, 0));
            EXPECT_EQ(own, bound(16, 1));
            EXPECT_EQ(own, row(16).policer_id);
            // The bound flag is checked along with the id: the row must tell that the policer is
            // still in use.
            EXPECT_NE(0, row(16).flags & HAL_BRX_TRAP_POL_BOUND);
            EXPECT_EQ("1\n", kestd::zof_read("/config/copp/bgp/enable"));
            EXPECT_EQ(policers_before, kq_sim_object_count("policer"));

            // The fault has fired and does not come back, so the same write now takes both
            // partitions to the catch-all, and the policer, without users, can be destroyed.
            EXPECT_EQ(0, kestd::zof_write("/config/copp/bgp/enable", "0"));
            EXPECT_EQ(catch_all, bound(16, 0));
            EXPECT_EQ(catch_all, bound(16, 1));
            EXPECT_FALSE(kq_sim_object_exists("policer", own));
        });
    }
}

// A rate write whose new policer cannot be bound, and then not destroyed,
// keeps the group on the policer it had and the row naming it; the policer
// named by nothing goes at the next update.
TEST_F(policers, ANewPolicerTheChipWillNotDestroyGoesAtTheNextUpdate)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        const uint64_t catch_all = catch_all_policer.id;
        const size_t policers_before = kq_sim_object_count("policer");
        // The catch-all's unbind passes, the new policer's bind is refused;
        // its create passes, its destroy is refused.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_policer_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_NE(0, kestd::zof_write("/config/copp/arp/rate", "500"));
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_EQ(catch_all, bound(13));
        EXPECT_EQ(catch_all, row(13).policer_id);
        // The count is one higher because the policer made by the failed write is still on the
        // chip, bound to nothing.
        EXPECT_EQ(policers_before + 1, kq_sim_object_count("policer")) << "kept by the chip";

        EXPECT_EQ(0, kestd::zof_write("/config/copp/arp/rate", "500"));
        EXPECT_NE(catch_all, bound(13));
        EXPECT_EQ(500u, policer(bound(13)).cir);
        // The same count as after the failure, but made up differently: the leftover policer is
        // gone and arp's new one has taken its place. The loop below confirms it, as the leftover
        // would have no user.
        EXPECT_EQ(policers_before + 1, kq_sim_object_count("policer"));
        for (uint64_t id : kq_sim_object_ids("policer"))
            EXPECT_NE(0u, kq_sim_object_users("policer", id)) << "policer " << id << " is bound to nothing";
    });
}

// An unknown group and a group without a policer are not errors: both answer 1 with 0 drops. A
// failed read answers 0 and also sets the count to 0, so a caller never sees an old number.
TEST_F(policers, DropCounters)
{
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        // 99 is put in before the calls so that a counter left unwritten shows.
        uint64_t drops = 99;
        EXPECT_EQ(1, hal_brx_trap_policer_counter_get(nullptr, 40, &drops));
        EXPECT_EQ(0u, drops);
        drops = 99;
        EXPECT_EQ(1, hal_brx_trap_policer_counter_get(nullptr, 1, &drops)) << "no policer";
        EXPECT_EQ(0u, drops);

        kq_sim_policer_drops_set(bound(18), 1234);
        EXPECT_EQ(1, hal_brx_trap_policer_counter_get(nullptr, 18, &drops));
        EXPECT_EQ(1234u, drops);

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_counters_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_trap_policer_counter_get(nullptr, 18, &drops));
        // drops held 1234 from the read before, so 0 here was written by the failing call.
        EXPECT_EQ(0u, drops);
        const std::string text = "trap group 18 policer " + std::to_string(bound(18)) +
                                 " counter failed: " + kq_status_str(KQ_STATUS_ERROR);
        // The text is left in the shared error buffer without the "ERR " that the log line has in
        // front.
        EXPECT_STREQ(text.c_str(), hal_brx_acl_errlog_msg);
        EXPECT_TRUE(logged("ERR " + text));
    });
}

// A start with the nth call of the target refused. A result of 1 means that start must still
// succeed; a null line means that exactly one error line is wanted, whatever its text.
struct start_fault {
    const char *what;
    const char *target;
    uint32_t nth;
    uint8_t result;
    const char *line;
};

// The positions follow the order of start's policer calls: call 1 creates the catch-all, calls 2
// to 9 the eight own policers, and call 10 is the edit when the policers settle. Only a refused
// creation fails the start; a refused bind, settle edit or software limiter call is logged and
// start goes on.
TEST_F(policers, StartFailsOnlyWhenAPolicerThatMustExistCannotBeMade)
{
    const start_fault cases[] = {
        {"catch-all", "kq_api_policer_set", 1, 0, "ERR Catch-all policer creation failed"},
        {"first own policer", "kq_api_policer_set", 2, 0,
         "ERR policer creation failed for HAL_BRX_L3_MTU_TTL_TRAP_GROUP"},
        {"a bind", "kq_api_host_ifc_policer_bind_set", 1, 1, nullptr},
        {"the settle edit", "kq_api_policer_set", 10, 1, nullptr},
        {"a software limiter", "kqd_access_reg_sw_rate_limiter_set", 1, 1, nullptr},
    };
    for (const start_fault &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            // Bring-up itself neither makes nor binds policers.
            ASSERT_EQ(0, kq_sim_fault_set(c.target, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            // The helper returns a null pointer when start failed.
            EXPECT_EQ(c.result == 1, bring_up_with_policers() != nullptr);
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            if (c.line) {
                EXPECT_TRUE(logged(c.line));
            } else {
                EXPECT_EQ(1u, log_count("ERR ")) << "one line for the one failure, and none from the rest";
            }
        });
    }
}

// With the catch-all disabled it is gone by the end of start, and the groups that would share it
// are left without a binding. The groups with a policer of their own are not affected.
TEST_F(policers, DisabledCatchAllIsGivenUpWhenPolicersSettle)
{
    isolated([&] {
        disable_catch_all = 1;
        ASSERT_TRUE(bring_up_with_policers());
        EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, catch_all_policer.id);
        for (uint32_t g : {0u, 2u, 7u, 16u})
            EXPECT_EQ(HAL_BRX_POLICER_ID_NONE, bound(g)) << g;
        for (uint32_t g : kOwnGroups)
            EXPECT_NE(HAL_BRX_POLICER_ID_NONE, bound(g)) << g;
        EXPECT_EQ(kOwnGroups.size(), kq_sim_object_count("policer")) << "the catch-all is destroyed";
    });
}

// The catch-all given up when the policers settle, its destroy refused: the
// policer, named by no group, goes with the next policer update, and the chip
// then holds what a start without the refusal and the same update leave.
TEST_F(policers, AGivenUpCatchAllTheChipKeepsGoesWithTheNextUpdate)
{
    // The first run is done inside isolated() and hands its results out through this file, which
    // is read back below. The process id in the name keeps test processes running at the same time
    // from sharing it.
    const std::string saved = ::testing::TempDir() + "policers_settled_" + std::to_string(getpid());
    // The same update in both runs: group 6's own policer at the rates it has.
    const auto update = [] {
        // The rates are copied from the row at the time of the call, so the update asks for
        // nothing new and the picture afterwards differs only by what the update tidies away.
        const kq_policer_attributes_t rates = brx_trap_policer_info_tbl[6].sdk_attr;
        return hal_brx_trap_policer_update(6, &rates);
    };
    std::vector<std::string> free_run;
    size_t settle_destroy = 0;  // the settle's destroy among the start's policer calls
    isolated([&] {
        disable_catch_all = 1;
        ASSERT_TRUE(bring_up_with_policers());
        const std::vector<kq_sim_call_t> calls = calls_of("kq_api_policer_set");
        ASSERT_FALSE(calls.empty());
        // The run relies on the destroy being the last policer call of start, since its number is
        // taken to be the count of those calls. Should start ever make a policer call after it,
        // this check fails before a wrong call is refused below.
        ASSERT_EQ(std::optional<unsigned long long>(KQ_ACCESS_CMD_DESTROY), call_arg_num(calls.back(), "cmd"));
        ASSERT_EQ(1u, update());
        std::FILE *f = std::fopen(saved.c_str(), "w");
        ASSERT_NE(nullptr, f);
        // The first line holds the number of policer calls; the lines after it are the simulator's
        // picture of the chip, one entry each.
        std::fprintf(f, "%zu\n", calls.size());
        for (const std::string &line : kq_sim_picture())
            std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    });
    std::FILE *f = std::fopen(saved.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char line[4096];
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, f));
    settle_destroy = std::strtoul(line, nullptr, 10);
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        // Drops the newline added on writing, so that the lines compare equal to the picture's
        // own. Entries shorter than the 4096-byte buffer are read back whole.
        l.pop_back();
        free_run.push_back(l);
    }
    std::fclose(f);
    std::remove(saved.c_str());
    ASSERT_NE(0u, settle_destroy);
    isolated([&] {
        disable_catch_all = 1;
        // Set before bring-up so that the calls are counted from the same point as in the first
        // run, which makes the refused one the settle's destroy.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                      static_cast<uint32_t>(settle_destroy)));
        ASSERT_TRUE(bring_up_with_policers());
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_TRUE(logged_containing("failed to Destroy policer"));
        // The own policers and the catch-all that could not be destroyed. Start succeeds all the
        // same.
        EXPECT_EQ(kOwnGroups.size() + 1, kq_sim_object_count("policer")) << "the chip keeps the catch-all";
        EXPECT_EQ(1u, update());
        // Comparing the whole picture and not just the policer count shows that the late destroy
        // leaves no other trace on the chip.
        EXPECT_EQ(free_run, kq_sim_picture());
    });
}

// Pins down the simulator's rules that the tests above rely on. A bound group refuses a second
// bind, so a move has to unbind first, and a bound policer cannot be destroyed, so the unbind also
// has to come before the destroy.
TEST_F(policers, ChipKeepsOneBindingPerGroupAndRefusesToDestroyABoundPolicer)
{
    isolated([&] {
        ASSERT_TRUE(bring_up());  // group 1 keeps no policer at start
        kq_policer_attributes_t a{};
        a.cir = 100;
        kq_policer_id_t p1 = 0, p2 = 0, got = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &p1));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &p2));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_host_ifc_policer_bind_get(brx_handle, 0, 1, &got));
        // p2 + 100 is an id that was never handed out, so the bind fails on the policer and not on
        // the group.
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND,
                  kq_api_host_ifc_policer_bind_set(brx_handle, KQ_ACCESS_CMD_BIND, 0, 1, p2 + 100));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_host_ifc_policer_bind_set(brx_handle, KQ_ACCESS_CMD_BIND, 0, 1, p1));
        EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_BOUND,
                  kq_api_host_ifc_policer_bind_set(brx_handle, KQ_ACCESS_CMD_BIND, 0, 1, p2));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_host_ifc_policer_bind_get(brx_handle, 0, 1, &got));
        EXPECT_EQ(p1, got);
        EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &p1));
        // An unbind must name the policer that is really bound: p1 is on the group, so naming p2
        // is refused and the binding stays.
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_BOUND,
                  kq_api_host_ifc_policer_bind_set(brx_handle, KQ_ACCESS_CMD_UNBIND, 0, 1, p2));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_host_ifc_policer_bind_set(brx_handle, KQ_ACCESS_CMD_UNBIND, 0, 1, p1));
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &p1));
        a.cir = 300;
        // p2 was never bound, which shows that an edit does not need a binding; the edit of p1
        // below fails because it has been destroyed.
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_EDIT, &a, &p2));
        EXPECT_EQ(300u, policer(p2).cir);
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_policer_set(brx_handle, KQ_ACCESS_CMD_EDIT, &a, &p1));
    });
}

} // namespace
} // namespace policing
