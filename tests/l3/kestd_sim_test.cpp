// The stand-in daemon with the layer-3 engine: a refused router set-up
// stops it, the router MAC count node answers, and the sample scenario
// routes br0 through its SVI.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace l3 {
namespace {

using testsupport::run_kestd_sim;

TEST(kestd_sim_l3, RouterSetUpRefusedStopsTheDaemon)
{
    const testsupport::sim_run r = run_kestd_sim({"--board", "corvane3", "--fail", "kq_api_router_init_set=5"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR Router init set failed:")) << r.out;
}

// Nodes are shown after the sample scenario, whose SVI on br0 installs the
// one router MAC counted.
TEST(kestd_sim_l3, RouterMacCountNodeAnswers)
{
    const testsupport::sim_run r =
        run_kestd_sim({"--board", "corvane2", "--show", "/run/route_info/route/router_mac_count"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/run/route_info/route/router_mac_count:\n1")) << r.out;
}

TEST(kestd_sim_l3, ScenarioGivesBr0ARouterInterface)
{
    const testsupport::sim_run r = run_kestd_sim({"--board", "corvane2"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t at = r.out.find("SVI of br0 (slot 69): 1\nrouter interfaces (slot 103):\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    // br0's RIF is made on its internal VLAN, in the default router; it is
    // the only row besides the front-panel ports' own: the ports that joined
    // br0 and bond0 gave their routed-port RIFs up.
    const std::string rows = r.out.substr(at, r.out.find("RIFs of routed ports", at) - at);
    EXPECT_NE(std::string::npos, rows.find("0          vlan 37")) << rows;
    EXPECT_EQ(4, std::count(rows.begin(), rows.end(), '\n')) << rows;
}

// A router MAC the chip refuses fails what it was for (its RIF would route
// nothing addressed to it), and the run with it: the first is the routed
// bond0's (slot 108), the third br0's SVI's (slot 69, after bond0's own goes
// as it joins br0).
TEST(kestd_sim_l3, RefusedRouterMacFailsTheBondOrTheSvi)
{
    struct row {
        const char *fail;
        const char *line;
    };
    const row rows[] = {
        {"kq_api_router_interface_mac_set=1@1", "  bond0 created: bond 0 failed\n"},
        {"kq_api_router_interface_mac_set=1@3", "SVI of br0 (slot 69): 0\n"},
    };
    for (const row &x : rows) {
        SCOPED_TRACE(x.fail);
        const testsupport::sim_run r = run_kestd_sim({"--board", "corvane2", "--fail", x.fail});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(x.line)) << r.out;
    }
}

} // namespace
} // namespace l3
