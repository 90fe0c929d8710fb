// ECMP and LAG hash configuration of the DATAPATH module (see
// hal_brx_datapath_hash.h).
#include "hal_brx_datapath_hash.h"
#include "l3/hal_brx_l3_config_count.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_qos.h>
#include <kestd_env.h>
#include <kq_api_ecmp.h>
#include <kq_api_hash.h>
#include <kq_rm.h>
#include <zof.h>

#include "nexthop/hal_brx_ecmp.h"
#include "hal_brx_hash.h"
#include "core/hal_brx_log.h"
#include "l3/hal_brx_mpls.h"
#include "nexthop/hal_brx_nexthop.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"

namespace {

// Only the starting seed: _hal_brx_ecmp_hash_seed_set overwrites it in both default sets.
constexpr uint32_t kDefaultSeed = 42;
constexpr uint32_t kDefaultGroupSize = 64;
constexpr uint32_t kDefaultActiveTimer = 120000;
constexpr uint32_t kDefaultMaxUnbalancedTimer = 0xFFFFFFFFu;
// Used while resilient hashing is off; with it on, the resilient group size takes this place.
constexpr uint32_t kUcmpNhsPerRoute = 512;
constexpr uint32_t kDefaultMaxHwWeight = 32;

const char *traffic_file()
{
    // Tested on every call, so a file that appears or goes away while the daemon runs changes the
    // source at the next read, without a restart.
    return kestd_file_exists(HAL_BRX_PLIMO_TRAFFIC_CONF) ? HAL_BRX_PLIMO_TRAFFIC_CONF : HAL_BRX_TRAFFIC_CONF;
}

// One boolean key "<section>/<name>" into flag; a key whose path cannot be
// made leaves the flag as it is.
void read_flag(const char *file, const char *section, const char *name, uint8_t *flag)
{
    char *key = zof_make_path("%s/%s", section, name);
    if (!key)
        return;
    hal_datapath_read_bool_config_value(file, key, flag, 0);
    // The path is allocated by zof_make_path and belongs to the caller, here as in the functions
    // below.
    std::free(key);
}

const char *bool_text(uint8_t v)
{
    return v ? "true" : "false";
}

} // namespace

extern "C" {

// Positional, so it depends on the order of the struct's fields: the seven ones run from enable to
// ip6_label, the eight zeros cover ing_intf, the six inner fields and gtp_teid, and the seed is
// last. A field inserted in the struct shifts these values. Not const, because the seed is
// rewritten at run time.
hal_brx_ecmp_hash_config brx_hash_config_default = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, kDefaultSeed};
// Ten ones from enable to vlan_id, then gtp_teid off and the seed. The same dependence on field
// order holds here.
hal_brx_lag_hash_config brx_lag_hash_default_config = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, kDefaultSeed};

} // extern "C"

HAL_BRX_RESET_TO_START(brx_hash_config_default);
HAL_BRX_RESET_TO_START(brx_lag_hash_default_config);

extern "C" {

// Returns a pointer into the module data, not a copy: a write through it changes the live
// settings, and it is valid only as long as the record. Null without a record, which callers must
// check.
hal_brx_resilient_hash *hal_brx_datapath_resilient_hash_info(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    return data ? &data->resilient_hash : nullptr;
}

hal_brx_ecmp_hash_config *hal_brx_datapath_hash_config_info(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    return data ? &data->ecmp_hash_config : nullptr;
}

hal_brx_lag_hash_config *hal_brx_datapath_lag_hash_config_info(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    return data ? &data->lag_hash_config : nullptr;
}

uint32_t hal_brx_datapath_hash_seed_info(hal_brx_backend *backend)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    // 0 stands both for a seed of 0 and for a missing record; the caller cannot tell them apart.
    return data ? data->hash_seed : 0;
}

void hal_brx_datapath_hash_seed_set(hal_brx_backend *backend, uint32_t seed)
{
    // Only remembers the seed, and does nothing without a record. Programming the SDK is the work
    // of _hal_brx_ecmp_hash_seed_set.
    if (hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend))
        data->hash_seed = seed;
}

