// SDK health: receive-queue sizes, fatal-failure detection, the running
// counter timer and the health events.
#include <cstring>
#include <filesystem>

#include <hal_core.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <kq_api_chip.h>
#include <kq_api_dbg.h>
#include <kq_lib_host_ifc.h>

#include "backend/brx/core/hal_brx_sdk_init_block.h"
#include "tests/cpu_policing/policing_fixture.h"

namespace policing {
namespace {

using health = policing_switch;

// One monitor interval in microseconds, the "10000000 usec" of the stall message below, so one
// advance of the manual clock by kTick brings exactly one reading of the counter.
constexpr uint64_t kTick = 10000000;
constexpr const char *kCounter = "/sys/module/kq_core/health_check_running_counter";
constexpr const char *kMarker = "/var/support/core/FW_fatal_event";

// Builds a received event the way the handler takes it: the event struct is copied as raw bytes
// into the info's buffer and event_len tells its size. The handler checks that length, so a caller
// can shorten event_len afterwards to make a truncated event.
kq_receive_info_t health_event(uint32_t severity, uint32_t cause)
{
    kq_receive_info_t info{};
    info.trap_id = KQ_TRAP_ID_HEALTH_EVENT;
    const kq_health_event_t ev{1, severity, cause, 2, 0};
    std::memcpy(info.event, &ev, sizeof ev);
    info.event_len = sizeof ev;
    return info;
}

// The dump directories made under the health-check folder.
std::vector<std::string> dump_dirs(const std::string &root)
{
    std::vector<std::string> out;
    std::error_code ec;
    // The error code form does not throw when the folder is missing; the loop is then skipped and
    // the list stays empty, which is how a run that made no dump reads. Plain files beside the
    // directories are left out.
    for (const auto &e : std::filesystem::directory_iterator(root + "/var/log/sdk_dbg/health_check", ec))
        if (e.is_directory())
            out.push_back(e.path().filename().string());
    return out;
}

// The expected queue values are read back from the init block the simulator was given at bring-up,
// not from the table they were computed from, so a value lost on the way to the SDK shows here.
TEST_F(health, ReceiveQueuesAreSizedFromTheTrapGroups)
{
    for (const char *chip : {"corvane", "corvane2"}) {
        SCOPED_TRACE(chip);
        board(chip);
        isolated([&] {
            ASSERT_TRUE(bring_up());
            hal_brx_platform_sdk_config cfg{};
            // The block must have exactly the size of the config struct, because the fields below
            // are read from it by position.
            ASSERT_EQ(sizeof cfg, kq_sim_sdk_init_block(&cfg, sizeof cfg));
            struct rdq {
                uint32_t group;
                uint16_t entries, size;
                uint8_t priority;
            };
            // Each row is group, entries, entry size and priority. Group 5, for example, wants 256
            // entries of 4200 bytes at priority 2, the same numbers as in the log line checked at
            // the end of the run.
            for (const rdq &q : {rdq{5, 256, 4200, 2}, rdq{14, 1024, 1522, 0}, rdq{0, 1024, 10240, 3},
                                 rdq{22, 256, 10240, 2}, rdq{33, 1024, 10240, 3}}) {
                SCOPED_TRACE(q.group);
                EXPECT_EQ(q.entries, hal_brx::sdk_cfg_get<uint16_t>(&cfg, HAL_BRX_SDK_CFG_RDQ_ENTRIES(q.group)));
                EXPECT_EQ(q.size, hal_brx::sdk_cfg_get<uint16_t>(&cfg, HAL_BRX_SDK_CFG_RDQ_ENTRY_SIZE(q.group)));
                EXPECT_EQ(q.priority, hal_brx::sdk_cfg_get<uint8_t>(&cfg, HAL_BRX_SDK_CFG_RDQ_PRIORITY(q.group)));
                EXPECT_EQ(10u, hal_brx::sdk_cfg_get<uint16_t>(&cfg, HAL_BRX_SDK_CFG_RDQ_WEIGHT(q.group)))
                    << "the chip's weight";
            }
            EXPECT_EQ(10240u, hal_brx::sdk_cfg_get<uint16_t>(&cfg, HAL_BRX_SDK_CFG_RDQ_ENTRY_SIZE(34)))
                << "queues past the groups keep the chip's size";
            EXPECT_TRUE(logged("RDQ HAL_BRX_LACP_TRAP_GROUP(5) num_entries 256 size 4200 weight 10 priority 2"));
        });
    }
}

// The platform name turns the health check off, but it counts only when it lies wholly within the
// first 255 bytes. The name has 14 characters: after 241 filler bytes it ends at byte 255 and is
// found, after 242 it ends at byte 256, loses its last character and is not. A missing file counts
// as excluded.
TEST_F(health, KernelCommandLineExcludesOnePlatform)
{
    struct cmdline_case {
        const char *what;
        std::string text;
        bool present;
        uint8_t excluded;
    };
    const cmdline_case cases[] = {
        {"ordinary", "console=ttyS0 quiet\n", true, 0},
        {"empty", "", true, 0},
        {"named", "console=ttyS0 platform=zorvex_tlk9100 quiet\n", true, 1},
        {"named at the end of the first 255 bytes", std::string(241, 'a') + "zorvex_tlk9100", true, 1},
        {"named past byte 255", std::string(242, 'a') + "zorvex_tlk9100", true, 0},
        {"unreadable", "", false, 1},
    };
    for (const cmdline_case &c : cases) {
        SCOPED_TRACE(c.what);
        // An answer taken from a readable file is kept, so without the reset each row would get
        // the first row's answer.
        hal_brx_library_reset();
        if (c.present)
            file("/proc/cmdline", c.text);
        else
            std::filesystem::remove(full("/proc/cmdline"));
        EXPECT_EQ(c.excluded, hal_brx_health_check_platform_excluded());
        EXPECT_EQ(!c.excluded, hal_brx_health_check_enabled());
    }
    // An unreadable file is tried again at the next call; a read one is not.
    file("/proc/cmdline", "console=ttyS0\n");
    // The last row left no file and so no kept answer; this call reads the new file and answers 0.
    EXPECT_EQ(0, hal_brx_health_check_platform_excluded());
    file("/proc/cmdline", "zorvex_tlk9100\n");
    // The file now holds the name, yet the answer stays 0: the previous call's reading is the one
    // in use.
    EXPECT_EQ(0, hal_brx_health_check_platform_excluded());
}

// The setter passes on what was asked only while the check is enabled. With the check disabled,
// asking for detection still answers 1, as nothing failed, but the chip reads 0.
TEST_F(health, DetectionIsEnabledOnlyWhileTheCheckIsEnabled)
{
    isolated([&] {
        ASSERT_TRUE(bring_up());
        struct detection_case {
            uint8_t disabled, asked;
            int want;
        };
        for (const detection_case &c : {detection_case{0, 1, 1}, detection_case{0, 0, 0}, detection_case{1, 1, 0},
                                        detection_case{1, 0, 0}}) {
            disable_hw_health_check = c.disabled;
            EXPECT_EQ(1, hal_brx_fatal_failure_detection_set(c.asked));
            EXPECT_EQ(c.want, kq_sim_fatal_failure_detection_get()) << int(c.disabled) << int(c.asked);
        }
        // disable_hw_health_check is still 1 from the last row, so this also shows that the SDK is
        // called with the check disabled: a refusal of that call makes the setter answer 0 and log
        // the error.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_dbg_fatal_failure_detection_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_fatal_failure_detection_set(1));
        EXPECT_TRUE(logged(std::string("ERR Failed to enable fatal failure detection, error:") +
                           kq_status_str(KQ_STATUS_ERROR)));
    });
}

// Detection and the timer are decided apart. A closed health channel or a warm start skips the
// detection call but still starts the timer; a disabled check makes the call, which leaves
// detection off, and starts no timer.
TEST_F(health, StartEnablesDetectionAndTheTimerAsConfigured)
{
    struct start_case {
        const char *what;
        uint8_t channel_opened;
        int issu;
        uint8_t disabled;
        size_t detection_calls;
        bool timer;
    };
    const start_case cases[] = {
        {"cold start", 1, 0, 0, 1, true},
        {"no health channel", 0, 0, 0, 0, true},
        {"warm start", 1, 1, 0, 0, true},
        {"check disabled", 1, 0, 1, 1, false},
    };
    for (const start_case &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(bring_up());
            // The clock goes manual before the timer is started, so that the advance below alone
            // decides when it fires.
            kestd_clock_set_manual(0);
            // Bring-up's own SDK calls and commands are dropped here, otherwise they would be
            // counted as the start's.
            kq_sim_calls_clear();
            kestd_cmd_clear();
            file(kCounter, "0\n");
            issu_start = c.issu;
            disable_hw_health_check = c.disabled;
            hal_brx_health_check_stop();  // start afresh, as configured below
            hal_brx_health_check_start(backend(), c.channel_opened);
            EXPECT_EQ(c.detection_calls, sdk_calls("kq_api_dbg_fatal_failure_detection_set"));
            if (c.detection_calls) {
                // Read only when the start made the call; in the other rows the chip's state is
                // not the start's doing.
                EXPECT_EQ(c.disabled ? 0 : 1, kq_sim_fatal_failure_detection_get());
            }
            kestd_poll_advance_us(kTick);
            EXPECT_EQ(c.timer, commands().size() == 1) << "a counter of 0 reboots at the first tick";
            hal_brx_health_check_stop();
        });
    }
}

