// What hal_brx_port_ids.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"

extern "C" {

uint32_t hal_brx_hal2lid(hal_brx_backend *backend, uint32_t hal_port);
hal_brx_backend *hal_brx_lid2hal(uint32_t lid, uint32_t *hal_port);
void hal_brx_port2hal(const hal_brx_port_info_entry *port, uint32_t *hal_port);
uint32_t hal_brx_hal2local_port(uint32_t hal_port);
uint32_t hal_brx_local_port2hal(uint32_t local_port);
uint32_t hal_brx_phy2lid(struct hal_brx_device *device, uint32_t phy_port);
uint16_t hal_brx_lid2sysport(uint32_t lid);
uint32_t hal_brx_lid_phy_get(uint32_t lid);
uint16_t hal_brx_port_vlan_get(uint32_t lid);
uint8_t hal_brx_port_slot_get(const hal_brx_port_info_entry *port);
uint8_t hal_brx_port_num_from_zero(hal_brx_backend *backend);
/* Text of a lid's port type: "network", "lag", "vport", "vport-lag", "nve",
 * "invalid". */
const char *hal_brx_lid_type_str(uint32_t lid);

} // extern "C"
