// The stand-in daemon brings each later chip up and reads and writes the
// logging nodes.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace chips {
namespace {

// The stand-in daemon of this build tree, next to the tests' directory.
std::string kestd_sim_path()
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return {};
    const std::filesystem::path path =
        std::filesystem::path(self).parent_path().parent_path() / "tools" / "kestd-sim" / "kestd-sim";
    return std::filesystem::exists(path) ? path.string() : std::string{};
}

struct run_result {
    int status = -1;
    std::string out; // standard output and standard error
};

run_result run(const std::string &program, const std::vector<std::string> &args)
{
    run_result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(kestd_sim, later_chips_come_up_and_serve_the_logging_nodes)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    for (const char *board : {"corvane2", "corvane3", "corvane4", "corvane5"}) {
        SCOPED_TRACE(board);
        run_result shown = run(sim, {"--board", board, "--show", "/config/hal/brx/logging/port"});
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("/config/hal/brx/logging/port:\non\n"), std::string::npos) << shown.out;
    }
    run_result set = run(sim, {"--board", "corvane5", "--set", "/config/hal/brx/logging/l3=verbose", "--show",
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
        run_result cold = run(sim, with("cold"));
        EXPECT_EQ(cold.status, 0) << cold.out;
        EXPECT_NE(cold.out.find("Retrieving port lane cache info from INI"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "etc/brx/dev_port_cache"));
        EXPECT_FALSE(std::filesystem::exists(root / "tmp/.kestd_boot_start"));

        run_result warm = run(sim, with("warm"));
        EXPECT_EQ(warm.status, 0) << warm.out;
        EXPECT_NE(warm.out.find("kestd-sim: seeded " + (root / "sys/module/kq_core/parameters/fast_boot").string()),
                  std::string::npos)
            << warm.out;
        EXPECT_NE(warm.out.find("ISSU: KestD starting in warm mode"), std::string::npos) << warm.out;
        EXPECT_NE(warm.out.find("Retrieving port lane cache info from saved file"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "tmp/.kestd_boot_start"));

        run_result again = run(sim, with("warm"));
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
