// SDK health: the SDK's own fatal-failure detection, whose events arrive on
// the health notification channel, and a 10-second check that the driver's
// running counter still advances.  Also the sizing of the CPU receive queues
// of the trap groups in the SDK's start parameters.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_platform_sdk_config;

// "/config/disable_hw_health_check" (the host-interface start registers and
// loads the node).
extern uint8_t disable_hw_health_check;

// Sizes the receive queues of the trap groups inside the PCI profile of the
// SDK start parameters: each group's entries, entry size and priority from
// the trap-group table (1024 x 1522, priority 0, for a group without); the
// chip's weights stay.
void hal_brx_host_ifc_rdq_init(struct hal_brx_backend *backend, struct hal_brx_platform_sdk_config *sdk_config);

// The SDK's fatal-failure detection on (1, only while the health check is
// enabled) or off; 0 when the SDK refused.
HAL_BRX_NODISCARD uint8_t hal_brx_fatal_failure_detection_set(uint8_t enable);

// True unless "/config/disable_hw_health_check" is set or the platform is
// excluded.
uint8_t hal_brx_health_check_enabled(void);
// True on the platform model whose kernel command line names it (read once
// from "/proc/cmdline"); also while that file cannot be read.
uint8_t hal_brx_health_check_platform_excluded(void);

// The 10-second timer: a running counter that stopped advancing means the
// driver is gone: a debug dump, then the switch reboots.
void hal_brx_monitor_health_check_running_counter_cb(void *ctx);

} // extern "C"
