// SDK health: fatal-failure detection and its health events, the driver's
// running-counter check, and the receive-queue sizes of the trap groups.
//
// Both checks end in a restart the daemon cannot avoid: a fatal health event
// ends the daemon (exit 1, it is started again), a stalled driver reboots the
// switch.  Each first leaves what is needed to find out why: dumps under
// "/var/log/sdk_dbg/health_check" and the "/var/support/core/FW_fatal_event"
// marker.
#include "hal_brx_host_ifc_health.h"
#include "core/hal_brx_status.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kq_api_chip.h>
#include <kq_api_dbg.h>

#include "hal_brx_host_ifc_internal.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "hal_brx_trap_groups.h"
#include "utils/hal_brx_file.h"

namespace {

// Watches the SDK and its driver in two independent ways and prepares the receive-queue settings.
// hal_brx_health_check_start turns on fatal-failure detection, whose events arrive in
// hal_brx_health_event_rx, and arms a periodic timer that checks whether the driver's counter
// still grows. Both depend on hal_brx_health_check_enabled, which combines the configuration knob
// with a cached platform test. The timer pointer and the last counter value are kept between
// calls, and hal_brx_health_check_stop ends the timer but leaves that last value in place.
constexpr uint64_t kMonitorIntervalUs = 10000000;
constexpr const char *kCmdline = "/proc/cmdline";
constexpr size_t kCmdlineBytes = 255;
constexpr const char *kExcludedPlatform = "zorvex_tlk9100";
constexpr const char *kRunningCounter = "/sys/module/kq_core/health_check_running_counter";
constexpr const char *kHealthDumpDir = "/var/log/sdk_dbg/health_check";
constexpr const char *kMarkerDir = "/var/support/core";
constexpr const char *kMarker = "/var/support/core/FW_fatal_event";
constexpr uint32_t kFwHangCause = 10;

// Receive queue of a group the table gives no size.
constexpr uint16_t kDefaultRdqEntries = 1024;
constexpr uint16_t kDefaultRdqEntrySize = 1522;

// -1 means the kernel command line has not been read yet; afterwards it holds 0 or 1 and the file
// is not read again.
int platform_excluded = -1;
// The last counter value that showed progress. It starts at 0, so the first reading has to be at
// least 1 to count as progress.
uint64_t prev_counter = 0;
poll_periodic *monitor_timer = nullptr;

HAL_BRX_RESET_TO_START(platform_excluded);
HAL_BRX_RESET_TO_START(prev_counter);
// The daemon's loop drops its timers on its own reset.
HAL_BRX_RESET_TO_START(monitor_timer);

// "%d_%m_%Y-%H_%M_%S" of the local time, "00:00" when there is none.
std::string time_stamp()
{
    const time_t now = kestd_time(nullptr);
    struct tm tm{};
    char text[64];
    if (!localtime_r(&now, &tm) || std::strftime(text, sizeof text, "%d_%m_%Y-%H_%M_%S", &tm) == 0) {
        HAL_BRX_DBG("could not get time of day\n");
        return "00:00";
    }
    return text;
}

std::string dump_name(const std::string &stamp)
{
    // The prefix takes 15 characters and a full time stamp 19, so 34 plus the terminator fit into
    // 50. A longer stamp would be cut off, not overflow.
    char name[50];
    std::snprintf(name, sizeof name, "hal_debug_dump_%s", stamp.c_str());
    return name;
}

// A strict unsigned decimal, blanks around it allowed.
HAL_BRX_NODISCARD bool parse_counter(const std::string &text, uint64_t &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

void create_marker()
{
    // The result is not checked here; if the directory is missing, the write below fails and logs
    // the path.
    kestd_mkdirs(kMarkerDir, 0755);
    const hal_brx::write_result written = hal_brx::write_atomic(kMarker, "", 0644);
    if (!written)
        HAL_BRX_ERR("ERR failed to create %s: %s", written.failed_path.c_str(), std::strerror(written.err));
}

// Severities 1 and 3: everything needed afterwards goes into one directory
// named after the time.
void capture_health_dumps(const kq_health_event_t &ev)
{
    HAL_BRX_DBG("device_id %d, severity %s, cause [%s,%d], was_debug_started %d, irisc_id %d",
                static_cast<int>(ev.device_id), kq_health_severity_str(static_cast<int>(ev.severity)),
                kq_health_event_cause_str(static_cast<int>(ev.cause)), static_cast<int>(ev.cause),
                static_cast<int>(ev.was_debug_started), static_cast<int>(ev.irisc_id));
    // Taken once so that the directory and the daemon's dump inside it carry the same time.
    const std::string stamp = time_stamp();
    char dir[190];
    std::snprintf(dir, sizeof dir, "%s/hc_%s", kHealthDumpDir, stamp.c_str());
    // An existing directory is accepted, so two events within the same second share one. Any other
    // failure ends the capture here, without dumps and without the marker.
    if (kestd_mkdir(dir, 0755) != 0 && errno != EEXIST) {
        HAL_BRX_ERR("ERR mkdir %s failed", dir);
        return;
    }
    kq_dbg_extra_info_t info{};
    info.dev_id = ev.device_id;
    std::snprintf(info.path, sizeof info.path, "%s", dir);
    info.include_tables = 1;
    info.include_registers = 1;
    info.include_firmware = 1;
    // The crash state is added for cause 10 alone; the other three parts are requested for any
    // cause.
    info.include_crash_state = ev.cause == kFwHangCause ? 1 : 0;
    const kq_status_t rc = kq_api_dbg_generate_dump_extra(brx_handle, &info);
    // A failed SDK dump is only logged, so the daemon's own dump and the marker are still written.
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR failed in kq_api_dbg_generate_dump_extra, error: %s", kq_status_str(rc));
    hal_debug_capture(dir, dump_name(stamp).c_str());
    create_marker();
}

} // namespace

extern "C" {

uint8_t disable_hw_health_check = 0;
HAL_BRX_RESET_TO_START(disable_hw_health_check);

// Writes entry count, entry size and priority for each trap group into the SDK configuration, with
// the group number as the queue index. The assertion keeps that index within the queues the
// configuration has room for.
void hal_brx_host_ifc_rdq_init(hal_brx_backend *, hal_brx_platform_sdk_config *cfg)
{
    static_assert(HAL_BRX_TRAP_GROUP_COUNT <= HAL_BRX_SDK_CFG_RDQ_COUNT);
    for (uint32_t g = 0; g < HAL_BRX_TRAP_GROUP_COUNT; ++g) {
        const hal_brx_trap_policer_info &row = brx_trap_policer_info_tbl[g];
        const bool sized = row.rdq_entries != 0;
        hal_brx::sdk_cfg_set<uint16_t>(cfg, HAL_BRX_SDK_CFG_RDQ_ENTRIES(g),
                                       sized ? static_cast<uint16_t>(row.rdq_entries) : kDefaultRdqEntries);
        hal_brx::sdk_cfg_set<uint16_t>(cfg, HAL_BRX_SDK_CFG_RDQ_ENTRY_SIZE(g),
                                       sized ? static_cast<uint16_t>(row.rdq_entry_size) : kDefaultRdqEntrySize);
        hal_brx::sdk_cfg_set<uint8_t>(cfg, HAL_BRX_SDK_CFG_RDQ_PRIORITY(g), sized ? row.priority : 0);
    }
    // The second loop serves debug tracing alone. It reads the values back from the configuration,
    // including the weight, which is not set here.
    if (!KESTD_TRACE_ON(pd, dbg))
        return;
    for (uint32_t g = 0; g < HAL_BRX_TRAP_GROUP_COUNT; ++g)
        HAL_BRX_DBG("RDQ %s(%u) num_entries %u size %u weight %u priority %u",
                    brx_trap_policer_info_tbl[g].name ? brx_trap_policer_info_tbl[g].name : "-", g,
                    hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_RDQ_ENTRIES(g)),
                    hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_RDQ_ENTRY_SIZE(g)),
                    hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_RDQ_WEIGHT(g)),
                    hal_brx::sdk_cfg_get<uint8_t>(cfg, HAL_BRX_SDK_CFG_RDQ_PRIORITY(g)));
}

