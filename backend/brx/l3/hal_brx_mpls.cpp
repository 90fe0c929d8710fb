// MPLS module: the SDK's MPLS module switch, RIF attributes, label routes
// as in-segments over shared ECMP containers (ECMP user type 4), the dumps
// and the label nodes.
#include "hal_brx_mpls.h"
#include "core/hal_brx_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_mpls.h>
#include <hal_nexthop.h>

#include "hal_brx_backend_slots_mpls.h"
#include "nexthop/hal_brx_ecmp.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "hal_brx_l3_route.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

extern "C" {
// Programs label routes into the switch through the SDK and keeps each route's ECMP container in
// step with them. Adding, updating and deleting a route all pass through switch_change, which
// builds the in-segment with ilm_build, makes the SDK call and then releases whichever container
// is no longer used. The record in route->backend_data remembers the container between calls.
// Nothing is installed until hal_brx_mpls_global_configuration has set sdk_mpls_module_initialised
// and the module data has mpls_enable set. The ECMP user functions near the end keep the label
// routes' keys in a container's user table.
uint8_t sdk_mpls_module_initialised = 0;
uint32_t hal_brx_mpls_max_labels = 0;
}

namespace {

HAL_BRX_RESET_TO_START(sdk_mpls_module_initialised);
HAL_BRX_RESET_TO_START(hal_brx_mpls_max_labels);

// Upper limit on the next hops of one label route: 64 paths pass, 65 are refused.
constexpr uint32_t kMaxPaths = 64;
// Paths that cannot carry a label route's traffic.
constexpr uint32_t kPathRefuseFlags = 0x1u | 0x200u | 0x400u | 0x800u | 0x1000u;

// A route text from the daemon, freed with the holder.
struct route_text {
    char *text;
    explicit route_text(const hal_route *r) : text(hal_route_to_string(r)) {}
    ~route_text() { std::free(text); }
    // Copying is ruled out because two holders of one pointer would both free it.
    route_text(const route_text &) = delete;
    route_text &operator=(const route_text &) = delete;
    // A missing text becomes an empty string, so the result can go to a %s format in either case.
    const char *c_str() const { return text ? text : ""; }
};

// Gives null when the module is not there, so callers test the result before reading a field.
hal_brx_mpls_module_data *mdata_quiet()
{
    hal_brx_module *m = hal_brx_module_get(HAL_BRX_MODULE_MPLS);
    return m ? hal_brx::data_of<HAL_BRX_MODULE_MPLS>(m) : nullptr;
}

hal_brx_mpls_backend_data *bdata(const hal_route *r)
{
    return static_cast<hal_brx_mpls_backend_data *>(r->backend_data);
}

// The label is the first four bytes of the destination address, taken in host byte order. memcpy
// avoids any assumption about the alignment or type of the address bytes.
uint32_t label_of(const hal_route *r)
{
    uint32_t label;
    std::memcpy(&label, r->dst.addr, sizeof label);
    return label;
}

// The route as an ECMP user: its key and the route user type's context.
struct mpls_user {
    hal_brx_mpls_ecmp_user key;
    hal_brx_route_ecmp_ctx ctx;
    hal_brx_ecmp_user handle;
    // The handle points at key and ctx inside this same object, so the object has to stay where it
    // is and outlive each call that gets the handle. The key depends only on the default vrid and
    // the label, which is why a user built later for the same route finds the entry made by an
    // earlier one.
    mpls_user(hal_brx_backend *backend, hal_route *route)
    {
        std::memset(&key, 0, sizeof key);
        key.user_type = HAL_BRX_ECMP_USER_MPLS;
        key.ilm_table = hal_brx_default_vrid(backend);
        key.label = label_of(route);
        ctx = {route, nullptr};
        // A user table needs its own copy of this key, since the key goes away with the object;
        // hal_brx_mpls_ecmp_user_set makes that copy.
        handle.key = &key;
        handle.context = &ctx;
    }
};

const char *ecmp_container_type_text(uint32_t type)
{
    static constexpr const char *texts[] = {"IP", "MPLS", "NVE", "NVE_MC"};
    // The bound matches the four texts above, so type 3 gives "NVE_MC" and 4 or more gives
    // "UNKNOWN" instead of reading past the table.
    return type < 4 ? texts[type] : "UNKNOWN";
}

// Switches the SDK's MPLS module; the status of the last call made (0 when none).
HAL_BRX_NODISCARD kq_status_t configure_mpls_sdk_module(hal_brx_backend *backend, uint8_t enable)
{
    // Already on: enabling again needs no SDK call, which makes repeated enables harmless to the
    // state.
    if (sdk_mpls_module_initialised) {
        if (enable == 1)
            return KQ_STATUS_SUCCESS;
        const kq_status_t st = kq_api_mpls_deinit_set(brx_handle);
        // The flag is cleared only on success. After a failed deinit the module still counts as
        // on, so a later disable makes the SDK call again.
        if (st == KQ_STATUS_SUCCESS)
            sdk_mpls_module_initialised = 0;
        else
            HAL_BRX_ERR("ERR sdk mpls deinit failed %s", kq_status_str(st));
        return st;
    }
    if (!enable)
        return KQ_STATUS_SUCCESS;
    kq_mpls_general_params_t params;
    // Fields not set below reach the SDK as zero.
    std::memset(&params, 0, sizeof params);
    // Labels 0 to 15 are reserved (RFC 3032); the rest of the 20-bit range is ours.
    params.label_id_range_min = 16;
    params.label_id_range_max = 0xFFFFF;
    params.reserved_label_max = 15;
    params.param[2] = 2;
    kq_status_t st = kq_api_mpls_init_set(brx_handle, &params);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR sdk mpls init failed %s", kq_status_str(st));
        return st;
    }
    // The ILM table is created for the default vrid, the same one that ilm_build puts into
    // in-segment keys and mpls_user into ECMP user keys.
    const uint16_t vrid = hal_brx_default_vrid(backend);
    st = kq_api_mpls_ilm_init_set(brx_handle, KQ_ACCESS_CMD_ADD, vrid);
    HAL_BRX_SDK_TRACE(mpls_ilm_init_set, KQ_ACCESS_CMD_ADD, st);
    // The flag is set only once both the module and its ILM table exist, because the install check
    // and the interface code take it as leave to make MPLS calls.
    if (st == KQ_STATUS_SUCCESS) {
        sdk_mpls_module_initialised = 1;
        return st;
    }
    HAL_BRX_ERR("ERR sdk mpls ilm init failed %s for vrid %u", kq_status_str(st), vrid);
    // Without its ILM table the module is of no use; switching it off again
    // lets the next enable start clean instead of failing for good.
    if (kq_api_mpls_deinit_set(brx_handle) != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR sdk mpls deinit failed after ilm init failure");
    // The caller gets the status of the ILM step, whatever the deinit above returned.
    return st;
}

// The route's ECMP with the route as a user, or NULL (logged).
hal_brx_ecmp *mpls_ecmp_get(hal_brx_backend *backend, hal_route *route)
{
    const route_text text(route);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: get mpls info %s", text.c_str());
    // A non-null result leaves the route registered as a user of the container. The caller must
    // keep the container's id and give it back later through route_ecmp_put.
    mpls_user user(backend, route);
    hal_brx_ecmp *e = nullptr;
    // The container must have been delivered and also be resolved. An unresolved one is put back
    // at once, so that a null result leaves the route with no new registration to release.
    if (hal_brx_ecmp_get(backend, &user.handle, &e) && e && !hal_brx_ecmp_is_resolved(e)) {
        // A candidate that forwards nowhere is no container to point an in-segment at.
        hal_brx::dropped(hal_brx_ecmp_put(backend, &user.handle, e), hal_brx::why::logged);
        e = nullptr;
    }
    if (!e)
        HAL_BRX_ERR("ERR ECMP: failed to get ecmp container for mpls route %s", text.c_str());
    return e;
}

HAL_BRX_NODISCARD bool route_ecmp_put(hal_brx_backend *backend, hal_route *route, hal_brx_ecmp_id id)
{
    bool ok = false;
    // An sdk_id of 0 means no container, so there is nothing to look up and the call reports
    // failure.
    if (!id.sdk_id) {
        HAL_BRX_ERR("ERR MPLS: Invalid ecmp sdk id %d", static_cast<int>(id.sdk_id));
    } else if (hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, id); !e) {
        HAL_BRX_ERR("ERR MPLS: failed to find ecmp sdk id %d", static_cast<int>(id.sdk_id));
    } else {
        // Rebuilds the user from the route, giving the same key the container was taken with; the
        // route's label must therefore be unchanged since then.
        mpls_user user(backend, route);
        ok = hal_brx_ecmp_put(backend, &user.handle, e) == 1;
    }
    if (!ok) {
        const route_text text(route);
        HAL_BRX_ERR("ERR ECMP: failed releasing ecmp for MPLS route %s", text.c_str());
    }
    return ok;
}