// Each reading is put in the counter file before one tick. A reading that is not above the last
// one reboots the switch: 5 then 5 does so at tick 2, as does 9 then 3. A first reading of 0 does
// so at tick 1, while a first 5 passes. A reading that cannot be had is logged and skipped, so 5,
// "five", 6 goes on.
TEST_F(health, StalledRunningCounterRebootsTheSwitch)
{
    struct counter_case {
        const char *what;
        std::vector<std::string> readings;
        size_t reboot_at;  // tick (1-based) of the reboot, 0 for none
        const char *line;
    };
    const counter_case cases[] = {
        {"advancing", {"5\n", "6\n", "7\n"}, 0, nullptr},
        {"stalled", {"5\n", "5\n"}, 2,
         "CRIT Health check running counter has not been updated curr counter 5 prev counter 5 monitor interval "
         "10000000 usec. This indicates SDK driver failure\nRebooting switch to recover."},
        {"gone back", {"9\n", "3\n"}, 2, nullptr},
        {"zero at the first tick", {"0\n"}, 1, nullptr},
        {"not a number", {"5\n", "five\n", "6\n"}, 0,
         "ERR Failed to read counter value from /sys/module/kq_core/health_check_running_counter file"},
        {"empty", {"5\n", "", "6\n"}, 0,
         "ERR Failed to read counter value from /sys/module/kq_core/health_check_running_counter file"},
        {"missing", {"5\n", "-", "6\n"}, 0,
         "ERR unable to open /sys/module/kq_core/health_check_running_counter (2): No such file or directory"},
    };
    for (const counter_case &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(bring_up());
            kestd_clock_set_manual(0);
            kestd_cmd_clear();
            // Captures are counted from here, so the index of the one a reboot adds is this count.
            const size_t captures = kestd_debug_capture_count();
            hal_brx_health_check_stop();
            hal_brx_health_check_start(backend(), 1);
            size_t reboot_at = 0;
            for (size_t i = 0; i < c.readings.size(); ++i) {
                // A dash in the table stands for no file at all, as against the empty string,
                // which is a file without content; the two give different error lines.
                if (c.readings[i] == "-")
                    std::filesystem::remove(full(kCounter));
                else
                    file(kCounter, c.readings[i]);
                kestd_poll_advance_us(kTick);
                // Only the first tick that left a command is kept; later ticks do not move it.
                if (!reboot_at && !commands().empty())
                    reboot_at = i + 1;
            }
            EXPECT_EQ(c.reboot_at, reboot_at);
            if (c.reboot_at) {
                // Exactly one command is right because the rows that reboot end with the reading
                // that causes it, so no later tick can ask again.
                EXPECT_EQ(std::vector<std::string>{"reboot"}, commands());
                ASSERT_EQ(captures + 1, kestd_debug_capture_count());
                // The rfind from position 0 is a prefix test: the folder and date are fixed, while
                // the time part of the name is left open, since the rows reboot at different
                // ticks.
                EXPECT_EQ(0u, std::string(kestd_debug_capture_path(captures))
                                  .rfind("/var/log/sdk_dbg/health_check/hal_debug_dump_01_01_2026-", 0))
                    << kestd_debug_capture_path(captures);
            }
            if (c.line) {
                EXPECT_TRUE(logged(c.line));
            }
            hal_brx_health_check_stop();
        });
    }
}

