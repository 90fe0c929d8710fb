// ECMP and next hops (NEXTHOP) module: its record, the user types'
// operations, the ECMP hash parameters, the next-hop limits, the two
// container tables and the ECMP state nodes.
#include "hal_brx_nexthop.h"
#include "core/hal_brx_status.h"
#include "datapath/hal_brx_datapath_hash.h"

#include <kq_api_ecmp.h>
#include <kestd_poll.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_nexthop.h"
#include "datapath/hal_brx_datapath.h"
#include "hal_brx_ecmp.h"
#include "l3/hal_brx_l3_route_async.h"
#include "hal_brx_ecmp_pending.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_l2_nexthop.h"
#include "l3/hal_brx_l3_internal.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_l3_nexthop.h"
#include "acl/hal_brx_flx_acl_res.h"
#include "l3/hal_brx_mpls.h"
#include "hal_brx_l3_nhg.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_rm.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "show/hal_brx_ecmp_print.h"
#include "core/hal_brx_status.h"

namespace {

// Test overrides of the resilient timers (0: the configured one) and the
// values last applied to the containers.
uint32_t test_active_flow_timer = 0;
uint32_t test_max_unbalanced_timer = 0;
uint32_t applied_active_flow_timer = 0;
uint32_t applied_max_unbalanced_timer = 0;
HAL_BRX_RESET_TO_START(test_active_flow_timer);
HAL_BRX_RESET_TO_START(test_max_unbalanced_timer);
HAL_BRX_RESET_TO_START(applied_active_flow_timer);
HAL_BRX_RESET_TO_START(applied_max_unbalanced_timer);

HAL_BRX_NODISCARD int ecmp_max_read(const char *, zof_out *out, void *)
{
    // The width 0 and the empty string print nothing, so the output is one space, the number and a
    // newline; ecmp_count_read below keeps to the same shape.
    zof_printf(out, "%*s %u\n", 0, "", static_cast<uint32_t>(hal_brx_rm_ecmp_reserved_size_get(hal_brx_backend_get())));
    return 0;
}

HAL_BRX_NODISCARD int ecmp_count_read(const char *, zof_out *out, void *)
{
    // Set to 0 first because the status of the read is dropped: the line is printed whatever the
    // SDK call answered, so count must hold a defined value even if the call never wrote it.
    uint32_t count = 0;
    hal_brx::dropped(hal_brx_sdk_ecmp_count_get(&count), hal_brx::why::read_changes_nothing);
    zof_printf(out, "%*s %u\n", 0, "", count);
    return 0;
}

// Carries the backend into the table walk and the outcome back out. refused is only ever set,
// never cleared, during a walk, so one refusal among many containers is still seen at the end.
struct apply_timers_ctx {
    hal_brx_backend *backend;
    bool refused;
};

// Walk callback over ecmp_sdk_id_ht: value must be a hal_brx_ecmp and arg the apply_timers_ctx of
// test_timer_write. It answers "continue" even after a refusal, so one container that refuses the
// timers does not keep the others from getting them.
int apply_timers_walk(void *value, void *arg)
{
    auto *ctx = static_cast<apply_timers_ctx *>(arg);
    auto *ecmp = static_cast<hal_brx_ecmp *>(value);
    // Both type checks come before the setter in the && chain, so static and adaptive containers,
    // and resilient ones that hold MPLS next hops, are passed over without any hardware call and
    // cannot count as a refusal.
    if (ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT && ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_IP &&
        hal_brx_hw_ecmp_resilient_timer_set(ctx->backend, ecmp, test_active_flow_timer, test_max_unbalanced_timer) !=
            KQ_STATUS_SUCCESS)
        ctx->refused = true;
    return HASH_TABLE_WALK_CONTINUE;
}

// The write's answer when a container refused the timers (the setter logged
// which): the values are not taken as applied, so writing them again sets
// every resilient container once more.
constexpr int kTimerRefused = 1;

// A test timer written: the resilient IP containers take both values when
// either changed.  While resilient hashing is off the value is only kept
// (the getters read it): the containers left from before take it at the
// first write once it is on again.
HAL_BRX_NODISCARD int test_timer_write(const char *, zof_out *, void *)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    // Tested before the "nothing changed" return, so the error is logged only for a real change.
    // Example: with hashing off, writing 120 over an applied 0 logs, returns 0 and leaves the
    // applied value at 0; the next write with hashing on still sees 120 against 0 and walks the
    // containers.
    if ((applied_active_flow_timer != test_active_flow_timer ||
         applied_max_unbalanced_timer != test_max_unbalanced_timer) &&
        !hal_brx_ecmp_resilient_enabled(backend)) {
        HAL_BRX_ERR("ERR ECMP: Resilient hash is not enabled");
        return 0;
    }
    // Writing the pair that is already applied costs no hardware calls. Both must match: with
    // 120/300 applied, a write that leaves 120/600 goes on to the walk.
    if (applied_active_flow_timer == test_active_flow_timer &&
        applied_max_unbalanced_timer == test_max_unbalanced_timer)
        return 0;
    apply_timers_ctx ctx{backend, false};
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    // Without the record or its table there is no container to set; the walk is skipped, refused
    // stays false and the new pair is recorded as applied.
    if (data && data->ecmp_sdk_id_ht)
        hash_table_foreach(data->ecmp_sdk_id_ht, apply_timers_walk, &ctx);
    if (ctx.refused)
        return kTimerRefused;
    // Recorded as a pair and only after a walk without refusals, since each container was handed
    // both values in one call. Storing either one before the check above would make a repeated
    // write look unchanged and skip the containers that refused.
    applied_active_flow_timer = test_active_flow_timer;
    applied_max_unbalanced_timer = test_max_unbalanced_timer;
    return 0;
}

