// VPN module: the standard module record and functions and the backend's
// multihoming setting.  Its own initialisation is not built yet.
#include "hal_brx_vpn.h"
#include "hal_brx_reset.h"

uint8_t hal_brx_backend_multihoming_config;
HAL_BRX_RESET_TO_START(hal_brx_backend_multihoming_config);

namespace {
struct vpn_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_VPN;
    static constexpr const char *word = "vpn";
    using ops = hal_brx_module_chip_ops;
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

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_backend_multihoming_config);
