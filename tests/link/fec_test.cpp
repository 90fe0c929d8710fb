// FEC, interface mode, fast link-up and the fixed PHY answers against the
// simulated chip and the daemon stand-in.
#include "link_fixture.h"

#include <hal_swport.h>
#include <kq_api_port_link.h>
#include <kq_sim_port_link.h>

#include "backend/brx/port/hal_brx_port_fec.h"

namespace link_test {
namespace {

// The SDK calls of a FEC set or a fast link-up, by short name.
std::vector<std::string> phy_trace()
{
    // SDK calls other than these three are left out, so comparing traces pins the order of state
    // and PHY mode calls and nothing else. In the numbers, state 2 is down and state 1 is up.
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : testsupport::calls()) {
        const std::string f = c.func;
        if (f == "kq_api_port_state_set")
            out.push_back("state_set " + std::to_string(*call_arg_num(c, "state")));
        else if (f == "kq_api_port_state_get")
            out.push_back("state_get");
        else if (f == "kq_api_port_phy_mode_set")
            out.push_back("phy_mode_set " + std::to_string(*call_arg_num(c, "speed")) + " " +
                          std::to_string(*call_arg_num(c, "admin")));
    }
    return out;
}

// A LinkWorld whose ports all start with connector type 4, fibre, and have a daemon port record
// found by interface name, as the fast link-up looks it up. A test that wants copper changes the
// connector itself.
class Fec : public LinkWorld {
protected:
    void SetUp() override
    {
        LinkWorld::SetUp();
        for (uint32_t i = 0; i < kPorts; ++i) {
            port(i)->connector_type = 4;
            hal_sw_port *sw = kestd_sw_port_add(port(i)->linux_intf);
            // The record is written on the next line, so a failed add has to end the setup here.
            ASSERT_NE(nullptr, sw);
            sw->port_id = 100 + i;
        }
        hal_brx_logging |= HAL_BRX_LOG_PORT;
    }
    // Puts the port up on the chip and then empties the call record, so that this state_set does
    // not show at the head of the trace under test. A failed ASSERT here leaves only the helper,
    // not the calling test.
    void admin_up(uint32_t hal_port)
    {
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, lid(hal_port), KQ_PORT_ADMIN_STATUS_UP));
        kq_sim_calls_clear();
    }
};

TEST_F(Fec, SetAsATable)
{
    struct Case {
        const char *name;
        uint32_t mode;
        uint8_t connector;
        const char *fault;  // refused once
        int32_t rc;
        std::vector<std::string> trace;
        const char *logged;
    };
    // A fibre port gets its mode written twice, for speed 2 and for speed 4, between the flap's
    // down and up. Daemon mode 4 becomes SDK mode 2, 2 becomes 1 and 8 becomes 4; mode 6, which is
    // 2 and 4 together, is no single mode and becomes 0. Copper still flaps but sees no PHY call.
    const Case cases[] = {
        {"RS on fibre", 4, 4, nullptr, 0,
         {"state_get", "state_set 2", "phy_mode_set 2 2", "phy_mode_set 4 2", "state_set 1"}, nullptr},
        {"none", 2, 4, nullptr, 0,
         {"state_get", "state_set 2", "phy_mode_set 2 1", "phy_mode_set 4 1", "state_set 1"}, nullptr},
        {"BASE-R", 8, 4, nullptr, 0,
         {"state_get", "state_set 2", "phy_mode_set 2 4", "phy_mode_set 4 4", "state_set 1"}, nullptr},
        {"not a daemon mode: automatic", 6, 4, nullptr, 0,
         {"state_get", "state_set 2", "phy_mode_set 2 0", "phy_mode_set 4 0", "state_set 1"},
         "WARN swp2 unknown HAL fec mode: 0x6, falling back to 'auto'"},
        {"copper: kept, not programmed", 4, 2, nullptr, 0, {"state_get", "state_set 2", "state_set 1"}, nullptr},
        {"PHY mode refused", 4, 4, "kq_api_port_phy_mode_set", -1,
         {"state_get", "state_set 2", "phy_mode_set 2 2", "phy_mode_set 4 2", "state_set 1"},
         "ERR swp2 kq_api_port_phy_mode_set failed for speed 0x2: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kestd_log_clear();
        port(1)->connector_type = c.connector;
        // Each case starts from a port that is up, which is why each expected trace ends with
        // state_set 1.
        admin_up(1);
        if (c.fault)
            fail(c.fault, KQ_STATUS_ERROR);
        EXPECT_EQ(c.rc, hal_brx_port_fec_set(nullptr, 1, c.mode));
        // This holds for the refused case too: unlike a refused settings request, a refused FEC
        // set still changes the port record.
        EXPECT_EQ(c.mode, port(1)->fec) << "the requested mode is kept";
        // In the refused case only the write for speed 2 fails. The write for speed 4 and the up
        // still follow, so one refusal does not leave the port down.
        EXPECT_EQ(c.trace, phy_trace());
        if (c.logged) {
            EXPECT_TRUE(logged_containing(c.logged)) << c.logged;
        }
    }
    EXPECT_EQ(-1, hal_brx_port_fec_set(nullptr, 40, 4));
    EXPECT_TRUE(logged("ERR invalid port for port num - 40"));
}

TEST_F(Fec, OperationalModeAsATable)
{
    struct Case {
        uint32_t oper;
        uint8_t connector;
        const char *fault;
        uint32_t mode;
    };
    // A single SDK bit reads as the daemon value twice its size, and 6 reads as 12, both bits
    // doubled. Bit 1 wins over the rest: 7 gives 2, not 14. Copper and a refused read both give 0.
    const Case cases[] = {
        {1, 4, nullptr, 2},  {2, 4, nullptr, 4}, {4, 4, nullptr, 8}, {6, 4, nullptr, 12},
        {3, 4, nullptr, 2},  {7, 4, nullptr, 2}, {0, 4, nullptr, 0}, {6, 2, nullptr, 0},
        {6, 4, "kq_api_port_phy_mode_get", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.oper) + " connector " + std::to_string(c.connector));
        port(2)->connector_type = c.connector;
        kq_sim_port_fec_oper_mode_set(lid(2), c.oper);
        if (c.fault)
            fail(c.fault, KQ_STATUS_ERROR);
        // Starting from 77 shows that the getter really writes the 0 of the last rows.
        uint32_t mode = 77;
        hal_brx_port_fec_get(nullptr, 2, &mode);
        EXPECT_EQ(c.mode, mode);
    }
    // For an unknown port the getter writes nothing, so a caller has to set its variable
    // beforehand.
    uint32_t untouched = 77;
    hal_brx_port_fec_get(nullptr, 40, &untouched);
    EXPECT_EQ(77u, untouched);
}