HAL_BRX_NODISCARD bool ilm_build(hal_brx_backend *backend, hal_route *route, hal_brx_mpls_ilm *ilm, uint32_t cmd)
{
    // Clearing everything also makes ecmp_id 0, the value a GET or DESTROY keeps when the route
    // has no backend record.
    std::memset(ilm, 0, sizeof *ilm);
    ilm->key.ilm_table = hal_brx_default_vrid(backend);
    ilm->key.in_label = label_of(route);
    ilm->key.label_space = 1;
    ilm->data.action = KQ_ROUTER_ACTION_FORWARD;
    // One label is popped, and the packet is then forwarded through the ECMP container named in
    // data.ecmp_id.
    ilm->data.num_labels_to_pop = 1;
    ilm->data.nhlfe_type = KQ_MPLS_NHLFE_TYPE_ECMP;
    const hal_brx_mpls_backend_data *bd = bdata(route);
    // Reading or removing an in-segment uses the container id cached in the record and registers
    // no user. The other commands, CREATE and EDIT here, take a container below, and the caller
    // has to release it if the SDK call fails.
    if (cmd == KQ_ACCESS_CMD_GET || cmd == KQ_ACCESS_CMD_DESTROY) {
        if (bd)
            ilm->ecmp_id = bd->ecmp_id;
        ilm->data.ecmp_id = ilm->ecmp_id.sdk_id;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "hw_mpls_switch_get: label %d cached ecmp sdk id %d",
                       static_cast<int>(ilm->key.in_label), static_cast<int>(ilm->ecmp_id.sdk_id));
        return true;
    }
    hal_brx_ecmp *e = mpls_ecmp_get(backend, route);
    if (!e) {
        const route_text text(route);
        HAL_BRX_ERR("ERR unable to get ecmp_entry for hal_route %s", text.c_str());
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "hw_mpls_switch_get: label %d, old_ecmp_id %d new_ecmp_id %d",
                   static_cast<int>(ilm->key.in_label), bd ? static_cast<int>(bd->ecmp_id.sdk_id) : 0,
                   static_cast<int>(e->ecmp_id.sdk_id));
    // The full id is kept for the route's record, while the SDK data gets just its sdk_id part.
    ilm->ecmp_id = e->ecmp_id;
    ilm->data.ecmp_id = e->ecmp_id.sdk_id;
    return true;
}

