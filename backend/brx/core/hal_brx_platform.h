// PLATFORM module (type 2): the platform configuration, the SDK
// initialisation block, and the two halves of platform bring-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hash_table.h>
#include <kq_api.h>

#include "hal_brx_module.h"
#include "hal_brx_sdk_init_block.h"
#include "hal_brx_status.h"

#define HAL_BRX_MAX_DEVICES 253   // rows of the platform configuration (device ids 0..252)
#define HAL_BRX_MAC_STR_LEN 18

extern "C" {

struct hal_brx_device;
struct hal_brx_device_port_config;

// The chip descriptor.
struct hal_brx_chip {
    const char *name;
    uint32_t chip_type;
};

// One device row of the switch configuration.
struct hal_brx_device_config {
    uint8_t device_idx;
    uint32_t device_state;     // 0: the device is skipped
    uint32_t i2c_dev_id;
    uint64_t sgmii_dmac;
    char mac_addr_str[HAL_BRX_MAC_STR_LEN];
    uint8_t mac_addr[6];
    uint64_t mac_mask;
    uint32_t node_type;
    uint16_t num_ports;        // configured port count (device bring-up)
    hal_brx_device_port_config *port_config;  // hal_num_ports_max records (device bring-up)
};

struct hal_brx_platform_config {
    uint32_t profile_kind;       // index into the PCI profile names; 2 "EN SINGLE SWID"
    uint32_t dpt_init_arg;       // driver device-path-table argument
    kq_api_handle_t *sdk_handle_p;
    int32_t kqd_handle;          // the opened driver device
    hal_brx_chip chip;
    uint64_t sgmii_smac;
    uint32_t reg_access_init_arg;
    uint16_t num_devices;
    uint16_t total_ports;
    uint16_t chip_port_count;
    hal_brx_device_config device_cfg[HAL_BRX_MAX_DEVICES];
};

struct hal_brx_platform_module_ops_block {
    hal_brx_module_chip_ops chip;
    uint8_t (*chip_init_cb)(hal_brx_backend *handle);   // slot 5, installed by the chip hook in pass 0
};
typedef struct hal_brx_platform_module_ops_block hal_brx_plat_module_ops;

struct hal_brx_platform_module_data {
    hal_brx_device *devices;         // num_devices records, by unit
    hash_table_t *device_ht;         // device id (1 byte) -> device record
    uint32_t num_devices;
    hal_brx_platform_config *plat_config;
    hal_brx_platform_sdk_config sdk_config;
};

HAL_BRX_MODULE_DECLARE(plat, platform, hal_brx_plat_module_ops, hal_brx_platform_module_data);

hal_brx_platform_config *hal_brx_platform_config_get(hal_brx_backend *handle);
hal_brx_platform_sdk_config *hal_brx_platform_sdk_config_get(hal_brx_backend *handle);
hal_brx_chip *hal_brx_platform_chip_get(hal_brx_backend *handle);

uint8_t hal_brx_plat_async_mode_enabled(void);
uint8_t hal_brx_plat_unreg_mc_is_init(void);
// Whether unregistered IPv4 / IPv6 multicast is pruned: snooping, the
// daemon's pruning setting and the unregistered-multicast module all on.
uint8_t hal_brx_plat_unreg_v4_mc_prune_enabled(void);
uint8_t hal_brx_plat_unreg_v6_mc_prune_enabled(void);
// Flood type 1 asks about IPv4, 2 about IPv6.
uint8_t hal_brx_plat_unreg_mc_prune_enabled(uint32_t flood_type);

hal_brx_backend *hal_brx_platform_enum_backends(int32_t *found, hal_brx_backend **handle_out, int arg,
                                                uint8_t flag, hal_brx_backend_ops_t *ops);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_basic_init(hal_brx_backend *handle, hal_brx_backend_ops_t *ops);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_default_init(hal_brx_backend *handle, hal_brx_backend_ops_t *ops);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_init(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_swid_init(kq_api_handle_t handle);

} // extern "C"
