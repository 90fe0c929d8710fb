// VPN hook of the first-generation chips (corvane_a1 uses it too): in pass 0
// it installs the NVE encapsulation VLAN-tag action, written to the chip's
// TNGCR register, and the filler of the SDK tunnel parameters, and hands the
// daemon's EVPN multihoming setting to the backend.
#include "hal_brx_corvane.h"

#include <hal_core.h>
#include <kq_api.h>
#include <kqd.h>

#include "core/hal_brx_chip.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "overlay/hal_brx_vpn.h"
#include "core/hal_brx_status.h"

namespace {

// The last action written to TNGCR.  It lives for the whole process and
// starts at 0 whatever the register holds: a first request for 0 touches
// nothing.
uint8_t nve_encap_vlan_tag_action_cached;
HAL_BRX_RESET_TO_START(nve_encap_vlan_tag_action_cached);

HAL_BRX_NODISCARD uint8_t hal_brx_corvane_vpn_nve_encap_vlan_tag_action_callback(hal_brx_backend *backend, uint8_t action)
{
    const hal_brx_device *device = hal_brx_repr_device_get(backend);
    if (!device) {
        HAL_BRX_ERR("ERR Failed to set nve encap vlan tag action, invalid device");
        return 0;
    }
    if (action == nve_encap_vlan_tag_action_cached)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "nve_enc_orig: %d", action);
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = device->dev_id;
    kqd_reg_tngcr_t reg{};
    kqd_status_t status = kqd_access_reg_tngcr(&reg, &meta, 1, nullptr, nullptr);
    if (status == 0) {
        meta.access_cmd = KQD_REG_ACCESS_SET;
        reg.nve_enc_orig = action;
        reg.nve_enc_orig_we = 1;
        status = kqd_access_reg_tngcr(&reg, &meta, 1, nullptr, nullptr);
    }
    if (status != 0) {
        HAL_BRX_ERR("ERR Failed to set nve encap vlan tag action (%d, %d)", nve_encap_vlan_tag_action_cached, action);
        return 0;
    }
    nve_encap_vlan_tag_action_cached = action;
    return 1;
}

// Words 1 to 5 of the SDK tunnel parameters; the caller owns words 0, 6, 7.
void hal_brx_corvane_vpn_tunnel_params_init(hal_brx_backend *backend, uint32_t *params)
{
    const uint32_t enabled = hal_evpn_multihoming_config_enabled() ? 1 : 0;
    hal_brx_vpn_module_data *data = hal_brx_vpn_module_data_get(backend);
    if (!data) {
        HAL_BRX_ERR("ERR vpn tunnel params init module data NULL");
        return;
    }
    const uint32_t words[5] = {enabled, 1, 1, enabled, 8};
    for (size_t i = 0; i < 5; ++i)
        params[1 + i] = data->tunnel_params[i] = words[i];
}

HAL_BRX_NODISCARD uint8_t vpn_hook(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type != 0)
        return 1;
    hal_brx_vpn_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_VPN>(arg->module);
    ops->nve_encap_vlan_tag_action_set = hal_brx_corvane_vpn_nve_encap_vlan_tag_action_callback;
    ops->tunnel_params_init = hal_brx_corvane_vpn_tunnel_params_init;
    hal_brx_set_backend_multihoming_config(hal_evpn_multihoming_config_enabled() ? 1 : 0);
    return 1;
}

} // namespace

extern "C" void hal_brx_corvane_vpn_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hal_brx::chip::hook_set<vpn_hook, hal_brx::chip::print_rule::keep>(mops);
}
