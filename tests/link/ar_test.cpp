// Adaptive routing per port: link-utilisation thresholds, slot 33, the AR
// router interface and the AR packet-hash ACL, against the simulated chip.
#include "link_fixture.h"

#include <cstdlib>
#include <cstring>

#include <kq_api_ar.h>
#include <kq_api_l2.h>
#include <kq_api_port_link.h>
#include <kq_api_router.h>
#include <kq_sim_port_link.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_l2_member.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/port/hal_brx_port_ar.h"
#include "backend/brx/stats/hal_brx_stat.h"

namespace link_test {
namespace {

constexpr const char *kThresholdSet = "kq_api_ar_link_utilization_threshold_set";

// Fixture with adaptive routing switched on for the switch and for all ports, so a test only has
// to turn off or alter what it checks. Interfaces come from routed_ifp, which records them in
// ifps_, and TearDown releases them.
class Ar : public LinkWorld {
protected:
    void SetUp() override
    {
        // The base world has to be up first, because the rest of the set-up writes to its port
        // entries.
        LinkWorld::SetUp();
        // the routed vports live in the INTERFACE module's tables
        interface_module_up();
        // No statistics module in this world: its counters stay off.
        hal_brx_stats_router_enabled = 0;
        hal_brx_stats_vport_enabled = 0;
        hal_brx_stats_vlan_enabled = 0;
        ar_config.enabled = 1;
        for (uint32_t i = 0; i < kPorts; ++i)
            port(i)->ar_enabled = 1;
    }

    void TearDown() override
    {
        // The interfaces go before the base world does. Within one interface the vport goes first,
        // since destroying it still needs the interface that holds it. A failed build leaves
        // default_vport null, and then there is nothing to destroy.
        for (hal_brx_if_t *ifp : ifps_) {
            if (ifp->default_vport)
                hal_brx_ifp_vport_destroy(nullptr, ifp, 0, ifp->default_vport, 0);
            std::free(ifp);
        }
        LinkWorld::TearDown();
    }

    // The routed interface of a port: on the routed-port VLAN, default
    // table, AR byte set, optionally with a RIF the SDK holds and the vport
    // and VLAN membership that go with it.
    hal_brx_if_t *routed_ifp(uint32_t hal_port, bool with_rif)
    {
        auto *ifp = static_cast<hal_brx_if_t *>(std::calloc(1, sizeof(hal_brx_if_t)));
        // The fixture owns the interface from here on; tests use the returned pointer and must not
        // free it. The memory comes from calloc, so it is released with free.
        ifps_.push_back(ifp);
        ifp->hal_if.key.type = 0;
        ifp->hal_if.key.id = hal_port;
        ifp->hal_if.mtu = 9000;
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(ifp->hal_if.mac, mac, sizeof mac);
        ifp->lid = lid(hal_port);
        ifp->swid = 0;
        ifp->ar_enabled = 1;
        // The zero left by calloc is not the mark for "no RIF", so the invalid id is written
        // explicitly. The tests compare against this same value after a failed build.
        ifp->l3_intf_id = kInvalidRif;
        // Builds what an ordinary routed port has: VLAN membership, a port-VLAN RIF, its record in
        // the layer-3 tables and a vport. Without this branch l3_vlan stays 0 and there is no
        // vport, so the code under test has nothing to clean up.
        if (with_rif) {
            ifp->l3_vlan = kRoutedVlan;
            const kq_vlan_ports_t member{ifp->lid, 1, 0};
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, kRoutedVlan, &member, 1));
            kq_router_interface_param_t param{};
            param.type = KQ_ROUTER_IF_TYPE_PORT_VLAN;
            param.ifc.port_vlan.port = ifp->lid;
            kq_interface_attributes_t attrs{};
            kq_router_interface_t rif = 0;
            EXPECT_EQ(KQ_STATUS_SUCCESS,
                      kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &param, &attrs, &rif));
            // The layer-3 tables know the RIF, as after the library made it.
            hal_brx_l3_intf_t desc{};
            desc.id = rif;
            desc.param = param;
            desc.attr = attrs;
            hal_brx_l3_intf_param_set(nullptr, 0, KQ_ACCESS_CMD_ADD, &desc, &ifp->hal_if.key);
            ifp->l3_intf_id = rif;
            ifp->default_vport = vport_on(ifp, kRoutedVlan);
        }
        // Drops the calls and log lines of the set-up itself, so that a test's counts cover just
        // what it triggers afterwards. As a side effect, making a second interface also erases
        // what was logged for the first.
        kq_sim_calls_clear();
        kestd_log_clear();
        return ifp;
    }

    // Fills in a vport by hand, with no SDK call. The caller stores it as the interface's
    // default_vport, and hal_brx_ifp_vport_destroy later takes it from there.
    static hal_brx_if_vport_entry *vport_on(const hal_brx_if_t *ifp, uint16_t vlan)
    {
        auto *v = static_cast<hal_brx_if_vport_entry *>(std::calloc(1, sizeof(hal_brx_if_vport_entry)));
        v->lid = ifp->lid;
        v->vlan = vlan;
        v->int_vid = vlan;
        return v;
    }

    static bool member_of(uint16_t vlan, uint32_t log_port)
    {
        kq_vlan_ports_t members[8]{};
        // On entry count is the room in the array, on return the number of members read. A read
        // that fails counts as not being a member.
        uint32_t count = 8;
        if (kq_api_vlan_ports_get(brx_handle, 0, vlan, members, &count) != KQ_STATUS_SUCCESS)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (members[i].log_port == log_port)
                return true;
        return false;
    }

    static size_t vlan_calls(int cmd)
    {
        return testsupport::calls_with("kq_api_vlan_ports_set", "cmd", static_cast<unsigned long long>(cmd));
    }

    std::vector<hal_brx_if_t *> ifps_;
};

