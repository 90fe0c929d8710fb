// Device bring-up of platform initialisation: every enabled device of the
// switch configuration is created, its ports learnt from the chip (or the
// saved lane cache), registered with the SDK, split as ports.conf asks and
// described in the port files; and the re-initialisation of those ports.
#pragma once

#include <cstdint>
#include "hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_device;
struct hal_brx_device_config;

HAL_BRX_NODISCARD uint8_t hal_brx_devices_init(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_devices_reinit(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_devices_deinit(hal_brx_backend *handle);

HAL_BRX_NODISCARD uint8_t hal_brx_device_mac_addresses_set(hal_brx_device_config *row);
hal_brx_device *hal_brx_device_new(hal_brx_backend *handle, uint8_t dev_id);
// The device of the row; NULL when it could not be created, and also when a
// later step failed (the device then stays created, its ports without lids).
hal_brx_device *hal_brx_device_init(hal_brx_backend *handle, hal_brx_device_config *row);
void hal_brx_device_ports_init_default_properties(hal_brx_device *device);
// The defaults of one port record (port index `index`).
void hal_brx_device_port_default_properties(hal_brx_device *device, uint32_t index);
void hal_brx_device_ports_init(hal_brx_device *device, hal_brx_device_config *row);
HAL_BRX_NODISCARD uint8_t hal_brx_device_ports_self_init(hal_brx_device *device, hal_brx_device_config *row);
HAL_BRX_NODISCARD uint8_t hal_brx_device_topo_init(hal_brx_device *device);

} // extern "C"
