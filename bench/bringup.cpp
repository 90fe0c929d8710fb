// A whole corvane5 bring-up, the library's main job: enumeration and slot 0
// of a 516-port chip with every front-panel module enabled, in this program
// (no kestd-sim process), logging at the daemon's default level.  The
// library keeps one backend per process, so each run is made in a forked
// child that times itself and reports the time back through a pipe.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "tools/kestd-sim/sim_root.h"

namespace {

// The bring-up in this process; its time in nanoseconds, or -1 on failure.
int64_t timed_bring_up(const std::string &root)
{
    if (kestd_root_set(root.c_str()) != 0 || kq_sim_board_select("corvane5") != 0)
        return -1;
    kq_sim_call_log_enable(0);   // nobody asked for the call log
    kq_netdev_recorder_start();
    const char *eeprom_tool[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
    kestd_cmd_script(eeprom_tool, 0, "02:00:00:00:10:00\n");

    const auto start = std::chrono::steady_clock::now();
    int32_t found = 0;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
    hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
    std::free(ports);
    if (found != 1 || hal_brx_backend_init(handle, 0) != 1)
        return -1;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void BM_Corvane5BringUp(benchmark::State &state)
{
    const std::string root = kestd_sim::make_temp_root("bringup-bench");
    kq_sim_device_info_t dev{};
    std::string ports_conf;
    if (kq_sim_board_select("corvane5") == 0 && kq_sim_device_info_get(0, &dev) == 0)
        for (uint32_t label = 1; label <= dev.modules; ++label)
            ports_conf += std::to_string(label) + "=1x\n";
    if (root.empty() || !kestd_sim::seed_root(root) || ports_conf.empty() ||
        !kestd_sim::write_file(root, "/etc/velorin/ports.conf", ports_conf)) {
        state.SkipWithError("cannot prepare the root directory");
        return;
    }
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int64_t ns = timed_bring_up(root);
            const bool sent = write(fds[1], &ns, sizeof ns) == static_cast<ssize_t>(sizeof ns);
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        int64_t ns = -1;
        const bool got = pid > 0 && read(fds[0], &ns, sizeof ns) == static_cast<ssize_t>(sizeof ns);
        close(fds[0]);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        if (!got || ns < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the bring-up failed");
            break;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
    state.counters["ports"] = dev.num_ports;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

BENCHMARK(BM_Corvane5BringUp)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
