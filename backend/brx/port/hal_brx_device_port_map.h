// What hal_brx_device_port_map.cpp offers the rest of the library.
#pragma once

#include "core/hal_brx_device.h"

#include <stdint.h>
#include <hash_table.h>

extern "C" {

/* Maps, binds and initialises in the SDK the ports the daemon is allocating
 * on every enabled device, then registers those that came through (port
 * engine, lids_ht, module table) and reports each mapped to the daemon.  A
 * failure stops that device's sequence (logged); 0 only when an enabled
 * device of the configuration is not found. */
uint8_t hal_brx_devices_port_map(hal_brx_backend *backend);
/* Unregisters the ports the daemon is releasing, then takes them down,
 * de-initialises, unbinds and unmaps them device by device, resetting each
 * record to its defaults with its lid kept and reporting it unmapped.  0 only
 * when an enabled device is not found. */
uint8_t hal_brx_devices_port_unmap(hal_brx_backend *backend);
void hal_brx_device_port_flow_map(hal_brx_device *device);
void hal_brx_device_port_flow_unmap(hal_brx_device *device, struct hal_brx_device_config *row);
void port_engine_ports_add(hal_brx_backend *backend, hal_brx_device *device);
void port_engine_ports_delete(hal_brx_backend *backend, hal_brx_device *device);

} // extern "C"
