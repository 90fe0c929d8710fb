// The stand-in daemon's sample scenario puts its first two ports into br0
// through the membership operation.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace l2if {
namespace {

TEST(kestd_sim_scenario, the_first_two_ports_join_br0)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", "corvane2"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("bridge members (slot 122):\n  hal port 0 joins br0: 1\n  hal port 4 joins br0: 1\n"))
        << r.out;
}

} // namespace
} // namespace l2if
