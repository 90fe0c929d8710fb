// ACL module: the engine record and its life cycle, the ACL operations table,
// the host-facing slots that dispatch through it, the flex backend's
// start-up (groups, deny region, configuration nodes) and the resource report.
#include "hal_brx_acl.h"
#include "hal_brx_flx_acl_util.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "hal_brx_flx_acl_res.h"
#include "hal_brx_flx_acl_counters.h"
#include "hal_brx_flx_acl_install.h"
#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_events.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_acl_bind.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_acl.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

// Bring-up enters through acl_module: its first pass fills the operations table, allocates the
// host-side tables and then makes the chip objects, and the step after the chip hook settles ATCAM
// support. Later calls arrive at the extern "C" slots, which find the operations through the
// backend and forward to the flex engine, with a fixed answer when there is none. Slots that
// report errors also copy the shared error buffer to the daemon. What a repeated bring-up may skip
// is recorded in the module data, by chip_set_up, resources_set_up and the MADE flag of each
// binding. The resource report is gathered in the global accounting record and copied out piece by
// piece.
char hal_brx_acl_errlog_msg[256];
uint8_t is_atcam_supported;
uint8_t flx_acl_bulk_trans_pending;
uint8_t brx_inc_na_mode = 1;
uint8_t show_input_stats;
acl_brx_resource_info acl_brx_res_info;

// Puts the globals above back to their static start values. brx_inc_na_mode goes back to 1, not 0,
// so its initialiser and this line have to change together.
HAL_BRX_RESET(acl_globals)
{
    std::memset(hal_brx_acl_errlog_msg, 0, sizeof hal_brx_acl_errlog_msg);
    is_atcam_supported = 0;
    flx_acl_bulk_trans_pending = 0;
    brx_inc_na_mode = 1;
    show_input_stats = 0;
    std::memset(&acl_brx_res_info, 0, sizeof acl_brx_res_info);
}

namespace {

constexpr uint32_t kTcamFeatureAcl = 0x1;
constexpr uint32_t kDenyFlexKey = 1;

// Rounds the bit count up to whole bytes: 4096 bits take 512 bytes, 9 bits take 2. The bits start
// clear, so a map where a set bit means "free" has to be filled by the caller.
void bitmap_alloc(hal_brx_acl_bitmap *bm, uint32_t bits)
{
    bm->bits = bits;
    bm->bytes = static_cast<uint8_t *>(HAL_BRX_CALLOC((bits + 7) / 8, 1));
}

// Clears the whole record as well, because acl_tables_create takes a null bytes pointer as the
// sign to allocate. A second call then frees a null pointer, which does nothing.
void bitmap_free(hal_brx_acl_bitmap *bm)
{
    std::free(bm->bytes);
    *bm = {};
}

// Makes only what is absent, since the first pass can run again on data that still holds live
// entries. Replacing a table here would lose its entries and their reference counts.
void acl_tables_create(hal_brx_acl_module_data *data)
{
    if (!data->l4_range_ht)
        data->l4_range_ht = hash_table_alloc(16);
    if (!data->policer_ht)
        data->policer_ht = hal_hash_table_zof_alloc("ACL policer Table", 9, hal_brx_acl_policer_entry_zof_print_callback,
                                                    nullptr, nullptr, 1);
    if (!data->pbs_ht)
        data->pbs_ht = hash_table_alloc(4);
    if (!data->mark_ht)
        data->mark_ht = hash_table_alloc(64);
    if (!data->user_tokens.bytes) {
        bitmap_alloc(&data->user_tokens, HAL_BRX_ACL_USER_TOKENS);
        // Marks the tokens free starting at 1, so token 0 is not offered as free. Token 10, for
        // example, is bit 2 of byte 1.
        for (uint32_t t = 1; t < HAL_BRX_ACL_USER_TOKENS; ++t)
            data->user_tokens.bytes[t / 8] |= static_cast<uint8_t>(1u << (t % 8));
    }
    if (!data->span_sessions.bytes) {
        // One bit more than the limit, so that an index equal to the limit still has its place: a
        // limit of 8 gives 9 bits in 2 bytes.
        const uint32_t sessions = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_SPAN_SESSION_MAX) + 1;
        bitmap_alloc(&data->span_sessions, sessions);
        data->span_session_bits = sessions;
    }
}

