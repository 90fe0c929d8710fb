// The stand-in daemon: the MPLS usage node and the sample scenario's
// multicast route.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace mc {
namespace {

TEST(kestd_sim_mc, MplsUsageNodeAndTheScenarioMroute)
{
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane2", "--show", "/run/mpls/count"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/run/mpls/count:\n 0\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("mroute (10.0.0.1, 232.1.1.1) table 0 out of br0 (slot 192): 1\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\t    group-in-hw, activity 0, hw_flags 0x2")) << r.out;
}

} // namespace
} // namespace mc
