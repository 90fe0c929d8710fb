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
/* Before a device's records are made afresh, the ports of the old ones
 * that are still in service (an end the daemon did not release them
 * before) leave what the daemon put them in, as at an end that releases
 * them (hal_brx_default_port_teardown), then the chip as an unmap takes
 * them: down, de-initialised, unbound, lanes unmapped.  Failures are
 * logged; nothing is reported to the daemon, which still holds them (see
 * hal_brx_device_ports_take_over). */
void hal_brx_port_records_out_of_service(hal_brx_backend *backend, hal_brx_port_info_entry *ports, uint32_t count);
/* The device's records were just made afresh: the ports the daemon still
 * holds mapped (an end that did not release them) are mapped by the next
 * map as the ports the daemon allocates are, until they are in service. */
void hal_brx_device_ports_take_over(hal_brx_device *device);
/* Takes the ports the daemon is releasing down, de-initialises (their storm
 * controls removed first), unbinds and unmaps them device by device; each
 * port whose unmap completed is unregistered (port engine, lids_ht, module
 * table), its record reset to its defaults with its lid kept and reported
 * unmapped.  A refused step stops that device's unmap (logged) and leaves
 * its unfinished ports registered; 0 then, or when an enabled device is not
 * found. */
uint8_t hal_brx_devices_port_unmap(hal_brx_backend *backend);
void hal_brx_device_port_flow_map(hal_brx_device *device);
void hal_brx_device_port_flow_unmap(hal_brx_device *device, struct hal_brx_device_config *row);
void port_engine_ports_add(hal_brx_backend *backend, hal_brx_device *device);
/* Unregisters the device's releasing ports whose unmap completed. */
void port_engine_ports_delete(hal_brx_backend *backend, hal_brx_device *device);

} // extern "C"
