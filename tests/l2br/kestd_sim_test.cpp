// The stand-in daemon's sample scenario makes bridge br0 and prints the
// bridges' dump; its node list shows the layer-2 and interface tables.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace l2br {
namespace {

// Runs the build tree's kestd-sim with args; its exit status and its
// standard output and error.
struct run_result {
    int status = -1;
    std::string out;
};

run_result run_kestd_sim(std::vector<std::string> args)
{
    run_result r;
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return r;
    const std::string sim =
        (std::filesystem::path(self).parent_path().parent_path() / "tools" / "kestd-sim" / "kestd-sim").string();
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    args.insert(args.begin(), sim);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, sim.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

TEST(kestd_sim_scenario, makes_br0_and_lists_the_layer2_and_interface_tables)
{
    const run_result r = run_kestd_sim({"--board", "corvane2", "--list"});
    ASSERT_EQ(0, r.status) << r.out;
    char line[128];
    std::snprintf(line, sizeof line, "%-16s  %8d  ", "br0", 3726);
    EXPECT_NE(std::string::npos,
              r.out.find(std::string("bridge name       int vlan      vfid  ext vlan         vni\n") + line))
        << r.out;
    for (const char *node :
         {"/run/hal/tables/Backend_Bridge_Info_Table\n", "/run/hal/tables/Backend_bridge_vlan_to_VFID_Table\n",
          "/run/hal/tables/Backend_VFID_to_Bridge_VID_Table\n", "/run/hal/tables/Backend_STG_Shared_Table\n",
          "/run/hal/tables/Backend_Global_Vlan_Learned_L3MAC_Table\n", "/run/hal/tables/Backend_L2_MAC_Table\n",
          "/run/hal/tables/Backend_Interface_Table\n", "/run/hal/tables/Backend_Interface_Pending_Table\n",
          "/run/hal/tables/Backend_VPort_Table\n", "/run/hal/tables/Backend_VPort_Pending_Table\n"})
        EXPECT_NE(std::string::npos, r.out.find(node)) << node;
}

} // namespace
} // namespace l2br
