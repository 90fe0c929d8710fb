// Switch-port settings of a port: backend slots 8 (read back) and 18 (push).
#pragma once

#include <stdint.h>

#include <hal_swp_port.h>

#include "interface/hal_brx_if.h"

extern "C" {

struct hal_brx_backend;

// Backend slot 18: applies the daemon's host port record of hal_port.
void hal_brx_sw_port_set(struct hal_brx_backend *backend, uint32_t hal_port, const hal_swp_port *rec);
// Backend slot 8: fills rec's MAC, MTU, states and storm rates from hardware.
void hal_brx_sw_port_get(struct hal_brx_backend *backend, uint32_t hal_port, hal_swp_port *rec);

} // extern "C"
