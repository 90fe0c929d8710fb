// Hooks that several chips share.
#include "hal_brx_chip.h"

#include "acl/hal_brx_acl.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "l3/hal_brx_l3.h"
#include "overlay/hal_brx_vpn.h"
#include "show/hal_brx_sw_acl_print_utils.h"

namespace {
uint8_t answer_no()
{
    return 0;
}
uint8_t answer_yes()
{
    return 1;
}
} // namespace

extern "C" {

void hal_brx_chip_acl_print_hook(hal_brx_module_print_ctx *ctx)
{
    hal_brx_acl_module_entry_print(ctx->module, static_cast<zof_out *>(ctx->out), ctx->word);
}

// corvane and corvane_a1 have no mirror agent, no CPU port analyzer and no
// timestamp attribute.
uint8_t hal_brx_chip_host_ifc_cvn1_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 0) {
        auto *ops = hal_brx::ops_of<HAL_BRX_MODULE_HOST_IFC>(arg->module);
        ops->mirror_agent_supported_cb = answer_no;
        ops->cpu_port_analyzer_supported_cb = answer_no;
        ops->timestamp_attr_supported_cb = answer_no;
    }
    return 1;
}

// The invalid-SMAC trap exists from corvane4 on.
uint8_t hal_brx_chip_host_ifc_cvn4_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 0)
        hal_brx::ops_of<HAL_BRX_MODULE_HOST_IFC>(arg->module)->invalid_smac_trap_supported_cb = answer_yes;
    return 1;
}

// VPN hook of corvane2 to corvane5.
uint8_t hal_brx_chip_vpn_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 0)
        hal_brx::data_of<HAL_BRX_MODULE_VPN>(arg->module)->flags |= HAL_BRX_VPN_FLAG_TTL_COPY;
    hal_brx_set_backend_multihoming_config(1);
    return 1;
}

// corvane and corvane_a1 have no ATCAM.
uint8_t hal_brx_chip_acl_cvn1_module_init(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 1)
        hal_brx::ops_of<HAL_BRX_MODULE_ACL>(arg->module)->atcam_supported_cb = answer_no;
    return 1;
}

uint8_t hal_brx_chip_l3_ar_set(hal_brx_module_handler_arg *arg, uint8_t cvnx, const char *profile)
{
    auto *data = hal_brx::data_of<HAL_BRX_MODULE_L3>(arg->module);
    data->ar_capable = 1;
    data->ar_cvnx = cvnx;
    data->ar_profile_name = profile;
    return 1;
}

} // extern "C"
