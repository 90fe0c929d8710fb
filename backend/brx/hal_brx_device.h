/*
 * hal_brx_device.h - the switch devices (ASICs) of the platform and their
 * front-panel port tables.
 *
 * One record per configured device, element <unit> of the platform module's
 * device array.  The device of unit 0 is the representative device: it holds
 * the CPU port record the rest of the backend uses.
 */
#ifndef HAL_BRX_DEVICE_H
#define HAL_BRX_DEVICE_H

#include <stdint.h>

#include <hash_table.h>

#include "hal_brx_backend.h"
#include "hal_brx_port_info.h"

extern "C" {

struct hal_brx_device {
    uint8_t dev_id;
    uint32_t node_type;
    uint32_t unit;
    uint8_t base_mac[6];
    uint64_t mac_mask;
    hal_brx_port_info_entry *ports;     /* num_ports records, by port index */
    uint32_t num_ports;
    hal_brx_port_info_entry cpu_port;   /* its lid is the CPU port's */
    hash_table_t *module_ht;            /* module number (u32) -> first port record */
    uint32_t nve_port_lid;
};
typedef struct hal_brx_device hal_brx_device;

/* One port's entry of a device row's port list in the switch configuration
 * (hal_num_ports_max per row, by port index). */
struct hal_brx_device_port_config {
    char sdk_intf[16];
    uint32_t local_port;
    uint32_t mapping_mode;
    uint32_t label_port;
    uint32_t width;
    uint32_t use_rx_tx;
    uint8_t lane[8];
    uint8_t rx_lane[8];
    uint8_t lane_module[8];
    uint32_t module;
    uint32_t lane_bmap;
    uint32_t mode;
    uint32_t speed;
    uint32_t swid;
    uint32_t autoneg;
};
typedef struct hal_brx_device_port_config hal_brx_device_port_config;
static_assert(sizeof(hal_brx_device_port_config) == 16 + 5 * 4 + 24 + 6 * 4);

uint16_t hal_brx_device_count_get(hal_brx_backend *backend);
uint16_t hal_brx_device_chip_port_count_get(hal_brx_backend *backend);
hal_brx_device *hal_brx_device_get(hal_brx_backend *backend, uint8_t dev_id);
hal_brx_device *hal_brx_device_get_by_unit(hal_brx_backend *backend, uint32_t unit);
hal_brx_device *hal_brx_repr_device_get(hal_brx_backend *backend);
uint32_t hal_brx_device_nve_port_lid_get(hal_brx_backend *backend);
uint32_t hal_brx_device_port_count_get(hal_brx_device *device);
hal_brx_port_info_entry *hal_brx_device_port_get(hal_brx_device *device, uint32_t index);
uint8_t hal_brx_device_id_get(hal_brx_device *device);
uint8_t *hal_brx_device_base_mac_get(hal_brx_device *device);

/* Split information of a front-panel module: fills local_ports (room for 8)
 * with one local port per subport of the split; 1 when the split and width
 * are valid for the module. */
uint8_t hal_brx_port_split_info_get(const hal_brx_port_lane_cache_entry *entry, uint32_t split,
                                    uint32_t width, uint32_t *local_ports);
/* Gives an interface the base MAC + index unless it has one; 0 or the
 * command's status. */
int hal_brx_port_set_mac(const char *ifname, uint32_t index);

}  // extern "C"

#endif /* HAL_BRX_DEVICE_H */