// Frees what the tables still hold (records of rules the daemon never released).
template <class Entry>
void table_free(hash_table_t *&ht, bool registered)
{
    // Nothing to do for a table that was not created or is already freed.
    if (!ht)
        return;
    // The walk frees each record and has the table drop its node in the same step, so no node is
    // left pointing at freed memory. Plain free is enough only for records that own no further
    // memory; the PBS entries do and are handled apart in own_free.
    hash_table_foreach(
        ht,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    // The flag has to match how the table was made: the policer table came from
    // hal_hash_table_zof_alloc and goes back through its counterpart, the others through
    // hash_table_free.
    if (registered)
        hal_hash_table_zof_free(ht);
    else
        hash_table_free(ht);
    // The parameter is a reference, so this clears the pointer in the module data and a later
    // acl_tables_create makes the table again.
    ht = nullptr;
}

// The hooks and constants that HAL_BRX_MODULE_DEFINE below takes for this module. The hooks with a
// result return 1 to go on and 0, after logging, to fail the step.
struct acl_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_ACL;
    static constexpr const char *word = "acl";
    using ops = hal_brx_acl_module_ops;
    using data = hal_brx_acl_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    // The last pass binds the router interfaces the ports' set-up of the
    // second pass made whose bind the chip refused.
    static constexpr unsigned own_passes = hal_brx::passes(1, 2);

    static void missing() { HAL_BRX_ERR("ERR NULL acl engine"); }

    // Handles both of the module's own passes. Pass 2 does nothing but the bind retry; pass 1 goes
    // from the operations to the host tables to the chip, because the chip set-up stores its ids
    // in the module data.
    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        if (ctx->handler_type == 2) {
            if (!hal_brx_acl_rif_bind_refused_retry(ctx->backend)) {
                HAL_BRX_ERR("ERR Failed to bind the acl groups again");
                return 0;
            }
            return 1;
        }
        // Replaces only the acl part of the operations; the chip operations and the ATCAM query
        // next to it stay as they are.
        hal_brx_acl_ops_init(hal_brx::ops_of<HAL_BRX_MODULE_ACL>(ctx->module));
        // Set again after the chip's TCAM defaults: the SDK is up by now, so
        // this only keeps the parameters saying what the chip runs.
        if (hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(ctx->backend)) {
            // Read, OR and write back, so feature bits that are already set are kept.
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURES,
                                           hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURES) |
                                               kTcamFeatureAcl);
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT,
                                           hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT) + 1);
        }
        hal_brx_acl_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_ACL>(ctx->module);
        acl_tables_create(data);
        // Run again after an end, the groups, regions and internal ACLs the
        // last bring-up made are still in the chip and in use: kept, not made
        // twice.  Marked made at once, since a chip hook refused after this
        // fails the pass and the next one must not make them again.
        if (!data->chip_set_up) {
            if (!hal_brx_flx_acl_backend_init(ctx->backend)) {
                HAL_BRX_ERR("ERR Failed to initialise acl backend");
                return 0;
            }
            // Reached only on success. After a failure the flag stays 0 and the next first pass
            // calls the backend start-up again, which passes over the groups it already made.
            data->chip_set_up = 1;
            return 1;
        }
        // The end unbound the ports it took out of service and the bonds,
        // while the groups still hold the daemon's ACLs: the ports in
        // service again are bound as before the end.
        if (!hal_brx_acl_group_binding_restore(ctx->backend)) {
            HAL_BRX_ERR("ERR Failed to bind the acl groups again");
            return 0;
        }
        return 1;
    }

    // After the chip hook, which installs the ATCAM query of a chip without one.
    static uint8_t own_init_after(hal_brx_module_init_ctx *ctx)
    {
        // Pass 2 has nothing to settle here.
        if (ctx->handler_type != 1)
            return 1;
        auto *ops = hal_brx::ops_of<HAL_BRX_MODULE_ACL>(ctx->module);
        hal_brx_acl_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_ACL>(ctx->module);
        // With no query installed the chip counts as supporting ATCAM. Asking before the chip hook
        // has run would therefore give 1 on a chip that lacks it.
        is_atcam_supported = !ops->atcam_supported_cb || ops->atcam_supported_cb();
        if (!is_atcam_supported) {
            HAL_BRX_INFO("ATCAM not supported in CVN-1/CVN-A1");
            // The global is worked out anew on every first pass, but the resources are made only
            // once for the life of the data.
            if (!data->resources_set_up)
                hal_brx_flx_acl_resource_init(ctx->backend);
        } else {
            HAL_BRX_INFO("ATCAM supported in CVN-2 and above");
        }
        // Set on both branches: with ATCAM it only records that the decision was taken, without it
        // also that the resources were requested.
        data->resources_set_up = 1;
        return 1;
    }

    // Counterpart of own_deinit_after, with the same call and the flag at 1 instead of 0. A
    // failure fails the re-initialisation.
    static uint8_t own_reinit_after(hal_brx_module_ctx *ctx)
    {
        if (!hal_brx_acl_port_map(ctx->backend, 1)) {
            HAL_BRX_ERR("ERR hal_brx_acl_port_map failed");
            return 0;
        }
        return 1;
    }

    static uint8_t own_deinit_after(hal_brx_module_ctx *ctx)
    {
        if (!hal_brx_acl_port_map(ctx->backend, 0)) {
            HAL_BRX_ERR("ERR hal_brx_acl_port_map failed");
            return 0;
        }
        return 1;
    }

    // Releases what the module data owns on the host side. It deletes nothing in the chip by
    // itself, and the table pointers are left null.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        auto *data = hal_brx::data_of<HAL_BRX_MODULE_ACL>(ctx->module);
        hal_brx_flx_acl_resource_fini(data);
        table_free<hal_brx_acl_l4_range_entry>(data->l4_range_ht, false);
        table_free<hal_brx_acl_policer_entry>(data->policer_ht, true);
        // Not done with table_free, since each entry owns a separately allocated key. The key goes
        // first because its pointer is read from the entry.
        if (data->pbs_ht) {
            hash_table_foreach(
                data->pbs_ht,
                [](void *value, void *) {
                    auto *e = static_cast<hal_brx_acl_pbs_entry *>(value);
                    hal_brx_acl_pbs_key_free(nullptr, e->key);
                    std::free(e);
                    return HASH_TABLE_WALK_REMOVE;
                },
                nullptr);
            hash_table_free(data->pbs_ht);
            data->pbs_ht = nullptr;
        }
        hal_brx_flx_iacl_mdata_free(data);
        // Only the list of refused router interfaces belongs to the binding. The owner lists are
        // merely pointed at and are left to their owners.
        for (hal_brx_acl_group_binding &b : data->binding)
            hal_brx_acl_id_list_free(&b.unbound_rifs);
        table_free<hal_brx_acl_mark_token_entry>(data->mark_ht, false);
        bitmap_free(&data->user_tokens);
        bitmap_free(&data->span_sessions);
    }
};