hal_brx_ecmp_hash_config *_hal_brx_hash_config_read(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return nullptr;
    hal_brx_ecmp_hash_config &h = data->ecmp_hash_config;
    const char *file = traffic_file();
    // The enable key is read first because it decides whether the other keys count at all.
    read_flag(file, "hash_config", "enable", &h.enable);
    HAL_BRX_INFO("Ecmp hash config file %s custom config enable: %s", file, bool_text(h.enable));
    if (!h.enable) {
        // Copies the whole default set, its enable = 1 included. The caller therefore gets enable
        // = 1 although the file switched the custom set off, and the seed last set with it. The
        // next read takes enable from the file again.
        h = brx_hash_config_default;
        return &h;
    }
    // Pairs each key name with the address of its field, so a new hash field needs a line here as
    // well as in the struct and the default set. The seed has no key and is not touched by this
    // path.
    const struct {
        const char *name;
        uint8_t *flag;
    } keys[] = {{"ip_prot", &h.ip_prot},
                {"sip", &h.sip},
                {"dip", &h.dip},
                {"sport", &h.sport},
                {"dport", &h.dport},
                {"ip6_label", &h.ip6_label},
                {"inner_ip_prot", &h.inner_ip_prot},
                {"inner_sip", &h.inner_sip},
                {"inner_dip", &h.inner_dip},
                {"inner_sport", &h.inner_sport},
                {"inner_dport", &h.inner_dport},
                {"inner_ip6_label", &h.inner_ip6_label},
                {"ing_intf", &h.ing_intf},
                {"gtp_teid", &h.gtp_teid}};
    for (const auto &k : keys)
        read_flag(file, "hash_config", k.name, k.flag);
    return &h;
}

hal_brx_lag_hash_config *_hal_brx_lag_hash_config_read(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return nullptr;
    hal_brx_lag_hash_config &h = data->lag_hash_config;
    const char *file = traffic_file();
    // Same procedure as for ECMP, but under its own section, so the two sets can be customised
    // independently of each other.
    read_flag(file, "lag_hash_config", "enable", &h.enable);
    HAL_BRX_INFO("Lag hash config file %s custom config enable: %s", file, bool_text(h.enable));
    if (!h.enable) {
        // As with ECMP, the copy brings enable = 1 and the default set's current seed with it.
        h = brx_lag_hash_default_config;
        HAL_BRX_INFO("Custom Lag hash config is disabled");
        return &h;
    }
    const struct {
        const char *name;
        uint8_t *flag;
    } keys[] = {{"ip_prot", &h.ip_prot}, {"sip", &h.sip},       {"dip", &h.dip},
                {"sport", &h.sport},     {"dport", &h.dport},   {"smac", &h.smac},
                {"dmac", &h.dmac},       {"ether_type", &h.ether_type}, {"vlan_id", &h.vlan_id},
                {"gtp_teid", &h.gtp_teid}};
    for (const auto &k : keys)
        read_flag(file, "lag_hash_config", k.name, k.flag);
    return &h;
}

hal_brx_weight_normalisation *_hal_brx_ecmp_weight_normalisation_config_read(hal_brx_backend *backend)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return nullptr;
    hal_brx_weight_normalisation &w = data->weight_normalisation;
    const char *file = traffic_file();
    // Set before the key is read, so that normalisation stays on when the path cannot be made or
    // no string comes back.
    w.enabled = 1;
    if (char *key = zof_make_path("%s", "ecmp_weight_normalisation/mode")) {
        char *mode = nullptr;
        hal_datapath_read_str_config_value(file, key, &mode, "enabled");
        std::free(key);
        if (mode) {
            HAL_BRX_INFO("Ecmp wt normalisation mode: %s", mode);
            // An exact, case-sensitive comparison: "enabled" gives 1, while "Enabled" or "on"
            // gives 0.
            w.enabled = std::strcmp(mode, "enabled") == 0 ? 1 : 0;
            std::free(mode);
        }
    }
    // If the path cannot be made, max_hw_weight keeps the value it had before this call.
    if (char *key = zof_make_path("%s", "ecmp_weight_normalisation/max_hw_weight")) {
        hal_datapath_read_uint32_config_value(file, key, &w.max_hw_weight, kDefaultMaxHwWeight);
        std::free(key);
    }
    HAL_BRX_INFO("Ecmp wt normalisation max_hw_weight: %d", static_cast<int>(w.max_hw_weight));
    return &w;
}