void hal_brx_ecmp_zof_init()
{
    using hal_brx::zof::add_logged;
    using hal_brx::zof::show;
    hal_brx::dropped(add_logged("/run/ecmp/max", show("ECMP resource max info"), ecmp_max_read), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/run/ecmp/count", show("ECMP resource usage"), ecmp_count_read), hal_brx::why::logged);
    // Both test files share test_timer_write, which ignores its arguments and reads the two
    // variables bound here. A write to either file therefore pushes both timers, not just the one
    // written.
    hal_brx::dropped(add_logged("/ctrl/hal/brx/test_rhash_active_flow_timer",
                     hal_brx::zof::number("Timer to keep flows active in resilient and consisstent load balancing",
                                          0644, &test_active_flow_timer, 0, 0, 0xffffffffLL),
                     nullptr, test_timer_write), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/ctrl/hal/brx/test_rhash_max_unbalanced_timer",
                     hal_brx::zof::number("Timer to force load balancing on resilient containers", 0644,
                                          &test_max_unbalanced_timer, 0, 0, 0xffffffffLL),
                     nullptr, test_timer_write), hal_brx::why::logged);
}

// Fills the table that hal_brx_ecmp_ops_get indexes by user type. The initialisers are positional,
// so each row must keep the field order of hal_brx_ecmp_user_ops: init, user_set, user_unset,
// user_to_string, user_print. A new user type needs its own row here as well as an enum value
// below HAL_BRX_ECMP_USER_TYPE_MAX.
void user_ops_fill(hal_brx_nexthop_module_ops *ops)
{
    ops->user_ops[HAL_BRX_ECMP_USER_ROUTE] = {hal_brx_route_ecmp_init, hal_brx_route_ecmp_user_set,
                                              hal_brx_route_ecmp_user_unset, hal_brx_route_ecmp_user_to_string,
                                              hal_brx_route_ecmp_user_print};
    ops->user_ops[HAL_BRX_ECMP_USER_L2_NHG] = {hal_brx_l2_nhg_ecmp_init, hal_brx_l2_nhg_ecmp_user_set,
                                               hal_brx_l2_nhg_ecmp_user_unset, hal_brx_l2_nhg_ecmp_user_to_string,
                                               hal_brx_l2_nhg_ecmp_user_print};
    ops->user_ops[HAL_BRX_ECMP_USER_L3_NHG] = {hal_brx_l3_nhg_ecmp_init, hal_brx_l3_nhg_ecmp_user_set,
                                               hal_brx_l3_nhg_ecmp_user_unset, hal_brx_l3_nhg_ecmp_user_to_string,
                                               hal_brx_l3_nhg_ecmp_user_print};
    // Policy-routing and MPLS users build their candidate with the route init op and differ only
    // in how a user is attached, detached and printed. A change to hal_brx_route_ecmp_init thus
    // reaches three user types.
    ops->user_ops[HAL_BRX_ECMP_USER_PBR] = {hal_brx_route_ecmp_init, hal_brx_pbr_ecmp_user_set,
                                            hal_brx_pbr_ecmp_user_unset, hal_brx_pbr_ecmp_user_to_string,
                                            hal_brx_pbr_ecmp_user_print};
    ops->user_ops[HAL_BRX_ECMP_USER_MPLS] = {hal_brx_route_ecmp_init, hal_brx_mpls_ecmp_user_set,
                                             hal_brx_mpls_ecmp_user_unset, hal_brx_mpls_ecmp_user_to_string,
                                             hal_brx_mpls_ecmp_user_print};
}