// Gives config_change_log the int result the configuration node's callback needs; the result is 0
// in every case.
int config_changed(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    return 0;
}

// Returns null when the backend has no ACL operations. The dispatchers below treat that like an
// operation that is not filled in.
hal_brx_acl_ops *acl_ops(hal_brx_backend *backend)
{
    hal_brx_acl_module_ops *ops = hal_brx_acl_module_ops_get(backend);
    return ops ? &ops->acl : nullptr;
}

// The daemon sees the text of the operation it just ran: "" on success.
void err_str_hand_over(bool ok)
{
    // Skipped when the daemon offers no buffer. The length limit is that of the local message,
    // 256, so the daemon's buffer must hold at least as much. The text goes through "%s", so a
    // percent sign in it is not read as a format.
    if (char *err = hal_acl_get_hal_acl_err_str())
        std::snprintf(err, sizeof hal_brx_acl_errlog_msg, "%s", ok ? "" : hal_brx_acl_errlog_msg);
}

// Calls the operation named by the member pointer, or returns the given value when there is no
// engine or no such operation. That value also fixes the result type, which is why callers write
// uint64_t{0} or uint8_t{1} and not a bare number.
template <auto Member, class R, class... A>
R dispatch(R without, hal_brx_backend *backend, A... args)
{
    hal_brx_acl_ops *ops = acl_ops(backend);
    if (!ops || !(ops->*Member))
        return without;
    return (ops->*Member)(backend, args...);
}

// As dispatch, for operations without a result: a missing one is passed over silently.
template <auto Member, class... A>
void dispatch_void(hal_brx_backend *backend, A... args)
{
    hal_brx_acl_ops *ops = acl_ops(backend);
    if (ops && ops->*Member)
        (ops->*Member)(backend, args...);
}

