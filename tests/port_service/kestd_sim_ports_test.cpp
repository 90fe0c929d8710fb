// The stand-in daemon with its ports in service: the logical-id table lists
// every front-panel port, --fini takes them out again, and a failed port
// initialisation leaves the port unmapped.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    std::string out;  // standard output and standard error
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

constexpr const char *kLidsNode = "/run/hal/tables/Backend_Port_Logical_Ids_Table";

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(kestd_sim_ports, lids_table_lists_every_front_panel_port_and_fini_unmaps)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    run_result r = run(sim, {"--board", "corvane2", "--show", kLidsNode, "--fini"});
    EXPECT_EQ(0, r.status) << r.out;
    // corvane2: 32 front-panel modules, each one port
    EXPECT_EQ(32u, count_of(r.out, " dev_id 1 hal_port ")) << r.out;
    for (int local = 1; local <= 125; local += 4) {
        char line[64];
        std::snprintf(line, sizeof line, "lid 0x1%04x dev_id 1 hal_port %d\n", local, local - 1);
        EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
    }
    EXPECT_EQ(std::string::npos, r.out.find("ERR ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("kestd-sim: 32 ports mapped")) << r.out;
}

TEST(kestd_sim_ports, failed_port_init_maps_no_port)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    run_result r = run(sim, {"--board", "corvane2", "--fail", "kq_api_port_init_set=13", "--show", kLidsNode});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR port_init dev 1 port lid 0x10001 failed: ")) << r.out;
    EXPECT_EQ(0u, count_of(r.out, " dev_id 1 hal_port ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("kestd-sim: no port mapped")) << r.out;
}

}  // namespace
