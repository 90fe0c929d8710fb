// The stand-in daemon brings the first-generation chips up through their own
// SDK bring-up, and takes PTP from its configuration file.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace firstgen {
namespace {

using testsupport::run_kestd_sim;

TEST(kestd_sim, first_generation_boards_come_up)
{
    if (testsupport::kestd_sim_path().empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    for (const char *board : {"corvane", "corvane_a1"}) {
        SCOPED_TRACE(board);
        const testsupport::sim_run r = run_kestd_sim({"--board", board, "--log", "info"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("PROFILE: V4RouteMax 65536, V6RouteMax 22528, V4NeighMax 32768, V6NeighMax 8192, "
                             "MacMax 40960, EcmpMax 7808 skip_sdk_v4_min 0, skip_sdk_v6_min 1"),
                  std::string::npos)
            << r.out;
    }
}

TEST(kestd_sim, ptp_enabled_by_the_configuration_file_and_a_failing_sdk_mode)
{
    if (testsupport::kestd_sim_path().empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    // The process id keeps test processes running at the same time from sharing the file.
    const std::filesystem::path conf =
        std::filesystem::temp_directory_path() / ("firstgen-kestd-" + std::to_string(getpid()) + ".conf");
    {
        FILE *f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The text may sit in the stdio buffer until fclose, so the file is closed before the
        // daemon is started on it.
        std::fputs("# the daemon's own settings\nkestd/ptp_enable = 1\n", f);
        std::fclose(f);
    }
    const testsupport::sim_run up = run_kestd_sim({"--board", "corvane3", "--conf", conf.string(), "--log", "info"});
    EXPECT_EQ(up.status, 0) << up.out;
    EXPECT_NE(up.out.find("PTP is enabled"), std::string::npos) << up.out;

    const testsupport::sim_run r = run_kestd_sim(
        {"--board", "corvane3", "--conf", conf.string(), "--fail", "kq_api_ptp_init_set=13", "--log", "info"});
    std::filesystem::remove(conf);
    EXPECT_EQ(r.status, 1) << r.out;
    const size_t driver = r.out.find("ERR hal_brx_tq3_ptp_init: failed to ptp driver init");
    const size_t backend = r.out.find("ERR Failed to initialise ptp backend");
    EXPECT_NE(driver, std::string::npos) << r.out;
    EXPECT_NE(backend, std::string::npos) << r.out;
    // The chip's own error must come before the general one that follows from it.
    EXPECT_LT(driver, backend);
}

} // namespace
} // namespace firstgen
