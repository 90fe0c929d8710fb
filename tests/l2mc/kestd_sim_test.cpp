// The stand-in daemon's sample scenario: the snooped group and router port
// on br0 and slot 175's dump, with unregistered multicast left flooded, and
// a group with a VXLAN member.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace l2mc {
namespace {

TEST(kestd_sim_l2mc, ScenarioGroupRouterPortAndDump)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", "corvane2"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("l2mc group 239.1.1.1 on br0 (slot 171): 1\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("l2mc router port of br0 (slot 173): 1\n")) << r.out;
    const size_t dump = r.out.find("unregistered multicast (slot 175):\n\t bridge_id 1 ");
    ASSERT_NE(std::string::npos, dump) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\t IPv4 unregisted mc mode: FLOOD\n\t IPv6 unregisted mc mode: FLOOD\n", dump))
        << r.out;
    // A group whose member is a VNI reaches the VNI's replicating remote VTEPs.
    EXPECT_NE(std::string::npos, r.out.find("l2mc group 239.1.1.2 on br0 with VNI 200 (slot 171): 1\n")) << r.out;
    const size_t container = r.out.find("l2mc container ");
    ASSERT_NE(std::string::npos, container) << r.out;
    const std::string line = r.out.substr(container, r.out.find('\n', container) - container);
    EXPECT_NE(std::string::npos, line.find(" remote VTEP 10.0.2.1 (tunnel 0x")) << line;
    EXPECT_NE(std::string::npos, line.find(" remote VTEP 10.0.2.2 (tunnel 0x")) << line;
}

} // namespace
} // namespace l2mc
