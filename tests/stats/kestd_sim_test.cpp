// The stand-in daemon with the statistics module: bridge statistics are
// refused while VLAN statistics are on, and the sample scenario switches
// route statistics on and shows the counter binding tables.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace stats {
namespace {

using testsupport::run_kestd_sim;

TEST(kestd_sim_stats, BridgeStatisticsRefusedWhileVlanStatisticsAreOn)
{
    const testsupport::sim_run r = run_kestd_sim({"--board", "corvane2", "--set",
                                                  "/ctrl/hal/brx/stats/bridge/enable=1", "--show",
                                                  "/ctrl/hal/brx/stats/bridge/enable"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/ctrl/hal/brx/stats/bridge/enable:\n0")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("route statistics (/ctrl/hal/brx/stats/route/enable = 1): on")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Backend Router Interface Counter Table: ")) << r.out;
}

} // namespace
} // namespace stats