// What HAL_BRX_MODULE_DEFINE below is given to build the module from: its type, its word, its
// operations and data records, and the bring-up and teardown hooks.
struct nexthop_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_NEXTHOP;
    static constexpr const char *word = "nexthop";
    using ops = hal_brx_nexthop_module_ops;
    using data = hal_brx_nexthop_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    // Answers 1 when the module is ready and 0 when a step failed. It can run more than once in a
    // process, so each step must either bear repeating or check what an earlier run left. A
    // failure does not undo the steps before it: the state files and user operations stay in
    // place.
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_ecmp_zof_init();
        user_ops_fill(hal_brx::ops_of<HAL_BRX_MODULE_NEXTHOP>(ctx->module));
        if (!hal_brx_platform_sdk_config_get(ctx->backend)) {
            HAL_BRX_ERR("ERR invalid platform sdk config");
            return 0;
        }
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
        if (!cfg) {
            HAL_BRX_ERR("ERR invalid sdk config");
            return 0;
        }
        // Positional as well: hash A, hash B, symmetric, seed, in the order of the SDK structure's
        // fields.
        const kq_router_ecmp_hash_params_t params{hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_A),
                                                  hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_B),
                                                  hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_SYMMETRIC),
                                                  hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_SEED)};
        const kq_status_t st = kq_api_router_ecmp_hash_params_set(brx_handle, &params);
        // "Already initialized" counts as success, so a bring-up that finds the hash parameters
        // set in the SDK carries on instead of failing the module.
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ALREADY_INITIALIZED) {
            HAL_BRX_ERR("ERR ECMP: hash params set failed: %s", kq_status_str(st));
            return 0;
        }
        hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>(ctx->module);
        // Written at each bring-up, so a limit stored through hal_brx_ecmp_nhs_per_route_set is
        // replaced when this runs again. The weighted limit, ucmp_nhs_per_route, is not touched
        // here and comes from its own setter.
        data->ecmp_nhs_per_route = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_ECMP_MAX_HW_NHS);
        data->max_ecmps = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_ECMP_MAX);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ecmp nhs per route: %d, global max %d, max ecmps %d",
                       static_cast<int>(data->ecmp_nhs_per_route), static_cast<int>(data->ecmp_nhs_per_route),
                       static_cast<int>(data->max_ecmps));
        // Run again after an end, the tables of the last bring-up stay with
        // the containers the chip kept, and the deletions still waiting for
        // their routes stay queued for the job to finish.
        if (!data->ecmp_nh_ht) {
            // The two tables are created together, so the check on ecmp_nh_ht stands for both.
            // Creating them anew on a later run would lose track of the containers registered in
            // the old ones.
            data->ecmp_nh_ht = hal_hash_table_zof_alloc("Backend ECMP Nexthops Table", 512,
                                                        hal_brx_ecmp_set_zof_print_callback, nullptr, nullptr, 1);
            data->ecmp_sdk_id_ht = hal_hash_table_zof_alloc("Backend ECMP SDK ID Table", 512,
                                                            hal_brx_ecmp_zof_print_callback, nullptr, nullptr, 1);
        }
        // The asynchronous mode may come on only at a later bring-up: the
        // list and its job are set up by the first that runs it.
        if (hal_brx_l3_async_rt_mode_enabled() && !data->pending_del_poll) {
            // A null head.next marks a list that was never set up. The list is checked apart from
            // the job because it may already hold queued deletions, and dll_init on it again would
            // drop them.
            if (!data->pending_del_list.head.next)
                dll_init(&data->pending_del_list);
            // The stored pointer is what keeps a later bring-up from adding a second job for the
            // same list.
            data->pending_del_poll =
                poll_add_periodic(1000000, 1000000, hal_brx_ecmp_poll_pending_del_job, nullptr);
        }
        return 1;
    }

    // The containers and sets go with the record (they exist only while
    // users hold them, so this runs on a torn-down switch only).
    static void own_free(hal_brx_module_ctx *ctx)
    {
        // The groups' records name containers: they go first.
        hal_brx_l3_nhg_records_free();
        hal_brx_l2_nhg_records_free();
        hal_brx_ecmp_tables_free(hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>(ctx->module));
    }

    static void missing() { HAL_BRX_ERR("ERR invalid nexthop engine"); }
};

} // namespace