// ---- link-utilisation threshold --------------------------------------------

TEST_F(Ar, ThresholdsAsATable)
{
    constexpr uint32_t kExt = HAL_BRX_PORT_SPEED_EXT_BIT;
    // One row per source of the speed or outcome of the calculation. Rows share port 1, so the
    // loop rewrites all the inputs each time.
    struct Case {
        const char *name;
        uint32_t percent;
        uint32_t speed;       // configured speed
        uint32_t init_speed;  // speed bitmap
        uint32_t oper_rate;   // operational rate of an up rate-path port; 0: port down
        uint8_t disabled;     // ar_config byte 3
        int cmd;              // -1: nothing programmed
        unsigned long long threshold;
    };
    // The threshold is percent of the speed in Mb/s, cut down to a multiple of 200 and then
    // multiplied by 1000. Half of 25000 is 12500, which holds 62 whole steps, so 12400 and a value
    // of 12400000. One percent of 10000 is 100, under one step, so 0 is programmed. 5000 percent
    // of 100000 would give 5000000000, more than 32 bits hold, so nothing is programmed. In the
    // bitmap row, bit 9 together with the extension bit reads as 100000.
    const Case cases[] = {
        {"70% of 100G", 70, 100000, 0, 0, 0, 15, 70000000ull},
        {"50% of 25G, whole 200 Mb/s steps", 50, 25000, 0, 0, 0, 15, 12400000ull},
        {"under one step", 1, 10000, 0, 0, 0, 15, 0},
        {"threshold disabled", 70, 100000, 0, 0, 1, 16, 70000000ull},
        {"speed from the link settings", 50, 0, 0, KQ_PORT_OPER_RATE_25G, 0, 15, 12400000ull},
        {"speed from the bitmap", 70, 0, kExt | 1u << 9, 0, 0, 15, 70000000ull},
        {"no speed known", 70, 0, 0, 0, 0, -1, 0},
        {"beyond 32 bits", 5000, 100000, 0, 0, 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kq_sim_calls_clear();
        kestd_log_clear();
        hal_brx_port_info_entry *p = port(1);
        p->ar_link_util_threshold = c.percent;
        p->speed = c.speed;
        p->init_speed = c.init_speed;
        p->rate_mode = c.oper_rate ? 1 : 0;
        // Disabling changes the command from 15 to 16, not the calculation: the row with this byte
        // set still expects the full 70000000.
        ar_config.link_util_threshold_disabled = c.disabled;
        // The row that takes its speed from the link needs the port up and a rate set in the
        // simulator. The other rows leave the port down, so their speed has to come from the
        // configured value or the bitmap.
        if (c.oper_rate) {
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid, KQ_PORT_ADMIN_STATUS_UP));
            kq_sim_port_oper_rate_set(p->lid, c.oper_rate);
        }
        hal_brx_adaptive_routing_link_util_threshold_config(nullptr, p, 1);
        const auto sets = calls_of(kThresholdSet);
        if (c.cmd < 0) {
            // A refused row must say which port it concerns. Port 1 appears as swp2, because the
            // names count from one and the indexes from zero.
            EXPECT_TRUE(sets.empty());
            EXPECT_TRUE(logged_containing("ERR AR: swp2 ")) << "the error names the port";
        } else {
            ASSERT_EQ(1u, sets.size());
            EXPECT_EQ(static_cast<unsigned long long>(c.cmd), call_arg_num(sets[0], "cmd"));
            EXPECT_EQ(c.threshold, call_arg_num(sets[0], "threshold"));
            EXPECT_EQ(p->lid, call_arg_num(sets[0], "lid"));
            EXPECT_EQ(1u, kestd_log_find(KESTD_CAT_sdk_api, -1, c.cmd == 15 ? "sdk api 16 cmd 15 status 0"
                                                                            : "sdk api 16 cmd 16 status 0"));
        }
        // Takes the port down again, so that the next row does not start with the link of this
        // one.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid, KQ_PORT_ADMIN_STATUS_DOWN));
    }
}