// As dispatch, but a missing operation counts as failure and leaves the daemon's text untouched.
// The message buffer is not cleared before the call, so an operation that returns 0 must have
// written its reason with hal_brx_acl_errlog; otherwise the text of an earlier failure is handed
// over.
template <auto Member, class... A>
HAL_BRX_NODISCARD uint8_t dispatch_reporting(hal_brx_backend *backend, A... args)
{
    hal_brx_acl_ops *ops = acl_ops(backend);
    if (!ops || !(ops->*Member))
        return 0;
    const uint8_t ok = (ops->*Member)(backend, args...);
    err_str_hand_over(ok);
    return ok;
}

// The deny rule: no key, one action dropping everything.
kq_flex_acl_action_t deny_action()
{
    kq_flex_acl_action_t a{};
    a.type = KQ_FLEX_ACL_ACTION_FORWARD;
    a.fields.forward.action = KQ_ACL_FORWARD_DISCARD;
    return a;
}

// Takes back what a refused deny region set-up made before the refusal:
// nothing keeps the key handle or the region id, so they would stay in the
// chip named by nothing, and the next bring-up would make another pair.
void deny_region_undo(uint32_t key_handle, uint32_t region_id)
{
    // The region goes before the key, because it was created with that key handle.
    // HAL_BRX_ACL_ID_NONE means the refusal came before there was a region.
    if (region_id != HAL_BRX_ACL_ID_NONE) {
        // The SDK takes a pointer to the id, so it gets a copy and the error line can still name
        // the original.
        uint32_t id = region_id;
        const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, key_handle, 0, 1, &id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR deny region 0x%x destroy failed: %s", region_id, kq_status_str(rc));
    }
    // The same key list as at creation. This step runs even when the region's destruction was
    // refused; both failures are only logged.
    const uint32_t keys[] = {kDenyFlexKey};
    uint32_t handle = key_handle;
    const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, keys, 1, &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR deny acl key 0x%x delete failed: %s", key_handle, kq_status_str(rc));
}

// Builds the deny ACL in the order its parts depend on each other: key handle, region using the
// key, ACL naming the region, then the rule in the region. It returns nothing: a refusal is logged
// and the start-up goes on without failing.
void deny_region_init(hal_brx_backend *backend, hal_brx_acl_module_data *data)
{
    const uint32_t keys[] = {kDenyFlexKey};
    uint32_t key_handle = HAL_BRX_ACL_ID_NONE;
    kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key_handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to create deny acl key type :%s", kq_status_str(rc));
        return;
    }
    uint32_t region_id = HAL_BRX_ACL_ID_NONE;
    rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key_handle, 0, 1, &region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR region set failed: %s", kq_status_str(rc));
        // Only the key exists at this point, hence no region id.
        deny_region_undo(key_handle, HAL_BRX_ACL_ID_NONE);
        return;
    }
    const kq_acl_region_group_t group{0, region_id};
    rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, HAL_BRX_ACL_DIR_INGRESS, &group, &data->deny_acl_id);
    HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR acl set failed: %s", kq_status_str(rc));
        // The deny swap takes an id of 0 or none as "no deny ACL".
        data->deny_acl_id = HAL_BRX_ACL_ID_NONE;
        deny_region_undo(key_handle, region_id);
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "hal_brx_flx_acl_deny_region_init: region 0x%x acl_id %u", region_id,
                   data->deny_acl_id);
    kq_flex_acl_action_t action = deny_action();
    // The rule only points at the local action, so the action has to stay alive until the set call
    // below returns.
    const kq_flex_acl_rule_t rule{1, 0, nullptr, 1, &action, 0, {}};
    const uint32_t offset = 0;
    rc = kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_SET, region_id, &offset, &rule, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_SET, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR rules set failed: %s", kq_status_str(rc));
        return;
    }
    hal_brx_acl_resource_subtractive(backend, 1);
}

} // namespace

HAL_BRX_MODULE_DEFINE(acl, policy, acl_module);

