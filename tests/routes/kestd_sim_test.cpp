// The stand-in daemon with the asynchronous route mode asked for in its
// configuration file, and the routes of its sample scenario.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace routes {
namespace {

TEST(kestd_sim_routes, AsyncRouteKeyOfTheConfigurationFileIsShown)
{
    const std::string conf =
        (std::filesystem::temp_directory_path() / ("routes_kestd_" + std::to_string(::getpid()) + ".conf")).string();
    {
        std::FILE *f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs("hal/brx/async/route/enable = 1\n", f);
        std::fclose(f);
    }
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--conf", conf, "--show", "/config/hal/brx/async/route/enable"});
    std::filesystem::remove(conf);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/config/hal/brx/async/route/enable:\n1\n")) << r.out;
}

// The sample scenario routes through br0's SVI: its connected subnet on
// the SVI's RIF, and a route over two gateways through one ECMP container.
TEST(kestd_sim_routes, ScenarioAddsAConnectedAndAnEcmpRoute)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", "corvane2"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t at = r.out.find("routes (slot 47):\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  10.0.1.0/24 table 0 connected on br0: 1, local, RIF ", at)) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("  198.51.100.0/24 table 0 via 10.0.1.2, 10.0.1.3: 1, ECMP 1 of 2 next hops\n", at))
        << r.out;
}

} // namespace
} // namespace routes