// Applies CREATE, EDIT or DESTROY to the route's in-segment and moves the container reference with
// it. With old container 7 and new container 9, a successful EDIT releases 7 and records 9; a
// failed one releases 9 and leaves 7 recorded. The route must already have a backend record,
// otherwise the result is false and no SDK call is made.
HAL_BRX_NODISCARD bool switch_change(hal_brx_backend *backend, hal_route *route, uint32_t cmd)
{
    hal_brx_mpls_backend_data *bd = bdata(route);
    if (!bd)
        return false;
    // Saved before anything changes, since both the failure and the success path compare against
    // it. It is 0 for a CREATE, whose record comes zeroed from hal_brx_add_mpls_switch.
    const hal_brx_ecmp_id old_id = bd->ecmp_id;
    hal_brx_ecmp_id new_id{};
    hal_brx_mpls_ilm ilm;
    const route_text text(route);
    const char *cmd_text = kq_access_cmd_str(static_cast<int>(cmd));
    if (!ilm_build(backend, route, &ilm, cmd)) {
        HAL_BRX_ERR("ERR ECMP get for MPLS route %s failed", text.c_str());
        HAL_BRX_ERR("%s: cmd %s failed for %s old ecmp_id %unew ecmp_id %u", __func__, cmd_text, text.c_str(),
                    old_id.sdk_id, 0u);
        return false;
    }
    // For DESTROY new_id stays 0, so the success path below releases the old container and records
    // that none is in use.
    if (cmd != KQ_ACCESS_CMD_DESTROY)
        new_id = ilm.ecmp_id;
    const kq_status_t st = kq_api_mpls_in_segment_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), &ilm.key, &ilm.data);
    HAL_BRX_SDK_TRACE(mpls_in_segment_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR mpls_in_segment cmd %s failed: %s", cmd_text, kq_status_str(st));
        // The hardware in-segment still uses the old ECMP: only what this
        // call took goes back.
        if (new_id.sdk_id && new_id.sdk_id != old_id.sdk_id)
            hal_brx::dropped(route_ecmp_put(backend, route, new_id), hal_brx::why::logged);
        HAL_BRX_ERR("%s: cmd %s failed for %s old ecmp_id %unew ecmp_id %u", __func__, cmd_text, text.c_str(),
                    old_id.sdk_id, new_id.sdk_id);
        return false;
    }
    // Runs after the SDK call, so the in-segment no longer points at the old container when it is
    // released. A CREATE has no old one, and an unchanged id is kept. A failed release is logged
    // but does not undo the change made in hardware.
    if (old_id.sdk_id && old_id.sdk_id != new_id.sdk_id)
        hal_brx::dropped(route_ecmp_put(backend, route, old_id), hal_brx::why::logged);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "mpls_in_segment cmd %s succeeded for %s old ecmp_id %u new ecmp_id %lu", cmd_text,
                   text.c_str(), old_id.sdk_id, static_cast<unsigned long>(new_id.sdk_id));
    bd->ecmp_id = new_id;
    return true;
}

