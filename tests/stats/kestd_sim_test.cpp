// The stand-in daemon with the statistics module: bridge statistics are
// refused while VLAN statistics are on, and the sample scenario switches
// route statistics on and shows the counter binding tables.
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// The ECMP-heavy forwarding profile starts ECMP statistics off: the
// scenario's next-hop groups carry no counters, and neither their set-up nor
// the shutdown that removes them logs an error.
TEST(kestd_sim_stats, EcmpHeavyProfileRunsWithoutCounterErrors)
{
    char tpl[] = "/tmp/stats-conf.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tpl));
    const std::filesystem::path dir = tpl;
    const std::string conf = (dir / "kestd.conf").string();
    std::ofstream(conf) << "kestd/forwarding_profile = 19\n";
    for (const char *board : {"corvane", "corvane_a1"}) {
        SCOPED_TRACE(board);
        const testsupport::sim_run r =
            run_kestd_sim({"--board", board, "--conf", conf, "--fini", "--log", "err"}, {}, true);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find(" ERR ")) << r.err;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
} // namespace stats
