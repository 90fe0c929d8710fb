// Runs the build tree's kestd-sim, the stand-in daemon program, as a separate
// process: an argument vector (no shell), its exit status and what it wrote.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace testsupport {

// kestd-sim of this build tree, next to the tests' directory; empty when it
// is not there.
inline std::string kestd_sim_path()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path sim = self.parent_path().parent_path() / "tools" / "kestd-sim" / "kestd-sim";
    return std::filesystem::exists(sim) ? sim.string() : std::string{};
}

struct sim_run {
    int status = -1;  // exit status; -1 when it did not start or did not exit
    std::string out;  // standard output, and standard error unless split
    std::string err;  // standard error when split
};

namespace detail {
inline std::string read_back(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// An unnamed temporary file: the output goes to a file rather than a pipe,
// so a talkative child never blocks on a reader that waits for it.
inline int temp_fd()
{
    char tpl[] = "/tmp/kestd-sim-run.XXXXXX";
    const int fd = mkstemp(tpl);
    if (fd >= 0)
        unlink(tpl);
    return fd;
}
}  // namespace detail

// env entries ("NAME=value") come before the inherited environment.
inline sim_run run_kestd_sim(std::vector<std::string> args, const std::vector<std::string> &env = {},
                             bool split_err = false)
{
    sim_run r;
    const std::string path = kestd_sim_path();
    if (path.empty())
        return r;
    const int out_fd = detail::temp_fd();
    const int err_fd = split_err ? detail::temp_fd() : out_fd;
    if (out_fd < 0 || err_fd < 0) {
        if (out_fd >= 0)
            close(out_fd);
        if (split_err && err_fd >= 0)
            close(err_fd);
        return r;
    }
    args.insert(args.begin(), path);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char *> envp;
    for (std::string &e : env_copy)
        envp.push_back(e.data());
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        if (waitpid(pid, &st, 0) == pid && WIFEXITED(st))
            r.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = detail::read_back(out_fd);
    close(out_fd);
    if (split_err) {
        r.err = detail::read_back(err_fd);
        close(err_fd);
    }
    return r;
}

}  // namespace testsupport
