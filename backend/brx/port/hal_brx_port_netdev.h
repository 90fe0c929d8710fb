// What hal_brx_port_netdev.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

// Declares the C-linkage calls that other library code uses to name ports, add and delete them in
// the port engine, and handle their network devices and mappings. Ports are passed as a hal port
// number or as an info entry. The name lookup takes no buffer length, so the caller must supply
// enough room.
uint8_t hal_brx_port_name_get(hal_brx_backend *backend, uint32_t hal_port, char *name_out);

void hal_brx_port_engine_port_add(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                  uint32_t index);
void hal_brx_port_engine_port_delete(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                     uint32_t index);
void hal_brx_port_netdev_set(hal_brx_backend *backend, hal_brx_port_info_entry *port);
HAL_BRX_NODISCARD int brx_kq_netdev_update_logical_port(const char *name, uint8_t swid, uint32_t lid);
void hal_brx_port_netdev_unset_all(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_port_mapping_set(uint8_t dev_id, hal_brx_port_info_entry *port);
HAL_BRX_NODISCARD uint8_t hal_brx_port_mapping_unset(uint8_t dev_id, hal_brx_port_info_entry *port);
int _hal_brx_port_show_all(hal_brx_backend *backend, void *out);
int _hal_brx_ports_delete(hal_brx_backend *backend);

} // extern "C"
