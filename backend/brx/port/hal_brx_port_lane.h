// What hal_brx_port_lane.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

// Declares the C-linkage calls that initialise, split and dump a port record and copy its cached
// data; results of the cache initialisation and the split must be checked, while plain
// self-initialisation lets its result be ignored.
HAL_BRX_NODISCARD uint8_t hal_brx_port_self_init_cache(hal_brx_port_info_entry *port, struct hal_brx_device *device,
                                     uint8_t swid);
void hal_brx_port_copy_data_from_cache(hal_brx_port_info_entry *port);
uint8_t hal_brx_port_self_init(hal_brx_port_info_entry *port);
HAL_BRX_NODISCARD uint8_t hal_brx_port_self_split(hal_brx_port_info_entry *port, struct hal_brx_device *device,
                                void *port_list);
void hal_brx_port_debug_dump(const hal_brx_port_info_entry *port);

} // extern "C"
