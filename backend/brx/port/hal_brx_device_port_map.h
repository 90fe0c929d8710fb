// What hal_brx_device_port_map.cpp offers the rest of the library.
#pragma once

#include "core/hal_brx_device.h"

#include <stdint.h>
#include <hash_table.h>
#include "core/hal_brx_status.h"

extern "C" {

/* Maps, binds and initialises in the SDK the ports the daemon is allocating
 * on every enabled device, then registers those that came through (port
 * engine, lids_ht, module table) and reports each mapped to the daemon.  A
 * port the chip refuses stays out alone (logged, what was done to it taken
 * back) and the answer is 0, as when an enabled device of the configuration
 * is not found; a port with no lanes in the layout is left out quietly.  A
 * port an earlier map of the same records put in service keeps its lids_ht
 * entry. */
HAL_BRX_NODISCARD uint8_t hal_brx_devices_port_map(hal_brx_backend *backend);
/* Before a device's records are made afresh, the ports of the old ones
 * that are still in service (an end the daemon did not release them
 * before) leave what the daemon put them in, as at an end that releases
 * them (hal_brx_default_port_teardown), then the chip as an unmap takes
 * them: down, de-initialised, unbound, lanes unmapped (the steps an end
 * that stopped on the port already did are not asked for again).  Failures
 * are logged; a port the daemon still holds is not reported (see
 * hal_brx_device_ports_take_over), one it released is reported unmapped. */
void hal_brx_port_records_out_of_service(hal_brx_backend *backend, hal_brx_port_info_entry *ports, uint32_t count);
/* The device's records were just made afresh: the ports the daemon still
 * holds mapped (an end that did not release them) are mapped by the next
 * map as the ports the daemon allocates are, until they are in service; one
 * the new layout gives no lanes is reported unmapped instead. */
void hal_brx_device_ports_take_over(hal_brx_device *device);
/* Takes the ports the daemon is releasing down, de-initialises (their storm
 * controls removed first), unbinds and unmaps them device by device; each
 * port whose unmap completed is unregistered (port engine, lids_ht, module
 * table), its record reset to its defaults with its lid kept and reported
 * unmapped.  A refused step stops that device's unmap (logged) and leaves
 * its unfinished ports registered, with how far each got kept for the next
 * unmap or take-over; 0 then, or when an enabled device is not found. */
HAL_BRX_NODISCARD uint8_t hal_brx_devices_port_unmap(hal_brx_backend *backend);
void hal_brx_device_port_flow_map(hal_brx_device *device);
void hal_brx_device_port_flow_unmap(hal_brx_device *device, struct hal_brx_device_config *row);
void port_engine_ports_add(hal_brx_backend *backend, hal_brx_device *device);
/* Unregisters the device's releasing ports whose unmap completed. */
void port_engine_ports_delete(hal_brx_backend *backend, hal_brx_device *device);

} // extern "C"