uint32_t _hal_brx_resilient_hash_set(hal_brx_backend *backend, void *ecmp_settings)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    auto *settings = static_cast<hal_ecmp_settings *>(ecmp_settings);
    hal_brx_resilient_hash &r = data->resilient_hash;
    // Missing settings count as switched off. Only the flag and the size are reset; the timers
    // keep their last values and are read again when hashing is next enabled.
    if (!settings || !settings->resilient_enabled) {
        // Called before the record is changed, in this branch and in the enabling one; the exit
        // for missing module data comes before both and does not reach it.
        hal_brx_l3_config_changed();
        r.enabled = 0;
        r.group_size = 0;
        return HAL_SH_DP_OK;
    }
    // The supported sizes form a bit mask in which each size is its own bit. Without a platform
    // module there is no SDK configuration to ask, and a mask of 0 then makes every size
    // unsupported.
    const uint32_t mask = hal_brx_platform_engine_get(backend)
                              ? hal_brx::sdk_cfg_get<uint32_t>(hal_brx_platform_sdk_config_get(backend),
                                                               HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES)
                              : 0;
    uint32_t size = settings->group_size;
    // One supported size: a size made of several supported ones (576 is
    // 512 + 64) is no group size the chip can build.
    if (std::has_single_bit(size) && (size & mask) == size) {
        HAL_BRX_INFO("Setting resilient ecmp group size to %d", static_cast<int>(size));
    } else {
        // With a mask of 576 a request for 512 is accepted, while 128 ends here because its bit is
        // not set, and so does 0 because it has no bit at all. The call does not fail for this: it
        // goes on with 64.
        HAL_BRX_INFO("Unsupported group size %d for resilient ecmp. Setting to default size %d",
                     static_cast<int>(size), static_cast<int>(kDefaultGroupSize));
        size = kDefaultGroupSize;
    }
    hal_brx_l3_config_changed();
    r.enabled = 1;
    r.group_size = size;
    // Tells the caller which size was really taken: a request for 100 comes back as 64.
    // _hal_brx_datapath_route_ecmp_max_paths_set reads the same field, so given these settings
    // afterwards it works with the corrected size.
    settings->group_size = size;
    // The timers come from the datapath file, not from the traffic file that the hash fields are
    // read from.
    hal_datapath_read_uint32_config_value(HAL_SH_DATAPATH_CONF, "resilient_hash_active_timer", &r.active_timer,
                                          kDefaultActiveTimer);
    hal_datapath_read_uint32_config_value(HAL_SH_DATAPATH_CONF, "resilient_hash_max_unbalanced_timer",
                                          &r.max_unbalanced_timer, kDefaultMaxUnbalancedTimer);
    HAL_BRX_INFO("ECMP active timer %u max timer %u", r.active_timer, r.max_unbalanced_timer);
    return HAL_SH_DP_OK;
}

uint8_t _hal_brx_resilient_hash_enabled_get(hal_brx_backend *backend)
{
    return hal_brx_ecmp_resilient_enabled(backend);
}

uint32_t _hal_brx_ecmp_hash_config_apply(hal_brx_backend *backend)
{
    hal_brx_ecmp_hash_config *ecmp = _hal_brx_hash_config_read(backend);
    // Applies the ECMP set alone, with null in the LAG place. Without module data there is nothing
    // to apply and the answer is still success, unlike the weight normalisation below, which
    // reports the missing data.
    return ecmp ? hal_brx_hash_config_set_backend(backend, ecmp, nullptr) : HAL_SH_DP_OK;
}

uint32_t _hal_brx_lag_hash_config_apply(hal_brx_backend *backend)
{
    hal_brx_lag_hash_config *lag = _hal_brx_lag_hash_config_read(backend);
    return lag ? hal_brx_hash_config_set_backend(backend, nullptr, lag) : HAL_SH_DP_OK;
}

