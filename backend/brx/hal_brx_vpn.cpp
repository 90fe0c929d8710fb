// VPN module: the standard module record and functions, the chip's NVE
// encapsulation operation and the backend's multihoming setting.  Its own
// initialisation is not built yet.
#include "hal_brx_vpn.h"

#include "hal_brx_reset.h"

uint8_t hal_brx_backend_multihoming_config;
HAL_BRX_RESET_TO_START(hal_brx_backend_multihoming_config);

namespace {
struct vpn_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_VPN;
    static constexpr const char *word = "vpn";
    using ops = hal_brx_vpn_module_ops;
    using data = hal_brx_vpn_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1, 2);
};
} // namespace

HAL_BRX_MODULE_DEFINE(vpn, vpn, vpn_module);

extern "C" {

void hal_brx_set_backend_multihoming_config(uint8_t value)
{
    hal_brx_backend_multihoming_config = value;
}

uint8_t hal_brx_get_backend_multihoming_config(hal_brx_backend *)
{
    return hal_brx_backend_multihoming_config;
}

uint8_t hal_brx_nve_encap_vlan_tag_action_set(hal_brx_backend *backend, uint8_t action)
{
    hal_brx_vpn_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_VPN>();
    if (!ops) {
        HAL_BRX_ERR("ERR nve enacap vlan tag set failed, invalid vpn engine");
        return 0;
    }
    if (!ops->nve_encap_vlan_tag_action_set)
        return 1;
    return ops->nve_encap_vlan_tag_action_set(backend, action);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_backend_multihoming_config);
