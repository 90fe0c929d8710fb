// Printer of one front-panel port record: its ids and settings, its sFlow
// state as configured and as programmed, and its datapath QoS state.
#pragma once

#include <cstdint>

#include <zof.h>

#include "port/hal_brx_port_info.h"

extern "C" {

// The port at indent (the port tables print at 0, a bond's members two
// columns deeper); adds one port record to the total when given.
void hal_brx_port_info_entry_print(const hal_brx_port_info_entry *port, zof_out *out, uint32_t indent,
                                   uint64_t *total);

} // extern "C"
