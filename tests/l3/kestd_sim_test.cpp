// The stand-in daemon with the layer-3 engine: a refused router set-up
// stops it, and the router MAC count node answers.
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

TEST(kestd_sim_l3, RouterMacCountNodeAnswers)
{
    const testsupport::sim_run r =
        run_kestd_sim({"--board", "corvane2", "--show", "/run/route_info/route/router_mac_count"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/run/route_info/route/router_mac_count:\n0\n")) << r.out;
}

} // namespace
} // namespace l3