HAL_BRX_NODISCARD int max_read(const char *, zof_out *out, void *)
{
    // The width 0 and the empty string print nothing, so a maximum of 1000 reads as one space,
    // "1000" and a newline.
    zof_printf(out, "%*s %u\n", 0, "", hal_brx_mpls_max_labels);
    return 0;
}

HAL_BRX_NODISCARD int count_read(const char *, zof_out *out, void *)
{
    zof_printf(out, "%*s %u\n", 0, "", hal_mpls_label_cnt);
    return 0;
}

struct walk_ctx {
    zof_out *out;
};

int walk_ecmp(void *value, void *arg)
{
    const auto *e = static_cast<const hal_brx_ecmp *>(value);
    // The table holds containers of other types too; those are passed over and the walk goes on.
    if (e->ecmp_data.container_type != KQ_ECMP_CONTAINER_TYPE_MPLS)
        return HASH_TABLE_WALK_CONTINUE;
    zof_printf(static_cast<walk_ctx *>(arg)->out, "ecmp_id: %u type: %s  users: %u  num_nexthop:  %u\n",
               e->ecmp_id.sdk_id, ecmp_container_type_text(e->ecmp_data.container_type),
               static_cast<unsigned>(e->ecmp_users_ht ? hash_table_count(e->ecmp_users_ht) : 0),
               static_cast<unsigned>(e->ecmp_data.num_next_hops));
    return HASH_TABLE_WALK_CONTINUE;
}