// The counter file stays at 5 after the first tick, so a timer that outlived the stop would find
// it stalled at the next tick and run a reboot. No command after five more intervals therefore
// shows the timer is gone. The second stop shows that stopping without a timer is accepted.
TEST_F(health, StopRemovesTheTimer)
{
    isolated([&] {
        ASSERT_TRUE(bring_up());
        kestd_clock_set_manual(0);
        kestd_cmd_clear();
        file(kCounter, "5\n");
        hal_brx_health_check_stop();
        hal_brx_health_check_start(backend(), 1);
        kestd_poll_advance_us(kTick);
        hal_brx_health_check_stop();
        hal_brx_health_check_stop();
        EXPECT_EQ(0, kestd_poll_advance_us(5 * kTick));
        EXPECT_TRUE(commands().empty());
    });
}

// A CRITICAL event makes one dated folder, an SDK dump and a HAL capture inside it, and the
// marker. A dump the SDK refuses costs only that dump: the folder, the capture and the marker must
// still be there.
TEST_F(health, SevereEventsLeaveDumpsAndTheMarker)
{
    struct event_case {
        uint32_t cause;
        uint8_t crash_state;
        bool dump_fails;
    };
    for (const event_case &c : {event_case{10, 1, false}, event_case{2, 0, false}, event_case{2, 0, true}}) {
        SCOPED_TRACE(c.cause);
        isolated([&] {
            ASSERT_TRUE(bring_up_with_policers());
            // With the clock held at 0 the folder and capture names are fixed, so they can be
            // compared whole.
            kestd_clock_set_manual(0);
            const size_t captures = kestd_debug_capture_count();
            if (c.dump_fails) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_dbg_generate_dump_extra", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            const kq_receive_info_t info = health_event(KQ_HEALTH_SEVERITY_CRITICAL, c.cause);
            hal_brx_health_event_rx(backend(), &info);

            EXPECT_TRUE(logged(std::string("Got health event from SDK with severity: CRITICAL, cause:[") +
                               kq_health_event_cause_str(int(c.cause)) + "," + std::to_string(c.cause) + "]"));
            const std::string dir = "/var/log/sdk_dbg/health_check/hc_01_01_2026-00_00_00";
            EXPECT_EQ(std::vector<std::string>{"hc_01_01_2026-00_00_00"}, dump_dirs(root_));
            if (c.dump_fails) {
                EXPECT_EQ(0u, kq_sim_dbg_dump_extra_count());
                EXPECT_TRUE(logged(std::string("ERR failed in kq_api_dbg_generate_dump_extra, error: ") +
                                   kq_status_str(KQ_STATUS_ERROR)));
            } else {
                kq_dbg_extra_info_t dump{};
                ASSERT_EQ(0, kq_sim_dbg_dump_extra_get(0, &dump));
                EXPECT_EQ(1u, dump.dev_id);
                EXPECT_STREQ(dir.c_str(), dump.path);
                // The three flags add up to 3 only when tables, registers and firmware are all
                // asked for; the crash state is wanted for cause 10 and not for cause 2.
                EXPECT_EQ(3, dump.include_tables + dump.include_registers + dump.include_firmware);
                EXPECT_EQ(c.crash_state, dump.include_crash_state);
            }
            ASSERT_EQ(captures + 1, kestd_debug_capture_count());
            EXPECT_EQ(dir + "/hal_debug_dump_01_01_2026-00_00_00.txt", kestd_debug_capture_path(captures));
            EXPECT_TRUE(exists(kMarker));
            EXPECT_EQ(1, kq_sim_fatal_failure_detection_get()) << "the daemon goes on";
        });
    }
}