TEST_F(Ar, ThresholdOnlyWhereAdaptiveRoutingIsOn)
{
    struct Case {
        const char *name;
        bool chip_capable;
        uint8_t switch_on, port_on;
        uint32_t flags;
        bool programmed;
    };
    // The first row has all conditions met, and the others break exactly one each, so a missing
    // call can be traced to that condition.
    const Case cases[] = {
        {"all on", true, 1, 1, 0, true},
        {"chip without AR", false, 1, 1, 0, false},
        {"switch AR off", true, 0, 1, 0, false},
        {"port AR off", true, 1, 0, 0, false},
        {"bond member", true, 1, 1, HAL_BRX_PORT_FLAG_BOND_MEMBER, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kq_sim_calls_clear();
        kestd_log_clear();
        chip(c.chip_capable, false);
        ar_config.enabled = c.switch_on;
        hal_brx_port_info_entry *p = port(0);
        p->ar_enabled = c.port_on;
        p->flags = c.flags;
        // Speed and percentage are valid in all rows; without them a missing call could also mean
        // that no threshold could be worked out.
        p->speed = 100000;
        p->ar_link_util_threshold = 50;
        hal_brx_adaptive_routing_link_util_threshold_config(nullptr, p, 0);
        EXPECT_EQ(c.programmed ? 1u : 0u, calls_of(kThresholdSet).size());
        // Bond membership is the one condition here that must be reported with this message. The
        // other rows that program nothing must not log it.
        EXPECT_EQ(c.flags != 0,
                  logged("Adaptive-routing not supported on bond member port swp1, skip link-util-threshold config"));
    }
}

TEST_F(Ar, Slot33KeepsTheSpeedAndProgramsTheThreshold)
{
    hal_brx_port_info_entry *p = port(2);
    p->speed = 25000;
    p->ar_link_util_threshold = 70;
    hal_link_settings g{};
    // A speed of -1 brings no new value: the stored 25000 stays and no threshold is programmed,
    // although a percentage is configured.
    g.speed = -1;
    EXPECT_EQ(0, hal_brx_ar_port_settings_set(nullptr, 2, &g));
    EXPECT_EQ(25000u, p->speed);
    EXPECT_TRUE(calls_of(kThresholdSet).empty());

    g.speed = 100000;
    EXPECT_EQ(0, hal_brx_ar_port_settings_set(nullptr, 2, &g));
    EXPECT_EQ(100000u, p->speed);
    EXPECT_TRUE(logged("AR: swp3 port-settings, speed 100000"));
    // Reads the value back from the simulated chip. 70 percent of the new 100000 gives 70000000;
    // the old 25000 would have given 17400000.
    uint32_t threshold = 0;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_ar_link_utilization_threshold_get(brx_handle, p->lid, &threshold));
    EXPECT_EQ(70000000u, threshold);

    // An unknown port is not an error for the caller: the result is 0, as for a port that exists.
    EXPECT_EQ(0, hal_brx_ar_port_settings_set(nullptr, 77, &g)) << "no such port";
}