struct mpls_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_MPLS;
    static constexpr const char *word = "mpls";
    using ops = hal_brx_mpls_module_ops;
    using data = hal_brx_mpls_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static constexpr unsigned own_passes = hal_brx::passes(0, 1, 2);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // Set for each handler type, before the test below, so the operation is in place even
        // where the limits are not read.
        hal_brx::ops_of<HAL_BRX_MODULE_MPLS>(ctx->module)->global_configuration = hal_brx_mpls_global_configuration;
        if (ctx->handler_type != 1)
            return 1;
        hal_brx_mpls_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_MPLS>(ctx->module);
        if (const hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(ctx->backend)) {
            // The limit is kept twice: the module data serves hal_brx_mpls_label_max_get and the
            // global serves the max node. Without a platform configuration neither is written.
            d->max_labels = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_MPLS_ENTRIES);
            hal_brx_mpls_max_labels = d->max_labels;
        }
        return 1;
    }

    static uint8_t own_init_after(hal_brx_module_init_ctx *ctx)
    {
        if (ctx->handler_type != 1)
            return 1;
        using hal_brx::zof::add_logged;
        using hal_brx::zof::show;
        // Failing to add a node does not fail the module's start; the result is dropped and 1 is
        // returned.
        hal_brx::dropped(add_logged("/run/mpls/max", show("MPLS resource max info"), max_read), hal_brx::why::logged);
        hal_brx::dropped(add_logged("/run/mpls/count", show("MPLS resource usage"), count_read), hal_brx::why::logged);
        return 1;
    }

    static void missing() { HAL_BRX_ERR("ERR invalid mpls engine"); }
};

} // namespace

HAL_BRX_MODULE_DEFINE(mpls, mpls, mpls_module);

