// Switch-port settings: slot 18 pushing the daemon's host port record into
// the chip and the interface record, slot 8 reading it back.
#include <kq_api_l2.h>
#include <kq_api_router.h>
#include <kq_rm.h>

#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/corvane5/hal_brx_corvane5.h"
#include "backend/brx/port/hal_brx_port_swport.h"
#include "backend/brx/port/hal_brx_port_storm.h"
#include "backend/brx/core/hal_brx_sdk_resource_tables.h"
#include "portsec_fixture.h"

namespace portsec_test {
namespace {

using testsupport::call_arg_num;
using testsupport::call_args_of;
using testsupport::call_names;
using testsupport::calls_of;

// Each test pushes records through set(), which empties the SDK call list and the log first, so an
// expectation on calls or log lines speaks of the latest push alone. The interface records, the
// port records and the simulated chip carry over between pushes of one test, and several tests
// rely on that to tell a first setting from a repeated one. TearDown puts back the process-wide
// switches the tests change.
class SwPort : public PortSecWorld {
protected:
    void SetUp() override
    {
        PortSecWorld::SetUp();
        l3_module_up();
        // as the ports' default set-up leaves them: on the routed-port VLAN,
        // without a RIF
        for (uint32_t i = 0; i < kPorts; ++i) {
            // Starting without a valid RIF makes the first push take the create path (cmd 1). With
            // an id left here the push would edit a RIF in place, as the down step of the first
            // test shows.
            ifp(i)->l3_intf_id = kInvalidRif;
            ifp(i)->l3_vlan = kRoutedVlan;
            ifp(i)->swid = 0;
        }
        // Kept because a test swaps in the corvane5 table. TearDown restores it even when a failed
        // ASSERT leaves the test body early.
        saved_chip_ = hal_brx_chip_datapath_get();
    }
    void TearDown() override
    {
        hal_brx_chip_datapath_set(saved_chip_);
        // These are globals outside the fixture, so a value left set would change what the next
        // test does or logs.
        ar_config = {};
        lttng_logging = 0;
        kestd_tracelog_sdk_set_api_enable(0);
        PortSecWorld::TearDown();
    }

    // Builds a record with everything zero except MAC, MTU, admin state and the MAC limit. Storm
    // rates, flags, port security and adaptive routing therefore stay off unless the test fills
    // them in.
    static hal_swp_port record(uint32_t mtu, bool up)
    {
        hal_swp_port r{};
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x07};
        std::memcpy(r.mac, mac, sizeof(mac));
        r.mtu = mtu;
        r.admin_up = up ? 1 : 0;
        r.ps_mac_limit = 512;
        return r;
    }
    // Clearing comes before the push, so counts are per push. The slot's result is not looked at
    // here; failures are seen through the log and the missing calls.
    void set(uint32_t port, const hal_swp_port &r)
    {
        kq_sim_calls_clear();
        kestd_log_clear();
        hal_brx_sw_port_set(nullptr, port, &r);
    }
    // Gives the value of one argument from every recorded call of the function, in call order, and
    // an empty list if it was not called. Comparing with a one-element list thus checks the value
    // and that there was a single call.
    static std::vector<unsigned long long> nums(const char *func, const char *key)
    {
        return testsupport::call_arg_nums_of(func, key);
    }
    static bool called(const char *func) { return !calls_of(func).empty(); }

