// kestd-sim runs an operator could make go wrong: every board ends its
// sample scenario without an error line; a warm or fast start whose port
// states the chip refuses, a forwarding profile no chip has, a CPU policer
// rate the chip refuses and a library abort all end cleanly and say why.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace {

using testsupport::run_kestd_sim;
using testsupport::sim_run;

// Standard error apart: the daemon's log lines go there.
sim_run run_sim(std::vector<std::string> args)
{
    return run_kestd_sim(std::move(args), {}, true);
}

// The lines of text holding needle.
std::string lines_with(const std::string &text, const std::string &needle)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(needle) != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

struct scratch_root {
    std::filesystem::path path;
    scratch_root()
    {
        char tpl[] = "/tmp/reliability-root.XXXXXX";
        if (mkdtemp(tpl))
            path = tpl;
    }
    ~scratch_root()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

class scenario_end : public ::testing::TestWithParam<const char *> {};

// The sample scenario, then the daemon's de-initialisation and shutdown.
TEST_P(scenario_end, ends_the_scenario_without_an_error_line)
{
    const sim_run r = run_sim({"--board", GetParam(), "--fini", "--log", "err"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", lines_with(r.err, " ERR ") + lines_with(r.err, " CRIT "));
}

INSTANTIATE_TEST_SUITE_P(every_board, scenario_end,
                         ::testing::Values("corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"));

// A root brought up cold, then started again warm or fast with every port
// state the chip refuses: the run fails with its reason, and nothing reads
// freed memory (the sanitizers end the run otherwise).
TEST(restart_with_refused_port_states, fails_the_scenario_cleanly)
{
    for (const char *mode : {"warm", "fast"}) {
        SCOPED_TRACE(mode);
        scratch_root root;
        ASSERT_FALSE(root.path.empty());
        ASSERT_EQ(0, run_sim({"--board", "corvane2", "--root", root.path.string()}).status);
        const sim_run r = run_sim({"--board", "corvane2", "--root", root.path.string(), "--start", mode, "--fail",
                               "kq_api_port_state_set=1", "--fini"});
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("Sanitizer")) << r.err;
        // Warm, the ports come up from what the chip kept and the refused
        // state of the port's routed vport fails its default set-up; fast,
        // the refused state already stops the port's bring-up.
        const std::string why = std::string(mode) == "warm"
                                    ? "ERR port 0 lid 0x10001: the default set-up was refused, taken back"
                                    : "ERR Port - swp1, port state set failed on port 0x10001 swid 0: ";
        EXPECT_NE(std::string::npos, r.err.find(why)) << r.err;
    }
}

// A kestd.conf value outside the chip's profiles ends bring-up, naming the
// key and value; the daemon is not aborted.
TEST(forwarding_profile_out_of_range, ends_bring_up_without_an_abort)
{
    scratch_root dir;
    const std::string conf = (dir.path / "kestd.conf").string();
    std::ofstream(conf) << "kestd/forwarding_profile = 255\n";
    const sim_run r = run_sim({"--board", "corvane2", "--conf", conf});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("ERR kestd/forwarding_profile 255 is not a profile of this chip (0 to "))
        << r.err;
}

// A rate the chip refuses: the write fails, the node keeps the rate in
// force, and the group keeps its policer.
TEST(copp_rate_refused, fails_the_write_and_keeps_the_rate_in_force)
{
    const sim_run r = run_sim({"--board", "corvane2", "--fail", "kq_api_policer_set=1@11", "--set",
                           "/config/copp/bgp/rate=3000", "--show", "/config/copp/bgp/rate"});
    EXPECT_NE(std::string::npos, r.err.find("kestd-sim: write of /config/copp/bgp/rate failed (1)")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("ERR Trap grp 16 policer update failed\n")) << r.err;
    // The scenario's own later write of 2000 goes through.
    EXPECT_NE(std::string::npos, r.out.find("/config/copp/bgp/rate:\n2000\n")) << r.out;
}

// A broken invariant aborts the library: without --log the errors that led
// to it are still written.
TEST(library_abort, writes_the_captured_errors)
{
    const sim_run r = run_sim({"--board", "corvane2", "--fail", "kq_api_router_set=1"});
    EXPECT_EQ(-1, r.status) << "killed by its abort";
    EXPECT_NE(std::string::npos, r.err.find("ERR router #0 set failed: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("CRIT assertion failed: router set")) << r.err;
}

// A root whose trap.conf is no regular file (kestd-sim seeds a missing one,
// but never replaces what stands in its place): the refusal names the file.
TEST(trap_conf_missing, is_named)
{
    scratch_root root;
    ASSERT_EQ(0, run_sim({"--board", "corvane2", "--root", root.path.string()}).status);
    std::filesystem::remove(root.path / "etc/velorin/kestd.d/trap.conf");
    std::filesystem::create_directory(root.path / "etc/velorin/kestd.d/trap.conf");
    const sim_run r = run_sim({"--board", "corvane2", "--root", root.path.string(), "--log", "err"});
    EXPECT_NE(std::string::npos,
              r.err.find("ERR Failed to load the trap config file, err: /etc/velorin/kestd.d/trap.conf is a directory, "
                         "not a regular file"))
        << r.err;
}

} // namespace
