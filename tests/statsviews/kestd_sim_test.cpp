// The stand-in daemon with port statistics switched on from the command
// line: the first port's CLI node prints its header and its counter group.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace {

using testsupport::run_kestd_sim;

TEST(kestd_sim_statsviews, port_cli_node_prints_the_group_once_enabled)
{
    const testsupport::sim_run r =
        run_kestd_sim({"--board", "corvane2", "--set", "/ctrl/hal/brx/stats/port/enable=1", "--show",
                       "/run/stats/port/swp1/cli"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t node = r.out.find("/run/stats/port/swp1/cli:\nPort cli statistics dump is enabled\n");
    ASSERT_NE(std::string::npos, node) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" hw-port-counters-cli:\n   good-frames:\n     rx-tx : ", node)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("statistics: /run/stats/rm/all:")) << r.out;
}

} // namespace