uint32_t _hal_brx_ecmp_weight_normalisation_apply(hal_brx_backend *backend)
{
    const hal_brx_weight_normalisation *w = _hal_brx_ecmp_weight_normalisation_config_read(backend);
    if (!w)
        return HAL_SH_DP_NO_DATA;
    // Copies the settings into two globals that are not tied to a backend, so the last call
    // decides for the whole process.
    wecmp_wt_normalisation_enabled = w->enabled;
    wecmp_max_cum_wt = w->max_hw_weight;
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_datapath_route_ecmp_max_paths_set(hal_brx_backend *backend, const void *ecmp_settings,
                                                    uint32_t *out)
{
    const auto *settings = static_cast<const hal_ecmp_settings *>(ecmp_settings);
    const bool resilient = settings && settings->resilient_enabled;
    uint32_t hw_max = 0, cfg_max = 0, ucmp = 0;
    // Resilient groups have a fixed size, so both the configured limit and the UCMP count are that
    // size, and the hardware limit comes from the resilient resource instead of the ordinary one.
    if (resilient) {
        hw_max = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RES_ECMP_MAX_HW_NHS);
        cfg_max = settings->group_size;
        ucmp = settings->group_size;
    } else {
        hw_max = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_ECMP_MAX_HW_NHS);
        cfg_max = hal_brx_port_cfg_get(backend);
        ucmp = kUcmpNhsPerRoute;
    }
    // Kept for the log line only, which shows the limit before and after the override by
    // max_nh_paths.
    const uint32_t configured = cfg_max;
    // A max_nh_paths of 0 means no override; any other value replaces the limit, upwards as well
    // as downwards.
    if (settings && settings->max_nh_paths)
        cfg_max = settings->max_nh_paths;
    const uint32_t current = hal_brx_ecmp_nhs_per_route_get(backend);
    // The larger of the hardware limit and the count in force, then cut to the configured limit.
    // Hardware 128, current 64 and configured 100 give 100; hardware 32, current 64 and configured
    // 256 give 64. The result depends on the count stored earlier, so a smaller hardware limit
    // alone does not lower it.
    uint32_t nhs = hw_max > current ? hw_max : current;
    if (nhs > cfg_max)
        nhs = cfg_max;
    hal_brx_ecmp_nhs_per_route_set(backend, nhs);
    // Neither max_nh_paths nor the hardware limit affects this count: it is the group size or 512.
    hal_brx_ucmp_nhs_per_route_set(backend, ucmp);
    if (out)
        *out = nhs;
    HAL_BRX_INFO("max_nh_paths %d, max_hw_nhs %d, max_cfg_nhs %d/%d, nh_paths %d/%d",
                 settings ? static_cast<int>(settings->max_nh_paths) : 0, static_cast<int>(hw_max),
                 static_cast<int>(configured), static_cast<int>(cfg_max), static_cast<int>(current),
                 static_cast<int>(nhs));
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_ecmp_hash_seed_set(hal_brx_backend *backend, const void *hash_settings)
{
    // Missing settings mean seed 0, and that is programmed like any other value.
    const uint32_t seed = hash_settings ? static_cast<const hal_hash_settings *>(hash_settings)->seed : 0;
    // The default sets must carry the seed too: the config readers copy them whole while the
    // custom set is off, and would otherwise bring the old seed back at the next reload. These
    // copies change before the first SDK call, so they hold the new seed even when a call below
    // fails.
    brx_hash_config_default.seed = seed;
    brx_lag_hash_default_config.seed = seed;
    hal_brx_datapath_hash_seed_set(backend, seed);

    // An "already initialized" status counts as success, for reading and for writing.
    auto ok = [](kq_status_t st) { return st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ALREADY_INITIALIZED; };
    kq_router_ecmp_hash_params_t ecmp{};
    kq_status_t st = kq_api_router_ecmp_hash_params_get(brx_handle, &ecmp);
    if (!ok(st)) {
        HAL_BRX_ERR("ERR hash params get failed: %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // Only the seed is replaced in the parameters just read; setting a blank structure instead
    // would overwrite the other hash parameters.
    ecmp.seed = seed;
    st = kq_api_router_ecmp_hash_params_set(brx_handle, &ecmp);
    if (!ok(st)) {
        HAL_BRX_ERR("ERR hash params set failed: %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // ECMP is already programmed at this point, so a failure from here on leaves it with the new
    // seed; nothing is rolled back.
    kq_lag_hash_flow_params_t lag{};
    st = kq_api_lag_hash_flow_params_get(brx_handle, &lag);
    if (!ok(st)) {
        HAL_BRX_ERR("ERR hash params get failed: %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    lag.seed = seed;
    st = kq_api_lag_hash_flow_params_set(brx_handle, &lag);
    if (!ok(st)) {
        HAL_BRX_ERR("ERR hash params set failed: %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_mpls_enable_set(hal_brx_backend *backend, uint8_t enable)
{
    // Looked up before enable is examined, so without an MPLS module the answer is failure for
    // either value.
    hal_brx_module *engine = hal_brx_mpls_engine_get(backend);
    if (!engine) {
        HAL_BRX_ERR("ERR mpls_engine is set to NULL, Unable to fetch mpls_engine");
        return HAL_SH_DP_FAIL;
    }
    if (!enable)
        return HAL_SH_DP_OK;
    hal_brx_mpls_module_ops *ops = hal_brx::ops_of<HAL_BRX_MODULE_MPLS>(engine);
    // The hook is optional, and mpls_enable is set only when it exists and returns non-zero. The
    // function answers success in either case, so the flag, not the return code, tells whether
    // MPLS came on.
    if (ops->global_configuration && ops->global_configuration(backend, enable)) {
        hal_brx::data_of<HAL_BRX_MODULE_MPLS>(engine)->mpls_enable = 1;
        HAL_BRX_INFO("mpls engine mpls_enable set to true");
    }
    return HAL_SH_DP_OK;
}

} // extern "C"