extern "C" {

// Turns the SDK status into 1 or 0. Enabling a module that is on, or disabling one that is off,
// gives 1 without an SDK call.
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_global_configuration(hal_brx_backend *backend, uint8_t enable)
{
    const kq_status_t st = configure_mpls_sdk_module(backend, enable);
    if (st == KQ_STATUS_SUCCESS)
        return 1;
    HAL_BRX_ERR("ERR sdk init failed %s", kq_status_str(st));
    return 0;
}

// Reports the enable flag in the module data, not whether the SDK module has been initialised;
// code that makes SDK calls must test sdk_mpls_module_initialised as well. Gives 0 without module
// data.
uint8_t hal_brx_mpls_feature_supported(hal_brx_backend *backend)
{
    const hal_brx_mpls_module_data *d = hal_brx_mpls_module_data_get(backend);
    return d ? d->mpls_enable : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_mpls_backend_init(void)
{
    return 1;
}

uint32_t hal_brx_mpls_label_max_get(hal_brx_backend *)
{
    const hal_brx_mpls_module_data *d = mdata_quiet();
    return d ? d->max_labels : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_mpls_interface_set(hal_brx_backend *, kq_router_interface_t rif, uint8_t is_default_vrid,
                                   uint32_t fwd_state)
{
    const hal_brx_mpls_module_data *d = mdata_quiet();
    // With MPLS off, or for an interface outside the default vrid, there is nothing to program,
    // and that counts as success. A return of 1 therefore does not prove that the attribute was
    // written.
    if (!d || !d->mpls_enable || !is_default_vrid || !sdk_mpls_module_initialised)
        return 1;
    kq_mpls_router_interface_attributes_t attrs;
    std::memset(&attrs, 0, sizeof attrs);
    // Only forwarding state 3 turns MPLS on. Any other state writes 0, so an interface that leaves
    // state 3 has MPLS switched off by the same call.
    attrs.mpls_enable = fwd_state == 3 ? 1 : 0;
    const kq_status_t st = kq_api_mpls_router_interface_attributes_set(brx_handle, rif, &attrs);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR mpls interface attributes set failed forl3_intf_id %u: %s\n", rif, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Decides whether a label route can go to hardware: MPLS must be enabled and initialised, and at
// least one of its 1 to 64 paths must be usable. It changes nothing, so add and update can call it
// before they touch the route's record.
HAL_BRX_NODISCARD bool hal_brx_mpls_switch_do_hw_install(hal_brx_backend *, hal_route *route)
{
    const hal_brx_mpls_module_data *d = mdata_quiet();
    if (!d || !d->mpls_enable || !sdk_mpls_module_initialised) {
        HAL_BRX_INFO("mpls not enabled");
        return false;
    }
    hal_nh_obj_t *nh = hal_next_hop_get(route);
    // A route without a next-hop object is treated like one with zero paths.
    const uint32_t paths = nh ? hal_next_hop_num_paths_get(nh) : 0;
    if (!paths) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "No next_hops");
        return false;
    }
    if (paths > kMaxPaths) {
        const route_text text(route);
        HAL_BRX_ERR("ERR too many next hops %d for route %s", static_cast<int>(paths), text.c_str());
        return false;
    }
    for (uint32_t i = 0; i < paths; ++i) {
        const hal_next_hop *p = hal_next_hop_path_get(nh, i);
        // A path is usable when it exists, does not lead to the CPU interface and has none of the
        // refuse bits. One is enough: of two paths with flags 0x200 and 0, the first is passed
        // over and the second gives true.
        if (p && std::memcmp(&p->ifkey, &HAL_CPU_IF_KEY, sizeof p->ifkey) != 0 && !(p->flags & kPathRefuseFlags))
            return true;
    }
    return false;
}

// The caller becomes responsible for releasing the route's registration in the container that is
// returned.
hal_brx_ecmp *hal_brx_get_ecmp_entry_mpls(hal_brx_backend *backend, hal_route *route)
{
    return mpls_ecmp_get(backend, route);
}

HAL_BRX_NODISCARD bool hal_brx_add_mpls_switch(hal_brx_backend *backend, hal_route *route)
{
    {
        const route_text text(route);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "add for %s", text.c_str());
    }
    // A route that has a record is left as it is, even if its next hops differ now; changes go
    // through hal_brx_update_mpls_switch.
    if (route->backend_data)
        return true;
    if (!hal_brx_mpls_switch_do_hw_install(backend, route))
        return false;
    auto *bd = HAL_BRX_CALLOC_OF(hal_brx_mpls_backend_data, 1);
    // The record has to be attached before switch_change runs, because that function reaches it
    // through the route and stores the container id in it. It also refuses a null record, which
    // then ends in the cleanup below.
    route->backend_data = bd;
    if (switch_change(backend, route, KQ_ACCESS_CMD_CREATE)) {
        // The installed flag follows the successful SDK call; delete, update and the dump rely on
        // it rather than on the record being there.
        bd->flags |= HAL_BRX_MPLS_HW_INSTALLED;
        return true;
    }
    std::free(bd);
    // Cleared along with the free, so that a later add starts afresh and a delete finds nothing to
    // do.
    route->backend_data = nullptr;
    return false;
}

HAL_BRX_NODISCARD bool hal_brx_del_mpls_switch(hal_brx_backend *backend, hal_route *route)
{
    {
        const route_text text(route);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "del for %s", text.c_str());
    }
    const hal_brx_mpls_backend_data *bd = bdata(route);
    // A route that was never installed is already in the wanted state, so this succeeds.
    if (!bd || !(bd->flags & HAL_BRX_MPLS_HW_INSTALLED))
        return true;
    // On failure the record and its container id stay, so the delete can be tried again. On
    // success switch_change has already released the container, and only the memory is left to
    // free.
    if (!switch_change(backend, route, KQ_ACCESS_CMD_DESTROY))
        return false;
    std::free(route->backend_data);
    route->backend_data = nullptr;
    return true;
}

