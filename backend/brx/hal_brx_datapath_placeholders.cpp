// Placeholders of the datapath functions whose work is not built yet.  Each
// fills its own slot with the slot's type, logs "WARN <name>: not built" and
// answers the type's neutral value: 2 (not supported) for a datapath code, 0
// for a flag, no set for the hash readers.
#include "hal_brx_datapath_placeholders.h"
#include "hal_brx_hash.h"

#include "hal_brx_log.h"

namespace {

uint32_t not_built(const char *fn)
{
    HAL_BRX_WARN("WARN %s: not built", fn);
    return HAL_SH_DP_NOT_SUPPORTED;
}

uint8_t not_built_flag(const char *fn)
{
    HAL_BRX_WARN("WARN %s: not built", fn);
    return 0;
}

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_resilient_hash_set(hal_brx_backend *, const void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): resilient hashing off.
uint8_t _hal_brx_resilient_hash_enabled_get(hal_brx_backend *)
{
    return not_built_flag(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_ecmp_hash_config_apply(hal_brx_backend *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_lag_hash_config_apply(hal_brx_backend *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_ecmp_weight_normalisation_apply(hal_brx_backend *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported; out untouched.
uint32_t _hal_brx_datapath_route_ecmp_max_paths_set(hal_brx_backend *, const void *, uint32_t *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): no profile made.
uint32_t _hal_brx_priority_profile_create(hal_brx_backend *, void *, uint32_t, const void *, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): nothing copied.
uint32_t _hal_brx_priority_profile_copy(hal_brx_backend *, void *, const void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): nothing to free.
uint32_t _hal_brx_priority_profile_free(hal_brx_backend *, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority-group and traffic-class maps): not supported.
uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *, int32_t, uint8_t)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): no difference.
uint8_t _hal_brx_priority_profile_differs(hal_brx_backend *, const void *, const void *)
{
    return not_built_flag(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): not supported.
uint32_t _hal_brx_priority_profile_destroy(hal_brx_backend *, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): not supported.
uint32_t _hal_brx_packet_2_switch(hal_brx_backend *, uint32_t, int32_t, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(priority maps and logical-port QoS): not supported.
uint32_t _hal_brx_switch_2_packet(hal_brx_backend *, uint32_t, int32_t, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_ecmp_hash_seed_set(hal_brx_backend *, const void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): not supported.
uint32_t _hal_brx_mpls_enable_set(hal_brx_backend *, uint8_t)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_eq_shaper_set(hal_brx_backend *, int32_t, uint8_t, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_port_shaper_set(hal_brx_backend *, int32_t, void *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_port_ptp_shaper_set(hal_brx_backend *, int32_t, uint8_t)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_ets_destroy(hal_brx_backend *, int32_t)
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
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_pfc_set(hal_brx_backend *, int32_t, uint8_t, uint8_t, void *, hal_sh_port_queue_map *)
{
    return not_built(__func__);
}
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_ecn_red_set(hal_brx_backend *, int32_t, void *, hal_sh_port_queue_map *)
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
// HAL_BRX_PLACEHOLDER(schedulers, PFC, ECN and shapers): not supported.
uint32_t _hal_brx_scheduler_set(hal_brx_backend *, int32_t, void *, const int32_t *, hal_sh_scheduler_info *,
                                hal_sh_priority_group_info *, hal_sh_port_queue_map *)
{
    return not_built(__func__);
}

// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): the traffic file's custom
// hash keys are not read yet: a field set whose enable byte is clear (as
// the module data starts) reads as the built-in one, bytes 1 to 9 set;
// tests write custom sets into the module data with the enable byte set.
hal_brx_lag_hash_config *_hal_brx_lag_hash_config_read(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return nullptr;
    hal_brx_lag_hash_config &lag = data->lag_hash_config;
    if (!lag.enable) {
        lag = hal_brx_lag_hash_config{};
        lag.ip_prot = lag.sip = lag.dip = lag.sport = lag.dport = 1;
        lag.smac = lag.dmac = lag.ether_type = lag.vlan_id = 1;
        HAL_BRX_INFO("Custom Lag hash config is disabled");
    }
    return &lag;
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): as the LAG set above; the
// built-in ECMP set has bytes 1 to 6 set.
hal_brx_ecmp_hash_config *_hal_brx_hash_config_read(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return nullptr;
    hal_brx_ecmp_hash_config &ecmp = data->ecmp_hash_config;
    if (!ecmp.enable) {
        ecmp = hal_brx_ecmp_hash_config{};
        ecmp.ip_prot = ecmp.sip = ecmp.dip = ecmp.sport = ecmp.dport = ecmp.ip6_label = 1;
    }
    return &ecmp;
}
// HAL_BRX_PLACEHOLDER(ECMP and LAG hashing): the seed the datapath settings
// keep (0 until they set one, and without the module data).
uint32_t hal_brx_datapath_hash_seed_info(hal_brx_backend *backend)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    return data ? data->hash_seed : 0;
}

} // extern "C"