HAL_BRX_MODULE_DEFINE(nexthop, nexthop, nexthop_module);

extern "C" {

hal_brx_ecmp_user_ops *hal_brx_ecmp_ops_get(hal_brx_backend *backend, uint32_t user_type)
{
    // The bound is exclusive: with a maximum of 5, type 4 (MPLS) passes and 5 stops here, before
    // it could index past the end of user_ops.
    KESTD_FATAL_ASSERT(user_type < HAL_BRX_ECMP_USER_TYPE_MAX);
    hal_brx_nexthop_module_ops *ops = hal_brx_nexthop_module_ops_get(backend);
    // Points into the module's own record, not at a copy, so the caller must not free it. The
    // entries are filled by user_ops_fill during bring-up.
    return ops ? &ops->user_ops[user_type] : nullptr;
}

HAL_BRX_NODISCARD uint8_t hal_brx_nh_add(hal_brx_backend *)
{
    HAL_BRX_INFO("%s: stubbed out", __func__);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_nh_update(hal_brx_backend *)
{
    HAL_BRX_INFO("%s: stubbed out", __func__);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_nh_delete(hal_brx_backend *)
{
    HAL_BRX_INFO("%s: stubbed out", __func__);
    return 1;
}

uint8_t hal_brx_nhg_nexthop_get_capability(void)
{
    return 1;
}

// Picks the limit for a weighted or an equal-cost group; the backend and the last argument are
// ignored. Without the module the answer is 0, which a caller cannot tell from a stored limit of
// 0.
uint32_t hal_brx_next_hop_hw_size_get(hal_brx_backend *, uint8_t weighted, uint32_t)
{
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!data) {
        HAL_BRX_ERR("ERR invalid nexthop module data");
        return 0;
    }
    // Only the exact value 1 selects the weighted limit; 0 and also, say, 2 give the equal-cost
    // one.
    return weighted == 1 ? data->ucmp_nhs_per_route : data->ecmp_nhs_per_route;
}

// Number of ECMP prunings recorded on the interface. An unknown interface gives 0, the same as one
// with nothing pruned, and leaves only a debug line.
uint32_t hal_brx_get_ecmp_intf_prune_count(hal_brx_backend *backend, const hal_if_key *key)
{
    const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        char text[128];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "AR-WECMP: ifp not found for %s",
                       hal_brx_if_key_to_str(key, text, sizeof(text)));
        return 0;
    }
    return ifp->ecmp_pruned_count;
}

