// Overlay VPN (VPN) module (HAL_BRX_MODULE_VPN).
#pragma once

#include "hal_brx_module.h"

// Bits of the VPN flag byte.
#define HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT 0x1
#define HAL_BRX_VPN_FLAG_TTL_COPY 0x2

// The SDK's general tunnel initialisation parameters: 32 bytes of 32-bit
// words, prepared by the tunnel initialisation and completed by the chip.
#define HAL_BRX_SDK_TUNNEL_PARAMS_WORDS 8

extern "C" {

// Sets the NVE encapsulation VLAN-tag action (0 or 1) in the chip; 1 done,
// 0 failed (logged).
typedef uint8_t (*hal_brx_vpn_nve_encap_vlan_tag_action_fn)(hal_brx_backend *backend, uint8_t action);
// Fills the chip's words of the SDK tunnel initialisation parameters.
typedef void (*hal_brx_vpn_tunnel_params_init_fn)(hal_brx_backend *backend, uint32_t *params);

// Operations block: the chip hooks, then the two operations a chip hook may
// install in pass 0 (both absent unless it does).
struct hal_brx_vpn_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_vpn_nve_encap_vlan_tag_action_fn nve_encap_vlan_tag_action_set;  // slot 5
    hal_brx_vpn_tunnel_params_init_fn tunnel_params_init;                    // slot 6
};
static_assert(offsetof(hal_brx_vpn_module_ops, nve_encap_vlan_tag_action_set) == 5 * sizeof(void *));

struct hal_brx_vpn_module_data {
    uint8_t flags;
    // Copy of words 1 to 5 of the SDK tunnel parameters as the chip filled them.
    uint32_t tunnel_params[5];
};

HAL_BRX_MODULE_DECLARE(vpn, vpn, hal_brx_vpn_module_ops, hal_brx_vpn_module_data);

// The backend's EVPN multihoming configuration, read by the daemon (slot 262).
extern uint8_t hal_brx_backend_multihoming_config;
void hal_brx_set_backend_multihoming_config(uint8_t value);
uint8_t hal_brx_get_backend_multihoming_config(hal_brx_backend *handle);

// The NVE encapsulation VLAN-tag action (low byte of action): the chip's
// operation's result when one is installed, 1 without one, 0 without a VPN
// module ("ERR nve enacap vlan tag set failed, invalid vpn engine").
uint8_t hal_brx_nve_encap_vlan_tag_action_set(hal_brx_backend *backend, uint8_t action);

} // extern "C"
