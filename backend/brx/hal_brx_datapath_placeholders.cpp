// Placeholders of the datapath functions whose work is not built yet.  Each
// fills its own slot with the slot's type, logs "WARN <name>: not built" and
// answers 2 (not supported).
#include "hal_brx_datapath_placeholders.h"

#include "hal_brx_log.h"

namespace {

uint32_t not_built(const char *fn)
{
    HAL_BRX_WARN("WARN %s: not built", fn);
    return HAL_SH_DP_NOT_SUPPORTED;
}

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(priority-group and traffic-class maps): not supported.
uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *, int32_t, uint8_t)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(dynamic PFC headroom): not supported; the record untouched.
uint32_t _hal_brx_dynamic_fc_attr_calculate(hal_brx_backend *, int32_t, void *)
{
    return not_built(__func__);
}

// HAL_BRX_PLACEHOLDER(priority-group and traffic-class maps): not supported.
uint32_t _hal_brx_cos_map_set(hal_brx_backend *, int32_t, hal_sh_port_queue_map *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(shared buffer pools and packet buffer init): not
// supported; the pools keep their hardware ids.
uint32_t _hal_brx_packet_buffer_init(hal_brx_backend *, void *, hal_sh_priority_group_info *,
                                     hal_sh_qos_buffer_config *, hal_sh_port_queue_map *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority-group and traffic-class maps): not supported.
uint32_t _hal_brx_priority_group_map_set(hal_brx_backend *, int32_t, void *, hal_sh_priority_group_info *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(port buffer lists and the PFC watchdog action): not supported.
uint32_t _hal_brx_fc_wd_eport_tc_buffer_set(hal_brx_backend *, int32_t, void *, uint32_t, uint32_t,
                                            hal_sh_qos_buffer_config *, uint8_t)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(port buffer lists and the PFC watchdog action): not supported.
uint32_t _hal_brx_packet_buffer_set(hal_brx_backend *, int32_t, void *, hal_sh_priority_group_info *,
                                    hal_sh_qos_buffer_config *, hal_sh_port_queue_map *)
{
    return not_built(__func__);
}

} // extern "C"