    const hal_brx_chip_datapath *saved_chip_ = nullptr;
};

// A routed port without RIF, up then down: the SDK port, its VLAN, vport and
// RIF, and what the interface record keeps.
TEST_F(SwPort, RoutedPortGetsItsRouterInterface)
{
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    hal_swp_port r = record(9216, true);
    set(0, r);
    // Looked for with both tracing switches on; TearDown switches them off again.
    EXPECT_EQ(1u, kestd_log_find(KESTD_CAT_sdk_api, -1, "sdk api 160 cmd 1 status 0"));
    // The chip gets the daemon's MTU plus 22 bytes: 9216 + 22 = 9238. The interface record checked
    // further down keeps the plain 9216.
    EXPECT_EQ(std::vector<unsigned long long>{9238}, nums("kq_api_port_mtu_set", "mtu"));
    // the port comes up, then the vport made for its RIF
    EXPECT_EQ((std::vector<unsigned long long>{1, 1}), nums("kq_api_port_state_set", "state"));
    ASSERT_NE(nullptr, ifp(0)->default_vport);
    // Pairs with the two states above: the first call is for the port's own lid, the second for
    // the vport's lid.
    EXPECT_EQ((std::vector<unsigned long long>{ifp(0)->lid, ifp(0)->default_vport->vport_lid}),
              nums("kq_api_port_state_set", "lid"));
    ASSERT_EQ(1u, calls_of("kq_api_vlan_ports_set").size());
    EXPECT_EQ(kRoutedVlan, call_arg_num(calls_of("kq_api_vlan_ports_set")[0], "vid"));
    EXPECT_EQ(1u, call_arg_num(calls_of("kq_api_vlan_ports_set")[0], "cmd"));
    EXPECT_TRUE(called("kq_api_vlan_port_pvid_set"));
    EXPECT_EQ(std::vector<unsigned long long>{1}, nums("kq_api_router_interface_set", "cmd"));
    EXPECT_EQ(kRoutedVlan, ifp(0)->l3_vlan);
    ASSERT_NE(kInvalidRif, ifp(0)->l3_intf_id);
    ASSERT_NE(nullptr, ifp(0)->default_vport);
    kq_router_interface_param_t param{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, ifp(0)->l3_intf_id, nullptr, &param, nullptr));
    // The RIF sits on the vport, although the port was also put into the routed-port VLAN.
    EXPECT_EQ(static_cast<uint32_t>(KQ_ROUTER_IF_TYPE_VPORT), param.type);
    EXPECT_EQ(0, std::memcmp(ifp(0)->hal_if.mac, r.mac, 6));
    EXPECT_EQ(9216u, ifp(0)->hal_if.mtu);
    // Forwarding follows the admin state on a routed port: 3 when up, 0 when down. The log line
    // below shows the step from 0 to 3.
    EXPECT_EQ(3u, ifp(0)->hal_if.fwd_state);
    EXPECT_TRUE(logged("PVRST if-key port 0 vlan 0.0, ifp fwd state 0 fwd state 3 "));

    // down: state 2, forwarding 0, the RIF updated in place
    const kq_router_interface_t rif = ifp(0)->l3_intf_id;
    set(0, record(9216, false));
    EXPECT_EQ(std::vector<unsigned long long>{2}, nums("kq_api_port_state_set", "state"));
    EXPECT_EQ(0u, ifp(0)->hal_if.fwd_state);
    EXPECT_EQ(std::vector<unsigned long long>{2}, nums("kq_api_router_interface_set", "cmd"));
    EXPECT_EQ(rif, ifp(0)->l3_intf_id);

    // a table without a virtual router: the RIF is left alone
    ifp(0)->hal_if.tableid = 77;
    set(0, record(9216, true));
    EXPECT_TRUE(logged("ERR port 0 vrid not found for table 77"));
    EXPECT_FALSE(called("kq_api_router_interface_set"));
}

// Bridged ports: no RIF steps; flags, storm control and port security.
TEST_F(SwPort, BridgedPortFlagsStormControlAndPortSecurity)
{
    // A non-zero bridge id is what makes this a bridged port. The forwarding state 9 is a marker:
    // a routed port's push writes 3 or 0, so a stray write would be seen.
    ifp(1)->hal_if.bridge_id = 5;
    ifp(1)->hal_if.fwd_state = 9;
    struct Case {
        uint8_t flags;
        uint32_t if_flags;
    };
    // The order of the cases matters, since each starts from the flags the one before left. 0x07
    // sets all three interface flags, 0x02 must then clear 0x2000 and 0x20000 and keep 0x4000, and
    // 0 must clear the last one.
    for (const Case &c : {Case{0x07, 0x2000u | 0x4000u | 0x20000u}, Case{0x02, 0x4000u}, Case{0, 0}}) {
        SCOPED_TRACE(c.flags);
        hal_swp_port r = record(1500, true);
        r.flags = c.flags;
        r.storm_pps[0] = 1000;
        r.storm_pps[2] = 3000;
        r.ps_enabled = 1;
        r.ps_mac_limit = 7;
        set(1, r);
        // The mask limits the comparison to the flags a record controls; the learning flag is
        // checked apart, as the push must leave it alone.
        EXPECT_EQ(c.if_flags, ifp(1)->hal_if.flags & (0x2000u | 0x4000u | 0x20000u));
        EXPECT_TRUE(ifp(1)->hal_if.flags & HAL_IF_FLAG_LEARNING) << "other flags stay";
        EXPECT_FALSE(called("kq_api_vlan_ports_set"));
        EXPECT_FALSE(called("kq_api_router_interface_set"));
        EXPECT_EQ(9u, ifp(1)->hal_if.fwd_state) << "a bridged port's forwarding state is the bridge's";
        EXPECT_EQ(1500u, ifp(1)->hal_if.mtu);
        uint32_t pps = 0;
        const hal_if_key k = key(1);
        hal_brx_port_storm_ctrl_get(nullptr, &k, 2, &pps);
        // Rates 0 and 2 differ (1000 and 3000), so a read from the wrong index would not pass.
        EXPECT_EQ(3000u, pps);
        EXPECT_EQ(1u, ifp(1)->ps_enabled);
        EXPECT_EQ(7u, ifp(1)->ps_mac_limit);
        EXPECT_NE(nullptr, ifp(1)->ps_mac_ht);
    }
    // the same rates again reach the chip once only
    EXPECT_TRUE(calls_of("kq_api_port_storm_control_set").empty());

    // corvane5 has no storm control: neither set nor read back
    hal_brx_chip_datapath_set(hal_brx_corvane5_datapath_get());
    hal_swp_port r = record(1500, true);
    // Index 1 had rate 0 in the cases above, so 2000 is a real change. The missing chip call can't
    // be put down to an unchanged rate.
    r.storm_pps[1] = 2000;
    set(1, r);
    EXPECT_FALSE(called("kq_api_port_storm_control_set"));
    hal_swp_port back{};
    // A marker in the caller's record: it must come back as 77, neither zeroed nor replaced by the
    // 2000 just pushed.
    back.storm_pps[1] = 77;
    hal_brx_sw_port_get(nullptr, 1, &back);
    EXPECT_EQ(77u, back.storm_pps[1]);
}