uint8_t hal_brx_health_check_platform_excluded(void)
{
    if (platform_excluded == -1) {
        std::string text;
        // Only the first 255 bytes are searched, so the platform name has to appear within them. A
        // failed read leaves -1 in place and the next call tries again.
        if (hal_brx::read_head(kCmdline, text, kCmdlineBytes))
            platform_excluded = text.find(kExcludedPlatform) != std::string::npos ? 1 : 0;
    }
    // While the command line has not been read the value is -1, which also counts as excluded, so
    // the health checks stay off until a read succeeds.
    return platform_excluded != 0;
}

uint8_t hal_brx_health_check_enabled(void)
{
    return !disable_hw_health_check && !hal_brx_health_check_platform_excluded();
}

// A request to enable becomes a disable command when the health checks are switched off or the
// platform is excluded. A return of 1 therefore means the SDK accepted the command, not that
// detection is on. The error text names what was requested, which can differ from the command
// sent.
HAL_BRX_NODISCARD uint8_t hal_brx_fatal_failure_detection_set(uint8_t enable)
{
    const kq_access_cmd_t cmd =
        enable && hal_brx_health_check_enabled() ? KQ_ACCESS_CMD_ENABLE : KQ_ACCESS_CMD_DISABLE;
    const kq_status_t rc = kq_api_dbg_fatal_failure_detection_set(brx_handle, cmd);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to %s fatal failure detection, error:%s", enable ? "enable" : "disable",
                    kq_status_str(rc));
        return 0;
    }
    return 1;
}