// ---- AR router interface -------------------------------------------------

TEST_F(Ar, RouterInterfaceIsRebuiltOnAVport)
{
    ar_config.base_mac_check = 1;
    hal_brx_if_t *ifp = routed_ifp(1, true);
    // Kept because the call replaces l3_intf_id, and the old id is needed to check which RIF was
    // deleted.
    const kq_router_interface_t old_rif = ifp->l3_intf_id;
    ifp->hal_if.mac[5] = 0x11;
    hal_brx_logging |= HAL_BRX_LOG_PORT;

    hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, 1, port(1), ifp);

    const long vlan_del = line_index("sdk api 160 cmd 3 status 0");
    const long rif_del = line_index("sdk api 131 cmd 3 status 0");
    const long vlan_add = line_index("sdk api 160 cmd 1 status 0");
    const long pvid = line_index("sdk api 159 cmd 1 status 0");
    const long rif_add = line_index("sdk api 131 cmd 1 status 0");
    // The old state must go before the new one is made: VLAN membership, then RIF out; VLAN
    // membership, PVID, then RIF in. A line that is missing has a negative index, so checking the
    // first one is enough: the rising chain of comparisons then covers the others.
    ASSERT_GE(vlan_del, 0);
    EXPECT_LT(vlan_del, rif_del);
    EXPECT_LT(rif_del, vlan_add);
    EXPECT_LT(vlan_add, pvid) << "the vport is made after the VLAN add";
    EXPECT_LT(pvid, rif_add);
    EXPECT_TRUE(logged("port [swp2] : AR: cleanup of existing l3-intf " + std::to_string(old_rif)));

    // Exactly two calls: command 3 deletes the old RIF and command 1 adds the new one. The new id
    // is compared with the invalid id and not with the old one, as the chip may hand out a freed
    // id again.
    const auto rifs = calls_of("kq_api_router_interface_set");
    ASSERT_EQ(2u, rifs.size());
    EXPECT_EQ(3u, call_arg_num(rifs[0], "cmd"));
    EXPECT_EQ(old_rif, call_arg_num(rifs[0], "rif"));
    EXPECT_EQ(1u, call_arg_num(rifs[1], "cmd"));
    EXPECT_EQ(7u, call_arg_num(rifs[1], "type"));
    EXPECT_NE(kInvalidRif, ifp->l3_intf_id);
    EXPECT_TRUE(logged("port [swp2] : AR: created/updated vport-based l3-intf " + std::to_string(ifp->l3_intf_id)));
    kq_router_interface_param_t param{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, ifp->l3_intf_id, nullptr, &param, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING), param.type);

    // The vport, the interface's layer-3 VLAN, its recorded PVID and the chip's membership must
    // all name the same VLAN after the rebuild.
    ASSERT_NE(nullptr, ifp->default_vport);
    EXPECT_EQ(kRoutedVlan, ifp->default_vport->int_vid);
    EXPECT_EQ(kRoutedVlan, ifp->l3_vlan);
    EXPECT_EQ(kRoutedVlan, ifp->pgm.pvid);
    EXPECT_TRUE(member_of(kRoutedVlan, ifp->lid));
    EXPECT_TRUE(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
    EXPECT_TRUE(logged("AR: AR port 1 doesn't have base-mac applied!"));
}