// Reads the limit own_init took from the resource manager, or whatever the setter stored since; 0
// with an error logged when the module has no record.
uint32_t hal_brx_ecmp_nhs_per_route_get(hal_brx_backend *)
{
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to get nh_engine");
        return 0;
    }
    return data->ecmp_nhs_per_route;
}

// Only stores the number: containers that already exist are not resized here. Without the module's
// record the value is logged as an error and lost, and the caller is not told.
void hal_brx_ecmp_nhs_per_route_set(hal_brx_backend *, uint32_t value)
{
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to get nh_engine");
        return;
    }
    data->ecmp_nhs_per_route = value;
}

uint32_t hal_brx_ucmp_nhs_per_route_get(hal_brx_backend *)
{
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to get nh_engine");
        return 0;
    }
    return data->ucmp_nhs_per_route;
}

// Kept apart from the equal-cost limit, so a change to one leaves the other as it was.
// hal_brx_next_hop_hw_size_get returns this value for weighted groups.
void hal_brx_ucmp_nhs_per_route_set(hal_brx_backend *, uint32_t value)
{
    hal_brx_nexthop_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to get nh_engine");
        return;
    }
    data->ucmp_nhs_per_route = value;
}

// Timers of resilient containers: the test override where one is set.
void hal_brx_ecmp_resilient_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced)
{
    *active = 0;
    *unbalanced = 0;
    // Both outputs are already 0 at this point, so the early returns below hand back 0/0 rather
    // than whatever the caller's variables held.
    const hal_brx_resilient_hash *info = hal_brx_datapath_resilient_hash_info(backend);
    if (!info) {
        HAL_BRX_ERR("ERR ECMP: failed to get rhash_info");
        return;
    }
    // While hashing is off the answer is 0/0 even if a test override is set. Past this check each
    // timer is chosen by itself: overrides 0 and 300 over configured 120 and 60 give 120 and 300.
    // An override of 0 means "none", so it cannot force a timer to 0.
    if (!info->enabled) {
        HAL_BRX_ERR("ERR ECMP: Resilient hash is not enabled");
        return;
    }
    *active = test_active_flow_timer ? test_active_flow_timer : info->active_timer;
    *unbalanced = test_max_unbalanced_timer ? test_max_unbalanced_timer : info->max_unbalanced_timer;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: resilient timer active %d unbalanced %d (in secs)",
                   static_cast<int>(*active), static_cast<int>(*unbalanced));
}

// As the resilient timers, whether or not resilient hashing is on.
void hal_brx_ecmp_mpls_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced)
{
    *active = 0;
    *unbalanced = 0;
    // Only a missing info record leaves 0/0 here. The enabled flag is not looked at, so MPLS
    // containers get the configured or overridden timers even when the resilient getter above
    // would refuse.
    const hal_brx_resilient_hash *info = hal_brx_datapath_resilient_hash_info(backend);
    if (!info) {
        HAL_BRX_ERR("ERR ECMP: failed to get rhash_info");
        return;
    }
    *active = test_active_flow_timer ? test_active_flow_timer : info->active_timer;
    *unbalanced = test_max_unbalanced_timer ? test_max_unbalanced_timer : info->max_unbalanced_timer;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: mpls timer active %d unbalanced %d (in secs)", static_cast<int>(*active),
                   static_cast<int>(*unbalanced));
}

} // extern "C"

// Places the next-hop entry points in the backend's operations slots. The limit and timer
// functions above get no slot here.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nh_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nh_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nh_delete);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nhg_nexthop_get_capability);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_next_hop_hw_size_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_ecmp_intf_prune_count);
