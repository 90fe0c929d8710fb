// What hal_brx_port_default.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

/* Pass 2: every mapped port's switch partition in MSTP mode, the reserved
 * routed-port VLAN allocated, VLAN ingress filtering and learning on (none
 * of these hardware writes for a port that was a LAG member before a warm
 * restart), and the port's base interface record made a member of that
 * VLAN, with its router interface and the RIF's counter.  A port whose step
 * is refused (logged) has its membership taken back and the ports after it
 * are still set up; 0 when any port failed, else 1. */
HAL_BRX_NODISCARD uint8_t hal_brx_default_port_init(hal_brx_backend *backend);
/* Undoes the membership of every released port's base interface (or its
 * bond's) that is in no bridge, and takes a released port out of the bond
 * and the bridge the daemon put it in; 0 when any undo failed, else 1. */
HAL_BRX_NODISCARD uint8_t hal_brx_default_port_deinit(hal_brx_backend *backend);
/* The same for one port (hal port hp, its record); *result is set to 0 by
 * an undo that fails and is left alone otherwise.  A member the chip keeps
 * in its LAG keeps its own record, for the end sent again; a bond that
 * still lists the port (a leave refused part of the way, the port's record
 * naming no bond) has the leave sent again. */
void hal_brx_default_port_teardown(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port,
                                   uint8_t *result);
/* The same for a held port a bring-up again takes over: an undo that fails
 * leaves the port's record, which its next default set-up takes out first. */
void hal_brx_default_port_take_over(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port);
/* Backend slot 317: hal_brx_default_port_deinit, a failure logged. */
void hal_brx_deinit_ports_config(hal_brx_backend *backend);

} // extern "C"