// Runs on each tick of the monitor timer. A counter that cannot be read or parsed is logged and
// leaves prev_counter alone, so it does not cause a reboot; a valid reading that has not grown
// does.
void hal_brx_monitor_health_check_running_counter_cb(void *)
{
    std::string line;
    if (!hal_brx::read_first_line(kRunningCounter, line, 64)) {
        const int err = errno;
        if (err == ENODATA || err == EFBIG)
            HAL_BRX_ERR("ERR Failed to read counter value from %s file", kRunningCounter);
        else
            HAL_BRX_ERR("ERR unable to open %s (%d): %s", kRunningCounter, err, std::strerror(err));
        return;
    }
    uint64_t counter = 0;
    if (!parse_counter(line, counter)) {
        HAL_BRX_ERR("ERR Failed to read counter value from %s file", kRunningCounter);
        return;
    }
    // The value has to grow strictly. After 120, a reading of 125 is stored and accepted; a second
    // 125 on the next tick, or any lower number, counts as a stopped driver.
    if (counter > prev_counter) {
        prev_counter = counter;
        return;
    }
    // The driver has stopped: only a reboot brings it back.
    hal_debug_capture(kHealthDumpDir, dump_name(time_stamp()).c_str());
    HAL_BRX_CRIT("CRIT Health check running counter has not been updated curr counter %" PRIu64
                 " prev counter %" PRIu64 " monitor interval %d usec. This indicates SDK driver failure\n"
                 "Rebooting switch to recover.",
                 counter, prev_counter, static_cast<int>(kMonitorIntervalUs));
    // The list ends with a null pointer because it is passed as an argument vector without a
    // length.
    const char *const reboot[] = {"reboot", nullptr};
    kestd_run_argv(reboot);
}

// The two watches have separate conditions: detection needs an opened channel and issu_start other
// than 1, while the timer needs just the health checks enabled. The test of monitor_timer keeps a
// repeated call from arming a second timer. The interval of 10000000 microseconds is 10 seconds.
void hal_brx_health_check_start(hal_brx_backend *, uint8_t channel_opened)
{
    if (channel_opened && issu_start != 1)
        hal_brx::dropped(hal_brx_fatal_failure_detection_set(1), hal_brx::why::logged);
    if (hal_brx_health_check_enabled() && !monitor_timer)
        monitor_timer = poll_add_periodic(kMonitorIntervalUs, kMonitorIntervalUs,
                                          hal_brx_monitor_health_check_running_counter_cb, nullptr);
}

void hal_brx_health_check_stop(void)
{
    if (!monitor_timer)
        return;
    poll_del_periodic(monitor_timer);
    // Cleared so that a second stop does nothing and a later start can arm the timer again.
    monitor_timer = nullptr;
}

void hal_brx_health_event_rx(hal_brx_backend *, const kq_receive_info_t *info)
{
    // A short event is dropped before anything is copied from it. A longer one is accepted, and
    // the bytes past the structure are ignored.
    if (!info || info->event_len < sizeof(kq_health_event_t)) {
        HAL_BRX_ERR("ERR health event of %u bytes ignored, %zu expected", info ? info->event_len : 0u,
                    sizeof(kq_health_event_t));
        return;
    }
    kq_health_event_t ev;
    // Copied rather than cast, because the event buffer need not be aligned for the structure.
    std::memcpy(&ev, info->event, sizeof ev);
    const int severity = static_cast<int>(ev.severity);
    const int cause = static_cast<int>(ev.cause);
    HAL_BRX_INFO("Got health event from SDK with severity: %s, cause:[%s,%d]", kq_health_severity_str(severity),
                 kq_health_event_cause_str(cause), cause);
    switch (ev.severity) {
    case KQ_HEALTH_SEVERITY_FATAL:
    case KQ_HEALTH_SEVERITY_CRITICAL:
        // Fatal and critical events both leave dumps, and this has to come before the exit below.
        // A critical event stops at that and the daemon carries on; a fatal one also turns
        // detection off and exits with status 1.
        capture_health_dumps(ev);
        if (ev.severity == KQ_HEALTH_SEVERITY_FATAL) {
            hal_brx::dropped(hal_brx_fatal_failure_detection_set(0), hal_brx::why::logged);
            HAL_BRX_CRIT("CRIT Restarting kestd to recover from fatal SDK health event: %s",
                         kq_health_event_cause_str(cause));
            kestd_process_exit(1);
        }
        break;
    case KQ_HEALTH_SEVERITY_NOTICE:
        if (ev.cause == KQ_HEALTH_CAUSE_DUMP_DONE)
            HAL_BRX_INFO("SDK health event dump completed severity: %s, cause:[%s,%d]",
                         kq_health_severity_str(severity), kq_health_event_cause_str(cause), cause);
        else if (ev.cause == KQ_HEALTH_CAUSE_DUMP_FAILED)
            HAL_BRX_ERR("ERR SDK health event dump failed severity: %s, cause:[%s,%d]",
                        kq_health_severity_str(severity), kq_health_event_cause_str(cause), cause);
        break;
    default:
        break;
    }
}

} // extern "C"
