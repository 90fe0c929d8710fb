// PFC watchdog measurements (backend slots 10 to 14): per port a ring of
// the last ten samples of the pause counters the bulk port counters left in
// the daemon's counter block, and the two questions the daemon's watchdog
// asks of the two newest samples.
#pragma once

#include <stdint.h>
#include <time.h>
#include <kestd_env.h>
#include <kq_api_bulk_counter.h>
#include "core/hal_brx_status.h"

extern "C" {

// Slots 10 to 14.
HAL_BRX_NODISCARD uint8_t hal_brx_fc_wd_storm_detection(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t prio, uint32_t tc);
void hal_brx_fc_wd_stats_init(struct hal_brx_backend *backend, uint32_t hal_port);
void hal_brx_fc_wd_stats_deinit(struct hal_brx_backend *backend, uint32_t hal_port);
HAL_BRX_NODISCARD uint8_t hal_brx_fc_wd_storm_retention(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t prio,
                                      uint8_t link_level);
HAL_BRX_NODISCARD uint8_t hal_brx_fc_wd_stats_get(struct hal_brx_backend *backend, uint32_t hal_port);

} // extern "C"
