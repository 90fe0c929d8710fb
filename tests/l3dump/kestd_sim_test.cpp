// The stand-in daemon shows the router dump on request, and its sample
// scenario sums up the layer-3 dumps.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace l3dump {
namespace {

TEST(kestd_sim_l3dump, router_dump_on_request_and_the_scenario_summary)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--set", "/ctrl/hw/enable=1", "--set", "/ctrl/hw/router=1", "--show",
         "/run/hw/router/all"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" hw-router-virtual-router-ids:\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" hw-router-interfaces:\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("       hw-router-interface-param:\n")) << r.out;
    // br0's connected and ECMP routes and the scenario's (S,G) route, from
    // the chip and from the backend's route table.
    EXPECT_NE(std::string::npos, r.out.find("l3dump: 3 unicast routes, 1 multicast routes in the chip\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("l3dump: Backend Route Table: 3 entries")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("l3dump: async-mode-enabled : no\n")) << r.out;
}

} // namespace
} // namespace l3dump
