// IEEE 802.3x pause of front-panel ports: the chip's global flow-control
// mode, one transmit and one receive switch per port.
#pragma once

#include <stdint.h>
#include "core/hal_brx_status.h"

extern "C" {

// Port operations 2 to 6 (ports are hal ports).  Remark, default priority
// and trust set on a bond member go to the bond's LAG.
HAL_BRX_NODISCARD int _hal_brx_port_pause_get(hal_brx_backend *backend, uint32_t hal_port, uint8_t *tx, uint8_t *rx);
HAL_BRX_NODISCARD int _hal_brx_port_pause_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t tx, uint8_t rx);

// Pause on the ports from the porttab row named first to the one named last
// (the last port when last has no row), skipping idle ports.  Always 1.
int hal_brx_port_pause_config(hal_brx_backend *backend, const char *first, const char *last, uint8_t tx,
                              uint8_t rx);

} // extern "C"