TEST_F(Fec, FixedAnswersAndTheInterfaceMode)
{
    uint32_t v = 0;
    hal_brx_port_unreliable_los_get(nullptr, 0, &v);
    EXPECT_EQ(3u, v);
    hal_brx_port_fec_get_default(nullptr, 0, &v);
    EXPECT_EQ(12u, v);
    // Both outputs hold other values before the call, 12 in v and 9 here, so the 3 and the 0
    // checked below can only come from it.
    uint64_t length = 9;
    hal_brx_port_tdr_status_set(nullptr, 0, &v, 0, &length);
    EXPECT_EQ(3u, v);
    EXPECT_EQ(0u, length);

    hal_brx_port_ifmode_set(nullptr, 3, 0x40);
    EXPECT_TRUE(logged("port [swp4] : mode: 0x40"));
    hal_brx_port_ifmode_get(nullptr, 3, &v);
    EXPECT_EQ(0x40u, v);
    // Port 40 does not exist: the set is dropped and the get answers 0, overwriting the 0x40 that
    // v still holds from port 3.
    hal_brx_port_ifmode_set(nullptr, 40, 0x40);
    hal_brx_port_ifmode_get(nullptr, 40, &v);
    EXPECT_EQ(0u, v);
    // This test never clears the call record, so the check also depends on the fixture handing it
    // over empty.
    EXPECT_TRUE(testsupport::calls().empty()) << "nothing reaches the SDK";
}

TEST_F(Fec, FastLinkupOfOnePortFollowsTheDaemonsAdminState)
{
    struct Case {
        const char *name;
        uint8_t daemon_up;
        std::vector<std::string> trace;
    };
    // The chip has the port up in both cases, so the second state_set depends on the daemon's
    // state alone. There is no state_get, unlike in the FEC flap.
    const Case cases[] = {
        {"daemon has it down: stays down", 0, {"state_set 2"}},
        {"daemon has it up: up again", 1, {"state_set 2", "state_set 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kestd_log_clear();
        hal_sw_port *sw = tap_to_sw_port("swp1");
        // Only the media flow is asked for, yet both log lines are expected below: once the
        // single-port call runs, it reports on both steps.
        sw->media_linkup_req = 1;
        sw->short_tuning_req = 0;
        kestd_port_admin_up_set(0, c.daemon_up);
        admin_up(0);
        hal_brx_port_enable_fast_linkup_single(nullptr, 0);
        EXPECT_EQ(c.trace, phy_trace());
        // no backend is enumerated here: the daemon answers -1 to both
        EXPECT_TRUE(logged("port [swp1] : rv = enable port media depended linkup flow : -1"));
        EXPECT_TRUE(logged("port [swp1] : rv = enable port short tuning : -1"));
    }
    kestd_sw_port_remove("swp2");
    hal_brx_port_enable_fast_linkup_single(nullptr, 1);
    EXPECT_TRUE(logged("ERR Failed to get sw_port for tap = swp2"));
}

TEST_F(Fec, FastLinkupOfAllPortsRunsOnlyWhereAsked)
{
    // No port has a request yet, so the call returns the full port count without touching the SDK.
    kq_sim_calls_clear();
    EXPECT_EQ(hal_brx_port_count_get(nullptr), hal_brx_port_enable_fast_linkup(nullptr));
    EXPECT_TRUE(testsupport::calls().empty());
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, ""));

    // swp3 is HAL port 2. One state_set means it went down and was not raised again, as for a port
    // the daemon has down; one it has up would give two.
    tap_to_sw_port("swp3")->short_tuning_req = 1;
    EXPECT_EQ(hal_brx_port_count_get(nullptr), hal_brx_port_enable_fast_linkup(nullptr));
    const auto sets = calls_of("kq_api_port_state_set");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(lid(2), call_arg_num(sets[0], "lid"));
}

} // namespace
} // namespace link_test
