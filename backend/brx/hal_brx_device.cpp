/*
 * Device records: the accessors through which every subsystem reaches a
 * device and its ports.  The devices live in the platform module's data.
 */
#include "hal_brx_device.h"
#include "hal_brx_log.h"
#include "hal_brx_platform.h"

#include <cstring>

namespace {

hal_brx_platform_module_data *plat_data(hal_brx_backend *backend)
{
    return hal_brx_plat_module_data_get(backend);
}

}  // namespace

extern "C" {

uint16_t hal_brx_device_count_get(hal_brx_backend *backend)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(backend);
    return cfg ? cfg->num_devices : 0;
}

uint16_t hal_brx_device_chip_port_count_get(hal_brx_backend *backend)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(backend);
    return cfg ? cfg->chip_port_count : 0;
}

hal_brx_device *hal_brx_device_get(hal_brx_backend *backend, uint8_t dev_id)
{
    hal_brx_platform_module_data *data = plat_data(backend);
    void *value = nullptr;
    if (!data || !data->device_ht || !hash_table_find(data->device_ht, &dev_id, 1, &value)) {
        return nullptr;
    }
    return static_cast<hal_brx_device *>(value);
}

hal_brx_device *hal_brx_device_get_by_unit(hal_brx_backend *backend, uint32_t unit)
{
    hal_brx_platform_module_data *data = plat_data(backend);
    if (!data || !data->devices) {
        return nullptr;
    }
    if (unit >= data->num_devices) {
        HAL_BRX_ERR("ERR invalid unit %u num_devices %u", unit, data->num_devices);
        return nullptr;
    }
    return &data->devices[unit];
}

hal_brx_device *hal_brx_repr_device_get(hal_brx_backend *backend)
{
    return hal_brx_device_get_by_unit(backend, 0);
}

uint32_t hal_brx_device_nve_port_lid_get(hal_brx_backend *backend)
{
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    return dev ? dev->nve_port_lid : 0;
}

uint32_t hal_brx_device_port_count_get(hal_brx_device *device)
{
    return device->num_ports;
}

hal_brx_port_info_entry *hal_brx_device_port_get(hal_brx_device *device, uint32_t index)
{
    if (!device || !device->ports || index >= device->num_ports) {
        HAL_BRX_ERR("ERR invalid port %u num_ports %u", index, device ? device->num_ports : 0);
        return nullptr;
    }
    return &device->ports[index];
}

uint8_t hal_brx_device_id_get(hal_brx_device *device)
{
    return device->dev_id;
}

uint8_t *hal_brx_device_base_mac_get(hal_brx_device *device)
{
    return device->base_mac;
}

/* Placeholder until the split tables of the front-panel modules are cached
 * from the SDK: the subports of a module take consecutive local ports, one
 * every <width> lanes, as long as they fit in the module's lanes. */
uint8_t hal_brx_port_split_info_get(const hal_brx_port_lane_cache_entry *entry, uint32_t split,
                                    uint32_t width, uint32_t *local_ports)
{
    memset(local_ports, 0, 8 * sizeof(*local_ports));
    if (split > 8 || width > 8) {
        HAL_BRX_ERR("ERR  split_info Query port : [%s] dump split = %d/width = %d invalid",
                    entry->sdk_intf, (int)split, (int)width);
        return 0;
    }
    if (split == 0 || width == 0 || split * width > entry->def_width) {
        return 0;
    }
    for (uint32_t i = 0; i < split; i++) {
        local_ports[i] = entry->local_port + i * width;
    }
    return 1;
}

/* Placeholder until interface MAC addresses are handed out from the system
 * base MAC: nothing to do, success. */
int hal_brx_port_set_mac(const char *, uint32_t)
{
    return 0;
}

}  // extern "C"