extern "C" {

// Formats into the one shared buffer, cutting the text at 255 characters and replacing the
// previous message. When an operation logs several errors, the last one is what the daemon gets.
void hal_brx_acl_errlog(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(hal_brx_acl_errlog_msg, sizeof hal_brx_acl_errlog_msg, fmt, ap);
    va_end(ap);
    HAL_BRX_TRACE(tp_acl, err, "ERR %s", hal_brx_acl_errlog_msg);
}

// The initialiser goes by position, so its order must be the member order of hal_brx_acl_ops. An
// entry left off the end would be null, which the dispatchers take as an operation that is absent.
void hal_brx_acl_ops_init(hal_brx_acl_module_ops *ops)
{
    ops->acl = hal_brx_acl_ops{
        hal_brx_flx_acl_resource_query,
        hal_brx_flx_acl_event_handler,
        hal_brx_flx_acl_bond_event,
        hal_brx_flx_acl_bond_member_event,
        hal_brx_flx_acl_classify,
        hal_brx_flx_acl_install,
        hal_brx_flx_acl_cleanup,
        hal_brx_flx_acl_free_rule_backend,
        hal_brx_flx_acl_rule_show,
        hal_brx_flx_acl_table_show,
        hal_brx_flx_acl_info_show,
        hal_brx_flx_acl_pull_stats,
        hal_brx_flx_acl_get_features,
        hal_brx_flx_acl_mirror_copp_pol_config,
        hal_brx_flx_acl_get_acl_heavy_tcam_status,
    };
}

uint8_t hal_brx_acl_feature_supported(void)
{
    return 1;
}

hal_brx_acl_module_data *hal_brx_acl_data(hal_brx_backend *backend)
{
    return hal_brx::data_of<HAL_BRX_MODULE_ACL>(hal_brx_policy_engine_get(backend));
}

hal_brx_acl_module_data *hal_brx_acl_data_or_log(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data)
        HAL_BRX_ERR("ERR policy engine NULL");
    return data;
}

// Adds one more than n to the running count: the deny region passes 1 and raises it by 2. Without
// module data the call is logged and nothing is counted.
void hal_brx_acl_resource_subtractive(hal_brx_backend *backend, int32_t n)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return;
    }
    data->resource_subtractive += n + 1;
}

// Starts the flex engine's chip side. Only missing module data, a refused group or a failed
// internal ACL set-up makes it return 0; trouble with the configuration nodes, the deny region or
// the global attributes is logged and passed over.
uint8_t hal_brx_flx_acl_backend_init(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data)
        return 0;
    // Both nodes are given the address of their global, so the code reading brx_inc_na_mode and
    // show_input_stats has to expect the value to change while running.
    hal_brx::dropped(hal_brx::zof::add_logged("/config/brx_inc_na_mode",
                                   hal_brx::zof::boolean("Incremental non-atomic mode", 0644, &brx_inc_na_mode),
                                   nullptr, config_changed), hal_brx::why::logged);
    hal_brx::dropped(hal_brx::zof::add_logged(
        "/config/show_non_unique_input_stats",
        hal_brx::zof::boolean("Display non-unique INPUT rule stats", 0644, &show_input_stats), nullptr,
        config_changed), hal_brx::why::logged);
    hal_brx_flx_allowed_action_init(backend);

    // Every binding names its direction's group from here on: a group the
    // chip refused fails the start-up before anything uses it, and the start-up
    // sent again makes only the missing ones.
    bool groups_made = true;
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d) {
        if (data->binding[d].flags & HAL_BRX_ACL_BINDING_MADE)
            continue;
        // Clears the record only for a direction without a group. Doing so to a made one would
        // lose its owner lists, its flags and the memory of its refused router interface list.
        data->binding[d] = {};
        const kq_status_t rc =
            kq_api_acl_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, d, nullptr, 0, &data->binding[d].group_id);
        HAL_BRX_SDK_TRACE(acl_group_set, KQ_ACCESS_CMD_CREATE, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR acl group %s creation failed: %s", hal_brx_dir_name_get(d), kq_status_str(rc));
            // Goes on to the other directions, so that one attempt makes every group the chip
            // grants and logs each refusal.
            groups_made = false;
            continue;
        }
        data->binding[d].flags |= HAL_BRX_ACL_BINDING_MADE;
    }
    if (!groups_made)
        return 0;
    // Placed after the check above, so an attempt that fails for a missing group has not yet made
    // a deny region.
    deny_region_init(backend, data);
    hal_brx_acl_group_binding_init(backend);

    const kq_acl_global_attributes_t attr{1};
    const kq_status_t rc = kq_api_acl_global_attributes_set(brx_handle, KQ_ACCESS_CMD_SET, &attr);
    HAL_BRX_SDK_TRACE(acl_global_attributes_set, KQ_ACCESS_CMD_SET, rc);
    if (rc != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR ACL global atttr set failed: %s", kq_status_str(rc));
    return hal_brx_flx_iacl_db_init(backend);
}

