// What hal_brx_port_default.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"

extern "C" {

/* Pass 2: every mapped port's switch partition in MSTP mode, the reserved
 * routed-port VLAN allocated, VLAN ingress filtering and learning on (none
 * of these hardware writes for a port that was a LAG member before a warm
 * restart), and the port's base interface record made a member of that
 * VLAN.  Stops at the first failure (logged); 1 or 0. */
uint8_t hal_brx_default_port_init(hal_brx_backend *backend);
/* Undoes the membership of every released port's base interface (or its
 * bond's) that is in no bridge, and takes a released port out of the bond
 * and the bridge the daemon put it in; the result of the last undo, 1 when
 * none ran. */
uint8_t hal_brx_default_port_deinit(hal_brx_backend *backend);
/* The same for one port (hal port hp, its record); *result takes the answer
 * of each undo that runs and is left alone otherwise. */
void hal_brx_default_port_teardown(hal_brx_backend *backend, uint32_t hp, hal_brx_port_info_entry *port,
                                   uint8_t *result);
/* Backend slot 317: hal_brx_default_port_deinit, a failure logged. */
void hal_brx_deinit_ports_config(hal_brx_backend *backend);

} // extern "C"
