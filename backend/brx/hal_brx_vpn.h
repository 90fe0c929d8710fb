// Overlay VPN (VPN) module (HAL_BRX_MODULE_VPN).
#pragma once

#include "hal_brx_module.h"

// Bits of the VPN flag byte.
#define HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT 0x1
#define HAL_BRX_VPN_FLAG_TTL_COPY 0x2

extern "C" {

struct hal_brx_vpn_module_data {
    uint8_t flags;
};

HAL_BRX_MODULE_DECLARE(vpn, vpn, hal_brx_module_chip_ops, hal_brx_vpn_module_data);

// The backend's EVPN multihoming configuration, read by the daemon (slot 262).
extern uint8_t hal_brx_backend_multihoming_config;
void hal_brx_set_backend_multihoming_config(uint8_t value);
uint8_t hal_brx_get_backend_multihoming_config(hal_brx_backend *handle);

} // extern "C"
