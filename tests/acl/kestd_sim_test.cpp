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

} // namespace
} // namespace acl
