// The stand-in daemon brings each later chip up and reads and writes the
// logging nodes.
#include <algorithm>
#include <filesystem>
#include <fstream>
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

// The lines of a run that report an error.
std::vector<std::string> error_lines(const std::string &out)
{
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = std::min(out.find('\n', pos), out.size());
        const std::string line = out.substr(pos, end - pos);
        if (line.find(" ERR ") != std::string::npos || line.find("CRIT") != std::string::npos ||
            line.rfind("ERR ", 0) == 0)
            found.push_back(line);
        pos = end + 1;
    }
    return found;
}

// An operator's root that is an empty directory gets what every board's
// bring-up reads, the daemon's configuration and trap and policer files and
// the front-panel interfaces included, so the switch comes up and goes down
// with no error line; a second start with the same root seeds nothing.
TEST(kestd_sim, an_operators_empty_root_is_seeded_to_bring_up_without_an_error)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    for (const char *board : {"corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"}) {
        SCOPED_TRACE(board);
        char tpl[] = "/tmp/chips-operator-root.XXXXXX";
        ASSERT_NE(mkdtemp(tpl), nullptr);
        const std::filesystem::path root = tpl;
        const std::vector<std::string> args{"--board", board, "--root", root.string(), "--fini", "--log", "err"};
        sim_run first = run_kestd_sim(args);
        EXPECT_EQ(first.status, 0) << first.out;
        EXPECT_EQ(error_lines(first.out), std::vector<std::string>{}) << first.out;
        for (const char *seeded : {"etc/velorin/kestd.conf", "etc/velorin/kestd.d/trap.conf",
                                   "etc/velorin/control-plane/policers.conf", "etc/velorin/datapath/traffic.conf",
                                   "sys/class/net/swp1/address"})
            EXPECT_NE(first.out.find("kestd-sim: seeded " + (root / seeded).string() + "\n"), std::string::npos)
                << seeded;
        if (std::string(board) == "corvane2") {
            sim_run again = run_kestd_sim(args);
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_EQ(error_lines(again.out), std::vector<std::string>{}) << again.out;
            EXPECT_EQ(again.out.find("kestd-sim: seeded"), std::string::npos) << again.out;
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
}

// The flexible forwarding profile reads its KVD shares from the traffic file
// the root is seeded with, so the later chips apply it and come up and go
// down with no error line; the profiles these chips have no template for
// are refused, bring-up failing with the refusal named.
TEST(kestd_sim, the_flexible_profile_comes_up_from_the_seeded_traffic_file)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    char tpl[] = "/tmp/chips-profile-conf.XXXXXX";
    ASSERT_NE(mkdtemp(tpl), nullptr);
    const std::filesystem::path dir = tpl;
    const struct {
        const char *board;
        int profile;
        int status;
        const char *refusal;  // the first error line, or null for none
    } rows[] = {
        {"corvane2", 15, 0, nullptr},
        {"corvane3", 15, 0, nullptr},
        {"corvane4", 15, 0, nullptr},
        {"corvane5", 15, 0, nullptr},
        {"corvane3", 11, 1, "ERR Forwarding profile lpm-test is not supported on this platform"},
        {"corvane5", 19, 1, "ERR Forwarding profile ecmp-nh-heavy is not supported on this platform"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.board) + " profile " + std::to_string(r.profile));
        const std::string conf = (dir / ("kestd-" + std::to_string(r.profile) + ".conf")).string();
        std::ofstream(conf) << "kestd/forwarding_profile = " << r.profile << "\n";
        sim_run run = run_kestd_sim({"--board", r.board, "--conf", conf, "--fini", "--log", "err"});
        EXPECT_EQ(run.status, r.status) << run.out;
        const std::vector<std::string> errors = error_lines(run.out);
        if (r.refusal == nullptr) {
            EXPECT_EQ(errors, std::vector<std::string>{}) << run.out;
        } else {
            ASSERT_FALSE(errors.empty()) << run.out;
            EXPECT_NE(errors.front().find(r.refusal), std::string::npos) << run.out;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// What an operator wrote that the daemon passes over is told, each line
// naming the file, the key and the value: a forwarding profile that is not
// a number, a trap and a trap group that do not exist.
TEST(kestd_sim, settings_passed_over_are_told)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    char tpl[] = "/tmp/chips-operator-root.XXXXXX";
    ASSERT_NE(mkdtemp(tpl), nullptr);
    const std::filesystem::path root = tpl;
    const struct {
        const char *file;
        const char *text;
        const char *told;
    } rows[] = {
        {"etc/velorin/kestd.conf", "kestd/forwarding_profile = 5 6\n",
         "WARN /etc/velorin/kestd.conf: bad value \"5 6\" for kestd/forwarding_profile, ignored"},
        {"etc/velorin/kestd.d/trap.conf", "# traps\ntrap/no_such_trap/enable = 0\n",
         "WARN /etc/velorin/kestd.d/trap.conf:2: unknown key trap/no_such_trap/enable (value \"0\"), ignored"},
        {"etc/velorin/control-plane/policers.conf", "copp/no_such_group/rate = 100\n",
         "WARN /etc/velorin/control-plane/policers.conf:1: unknown key copp/no_such_group/rate (value \"100\"), "
         "ignored"},
    };
    for (const auto &r : rows) {
        std::filesystem::create_directories((root / r.file).parent_path());
        std::ofstream(root / r.file) << r.text;
    }
    sim_run run = run_kestd_sim({"--board", "corvane2", "--root", root.string(), "--fini", "--log", "warn"});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const auto &r : rows)
        EXPECT_NE(run.out.find(r.told), std::string::npos) << r.told << "\n" << run.out;
    EXPECT_EQ(error_lines(run.out), std::vector<std::string>{}) << run.out;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace
} // namespace chips
