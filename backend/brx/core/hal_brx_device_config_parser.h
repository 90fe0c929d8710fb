// Reader of the switch configuration document (/etc/brx/switch_config.xml):
// the device description part.
#pragma once

#include <cstdint>

#include <scew.h>

#include "hal_brx_platform.h"
#include "hal_brx_status.h"

#define HAL_BRX_SWITCH_CONFIG_FILE "/etc/brx/switch_config.xml"

extern "C" {

// The loaded document, kept from the parse until it is released.
extern scew_parser *cfg_parser_p;
extern scew_reader *cfg_reader_p;
extern scew_tree *cfg_tree_p;

HAL_BRX_NODISCARD uint8_t hal_brx_device_config_parse(const char *path, hal_brx_platform_config *plat_config);
HAL_BRX_NODISCARD uint8_t hal_brx_device_port_config_parse(const char *path, hal_brx_platform_config *plat_config);
// Frees the reader, parser and tree that are set and clears the pointers.
void hal_brx_device_config_release(void);

HAL_BRX_NODISCARD uint8_t parse_device_count_section(scew_element *root, hal_brx_platform_config *plat_config);
HAL_BRX_NODISCARD uint8_t parse_sgmii_smac_section(scew_element *root, hal_brx_platform_config *plat_config);
HAL_BRX_NODISCARD uint8_t parse_eth_device_state_section(scew_element *device, hal_brx_device_config *device_cfg);
HAL_BRX_NODISCARD uint8_t parse_eth_device_i2c_section(scew_element *device, hal_brx_device_config *device_cfg);
HAL_BRX_NODISCARD uint8_t parse_eth_device_sgmii_dmac_section(scew_element *device, hal_brx_device_config *device_cfg);
HAL_BRX_NODISCARD uint8_t parse_eth_device_params_section(scew_element *device, hal_brx_device_config *device_cfg);
uint8_t parse_device_ports_list_section(scew_element *device, hal_brx_device_config *device_cfg);

} // extern "C"
