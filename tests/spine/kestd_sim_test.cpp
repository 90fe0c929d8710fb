// kestd-sim, the stand-in daemon program, run as a separate process.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

std::string sim_path()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "tools" / "kestd-sim" / "kestd-sim").string();
}

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(int fd)
{
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0)
        text.append(buf.data(), static_cast<size_t>(n));
    return text;
}

// Runs kestd-sim with an argument vector (no shell) and collects its output.
run_result run(std::vector<std::string> args)
{
    run_result r;
    std::string path = sim_path();
    args.insert(args.begin(), path);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char out_tpl[] = "/tmp/spine-sim-out.XXXXXX", err_tpl[] = "/tmp/spine-sim-err.XXXXXX";
    int out_fd = mkstemp(out_tpl), err_fd = mkstemp(err_tpl);
    unlink(out_tpl);
    unlink(err_tpl);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = slurp(out_fd);
    r.err = slurp(err_fd);
    close(out_fd);
    close(err_fd);
    return r;
}

TEST(kestd_sim, brings_the_default_board_up)
{
    run_result r = run({"--board", "corvane2", "--summary", "--fini"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("modules (25):"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MOD: [MC_CONTAINER] initialised"), std::string::npos) << r.out;
}

TEST(kestd_sim, reports_a_failed_bring_up)
{
    run_result r = run({"--board", "corvane3", "--fail", "kq_api_sdk_init_set=13"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERR Failed to initialize SDK"), std::string::npos) << r.err;
}

TEST(kestd_sim, lists_and_shows_nodes)
{
    run_result r = run({"--list", "--show", "/config/hal/brx/async/enable"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/run/hal/tables/Backend_Module_Table\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/config/hal/brx/async/enable:\n1\n"), std::string::npos) << r.out;
}

TEST(kestd_sim, applies_the_configuration_file_and_writes)
{
    std::string conf = "/tmp/spine-kestd-conf." + std::to_string(getpid());
    {
        FILE *f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("hal/brx/async/enable = 0\n", f);
        std::fclose(f);
    }
    run_result r = run({"--conf", conf, "--set", "/ctrl/hw/enable=1", "--show", "/config/hal/brx/async/enable",
                        "--show", "/ctrl/hw/enable"});
    std::remove(conf.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/config/hal/brx/async/enable:\n0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#Hardware object dumps is enabled"), std::string::npos) << r.out;
}

TEST(kestd_sim, refuses_bad_arguments)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--board"}, {"--fail", "kq_api_open"}, {"--fail", "kq_api_open=x"},
             {"--fail", "kq_api_open=1@0"}, {"--log", "loud"}, {"--set", "novalue"}, {"--board", "no-such-board"},
             {"--conf", "/nonexistent/kestd.conf"}, {"--fail", "kqd_ioctl=0"}}) {
        run_result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: kestd-sim"), std::string::npos) << args[0] << ": " << r.err;
    }
}

TEST(kestd_sim, prints_log_lines_at_the_asked_level)
{
    run_result r = run({"--log", "info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("MOD: [LOGGER] initialised"), std::string::npos);
    run_result quiet = run({"--log", "err"});
    EXPECT_EQ(quiet.err.find("MOD: [LOGGER] initialised"), std::string::npos);
}

} // namespace
