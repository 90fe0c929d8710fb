// Start mode, warm boot, SDK API logger, SDK debug dumps and the small
// backend-level operations.
#include "hal_brx_start_mode.h"
#include "hal_brx_reset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api.h>

#include "hal_brx_backend_slots_backend.h"
#include "l2/hal_brx_bond_issu.h"
#include "host_ifc/hal_brx_host_ifc_health.h"
#include "hal_brx_log.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "port/hal_brx_port.h"
#include "utils/hal_brx_file.h"
#include "hal_brx_status.h"

uint32_t hal_brx_sdk_dump_count;
HAL_BRX_RESET_TO_START(hal_brx_sdk_dump_count);

namespace {

// A warm-boot start succeeded and no warm-boot end followed: an upgrade is
// running, with fatal-failure detection off until it ends.
bool upgrade_started;
HAL_BRX_RESET_TO_START(upgrade_started);

constexpr uint32_t kModeCold = KESTD_MODE_COLD;
constexpr uint32_t kModeFast = KESTD_MODE_FAST;
constexpr uint32_t kModeExtra = KESTD_MODE_MAINTENANCE | KESTD_MODE_UPGRADE;
constexpr const char *kBootMarkerText = "kestd running";
// Debug class of the "called" lines; it has no node and stays set.
constexpr uint64_t kCalledLinesBit = 0x4000;

void set_mode(uint32_t mode, uint32_t divisor, int issu)
{
    sdk_mode = mode;
    div_by = divisor;
    issu_start = issu;
}

constexpr const char *kStateFileWarning = "WARN Ignoring kestd state file %s not owned by the daemon";

// The markers live in world-writable /tmp and /var/tmp: only a regular file
// owned by the daemon's own user (or root) counts; a link, FIFO, device or
// directory planted there is ignored with a warning.
bool marker_trusted(const char *path)
{
    return hal_brx::open_shared(path, hal_brx::file_owner::root_or_daemon, kStateFileWarning).status ==
           hal_brx::shared_status::opened;
}

// Creates the boot marker afresh (an untrusted leftover is removed, a link
// itself, never its target); errno tells why it failed.
HAL_BRX_NODISCARD bool boot_marker_create()
{
    hal_brx::unique_fd fd = hal_brx::create_exclusive(HAL_BRX_BOOT_MARKER, 0644);
    if (!fd)
        return false;
    const ssize_t len = static_cast<ssize_t>(std::strlen(kBootMarkerText));
    if (write(fd.get(), kBootMarkerText, static_cast<size_t>(len)) != len)
        return false;
    return fd.close();
}

// The SDK kernel module's fast-boot parameter; 0 when it cannot be read.
long fast_boot_param()
{
    std::string text;
    errno = 0;
    if (!hal_brx::read_first_line(HAL_BRX_FAST_BOOT_PARAM, text, 64)) {
        const int err = errno ? errno : ENODATA;
        HAL_BRX_ERR("ERR ISSU: Unknown SDK startup mode %s", std::strerror(err));
        return 0;
    }
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

extern "C" {

int32_t hal_set_start_mode(int32_t requested_flags)
{
    const uint32_t requested = static_cast<uint32_t>(requested_flags);
    const uint32_t extra = requested & kModeExtra;

    if (requested & kModeCold) {
        set_mode(1, 1, 0);
        HAL_BRX_INFO("ISSU: Kestd service cold started with NORMAL_E");
        return static_cast<int32_t>(requested);
    }

    const bool restart = marker_trusted(HAL_BRX_BOOT_MARKER);
    if (!restart && !boot_marker_create()) {
        HAL_BRX_ERR("ERR Failed to create kestd state file %s (%s)", HAL_BRX_BOOT_MARKER, std::strerror(errno));
        set_mode(1, 1, 0);
        return static_cast<int32_t>(extra | kModeFast);
    }

    if (requested & kModeFast) {
        if (restart) {
            set_mode(1, 1, 0);
            HAL_BRX_INFO("ISSU: Kestd service restarted while in fast mode - NORMAL_E");
        } else {
            set_mode(2, 1, 0);
            HAL_BRX_INFO("ISSU: Kestd service fast started with FAST_E");
        }
        return static_cast<int32_t>(requested | extra);
    }

    // A warm request (or no mode at all).
    if (restart) {
        set_mode(3, 2, 0);
        HAL_BRX_INFO("ISSU: Kestd service restarted while in warm mode");
        return static_cast<int32_t>(extra | kModeFast);
    }
    if (fast_boot_param() == 0) {
        set_mode(3, 2, 0);
        HAL_BRX_INFO("ISSU: SDK mode is not fast");
        return static_cast<int32_t>(extra | kModeFast);
    }
    if (marker_trusted(HAL_BRX_PREWARM_MARKER)) {
        set_mode(3, 2, 0);
        kestd_unlink(HAL_BRX_PREWARM_MARKER);
        HAL_BRX_INFO("ISSU: Requested warm but previous boot was not warm - starting in pre-warm mode");
        return static_cast<int32_t>(extra | kModeFast);
    }
    if (!hal_brx_issu_bond_restore_state()) {
        HAL_BRX_ERR("ERR Failed to read saved LAG state. Starting in pre-warm mode");
        set_mode(3, 2, 0);
        kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
        return static_cast<int32_t>(kModeFast);
    }
    hal_brx_issu_dump_saved_ports();
    kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
    HAL_BRX_INFO("ISSU: KestD starting in warm mode");
    set_mode(5, 2, 1);
    return static_cast<int32_t>(requested);
}

uint8_t hal_brx_warmboot_start_set(hal_brx_backend *)
{
    if (issu_start) {
        HAL_BRX_ERR("ERR ISSU: Incomplete, reboot will not be hitless");
        return 0;
    }
    HAL_BRX_INFO("ISSU: Saving LAG Ports.");
    if (!hal_brx_issu_bond_save_state()) {
        HAL_BRX_ERR("ERR ISSU: Bond Failed to save lag / port states. Skipping ISSU");
        return 0;
    }
    if (!hal_brx_fatal_failure_detection_set(0)) {
        HAL_BRX_ERR("ERR failure in hal_brx_fatal_failure_detection_set");
        return 0;
    }
    const kq_status_t status = kq_api_issu_start_set(brx_handle);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed to run kq_api_issu_start_set %s: %d", kq_status_str(status),
                    static_cast<int>(status));
        // No upgrade started, so no warm-boot end will switch detection back
        // on: the switch goes on running, and must see fatal failures.  A
        // start repeated in the middle of a running upgrade leaves detection
        // off, as the upgrade needs it until its end.
        if (!upgrade_started && !hal_brx_fatal_failure_detection_set(1))
            HAL_BRX_ERR("ERR Failure in hal_brx_fatal_failure_detection_set");
        return 0;
    }
    upgrade_started = true;
    return 1;
}

uint8_t hal_brx_warmboot_end_set(hal_brx_backend *handle)
{
    const uint32_t num_ports = hal_brx_port_count_get(handle);
    upgrade_started = false;
    if (issu_start != 1)
        return 1;
    issu_start = 0;
    uint8_t result = 1;
    const kq_status_t status = kq_api_issu_end_set(brx_handle);
    if (status != KQ_STATUS_SUCCESS) {
        // The SDK refusing to end its warm phase must not leave health
        // detection off and the ports marked for good: finish the rest.
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_issu_end_set (%s)", kq_status_str(status));
        result = 0;
    }
    if (!hal_brx_fatal_failure_detection_set(1)) {
        HAL_BRX_ERR("ERR Failure in hal_brx_fatal_failure_detection_set");
        return 0;
    }
    for (uint32_t port = 0; port < num_ports; ++port) {
        hal_brx_port_info_entry *entry = hal_brx_port_get(handle, port);
        if (entry && entry->issu) {
            entry->issu = 0;
            HAL_BRX_INFO("ISSU: resetting issu flag for port %s", entry->linux_intf);
        }
    }
    return result;
}

uint8_t hal_brx_sdk_api_logger_change(uint8_t enable)
{
    kq_dbg_api_logger_params_t params{};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_DISABLE;
    if (enable) {
        params.mode = KQ_DBG_API_LOGGER_MODE_PCAP;
        params.size_limit = 314572800;  // 300 MiB
        params.file_count = 4;
        std::snprintf(params.log_dir, sizeof(params.log_dir), "%s", HAL_BRX_SDK_API_LOGGER_DIR);
        params.rotate_policy = 2;
        params.flush_interval_ms = 1000;
        std::snprintf(params.filter_path, sizeof(params.filter_path), "%s", "/usr/bin/kq_def_filter");
        cmd = KQ_ACCESS_CMD_ENABLE;
        HAL_BRX_INFO("Starting sdk api logger file : %s", params.log_dir);
    } else {
        HAL_BRX_INFO("Disabling sdk api logger");
    }
    const kq_status_t status = kq_api_dbg_api_logger_set(brx_handle, cmd, &params);
    if (status == KQ_STATUS_SUCCESS)
        return 1;
    HAL_BRX_ERR("ERR Failed to %s mode - %s, sdk api logger (%s)", enable ? "enable" : "disable",
                kq_dbg_api_logger_mode_str(static_cast<int>(params.mode)), kq_status_str(status));
    return 0;
}

void hal_brx_debug_capture(hal_brx_backend *, const char *dir)
{
    char path[4096];
    if (dir)
        std::snprintf(path, sizeof(path), "%s/sdkdump", dir);
    else
        std::snprintf(path, sizeof(path), "/tmp/sdkdump-%d", static_cast<int>(hal_brx_sdk_dump_count++));
    // The dump file may sit in world-writable /tmp: create it afresh,
    // readable by the daemon only, before the SDK writes into it; a file or
    // link planted there is never reused.
    hal_brx::unique_fd fd = hal_brx::create_exclusive(path, 0600);
    char resolved[4096];
    if (!fd || !kestd_path(path, resolved, sizeof(resolved))) {
        HAL_BRX_ERR("ERR Failed to open SDK dump file %s (%s)", path, std::strerror(errno));
        return;
    }
    hal_brx::dropped(fd.close(), hal_brx::why::best_effort_cleanup);
    const kq_status_t status = kq_api_dbg_generate_dump(brx_handle, resolved);
    if (status != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to generate SDK dump %s (%s)", path, kq_status_str(status));
}

void hal_brx_debug_collect(time_t *last, const char *dump_name, const char *err)
{
    if (!last || !dump_name)
        return;
    const time_t now = kestd_time(nullptr);
    if (*last != 0 && now - *last <= HAL_BRX_DEBUG_COLLECT_INTERVAL)
        return;
    *last = now;

    char stamp[31] = "00:00";
    struct tm tm{};
    if (localtime_r(&now, &tm))
        std::strftime(stamp, sizeof(stamp), "%d_%m_%Y-%H_%M_%S", &tm);
    else
        HAL_BRX_DBG("could not get time of day\n");
    if (err)
        HAL_BRX_ERR("ERR %s", err);
    char name[50];
    std::snprintf(name, sizeof(name), "hal_debug_%s_%s", dump_name, stamp);
    hal_debug_capture("/var/log/", name);
}

int32_t hal_brx_system_info_get(hal_brx_backend *handle, char *buf, int32_t size)
{
    if (!buf || size <= 0)
        return 0;
    const hal_brx_chip *chip = hal_brx_platform_chip_get(handle);
    const int len = std::snprintf(buf, static_cast<size_t>(size), "{\"unit\" : %d, \"chip\" : \"%s\" }", 0,
                                  chip && chip->name ? chip->name : "");
    if (len < 0)
        return 0;
    return len < size ? len : size - 1;
}

int32_t hal_brx_get_temperature_info(hal_brx_backend *, uint32_t *first, void *, uint32_t *second)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
    return 1;
}

void hal_brx_handle_restart(hal_brx_backend *, int32_t reason)
{
    if (reason == 2)
        HAL_BRX_INFO("HAL_ERROR_PARITY");
}

void hal_brx_knet_dump_all(hal_brx_backend *, ...)
{
    HAL_BRX_DBG_ON(kCalledLinesBit, "called");
}

void hal_brx_test_restart(hal_brx_backend *, ...)
{
    HAL_BRX_DBG_ON(kCalledLinesBit, "called");
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_knet_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_handle_restart);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_test_restart);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_system_info_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_temperature_info);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_debug_capture);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_warmboot_start_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_warmboot_end_set);
