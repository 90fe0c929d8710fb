// The stand-in daemon writes and reads the ACL engine's configuration nodes.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace acl {
namespace {

TEST(kestd_sim_acl, IncrementalModeNodeIsWritable)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--set", "/config/brx_inc_na_mode=0", "--show", "/config/brx_inc_na_mode"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/config/brx_inc_na_mode:\n0\n")) << r.out;
}

// A chip without ATCAM reserves its TCAM in placeholder regions at start;
// a refused key set is logged and the start goes on.
TEST(kestd_sim_acl, RefusedPlaceholderKeySetIsLoggedAndTheStartGoesOn)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane", "--log", "err", "--fail", "kq_api_acl_flex_key_set=5@2"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR Failed to create ipv6 full acl key type :")) << r.out;
}

// The sample scenario installs a small container: its chains reach the
// chip, and the traffic its rules counted comes back with the pull.
TEST(kestd_sim_acl, TheScenarioInstallsAContainerAndReadsItsCounters)
{
    for (const char *board : {"corvane2", "corvane"}) {
        SCOPED_TRACE(board);
        const testsupport::sim_run r = testsupport::run_kestd_sim({"--board", board});
        ASSERT_EQ(0, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("(slots 135, 136): 1\n")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("    iptables_filter chain forward: size 1 width ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("installed: yes\n")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("rule 1 statistics (slot 146): 10 packets, 640 bytes\n")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("rule 2 statistics (slot 146): 20 packets, 1280 bytes\n")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("ERR ")) << r.out;
    }
}

} // namespace
} // namespace acl
