// DATAPATH module: the record, its pass-1 initialisation (both operations
// tables, the shared layer's operations and state), the small platform
// operations of both tables, the hash reload of backend slot 299 and the
// exported datapath queries.
#include "hal_brx_datapath.h"
#include "hal_brx_hash.h"
#include "hal_brx_datapath_hash.h"

#include "hal_brx_backend_slots_datapath.h"
#include "hal_brx_chip_datapath.h"
#include "hal_brx_datapath_hash.h"
#include "hal_brx_datapath_init_params.h"
#include "hal_brx_datapath_headroom.h"
#include "hal_brx_datapath_pg_map.h"
#include "hal_brx_datapath_pool.h"
#include "hal_brx_datapath_port_buffer.h"
#include "hal_brx_datapath_qos.h"
#include "hal_brx_datapath_sched.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "hal_sh_backend.h"
#include "hal_sh_datapath.h"
#include "hal_sh_qos_config.h"

namespace {

// Given for unicast and for multicast queues alike, see hal_brx_port_q_count_get.
constexpr int32_t kQueuesPerPort = 15;

// Ties the record to the module framework: own_init fills the operations tables and then starts
// the shared layer, own_free takes the handle's pointer into the record back before the memory
// goes away.
struct datapath_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_DATAPATH;
    static constexpr const char *word = "datapath";
    using ops = hal_brx_datapath_module_ops;
    using data = hal_brx_datapath_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    // First pass 1 only (the framework marks the record initialised after
    // it): a re-initialisation rebuilds neither the tables nor the state.
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // The tables come first because the next step hands the address of sh_backend_ops to the
        // shared layer. In the other order that layer would start on operations that are not
        // filled in yet.
        hal_brx_datapath_ops_init(ctx->module);
        auto *mops = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>(ctx->module);
        // The shared layer gets a pointer into this record, not a table of its own, which is why
        // own_free has to check the handle. A 0 from here is returned as the result of own_init.
        return hal_brx_datapath_shared_init(ctx->backend, &mops->sh_backend_ops);
    }

    // The handle's shared-operations pointer points into the record being
    // freed: it must not outlive it.  (The shared state stays.)
    static void own_free(hal_brx_module_ctx *ctx)
    {
        auto *mops = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>(ctx->module);
        // The pointer is cleared only if it still refers to this record's table; a table installed
        // from elsewhere stays in place. A context without a backend has nothing to detach.
        if (ctx->backend && ctx->backend->sh_backend_ops == &mops->sh_backend_ops)
            ctx->backend->sh_backend_ops = nullptr;
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(datapath, datapath, datapath_module);

extern "C" {

// One global for the whole process: the two setters ignore their backend handle, so a value set
// through one handle holds for all of them.
hal_brx_roce_config roce_config;

} // extern "C"
HAL_BRX_RESET_TO_START(roce_config);

extern "C" {

// The platform's config nodes: none on this platform.
hal_sh_config_node config_node[1];

uint8_t hal_brx_datapath_shared_init(hal_brx_backend *backend, hal_sh_backend_ops *ops)
{
    // The two steps report success differently: this one answers 1, while hal_sh_datapath_init
    // below answers HAL_SH_DP_OK, which is 0. The comparisons must not be made alike. The state is
    // created only after the operations were accepted.
    if (hal_sh_backend_init(backend, ops) != 1) {
        HAL_BRX_ERR("ERR Failed to initialise shared ops");
        return 0;
    }
    if (hal_sh_datapath_init(backend) != HAL_SH_DP_OK) {
        HAL_BRX_ERR("ERR Failed to init shared backend");
        return 0;
    }
    return 1;
}

// Fills two tables that work as two layers. Where the daemon's table holds a hal_sh_ function and
// sh_backend_ops holds a _hal_brx_ function under the same name, the daemon's call enters the
// shared layer first and that layer calls the platform. Assignment is by name, so the slot numbers
// follow from the struct's layout, not from the order of the lines here.
void hal_brx_datapath_ops_init(hal_brx_module *engine)
{
    auto *mops = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>(engine);
    hal_brx_datapath_ops &t = mops->datapath_ops;
    t.config_node_write = hal_sh_datapath_config_node_write;
    t.file_read = hal_sh_datapath_file_read;
    t.qos_config_file_read = hal_sh_qos_config_file_read;
    t.fast_linkup_config_file_read = hal_sh_fast_linkup_config_file_read;
    t.cos_map_set = hal_sh_datapath_cos_map_set;
    t.cos_map_uc_queue_get = hal_sh_datapath_cos_map_uc_queue_get;
    t.cos_map_show = hal_sh_datapath_cos_map_show;
    t.flag_mode_get = hal_brx_datapath_flag_mode_get;
    t.fixed_two_get = hal_brx_datapath_fixed_two_get;
    t.support_not_corvane5 = hal_brx_datapath_support_not_corvane5;
    t.scheduler_set = hal_sh_datapath_scheduler_set;
    t.packet_buffer_init = hal_sh_datapath_packet_buffer_init;
    t.packet_buffers_config = hal_sh_datapath_packet_buffers_config;
    t.is_packet_buffers_modified = hal_sh_datapath_is_packet_buffers_modified;
    t.packet_buffers_force_modify = hal_sh_datapath_packet_buffers_force_modify;
    t.cos_q_map_config = hal_sh_datapath_cos_q_map_config;
    t.is_cos_q_map_modified = hal_sh_datapath_is_cos_q_map_modified;
    t.priority_group_config = hal_sh_datapath_priority_group_config;
    t.is_priority_group_config_modified = hal_sh_datapath_is_priority_group_config_modified;
    t.priority_group_map_set = hal_sh_datapath_priority_group_map_set;
    t.fc_wd_eport_tc_buffer_set = hal_sh_datapath_fc_wd_eport_tc_buffer_set;
    t.packet_buffer_set = hal_sh_datapath_packet_buffer_set;
    // Must stay the shared function: it answers for the CPU port itself (2, not supported). With
    // _hal_brx_pfc_set placed here directly, that check would be bypassed.
    t.pfc_set = hal_sh_datapath_pfc_set;
    t.noop = hal_brx_datapath_noop;
    // From here on most entries are platform functions that the daemon reaches directly, without
    // the shared layer between them; ecn_red_set is an exception and has its platform half in the
    // second table.
    t.resilient_hash_set = _hal_brx_resilient_hash_set;
    t.resilient_hash_enabled_get = _hal_brx_resilient_hash_enabled_get;
    t.ecmp_hash_config_apply = _hal_brx_ecmp_hash_config_apply;
    t.lag_hash_config_apply = _hal_brx_lag_hash_config_apply;
    t.ecmp_weight_normalisation_apply = _hal_brx_ecmp_weight_normalisation_apply;
    t.route_ecmp_max_paths_set = _hal_brx_datapath_route_ecmp_max_paths_set;
    t.priority_profile_create = _hal_brx_priority_profile_create;
    t.priority_profile_copy = _hal_brx_priority_profile_copy;
    t.priority_profile_free = _hal_brx_priority_profile_free;
    t.tc_mcaware_set = _hal_brx_tc_mcaware_set;
    t.priority_profile_differs = _hal_brx_priority_profile_differs;
    t.priority_profile_destroy = _hal_brx_priority_profile_destroy;
    t.packet_2_switch = _hal_brx_packet_2_switch;
    t.switch_2_packet = _hal_brx_switch_2_packet;
    t.ecmp_hash_seed_set = _hal_brx_ecmp_hash_seed_set;
    t.ecn_red_set = hal_sh_datapath_ecn_red_set;
    t.mpls_enable_set = _hal_brx_mpls_enable_set;
    t.eq_shaper_set = _hal_brx_eq_shaper_set;
    t.port_shaper_set = _hal_brx_port_shaper_set;
    t.port_ptp_shaper_set = _hal_brx_port_ptp_shaper_set;
    t.ets_destroy = _hal_brx_ets_destroy;
    t.roce_mode_set = hal_brx_roce_mode_set;
    t.roce_enable_set = hal_brx_roce_enable_set;
    t.true_get = hal_brx_datapath_true_get;
    t.storm_control_support = hal_brx_storm_control_support;
    t.dynamic_fc_attr_calculate = _hal_brx_dynamic_fc_attr_calculate;

    // The platform's half, called by the shared layer. A shared entry above that hands work down
    // relies on its partner here being set.
    hal_sh_backend_ops &sh = mops->sh_backend_ops;
    sh.datapath_init = _hal_brx_datapath_platform_init;
    sh.datapath_file_get = hal_brx_datapath_file_get;
    sh.qos_file_get = hal_brx_datapath_qos_file_get;
    sh.port_q_count_get = hal_brx_port_q_count_get;
    sh.cos_map_set = _hal_brx_cos_map_set;
    sh.pfc_set = _hal_brx_pfc_set;
    sh.ecn_red_set = _hal_brx_ecn_red_set;
    sh.packet_buffer_init = _hal_brx_packet_buffer_init;
    sh.priority_group_map_set = _hal_brx_priority_group_map_set;
    sh.fc_wd_eport_tc_buffer_set = _hal_brx_fc_wd_eport_tc_buffer_set;
    sh.packet_buffer_set = _hal_brx_packet_buffer_set;
    sh.scheduler_set = _hal_brx_scheduler_set;
    // The count is what says there are no nodes. config_node has one element only because a C++
    // array cannot have none, so that element must not be taken for a node.
    sh.config_node_count = 0;
    sh.config_nodes = config_node;
}

uint32_t hal_brx_datapath_flag_mode_get(hal_brx_backend *, uint8_t flag)
{
    return flag ? HAL_SH_DP_NOT_SUPPORTED : HAL_SH_DP_OK;
}

uint32_t hal_brx_datapath_fixed_two_get(hal_brx_backend *)
{
    return HAL_SH_DP_NOT_SUPPORTED;
}

uint8_t hal_brx_datapath_support_not_corvane5(hal_brx_backend *)
{
    // Despite the function's name no chip is compared here: the answer is a field of the installed
    // description, and 1 while the common one is in place.
    return hal_brx_chip_datapath_get()->support_query ? 1 : 0;
}

uint32_t hal_brx_datapath_noop(hal_brx_backend *)
{
    return HAL_SH_DP_OK;
}

uint32_t hal_brx_roce_mode_set(hal_brx_backend *, uint32_t value)
{
    roce_config.mode = value;
    return HAL_SH_DP_OK;
}

uint32_t hal_brx_roce_enable_set(hal_brx_backend *, int32_t flag)
{
    // Any non-zero flag is stored as 1, so 5 and -1 both give enabled = 1.
    roce_config.enabled = flag ? 1 : 0;
    return HAL_SH_DP_OK;
}

uint8_t hal_brx_datapath_true_get(hal_brx_backend *)
{
    return 1;
}

uint8_t hal_brx_storm_control_support(hal_brx_backend *)
{
    return hal_brx_chip_datapath_get()->storm_control ? 1 : 0;
}

uint32_t _hal_brx_datapath_platform_init(hal_brx_backend *)
{
    return HAL_SH_DP_OK;
}

const char *hal_brx_datapath_file_get(hal_brx_backend *)
{
    return HAL_SH_DATAPATH_CONF;
}

const char *hal_brx_datapath_qos_file_get(hal_brx_backend *)
{
    return HAL_SH_QOS_INFRA_CONF;
}

uint32_t hal_brx_port_q_count_get(hal_brx_backend *, int32_t, int32_t *uc_count, int32_t *mc_count)
{
    // Either pointer may be null when the caller wants one count only. The port is not looked at,
    // so the CPU port (-1) is answered 15 and 15 too.
    if (uc_count)
        *uc_count = kQueuesPerPort;
    if (mc_count)
        *mc_count = kQueuesPerPort;
    return HAL_SH_DP_OK;
}

void hal_brx_hash_config_reload(hal_brx_backend *backend)
{
    // Both sets are read again from the configuration file before anything is applied. The
    // pointers refer to the module data itself and are null when there is no record.
    hal_brx_lag_hash_config *lag = _hal_brx_lag_hash_config_read(backend);
    hal_brx_ecmp_hash_config *ecmp = _hal_brx_hash_config_read(backend);
    // The flags are unsigned bytes, so -1 in this line can only mean that the set is missing.
    HAL_BRX_DBG("gtp lag %d gtp ecmp %d ", lag ? lag->gtp_teid : -1, ecmp ? ecmp->gtp_teid : -1);
    // Takes the ECMP set before the LAG set, the reverse of the reading order above. The slot
    // returns nothing, so the log is the only trace of a failure.
    if (hal_brx_hash_config_set_backend(backend, ecmp, lag) != 0)
        HAL_BRX_ERR("ERR Failed to update ecmp hash configurations");
}

uint32_t hal_brx_datapath_get_max_bridge_domains(void)
{
    // A result of 0 means the parameters have not been read yet, so callers should not take it for
    // a real limit.
    return hal_brx_sdk_init_params.read ? hal_brx_sdk_init_params.max_vlans : 0;
}

} // extern "C"

// Puts the function into the slot that the row in hal_brx_backend_slots_datapath.h declares for it
// (299); the signature has to match that row.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_hash_config_reload);
