// The sample scenario's next-hop group: a route over it, and an update that
// rewrites the group's container in place (the route keeps its container).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kestd_sim_run.h"

namespace nhg {
namespace {

TEST(kestd_sim_nhg, ScenarioRoutesOverAGroupAndUpdatesItInPlace)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", "corvane2"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t at = r.out.find("next-hop group 1 via 10.0.1.4, 10.0.1.5 (slot 282): 1\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    const std::string line = "  203.0.113.0/24 table 0: 1, ECMP 2 of 2 next hops\n";
    const size_t first = r.out.find(line, at);
    ASSERT_NE(std::string::npos, first) << r.out;
    const size_t updated = r.out.find("next-hop group 1 via 10.0.1.4, 10.0.1.6 (slot 283): 1\n", first);
    ASSERT_NE(std::string::npos, updated) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(line, updated)) << r.out;
}

} // namespace
} // namespace nhg