// ---- the resource report ------------------------------------------------------

void hal_brx_flx_acl_fetch_resources(void *report, uint32_t owner)
{
    // Copies one owner's part from the accounting record to the same offsets in the report. From
    // byte 88 each owner has 54 cells of 44 bytes, which is 2376 bytes; from 4872 each has 864
    // bytes, which ends at 6600, the size of the record. The owner must therefore be 0 or 1.
    uint8_t *dst = static_cast<uint8_t *>(report);
    const uint8_t *src = acl_brx_res_info.raw;
    constexpr size_t kEntryCells = 88, kEntryOwner = 2376, kCell = 44;
    constexpr size_t kWidthCells = 4872, kWidthOwner = 864;
    for (size_t cell = 0; cell < 3 * 3 * 6; ++cell) {
        // Only 4 bytes of each cell are copied, 4 bytes into it. Owner 1, cell 2 gives 88 + 2376 +
        // 88 + 4 = 2556. The other bytes of the cell keep what the report held before.
        const size_t at = kEntryCells + kEntryOwner * owner + kCell * cell + 4;
        std::memcpy(dst + at, src + at, 4);
    }
    std::memcpy(dst + kWidthCells + kWidthOwner * owner, src + kWidthCells + kWidthOwner * owner, kWidthOwner);
    // The two totals belong to no single owner, so each call writes them again and the values of
    // the last call stand.
    std::memcpy(dst + 4, src + 4, 4);
    std::memcpy(dst + 48, src + 48, 4);
}

// Fills the daemon's report from the accounting record, after bringing that record up to date for
// each container that exists.
void hal_brx_flx_acl_resource_query(hal_brx_backend *backend, void *report)
{
    if (!report) {
        HAL_BRX_ERR("ERR Inavlid Argument | NULL encountered");
        return;
    }
    // Clears as many bytes as the accounting record has, so the report buffer must be at least
    // 6600 bytes. This is also what makes the part of a missing container read as zero.
    std::memset(report, 0, sizeof acl_brx_res_info);
    // Both totals restart with every query, also when only the policy-routing
    // container exists (its owner part does not clear them).
    std::memset(acl_brx_res_info.raw + 4, 0, 4);
    std::memset(acl_brx_res_info.raw + 48, 0, 4);
    // The position in this array is the owner number used in the report's offsets, so the order
    // must not change.
    hal_acl_table *const containers[] = {hal_acl_table_get(), hal_iprule_acl_table_get()};
    for (uint32_t owner = 0; owner < 2; ++owner) {
        if (!containers[owner]) {
            HAL_BRX_TRACE(hal, info, "ACL Table not yet initialized");
            continue;
        }
        // The update has to come first, since the copy after it reads only the accounting record.
        hal_brx_flx_acl_update_res_info(backend, containers[owner]);
        hal_brx_flx_acl_fetch_resources(report, owner);
    }
    // These 32 bytes lie between the two per-owner areas: the cells end at 88 + 2 x 2376 = 4840
    // and the next area starts at 4872. They belong to neither owner, so they are copied once,
    // even when both containers are missing.
    std::memcpy(static_cast<uint8_t *>(report) + 4840, acl_brx_res_info.raw + 4840, 32);
}

// ---- host-facing slots ----------------------------------------------------------

void hal_brx_acl_classify(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule)
{
    dispatch_void<&hal_brx_acl_ops::classify>(backend, table, rule);
}

uint8_t hal_brx_acl_install(hal_brx_backend *backend, hal_acl_table *new_container, hal_acl_table *old_container)
{
    return dispatch_reporting<&hal_brx_acl_ops::install>(backend, new_container, old_container);
}

// Has no entry in the operations table: it reports success without touching the backend or the
// daemon's error text.
uint8_t hal_brx_acl_switchover(void)
{
    return 1;
}

uint8_t hal_brx_acl_cleanup(hal_brx_backend *backend, hal_acl_table *container)
{
    return dispatch_reporting<&hal_brx_acl_ops::cleanup>(backend, container);
}

