// PTP module: the record, its initialisation and slot 215, and the later
// chips' own initialisation.  The trap and mode steps are one code path for
// the common module and the chip copies; what differs is the trap list, the
// level and wording of the failure texts.
#include "hal_brx_ptp.h"

#include <cerrno>
#include <span>

#include <hal_core.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_api_ptp.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_ptp.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// The PTP traps are delivered to the SDK's kernel network devices through
// the LLDP trap group, whose CPU policer is shared with PTP.
constexpr uint32_t kPtpTrapGroup = 2;
constexpr uint32_t kPtpChannelType = KQ_USER_CHANNEL_TYPE_L3_NETDEV;
constexpr uint32_t kPtpMode = KQ_PTP_MODE_EVENTS;

constexpr uint32_t kCommonTraps[] = {40, 41, 46, 45};
constexpr uint32_t kChipTraps[] = {40, 41};

const char *reg_word(uint8_t reg)
{
    return reg ? "register" : "unregister";
}

// Sets each trap's group and action, then registers it to the kernel
// devices, in list order; the first failure stops the walk and nothing done
// before it is undone.  name_trap: the set failure names the trap id.
uint8_t register_traps(std::span<const uint32_t> traps, uint8_t reg, bool name_trap)
{
    HAL_BRX_INFO("%s PTP traps", reg_word(reg));
    kq_status_t status = KQ_STATUS_SUCCESS;
    const kq_access_cmd_t reg_cmd = reg ? KQ_ACCESS_CMD_REGISTER : KQ_ACCESS_CMD_DEREGISTER;
    for (uint32_t trap : traps) {
        const kq_host_ifc_trap_key_t key{KQ_HOST_IFC_TRAP_KEY_TRAP_ID, trap};
        const kq_host_ifc_trap_attr_t attr{kPtpTrapGroup, reg};
        status = kq_api_host_ifc_trap_id_ext_set(brx_handle, KQ_ACCESS_CMD_SET, &key, &attr);
        HAL_BRX_SDK_TRACE(host_ifc_trap_id_ext_set, KQ_ACCESS_CMD_SET, status);
        if (status != KQ_STATUS_SUCCESS) {
            if (name_trap)
                HAL_BRX_ERR("ERR host_ifc_trap_id_set %d failed for ptp : %s", static_cast<int>(trap),
                            kq_status_str(status));
            else
                HAL_BRX_ERR("ERR host_ifc_trap_id_set failed for ptp : %s", kq_status_str(status));
            break;
        }
        HAL_BRX_INFO("%s PTP traps", reg_word(reg));
        kq_user_channel_t channel{};
        channel.type = kPtpChannelType;
        status = kq_api_host_ifc_trap_id_register_set(brx_handle, reg_cmd, 0, trap, &channel);
        HAL_BRX_SDK_TRACE(host_ifc_trap_id_register_set, reg_cmd, status);
        if (status != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR host_ifc_trap_id_%s failed for ptp : %s", reg_word(reg), kq_status_str(status));
            break;
        }
    }
    return status == KQ_STATUS_SUCCESS;
}

// The SDK's PTP mode.  enable only words the failure; the common module
// reports a failure as information, the chip copies as an error.
uint8_t brx_ptp_driver_init(uint8_t enable, uint32_t mode, bool as_error)
{
    const kq_ptp_params_t params{mode};
    const kq_status_t status = kq_api_ptp_init_set(brx_handle, &params);
    if (status == KQ_STATUS_SUCCESS)
        return 1;
    const char *verb = enable ? "initialize" : "uninitialize";
    if (as_error)
        HAL_BRX_ERR("ERR failed to %s ptp mode errno : %d: driver err: %d : %s\n", verb, errno,
                    static_cast<int>(status), hal_brx_kqd_status_str(status));
    else
        HAL_BRX_INFO("failed to %s ptp mode errno : %d: driver err: %d : %s\n", verb, errno,
                     static_cast<int>(status), hal_brx_kqd_status_str(status));
    return 0;
}

// PTP set up at start, when the daemon has it enabled.
template <class Setup>
uint8_t setup_when_enabled(hal_brx_backend *backend, Setup setup)
{
    if (!hal_ptp_enable_get())
        return 1;
    HAL_BRX_INFO("PTP is enabled");
    if (!setup(backend)) {
        HAL_BRX_ERR("ERR Failed to initialise ptp backend");
        return 0;
    }
    return 1;
}

// A chip's initialisation pass, as the common module's runs through the
// module framework: PTP set up once, in pass 1, then the chip hook.
template <class Setup>
uint8_t module_init(hal_brx_module_init_ctx *ctx, Setup setup)
{
    if (ctx->handler_type != 1)
        return 1;
    if (ctx->module->state != 1 && !setup_when_enabled(ctx->backend, setup))
        return 0;
    hal_brx_module_chip_ops *chip = hal_brx::chip_ops_of(ctx->module);
    if (chip && chip->init_hook) {
        hal_brx_module_handler_arg arg{ctx->backend, ctx->module, ctx->handler_type};
        if (chip->init_hook(&arg) != 1) {
            HAL_BRX_ERR("ERR Failed to initialise platform ptp module");
            return 0;
        }
    }
    return 1;
}

struct ptp_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_PTP;
    static constexpr const char *word = "ptp";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_ptp_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        return setup_when_enabled(ctx->backend,
                                  [](hal_brx_backend *backend) { return hal_brx_ptp_init(backend, 1) == 1; });
    }
    static void missing() { HAL_BRX_ERR("ERR invalid ptp engine"); }
};

} // namespace

HAL_BRX_MODULE_DEFINE(ptp, ptp, ptp_module);

extern "C" {

uint8_t hal_brx_register_ptp_traps(uint32_t all_traps, uint8_t reg)
{
    return register_traps(std::span(kCommonTraps).first(all_traps ? 4 : 3), reg, false);
}

uint8_t hal_brx_ptp_init(hal_brx_backend *, uint8_t enable)
{
    if (!hal_brx_register_ptp_traps(1, enable))
        return 0;
    return brx_ptp_driver_init(enable, kPtpMode, false);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ptp_init);

namespace hal_brx {

uint8_t chip_ptp_register_traps(const chip_ptp &chip, uint32_t selector, uint8_t reg)
{
    const size_t count = chip.selector_limits_traps && selector == 0 ? 1 : 2;
    return register_traps(std::span(kChipTraps).first(count), reg, true);
}

uint8_t chip_ptp_init(const chip_ptp &chip, hal_brx_backend *, uint8_t enable)
{
    if (!chip_ptp_register_traps(chip, 1, enable)) {
        if (chip.spaced_texts)
            HAL_BRX_ERR("ERR %s:  failed to ptp traps", chip.init_name);
        else
            HAL_BRX_ERR("ERR %s: failed to register ptp traps\n", chip.init_name);
        return 0;
    }
    if (!brx_ptp_driver_init(enable, kPtpMode, true)) {
        if (chip.spaced_texts)
            HAL_BRX_ERR("ERR %s:  failed ptp driver init", chip.init_name);
        else
            HAL_BRX_ERR("ERR %s: failed to ptp driver init\n", chip.init_name);
        return 0;
    }
    return 1;
}

uint8_t chip_ptp_module_init(const chip_ptp &chip, hal_brx_module_init_ctx *ctx)
{
    return module_init(ctx, [&chip](hal_brx_backend *backend) { return chip_ptp_init(chip, backend, 1) == 1; });
}

} // namespace hal_brx