// Below CRITICAL, and for a severity the code does not know, an event is logged and leaves neither
// dump folder nor marker, even with the cause FW_HANG.
TEST_F(health, MildEventsOnlyReport)
{
    struct mild_case {
        uint32_t severity, cause;
        const char *line;
    };
    const mild_case cases[] = {
        {KQ_HEALTH_SEVERITY_NOTICE, KQ_HEALTH_CAUSE_DUMP_DONE,
         "SDK health event dump completed severity: NOTICE, cause:[DUMP_DONE,6]"},
        {KQ_HEALTH_SEVERITY_NOTICE, KQ_HEALTH_CAUSE_DUMP_FAILED,
         "ERR SDK health event dump failed severity: NOTICE, cause:[DUMP_FAILED,7]"},
        {KQ_HEALTH_SEVERITY_NOTICE, KQ_HEALTH_CAUSE_THERMAL, nullptr},
        {KQ_HEALTH_SEVERITY_ERROR, KQ_HEALTH_CAUSE_FW_HANG, nullptr},
        {9, 77, nullptr},
    };
    isolated([&] {
        ASSERT_TRUE(bring_up_with_policers());
        for (const mild_case &c : cases) {
            SCOPED_TRACE(c.severity * 100 + c.cause);
            // The log is emptied for each event so that the count is that event's alone: one
            // general line, plus a second one for the two dump results.
            kestd_log_clear();
            const kq_receive_info_t info = health_event(c.severity, c.cause);
            hal_brx_health_event_rx(backend(), &info);
            EXPECT_EQ(c.line ? 2u : 1u, kestd_log_count());
            if (c.line) {
                EXPECT_TRUE(logged(c.line));
            }
        }
        // The log now holds only the last row's lines, that is severity 9 with cause 77, both told
        // as UNKNOWN.
        EXPECT_TRUE(logged("Got health event from SDK with severity: UNKNOWN, cause:[UNKNOWN,77]"));
        EXPECT_TRUE(dump_dirs(root_).empty());
        EXPECT_FALSE(exists(kMarker));

        // A truncated event is dropped before its severity is acted on: were this FATAL one
        // handled, it would leave the marker and end the process.
        kq_receive_info_t short_event = health_event(KQ_HEALTH_SEVERITY_FATAL, 1);
        short_event.event_len = 8;
        hal_brx_health_event_rx(backend(), &short_event);
        EXPECT_TRUE(logged("ERR health event of 8 bytes ignored, 20 expected"));
        EXPECT_FALSE(exists(kMarker));
    });
}

using health_death = health;

TEST_F(health_death, FatalEventEndsTheDaemonWithStatusOne)
{
    // The statement runs in a child process, so the exit does not end the test. Status 9 tells a
    // failed bring-up and 0 a handler that returned; only 1 passes. The pattern is matched against
    // the child's stderr, which is why the simulator's call log is sent there.
    EXPECT_EXIT(
        {
            if (!bring_up_with_policers())
                std::_Exit(9);
            kq_sim_call_log_stream(stderr);
            const kq_receive_info_t info = health_event(KQ_HEALTH_SEVERITY_FATAL, KQ_HEALTH_CAUSE_FW_ERROR);
            hal_brx_health_event_rx(backend(), &info);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "fatal_failure_detection_set\\(cmd=11\\) = 0");
    // Files made by the child remain on disk after it has exited, so the parent can look for them.
    EXPECT_TRUE(exists(kMarker)) << "left for the next start";
    EXPECT_EQ(1u, dump_dirs(root_).size());
}

} // namespace
} // namespace policing