uint8_t hal_brx_acl_tbl_cleanup(hal_brx_backend *backend, hal_acl_table *container)
{
    // Runs the same operation as hal_brx_acl_cleanup; the two slots differ in name only.
    return dispatch_reporting<&hal_brx_acl_ops::cleanup>(backend, container);
}

uint64_t hal_brx_acl_get_features(hal_brx_backend *backend)
{
    // Without an engine no feature bit is reported.
    return dispatch<&hal_brx_acl_ops::get_features>(uint64_t{0}, backend);
}

void hal_brx_acl_free_rule_backend(hal_brx_backend *backend, hal_acl_rule *rule)
{
    dispatch_void<&hal_brx_acl_ops::free_rule_backend>(backend, rule);
}

void hal_brx_acl_rule_show(hal_brx_backend *backend, hal_acl_rule *rule, std::FILE *out, uint32_t verbose)
{
    dispatch_void<&hal_brx_acl_ops::rule_show>(backend, rule, out, verbose);
}

// Fills its slot but prints nothing.
void hal_brx_evpn_mh_filters_info_show(void) {}

void hal_brx_acl_table_show(hal_brx_backend *backend, hal_acl_table *container, std::FILE *out)
{
    dispatch_void<&hal_brx_acl_ops::table_show>(backend, container, out);
}

void hal_brx_acl_info_show(hal_brx_backend *backend, std::FILE *out)
{
    dispatch_void<&hal_brx_acl_ops::info_show>(backend, out);
}

void hal_brx_acl_pull_stats(hal_brx_backend *backend, hal_acl_table *container)
{
    dispatch_void<&hal_brx_acl_ops::pull_stats>(backend, container);
}

uint8_t hal_brx_acl_event_handler(hal_brx_backend *backend, hal_acl_table *container, uint32_t flags)
{
    return dispatch_reporting<&hal_brx_acl_ops::event_handler>(backend, container, flags);
}

void hal_brx_acl_resource_query(hal_brx_backend *backend, void *report)
{
    dispatch_void<&hal_brx_acl_ops::resource_query>(backend, report);
}

uint8_t hal_brx_acl_get_acl_heavy_tcam_status(hal_brx_backend *backend)
{
    return dispatch<&hal_brx_acl_ops::get_acl_heavy_tcam_status>(uint8_t{0}, backend);
}

uint8_t hal_brx_acl_need_default_mirror_copp_acls(void)
{
    return 1;
}

uint8_t hal_brx_flx_acl_bulk_trans_pending(void)
{
    return flx_acl_bulk_trans_pending;
}

// Does not use dispatch_reporting because this operation signals success with 0, where the other
// reporting ones use 1. The caller sees three results: -1 for no engine or operation, with the
// daemon's text untouched, 0 for done and 1 for a failure whose text was handed over.
int hal_brx_acl_mirror_copp_pol_config(hal_brx_backend *backend, uint32_t rate)
{
    hal_brx_acl_ops *ops = acl_ops(backend);
    if (!ops || !ops->mirror_copp_pol_config)
        return -1;
    const bool ok = ops->mirror_copp_pol_config(backend, rate) == 0;
    err_str_hand_over(ok);
    return ok ? 0 : 1;
}

// With no engine there is nothing to bind, so the answer is 1 and the bond change is not failed. A
// refusal comes back as 0, without the error text being copied to the daemon.
uint8_t hal_brx_acl_bond_event(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind)
{
    return dispatch<&hal_brx_acl_ops::bond_event>(uint8_t{1}, backend, bond, bind);
}

// Has the same default of 1 and the same silence towards the daemon as hal_brx_acl_bond_event.
uint8_t hal_brx_acl_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                      uint8_t added)
{
    return dispatch<&hal_brx_acl_ops::bond_member_event>(uint8_t{1}, backend, bond, member, added);
}

} // extern "C"

// Each slot function the host reaches through the backend needs its line here. The two bond
// forwarders are not listed, since they serve the bond module and not the host.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_classify);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_install);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_switchover);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_cleanup);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_tbl_cleanup);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_get_features);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_free_rule_backend);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_rule_show);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_evpn_mh_filters_info_show);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_table_show);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_info_show);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_pull_stats);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_event_handler);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_resource_query);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_get_acl_heavy_tcam_status);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_need_default_mirror_copp_acls);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_flx_acl_bulk_trans_pending);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_acl_mirror_copp_pol_config);
