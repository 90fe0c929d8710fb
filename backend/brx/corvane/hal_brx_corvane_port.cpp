// Port link-up tuning of the first-generation chips: the PORT hook installs,
// in pass 2, the two functions that write the chip's PTASv2 port register
// as port operations 10 (media-dependent link-up flow) and 11 (short
// tuning).  corvane_a1 installs copies under its own names over the same
// read-modify-write.
#include "hal_brx_corvane.h"

#include <kq_api.h>
#include <kqd.h>

#include "core/hal_brx_chip.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "hal_brx_corvane_port.h"

namespace {

// The driver device the port registers are read and written on.
constexpr uint8_t kPtasDevice = 1;

constexpr uint8_t kShortTuningOn = 2;

} // namespace

namespace hal_brx::corvane {

int ptasv2_update(uint32_t hal_port, uint8_t enable, void (*edit)(kqd_reg_ptasv2_t &reg, uint8_t enable))
{
    const uint32_t local_port = hal_brx_hal2local_port(hal_port);
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = kPtasDevice;
    kqd_reg_ptasv2_t reg{};
    reg.local_port = static_cast<uint8_t>(local_port);
    kqd_status_t status = kqd_access_reg_ptasv2(&reg, &meta, 1, nullptr, nullptr);
    if (status != 0) {
        HAL_BRX_ERR("ERR port_index: %d kqd_acess_reg_ptasv2() GET failure: %s", static_cast<int>(local_port),
                    kq_status_str(status));
        return 1;
    }
    meta.access_cmd = KQD_REG_ACCESS_SET;
    edit(reg, enable);
    status = kqd_access_reg_ptasv2(&reg, &meta, 1, nullptr, nullptr);
    if (status != 0) {
        HAL_BRX_ERR("ERR port_index: %d kqd_acess_reg_ptasv2() SET failure: %s", static_cast<int>(local_port),
                    kq_status_str(status));
        return 1;
    }
    return 0;
}

void media_depended_linkup_flow_edit(kqd_reg_ptasv2_t &reg, uint8_t enable)
{
    reg.linkup_flow_b = enable;
    reg.linkup_flow_a = enable;
}

void short_tuning_edit(kqd_reg_ptasv2_t &reg, uint8_t enable)
{
    reg.short_tuning = enable ? kShortTuningOn : 0;
}

} // namespace hal_brx::corvane

extern "C" {

int hal_brx_corvane_port_enable_media_depended_linkup_flow(hal_brx_backend *, uint32_t hal_port, uint8_t enable)
{
    return hal_brx::corvane::ptasv2_update(hal_port, enable, hal_brx::corvane::media_depended_linkup_flow_edit);
}

int hal_brx_corvane_port_enable_short_tuning(hal_brx_backend *, uint32_t hal_port, uint8_t enable)
{
    return hal_brx::corvane::ptasv2_update(hal_port, enable, hal_brx::corvane::short_tuning_edit);
}

void hal_brx_corvane_port_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hal_brx::chip::hook_set<hal_brx::corvane::port_hook<hal_brx_corvane_port_enable_media_depended_linkup_flow,
                                                        hal_brx_corvane_port_enable_short_tuning>,
                            hal_brx::chip::print_rule::none>(mops);
}

} // extern "C"
