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

// The chip refuses the first bridge binding of a port's vport: that port's
// join answers the failure and the run fails; the second port still joins.
TEST(kestd_sim_scenario, a_refused_bridge_binding_fails_the_join)
{
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane2", "--fail", "kq_api_bridge_vport_set=1@1"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("bridge members (slot 122):\n  hal port 0 joins br0: 0\n  hal port 4 joins br0: 1\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR IF: swp1: error processing bridge vlan information")) << r.out;
}

} // namespace
} // namespace l2if