TEST_F(Ar, TableWithoutAVirtualRouterTouchesNothing)
{
    hal_brx_if_t *ifp = routed_ifp(0, true);
    // No virtual router belongs to this table. The lookup has to fail before the clean-up starts,
    // or the port would lose its working RIF and get none in return.
    ifp->hal_if.tableid = 1234;
    const kq_router_interface_t rif = ifp->l3_intf_id;
    const hal_brx_if_vport_entry *vport = ifp->default_vport;
    hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, 0, port(0), ifp);
    EXPECT_TRUE(logged_containing(" vrid not found for table 1234"));
    EXPECT_TRUE(calls_of("kq_api_vlan_ports_set").empty());
    EXPECT_TRUE(calls_of("kq_api_router_interface_set").empty());
    EXPECT_EQ(rif, ifp->l3_intf_id);
    EXPECT_EQ(vport, ifp->default_vport);
    EXPECT_FALSE(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
}

// A build that cannot make its RIF takes back the vport and VLAN membership
// it made and leaves the flag clear; the next try then starts clean and
// makes exactly one of each.
TEST_F(Ar, FailedRifCreateLeavesTheFlagClearAndARetryWorks)
{
    struct Case {
        const char *name;
        const char *fault;  // SDK call refused once
        uint32_t tableid;   // a table without a virtual router fails the description
        const char *error;
    };
    // The rows stop the build at different steps: at the RIF itself, while its description is
    // filled, and at the PVID. In the rebuild test the VLAN add comes before the PVID, so even the
    // last row has a membership to take back.
    const Case cases[] = {
        {"RIF create refused", "kq_api_router_interface_set", 0, "ERR AR: vport RIF create/updated failed for swp3"},
        {"description not filled", nullptr, 77, "ERR AR: RIF param init failed for"},
        {"vport not made", "kq_api_vlan_port_pvid_set", 0, "ERR AR: l3vport create failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without RIF or vport, so whatever is found after the failure was left by the
        // failed build.
        hal_brx_if_t *ifp = routed_ifp(2, false);
        ifp->hal_if.tableid = c.tableid;
        if (c.fault)
            fail(c.fault, KQ_STATUS_ERROR);
        hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, 2, port(2), ifp);
        EXPECT_TRUE(logged_containing(c.error));
        EXPECT_FALSE(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
        EXPECT_EQ(nullptr, ifp->default_vport);
        EXPECT_EQ(kInvalidRif, ifp->l3_intf_id);
        EXPECT_FALSE(member_of(kRoutedVlan, ifp->lid));

        // Table 0 has a virtual router, which cures the second row. The SDK faults are refused
        // once and are used up by now, so the other rows need nothing more.
        ifp->hal_if.tableid = 0;
        kq_sim_calls_clear();
        kestd_log_clear();
        hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, 2, port(2), ifp);
        EXPECT_TRUE(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
        // A single VLAN add and no error line show that the retry found nothing left over from the
        // first attempt.
        EXPECT_EQ(1u, vlan_calls(KQ_ACCESS_CMD_ADD));
        EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, ""));
        EXPECT_NE(nullptr, ifp->default_vport);
        EXPECT_NE(kInvalidRif, ifp->l3_intf_id);
        // back out for the next row
        kq_router_interface_t rif = ifp->l3_intf_id;
        // The next row puts a new interface on the same port 2, so the RIF, its layer-3 record,
        // the VLAN membership and the vport made by the retry all have to go. The id is passed
        // through a copy because the call takes a pointer to it.
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, nullptr, nullptr, &rif));
        hal_brx_l3_intf_param_unset(nullptr, rif);
        const kq_vlan_ports_t member{ifp->lid, 1, 0};
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, kRoutedVlan, &member, 1));
        hal_brx_ifp_vport_destroy(nullptr, ifp, 0, ifp->default_vport, 0);
    }
}