HAL_BRX_NODISCARD bool hal_brx_update_mpls_switch(hal_brx_backend *backend, hal_route *route, hal_route *prev)
{
    {
        const route_text text(prev);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_MPLS, "update for %s", text.c_str());
    }
    const hal_brx_mpls_backend_data *pbd = bdata(prev);
    // Nothing of the previous route is in hardware, so there is no in-segment to edit and the new
    // route is added instead.
    if (!pbd || !(pbd->flags & HAL_BRX_MPLS_HW_INSTALLED))
        return hal_brx_add_mpls_switch(backend, route);
    // The EDIT works on the record of route, not of prev, so the caller must have carried the
    // record over already; without it switch_change returns false. The container changes while the
    // in-segment stays in place.
    if (hal_brx_mpls_switch_do_hw_install(backend, route))
        return switch_change(backend, route, KQ_ACCESS_CMD_EDIT);
    // The new route has no usable path, so the in-segment is removed through the previous route.
    const bool ok = hal_brx_del_mpls_switch(backend, prev);
    // The delete has freed the record and set prev's pointer to null. Copying that null keeps
    // route from holding a pointer to the freed record.
    if (ok)
        route->backend_data = prev->backend_data;
    return ok;
}

HAL_BRX_NODISCARD uint8_t hal_brx_walk_mpls_switch(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    // A missing next-hop module is told to the reader in the output, and the walk still returns 1.
    if (!nh) {
        zof_printf(out, "\ninvalid nh engine\n");
        return 1;
    }
    if (hal_brx_mpls_feature_supported(backend)) {
        zof_printf(out, "\nMPLS ECMP container:\n======================\n");
        walk_ctx ctx{out};
        // Goes through the containers known by SDK id, while walk_ecmp picks out the MPLS ones.
        // The heading above appears even if none is found.
        hash_table_foreach(nh->ecmp_sdk_id_ht, walk_ecmp, &ctx);
    }
    return 1;
}

void hal_brx_mpls_route_dump(hal_brx_backend *backend, zof_out *out, hal_route *route)
{
    const hal_brx_mpls_module_data *d = mdata_quiet();
    if (!d || !d->mpls_enable)
        return;
    // Routes of other families have no label record; they are looked up in the route cache by vrid
    // and prefix instead.
    if (route->dst.family != HAL_AF_MPLS) {
        hal_brx_route_cache_key key;
        std::memset(&key, 0, sizeof key);
        uint32_t vrid = 0;
        // Table ids 1 to 1000 are looked up even if no vrid was found for them, while 1001 then
        // counts as not in hardware.
        const bool has_vrid = hal_brx_get_vrid(backend, route->tableid, &vrid) != 0 ||
                              (route->tableid >= 1 && route->tableid <= 1000);
        key.vrid = vrid;
        hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &key.prefix);
        const hal_brx_route_cache_entry *e = has_vrid ? hal_brx_hw_route_cache_find(backend, &key) : nullptr;
        if (e)
            zof_printf(out, "\t    route-in-hw, ecmp_id %d\n", static_cast<int>(e->param));
        else
            zof_printf(out, "\t    route-not-in-hw\n");
        return;
    }
    const hal_brx_mpls_backend_data *bd = bdata(route);
    // A label route not marked as installed is reported without asking the SDK.
    if (!bd || !(bd->flags & HAL_BRX_MPLS_HW_INSTALLED)) {
        zof_printf(out, "\t    route-not-in-hw\n");
        return;
    }
    hal_brx_mpls_ilm ilm;
    // For GET this fills in the key from the route and returns true without taking a container, so
    // a dump leaves the ECMP users unchanged.
    hal_brx::dropped(ilm_build(backend, route, &ilm, KQ_ACCESS_CMD_GET), hal_brx::why::read_changes_nothing);
    kq_mpls_in_segment_data_t data;
    // Only the status matters here: it shows whether the SDK has the in-segment. The flags and
    // container id printed below come from the route's record, not from the returned data.
    const kq_status_t st = kq_api_mpls_in_segment_get(brx_handle, &ilm.key, &data);
    if (st != KQ_STATUS_SUCCESS)
        zof_printf(out, "\t    route-not-in-hw, %s\n", kq_status_str(st));
    else
        zof_printf(out, "\t    route-in-hw, hw_flags 0x%x, ecmp_id %d\n", bd->flags,
                   static_cast<int>(bd->ecmp_id.sdk_id));
}

