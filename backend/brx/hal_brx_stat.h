// Statistics (STATISTICS) module (HAL_BRX_MODULE_STATISTICS).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(stat, stat, hal_brx_module_chip_ops, void);

// Bridge statistics of a vFID: a counter bound when the bridge is made,
// released when it goes.  set returns 1 in every handled case.
uint8_t hal_brx_stats_bridge_vfid_set(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_stats_bridge_vfid_unset(struct hal_brx_backend *backend, uint16_t vfid);

} // extern "C"