// With the port's upgrade mark set, a push sets the admin state and stops there: MTU and flags
// reach neither the chip nor the interface record.
TEST_F(SwPort, WarmRestartedPortGetsItsStateOnly)
{
    port(2)->issu = 1;
    hal_swp_port r = record(9000, true);
    r.flags = 0x07;
    set(2, r);
    // Compares the whole call list, so any further SDK call in this path fails the test.
    EXPECT_EQ((std::vector<std::string>{"kq_api_port_state_set"}), call_names());
    EXPECT_TRUE(logged("ISSU: skipping swp3"));
    EXPECT_EQ(0u, ifp(2)->hal_if.flags & 0x2000u);
    EXPECT_EQ(0u, ifp(2)->hal_if.mtu);
}

// Pushes the same record twice, because the first refusal must not leave a state that makes the
// second push pass quietly. The log is cleared by each push, so one error line per round is
// expected.
TEST_F(SwPort, AdaptiveRoutingOnABondMemberIsRefusedEveryTime)
{
    ar_config.enabled = 1;
    // Both the configuration and the chip's ability are switched on, which leaves the bond
    // membership as the reason for the refusal.
    hal_brx_l3_module_data_get(nullptr)->ar_capable = 1;
    port(3)->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
    hal_swp_port r = record(9000, true);
    r.ar_enabled = 1;
    r.ar_link_util_threshold = 70;
    for (int i = 0; i < 2; ++i) {
        set(3, r);
        // The names count from one: hal port 3 is swp4, just as port 2 is swp3 in the warm-restart
        // test.
        EXPECT_EQ(1u, log_count("ERR Adaptive-routing: AR was enabled on bond member port swp4 lid " +
                                hex(lid(3)) + " which is not supported, needs intervention!"));
        EXPECT_FALSE(called("kq_api_ar_link_utilization_threshold_set"));
        EXPECT_FALSE(called("kq_api_router_interface_set"));
        EXPECT_FALSE(called("kq_api_vlan_ports_set")) << "a bond member gets no RIF of its own";
        EXPECT_EQ(0u, ifp(3)->ar_enabled);
        EXPECT_EQ(0u, port(3)->ar_enabled);
    }
}