// ---- ECMP user type 4 ---------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    const auto *key = static_cast<const hal_brx_mpls_ecmp_user *>(user->key);
    void *stored = nullptr;
    // Registering the same label twice succeeds and leaves one entry, so a single unset removes
    // the user again.
    if (hash_table_find(ecmp->ecmp_users_ht, key, sizeof *key, &stored)) {
        // Entries are added with their own copy as the value, so a null value means the table is
        // damaged.
        if (!stored)
            hal_brx_module_fatal("r_key != ((void *)0)", __FILE__, __LINE__);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                       "ECMP: mpls user (ilm_table %u, mpls label %u) already exists for  ecmp (%d, %d, %ld )",
                       key->ilm_table, key->label, static_cast<int>(ecmp->ecmp_id.sdk_id),
                       static_cast<int>(ecmp->ecmp_id.clone_id), static_cast<long>(ecmp->ecmp_id.hal_id));
        return 1;
    }
    // The caller's key may live on its stack, so the table gets a heap copy. That copy serves as
    // both key and value, which lets the unset get the pointer back and free it.
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_mpls_ecmp_user, 1);
    std::memcpy(copy, key, sizeof *copy);
    if (!hash_table_add(ecmp->ecmp_users_ht, copy, sizeof *copy, copy)) {
        HAL_BRX_ERR("ERR ECMP: failed to add to ecmp_users_ht(%p) for mpls user (ilm_table %u, mpls label %u) to "
                    "ecmp (%d, %d, %ld)(%p) ht_count %d",
                    static_cast<void *>(ecmp->ecmp_users_ht), key->ilm_table, key->label,
                    static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                    static_cast<long>(ecmp->ecmp_id.hal_id), static_cast<void *>(ecmp),
                    hash_table_count(ecmp->ecmp_users_ht));
        // The table did not take the copy, so it still belongs to this function.
        std::free(copy);
        return 0;
    }
    HAL_BRX_DBG_ON(
        HAL_BRX_LOG_ECMP, "ECMP: mpls user (ilm_table %u, mpls label %u) set for ecmp (%d, %d, %ld)ht_count = %d",
        key->ilm_table, key->label, static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
        static_cast<long>(ecmp->ecmp_id.hal_id), hash_table_count(ecmp->ecmp_users_ht));
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    const auto *key = static_cast<const hal_brx_mpls_ecmp_user *>(user->key);
    void *stored = nullptr;
    // A key that is not in the table gives 0, so a second unset of the same user reports failure.
    if (!hash_table_delete(ecmp->ecmp_users_ht, key, sizeof *key, &stored))
        return 0;
    if (!stored)
        hal_brx_module_fatal("r_key != ((void *)0)", __FILE__, __LINE__);
    // Frees the copy made by hal_brx_mpls_ecmp_user_set. The log line below still reads key, so
    // user->key must be the caller's own key and not the stored copy.
    std::free(stored);
    HAL_BRX_DBG_ON(
        HAL_BRX_LOG_ECMP, "ECMP: mpls user (ilm_table %u, mpls label %u) unset from ecmp (%d, %d, %ld) ht_count = %d",
        key->ilm_table, key->label, static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
        static_cast<long>(ecmp->ecmp_id.hal_id), hash_table_count(ecmp->ecmp_users_ht));
    return 1;
}

const char *hal_brx_mpls_ecmp_user_to_string(const void *key)
{
    // The buffer is shared by all calls: use or copy the text before the next call, and do not
    // call this from two threads at once. The longest text, with two ten-digit numbers, takes 44
    // characters and its terminator, so 64 bytes hold it.
    static char text[64];
    const auto *k = static_cast<const hal_brx_mpls_ecmp_user *>(key);
    std::snprintf(text, sizeof text, "mpls: ilm_table %u, label %u", k->ilm_table, k->label);
    return text;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_add_mpls_switch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_del_mpls_switch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_update_mpls_switch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_walk_mpls_switch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_mpls_route_dump);
