// The stand-in daemon brings each later chip up and reads and writes the
// logging nodes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace chips {
namespace {

using testsupport::kestd_sim_path;
using testsupport::run_kestd_sim;
using testsupport::sim_run;

TEST(kestd_sim, later_chips_come_up_and_serve_the_logging_nodes)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    for (const char *board : {"corvane2", "corvane3", "corvane4", "corvane5"}) {
        SCOPED_TRACE(board);
        sim_run shown = run_kestd_sim({"--board", board, "--show", "/config/hal/brx/logging/port"});
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("/config/hal/brx/logging/port:\non\n"), std::string::npos) << shown.out;
    }
    sim_run set = run_kestd_sim({"--board", "corvane5", "--set", "/config/hal/brx/logging/l3=verbose", "--show",
                               "/config/hal/brx/logging/l3"});
    EXPECT_EQ(set.status, 0) << set.out;
    EXPECT_NE(set.out.find("/config/hal/brx/logging/l3:\nverbose\n"), std::string::npos) << set.out;
}

// A cold start leaves the lane cache a warm start with the same root reads;
// the boot marker the warm start leaves makes the next one a restart, which
// takes the lanes from the chip again.
TEST(kestd_sim, warm_start_reads_the_lane_cache_a_cold_start_left)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    for (const char *board : {"corvane2", "corvane3", "corvane5"}) {
        SCOPED_TRACE(board);
        char tpl[] = "/tmp/chips-sim-root.XXXXXX";
        ASSERT_NE(mkdtemp(tpl), nullptr);
        const std::filesystem::path root = tpl;
        const std::vector<std::string> common{"--board", board, "--root", root.string(), "--log", "info"};
        auto with = [&](const char *mode) {
            std::vector<std::string> args = common;
            args.insert(args.end(), {"--start", mode});
            return args;
        };
        sim_run cold = run_kestd_sim(with("cold"));
        EXPECT_EQ(cold.status, 0) << cold.out;
        EXPECT_NE(cold.out.find("Retrieving port lane cache info from INI"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "etc/brx/dev_port_cache"));
        EXPECT_FALSE(std::filesystem::exists(root / "tmp/.kestd_boot_start"));

        sim_run warm = run_kestd_sim(with("warm"));
        EXPECT_EQ(warm.status, 0) << warm.out;
        EXPECT_NE(warm.out.find("kestd-sim: seeded " + (root / "sys/module/kq_core/parameters/fast_boot").string()),
                  std::string::npos)
            << warm.out;
        EXPECT_NE(warm.out.find("ISSU: KestD starting in warm mode"), std::string::npos) << warm.out;
        EXPECT_NE(warm.out.find("Retrieving port lane cache info from saved file"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "tmp/.kestd_boot_start"));

        sim_run again = run_kestd_sim(with("warm"));
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_NE(again.out.find("ISSU: Kestd service restarted while in warm mode"), std::string::npos);
        EXPECT_NE(again.out.find("Retrieving port lane cache info from INI"), std::string::npos);
        EXPECT_EQ(again.out.find("kestd-sim: seeded"), std::string::npos) << again.out;

        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
}

} // namespace
} // namespace chips