// Adaptive routing on a routed port: the AR RIF is made once, the threshold
// kept; a record without AR undoes nothing.
TEST_F(SwPort, AdaptiveRoutingOnARoutedPort)
{
    ar_config.enabled = 1;
    hal_brx_l3_module_data_get(nullptr)->ar_capable = 1;
    hal_swp_port r = record(9000, true);
    r.ar_enabled = 1;
    r.ar_link_util_threshold = 60;
    set(2, r);
    EXPECT_EQ(1u, ifp(2)->ar_enabled);
    // Enabled state and threshold are kept twice, in the interface record and in the port record,
    // and both must agree after a push.
    EXPECT_EQ(1u, port(2)->ar_enabled);
    EXPECT_EQ(60u, ifp(2)->ar_link_util_thresh);
    EXPECT_EQ(60u, port(2)->ar_link_util_threshold);
    ASSERT_TRUE(ifp(2)->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF);
    kq_router_interface_param_t param{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, ifp(2)->l3_intf_id, nullptr, &param, nullptr));
    // With adaptive routing the RIF has its own type, in place of the vport type a plain routed
    // port gets.
    EXPECT_EQ(static_cast<uint32_t>(KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING), param.type);

    const kq_router_interface_t rif = ifp(2)->l3_intf_id;
    r.ar_link_util_threshold = 80;
    set(2, r);
    // Nothing of the RIF changed: it is kept as it is, only its state set again.
    EXPECT_TRUE(nums("kq_api_router_interface_set", "cmd").empty()) << "kept, not made again";
    EXPECT_EQ(rif, ifp(2)->l3_intf_id);
    // The new threshold, 80 instead of 60, arrives although no RIF call was made.
    EXPECT_EQ(80u, port(2)->ar_link_util_threshold);
    r.ar_enabled = 0;
    set(2, r);
    // Clearing the flag in the record does not switch adaptive routing off: the enabled mark and
    // the RIF both stay.
    EXPECT_EQ(1u, ifp(2)->ar_enabled);
    EXPECT_EQ(rif, ifp(2)->l3_intf_id);
}

TEST_F(SwPort, MissingRecordsAndMtuEdges)
{
    // no port record
    set(40, record(1500, true));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 40"));
    // Without a port record the push ends before its first SDK call.
    EXPECT_TRUE(call_names().empty());

    // no interface record: one debug collection a day
    const hal_if_key k = key(3);
    // The record is taken out of the interface table first and then destroyed, so ifp(3) must not
    // be used after this line.
    hal_brx_ifp_destroy(nullptr, hal_brx_vlan_if_del(nullptr, &k));
    set(3, record(1500, true));
    set(3, record(1500, true));
    // Two pushes, one collection: the second falls within the same day as the first.
    EXPECT_EQ(1u, kestd_debug_capture_count());

    // the SDK MTU is 16 bits: 65530 + 22 wraps to 16, which the chip refuses
    set(0, record(65530, true));
    EXPECT_EQ(std::vector<unsigned long long>{16}, nums("kq_api_port_mtu_set", "mtu"));
    // The message names the daemon's 65530 and not the wrapped 16.
    EXPECT_TRUE(logged_containing("ERR MTU 65530 set failed for port 0: "));
    EXPECT_TRUE(called("kq_api_port_state_set")) << "the next setting still applies";
}

TEST_F(SwPort, GetReadsBackMacMtuAndStates)
{
    hal_swp_port r = record(9216, true);
    r.storm_pps[0] = 500;
    set(0, r);
    // Differs from the MAC in the pushed record, so a match below proves the address was read from
    // the chip.
    const uint8_t chip_mac[6] = {0x0c, 0x42, 0xa1, 0x11, 0x22, 0x33};
    kq_sim_port_phys_addr_set(lid(0), chip_mac);
    hal_swp_port back{};
    hal_brx_sw_port_get(nullptr, 0, &back);
    EXPECT_EQ(0, std::memcmp(chip_mac, back.mac, 6));
    // The read takes the 22 bytes off again: the chip holds 9238 and the daemon sees 9216.
    EXPECT_EQ(9216u, back.mtu);
    EXPECT_EQ(1u, back.admin_up);
    EXPECT_EQ(1u, back.oper_up);
    EXPECT_EQ(500u, back.storm_pps[0]);

    set(0, record(1500, false));
    // The same record is read into again, so the ones from the first read must be overwritten with
    // zeros.
    hal_brx_sw_port_get(nullptr, 0, &back);
    EXPECT_EQ(1500u, back.mtu);
    EXPECT_EQ(0u, back.admin_up);
    EXPECT_EQ(0u, back.oper_up);

    // a refused MTU read leaves the daemon's MTU as it was; a refused MAC read gives zeros
    fail("kq_api_port_mtu_get", KQ_STATUS_ERROR);
    fail("kq_api_port_phys_addr_get", KQ_STATUS_ERROR);
    // A value no push has used, to tell an untouched field from one filled from a record.
    back.mtu = 4242;
    hal_brx_sw_port_get(nullptr, 0, &back);
    EXPECT_EQ(4242u, back.mtu);
    EXPECT_TRUE(logged_containing("ERR MTU get failed: "));
    EXPECT_TRUE(logged_containing("ERR MAC address get failed: "));
    const uint8_t zero[6] = {};
    // The record still held the chip's MAC from the earlier read, so zeros here mean the failed
    // read clears the field.
    EXPECT_EQ(0, std::memcmp(zero, back.mac, 6));
}

} // namespace
} // namespace portsec_test
