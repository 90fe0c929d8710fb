// Start mode (cold, fast, pre-warm, warm), warm-boot start and end, SDK
// debug dumps and the small backend-level operations.
#pragma once

#include <cstdint>
#include <ctime>

#include "hal_brx.h"
#include "hal_brx_backend.h"
#include "hal_brx_status.h"

#define HAL_BRX_BOOT_MARKER "/tmp/.kestd_boot_start"
#define HAL_BRX_FAST_BOOT_PARAM "/sys/module/kq_core/parameters/fast_boot"
#define HAL_BRX_PREWARM_MARKER "/var/tmp/.kestd_prewarm"
#define HAL_BRX_ISSU_LAG_STATE "/var/tmp/.issu_lag_state"
#define HAL_BRX_SDK_API_LOGGER_DIR "/var/log/sdk_dbg"
// One debug capture per caller's time record within this many seconds.
#define HAL_BRX_DEBUG_COLLECT_INTERVAL 86400

extern "C" {

// Counter of unnamed SDK dumps ("/tmp/sdkdump-%d").
extern uint32_t hal_brx_sdk_dump_count;

HAL_BRX_NODISCARD uint8_t hal_brx_warmboot_start_set(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_warmboot_end_set(hal_brx_backend *handle);
void hal_brx_debug_capture(hal_brx_backend *handle, const char *dir);
void hal_brx_debug_collect(time_t *last, const char *dump_name, const char *err);
HAL_BRX_NODISCARD int32_t hal_brx_system_info_get(hal_brx_backend *handle, char *buf, int32_t size);
HAL_BRX_NODISCARD int32_t hal_brx_get_temperature_info(hal_brx_backend *handle, uint32_t *first, void *unused, uint32_t *second);
void hal_brx_handle_restart(hal_brx_backend *handle, int32_t reason);
void hal_brx_knet_dump_all(hal_brx_backend *handle, ...);
void hal_brx_test_restart(hal_brx_backend *handle, ...);

// Decides the start mode from the daemon's requested flags; returns the flags taken.
HAL_BRX_NODISCARD int32_t hal_set_start_mode(int32_t requested);
// Starts (1) or stops (0) the SDK API logger.
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_api_logger_change(uint8_t enable);

} // extern "C"