TEST_F(Ar, ARoutedVportOfTheInterfaceIsReused)
{
    hal_brx_if_t *ifp = routed_ifp(3, false);
    // The routed vport made by the interface layer, as a routed port has it.
    ifp->l3_vlan = kRoutedVlan;
    ASSERT_NE(nullptr, hal_brx_if_l3_vport_create(nullptr, ifp, port(3)->flags));
    // The interface layer's own VLAN and PVID calls are dropped here, or the checks for no such
    // calls would count them.
    kq_sim_calls_clear();
    const hal_brx_if_vport_entry *vport = ifp->default_vport;
    hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, 3, port(3), ifp);
    EXPECT_TRUE(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
    // The pointer itself is compared, so a vport destroyed and rebuilt with equal values would not
    // pass for a reused one.
    EXPECT_EQ(vport, ifp->default_vport);
    EXPECT_TRUE(calls_of("kq_api_vlan_ports_set").empty());
    EXPECT_TRUE(calls_of("kq_api_vlan_port_pvid_set").empty());
    // One call is the add alone: the interface had no RIF, so there is no delete before it.
    EXPECT_EQ(1u, calls_of("kq_api_router_interface_set").size());
}

// ---- AR packet-hash ACL ----------------------------------------------------

TEST_F(Ar, PacketHashAclIsRequestedWhereWantedUntilMade)
{
    struct Case {
        const char *name;
        bool cvnx;
        uint8_t wanted;
        size_t requests;
    };
    const Case cases[] = {
        {"corvane2", false, 1, 0},
        {"corvane4 without byte 115", true, 0, 0},
        // each request fails here, so each port asks
        {"corvane4 with byte 115, two ports", true, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kestd_log_clear();
        chip(true, c.cvnx);
        ar_config.packet_hash_acl = c.wanted;
        // Both interfaces are made before the loop, because routed_ifp clears the log and would
        // erase the first port's request if it ran in between.
        hal_brx_if_t *ifps[2] = {routed_ifp(0, false), routed_ifp(1, false)};
        for (uint32_t p = 0; p < 2; ++p)
            hal_brx_ar_create_adaptive_routing_l3_intf(nullptr, p, port(p), ifps[p]);
        // This world has no ACL module: each request reaches the packet-hash
        // code and is answered by its error line.
        EXPECT_EQ(c.requests, log_count("AR-packet-hash internal-ACL created") + log_count("ERR invalid iacl entry"));
    }
}

} // namespace
} // namespace link_test

namespace {

// A switch with the ACL module: a packet-hash request the chip refused is
// made again by the next port's AR router interface, and once the ACL is
// made no later port asks for it.
class ArPacketHash : public testsupport::sim_switch {
protected:
    void TearDown() override
    {
        // ar_config is a global and outlives the test, so the settings made here are reset before
        // the base class tears down.
        ar_config = {};
        sim_switch::TearDown();
    }
};

TEST_F(ArPacketHash, RefusedRequestIsMadeAgainUntilTheAclIsMade)
{
    // the first and the last SDK call of the request
    for (const char *refused : {"kq_api_acl_flex_key_set", "kq_api_acl_flex_rules_set"}) {
        SCOPED_TRACE(refused);
        board("corvane4");
        four_ports();
        testsupport::isolated([&] {
            ASSERT_NE(nullptr, testsupport::bring_up(0));
            ar_config.enabled = 1;
            ar_config.packet_hash_acl = 1;
            kestd_log_clear();
            // The fault hits one call and is then spent, so the second request runs through.
            // Refusing the last SDK call is the harder case, since the earlier steps of the
            // request have already gone through and the repeat must still succeed.
            ASSERT_EQ(0, kq_sim_fault_set(refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            hal_brx_ar_handle_iacl();
            EXPECT_EQ(0u, testsupport::log_count("AR-packet-hash internal-ACL created"));
            hal_brx_ar_handle_iacl();
            // The log is not cleared between the requests, so a count of 1 covers both of them.
            EXPECT_EQ(1u, testsupport::log_count("AR-packet-hash internal-ACL created"));
            kq_sim_calls_clear();
            hal_brx_ar_handle_iacl();
            // Once the ACL exists a further request must return without one SDK call, not merely
            // without a second log line.
            EXPECT_TRUE(testsupport::calls().empty());
        });
    }
}

} // namespace
