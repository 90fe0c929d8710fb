// Runs the build tree's stand-in daemon (tools/kestd-sim/kestd-sim, beside
// the tests' directory) with an argument vector, no shell; its exit status
// and its standard output and error together.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace testsupport {

struct sim_run {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string out;
};

// The stand-in daemon of this build tree, or "" when it is not built.
inline std::string kestd_sim_path()
{
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    const std::filesystem::path path =
        std::filesystem::path(self).parent_path().parent_path() / "tools" / "kestd-sim" / "kestd-sim";
    return std::filesystem::exists(path) ? path.string() : std::string{};
}

inline sim_run run_kestd_sim(std::vector<std::string> args)
{
    sim_run r;
    const std::string sim = kestd_sim_path();
    int fds[2];
    if (sim.empty() || pipe(fds) != 0)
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

} // namespace testsupport
