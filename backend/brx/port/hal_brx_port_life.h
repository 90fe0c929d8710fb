// What hal_brx_port_life.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

/* Brings every mapped port into a known state: name tables, then (first
 * pass, not during a warm start) spanning-tree state 1, administratively
 * down and loopback off, then speed and flow control off; after the ports,
 * on the first pass, all port counters cleared.  Stops at the first failure
 * (logged); 1 or 0. */
HAL_BRX_NODISCARD uint8_t hal_brx_port_backend_init(hal_brx_backend *backend, uint8_t first);
/* Takes the ports being released out of the name tables; 1 or 0. */
HAL_BRX_NODISCARD uint8_t hal_brx_port_backend_deinit(hal_brx_backend *backend);
/* Backend slots 3, 5 and 6. */
HAL_BRX_NODISCARD uint8_t hal_brx_portconfig(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_interconnect_init(hal_brx_backend *backend);
void hal_brx_interconnect_port_init(hal_brx_backend *backend);

} // extern "C"
