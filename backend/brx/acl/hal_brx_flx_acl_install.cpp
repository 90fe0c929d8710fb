// Flex ACL install and commit: a classified container becomes SDK regions,
// ACLs and rule entries, and replaces the old container's ACLs in the
// direction groups, atomically (the old one stays until its cleanup) or
// behind the deny ACL; scratch, cleanup and the building blocks they share.
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_rm.h>

#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "hal_brx_acl_bind.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_acl_leftover.h"
#include "hal_brx_flx_acl_install.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "acl_apps/hal_brx_rflx.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

uint8_t inc_install;
hal_brx_flx_tcam_resource *gl_resource;

HAL_BRX_RESET(flx_acl_install_state)
{
    inc_install = 0;
    gl_resource = nullptr;
}

namespace {

constexpr uint32_t kNoneKey = 1506;
constexpr uint32_t kPromotionKey = 508;
// Directions in the order a rule's entries are placed.
constexpr uint32_t kRuleDirOrder[] = {HAL_BRX_ACL_DIR_INGRESS, HAL_BRX_ACL_DIR_RIF_INGRESS,
                                      HAL_BRX_ACL_DIR_RIF_EGRESS, HAL_BRX_ACL_DIR_EGRESS};

bool non_atomic()
{
    return hal_acl_non_atomic_update_mode() == 1;
}

bool taken_over(const hal_brx_flx_chain_desc *desc)
{
    return desc->region_desc->flags & HAL_BRX_FLX_REGION_TAKEN_OVER;
}

const char *dir_name(const hal_brx_flx_chain_desc *desc)
{
    return hal_brx_dir_name_get(desc->direction);
}

// The container walk over chains: tables in table order (those with a
// table backend), hooks 0 to 6, xxtables types 0 to 8.  fn returns false to
// stop; the walk answers whether it ran to the end.
template <class Fn>
HAL_BRX_NODISCARD bool each_chain(hal_acl_table *container, Fn fn)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x)
                if (!fn(t, tbe->chains[x][h]))
                    return false;
    }
    return true;
}

// The same walk down to the chain descriptors (directions 0 to 3).
template <class Fn>
bool each_chain_desc(hal_acl_table *container, Fn fn)
{
    return each_chain(container, [&](uint32_t, hal_brx_flx_chain_be *chain) {
        for (hal_brx_flx_chain_desc *desc : chain->desc)
            if (!fn(desc))
                return false;
        return true;
    });
}

// The first table of a container that has a table backend, or NULL.
hal_brx_flx_table_be *first_table_be(hal_acl_table *container)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        if (hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]))
            return tbe;
    return nullptr;
}

// The container is the one its owner's group binding holds: installed.
bool bound_container(const hal_brx_acl_module_data *data, hal_acl_table *container)
{
    const hal_brx_flx_table_be *tbe = first_table_be(container);
    if (!tbe || !tbe->container_be)
        return false;
    const uint32_t owner = hal_brx_flx_acl_owner_get(container);
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        if (data->binding[d].owner_lists[owner] == &tbe->container_be->acl_ids[d])
            return true;
    return false;
}

bool reflexive_chain(uint32_t table, const hal_brx_flx_chain_be *chain)
{
    return hal_is_reflexive_acls_enabled() && table == 1 && chain->xxtables == HAL_BRX_IPTABLES_MANGLE &&
           (chain->hook == HAL_BRX_HOOK_PREROUTING || chain->hook == HAL_BRX_HOOK_POSTROUTING);
}

bool has_entries(const hal_brx_flx_chain_be *chain)
{
    for (const hal_brx_flx_chain_desc *desc : chain->desc)
        if (desc->entry_count)
            return true;
    return false;
}

uint32_t flex_rules_per_call()
{
    const uint32_t n = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_ACL_FLEX_RULES_PER_CALL);
    return n ? n : 1;
}

// Writes (cmd SET) or deletes (cmd DELETE) a region's stored entries in
// batches; fn(first offset, count, status) reports each call and answers
// whether the next batch follows.
template <class Fn>
void region_batches(hal_brx_flx_region_desc *region, kq_access_cmd_t cmd, Fn fn)
{
    const uint32_t batch = flex_rules_per_call();
    const uint64_t total = region->rule_entries.n;
    for (uint64_t at = 0; at < total; at += batch) {
        const uint32_t n = static_cast<uint32_t>(total - at < batch ? total - at : batch);
        const kq_status_t rc =
            kq_api_acl_flex_rules_set(brx_handle, cmd, region->region_group.region_id, &region->offsets.a[at],
                                      &region->rule_entries.a[at], n);
        HAL_BRX_SDK_TRACE(acl_flex_rules_set, cmd, rc);
        if (!fn(region->offsets.a[at], n, region->rule_entries.a[at].valid, rc))
            return;
    }
}

// Plan install, step 1: the key handles of the chains that hold rules.
HAL_BRX_NODISCARD bool key_handles_set(hal_brx_backend *backend, hal_acl_table *container)
{
    return each_chain(container, [&](uint32_t table, hal_brx_flx_chain_be *chain) {
        if (inc_install) {
            bool keep = true;
            for (const hal_brx_flx_chain_desc *desc : chain->desc)
                keep = keep && (taken_over(desc) || desc->entry_count == 0);
            if (keep) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "skip setting key-handle,all rules match in table %s chain %s",
                               chain->xxtables_name, chain->hook_name);
                return true;
            }
        }
        if (!has_entries(chain))
            return true;
        if (chain->keys.n == 0)
            hal_brx_flx_chain_key_add(chain, kNoneKey);
        if (reflexive_chain(table, chain))
            hal_brx_flx_rflx_key_handle_set(chain);
        return hal_brx_flx_chain_be_key_handle_set(backend, chain) != 0;
    });
}

// Plan install, step 2: where 36- and 54-byte keys meet (or the TCAM is
// partitioned), every 36-byte chain is re-keyed to 54 bytes so all regions
// of the container share one width.
bool width_promotion(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(container);
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(backend);
    if (!cbe || !cfg)
        return true;
    const int32_t opt_mode = hal_brx::sdk_cfg_get<int32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_MODE);
    const uint32_t min_rules = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_MIN_ACL_RULES);
    const bool has54 = cbe->key_widths & 8u, has36 = cbe->key_widths & 4u;
    if (opt_mode == 2 || !(min_rules != 0 || has54) || !has36)
        return true;
    return each_chain(container, [&](uint32_t, hal_brx_flx_chain_be *chain) {
        if (chain->key_width != 36)
            return true;
        hal_brx_flx_chain_be_key_handle_unset(chain);
        hal_brx_flx_chain_key_add(chain, kPromotionKey);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s promotion to 54B", chain->xxtables_name, chain->hook_name);
        if (!hal_brx_flx_chain_be_key_handle_set(backend, chain))
            return false;
        if (chain->key_width != 54)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s still at width %u", chain->xxtables_name,
                           chain->hook_name, chain->key_width);
        return true;
    });
}

// The reflexive rules' reserve of a region, 0 for regions that host none.
uint32_t reflexive_reserve(hal_brx_backend *backend, const hal_brx_flx_chain_desc *desc)
{
    const hal_brx_flx_chain_be *chain = desc->chain_be;
    const bool rif_dir =
        desc->direction == HAL_BRX_ACL_DIR_RIF_INGRESS || desc->direction == HAL_BRX_ACL_DIR_RIF_EGRESS;
    if (!hal_is_reflexive_acls_enabled() || !rif_dir || chain->xxtables != HAL_BRX_IPTABLES_MANGLE ||
        (chain->hook != HAL_BRX_HOOK_PREROUTING && chain->hook != HAL_BRX_HOOK_POSTROUTING))
        return 0;
    const hal_brx_rflx_config *cfg = hal_brx_rflx_config_get(backend);
    return cfg ? cfg->rules_max : 0;
}

// Frees the key and action arrays every stored entry of a region owns.
void region_entries_release(hal_brx_flx_region_desc *region)
{
    for (uint64_t i = 0; i < region->rule_entries.n; ++i) {
        std::free(region->rule_entries.a[i].key_desc_list);
        std::free(region->rule_entries.a[i].action_list);
        region->rule_entries.a[i].key_desc_list = nullptr;
        region->rule_entries.a[i].action_list = nullptr;
    }
}

void region_arrays_empty(hal_brx_flx_region_desc *region)
{
    std::free(region->rule_entries.a);
    region->rule_entries = {};
    hal_brx_flx_u32_list_free(&region->offsets);
    std::free(region->rules.a);
    region->rules = {};
}

// Non-atomic install, step 5: the old container loses its SDK objects.
void old_container_teardown(hal_brx_backend *backend, hal_acl_table *old)
{
    hal_brx_flx_acl_plan_uncommit(backend, old);
    hal_brx_flx_acl_plan_pre_del(backend, old);
    hal_brx_flx_undo_chain_desc(backend, old);
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; i < old[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(old[t].rules.a[i]);
            hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
            if (!rbe || !rbe->chain_be)
                continue;
            for (hal_brx_flx_rule_desc *desc : rbe->desc)
                hal_brx_flx_rule_desc_resources_release(backend, rule, desc);
        }
    if (hal_brx_flx_table_be *tbe = first_table_be(old)) {
        hal_brx_flx_span_cleanup(backend, tbe->span_sessions.bits, tbe->span_sessions.bytes);
        hal_brx_flx_span_session_bmp_free(backend, tbe->span_sessions.bits, tbe->span_sessions.bytes);
        tbe->span_sessions = {};
    }
}

// Non-atomic install, step 11: the old container's records go.
void old_container_free(hal_brx_backend *backend, hal_acl_table *old)
{
    hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(old);
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        for (uint64_t i = 0; i < old[t].rules.n; ++i)
            hal_brx_flx_rule_backend_unset(backend, static_cast<hal_acl_rule *>(old[t].rules.a[i]));
        hal_brx_flx_table_backend_unset(&old[t]);
    }
    hal_brx_flx_container_backend_destroy(backend, cbe);
}

// Whether a container of the ordinary or the policy-routing owner has ACLs
// in a direction group: those are the containers whose regions stand in the
// TCAM share the engine holds.
bool flex_containers_bound(const hal_brx_acl_module_data *data)
{
    for (const hal_brx_acl_group_binding &b : data->binding)
        for (uint32_t owner : {HAL_BRX_ACL_OWNER_NON_NFT, HAL_BRX_ACL_OWNER_PBR})
            if (b.owner_lists[owner] && b.owner_lists[owner]->count)
                return true;
    return false;
}

// The TCAM share taken for the containers' regions on a chip without ATCAM
// is theirs only while one of them holds a region: once none does (the last
// one was replaced by a container without rules, torn down by a failed
// non-atomic install, or cleaned up), its placeholder region is made again,
// so the TCAM stays reserved as at start-up and the next container takes it
// afresh.  A region the chip refuses leaves the share held, for the next
// cleanup or install to make.
void share_settle(hal_brx_backend *backend, const hal_brx_acl_module_data *data)
{
    if (is_atcam_supported || !gl_resource || flex_containers_bound(data))
        return;
    if (hal_brx_flx_acl_resource_reserve(backend, gl_resource))
        gl_resource = nullptr;
}

// Install, step 7: SPAN sessions and rule entries of every rule.
HAL_BRX_NODISCARD bool rules_pass(hal_brx_backend *backend, hal_acl_table *container, uint32_t owner, hal_brx_acl_bitmap *bmp)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; i < container[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(container[t].rules.a[i]);
            hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
            if (!rbe)
                continue;
            const bool mirror = rbe->flags_a & HAL_BRX_FLX_A_MIRROR;
            if (mirror && !(rbe->flags_c & HAL_BRX_FLX_C_MIRROR_CPU) && owner == HAL_BRX_ACL_OWNER_NON_NFT) {
                if (!hal_brx_flx_span_update(backend, &container[t], rule, bmp))
                    return false;
                if (!non_atomic() && data)
                    hal_brx_flx_span_session_bmp_or(&data->span_sessions, bmp);
            }
            if (!mirror || (rbe->flags_a & HAL_BRX_FLX_A_FLOW_BASED) ||
                (rbe->flags_c & (HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_PSAMPLE)))
                if (!hal_brx_flx_acl_rule_install(backend, rule))
                    return false;
        }
    return true;
}

void bitmap_clear(hal_brx_acl_bitmap *bmp)
{
    if (bmp && bmp->bytes)
        std::memset(bmp->bytes, 0, (bmp->bits + 7) / 8);
}

} // namespace

extern "C" {

uint32_t hal_brx_flx_acl_owner_get(const hal_acl_table *container)
{
    return container && std::strncmp(container->name, "iprule", 6) == 0 ? HAL_BRX_ACL_OWNER_PBR
                                                                         : HAL_BRX_ACL_OWNER_NON_NFT;
}

bool hal_brx_flx_acl_owner_is_pbr(uint32_t owner)
{
    return owner == HAL_BRX_ACL_OWNER_PBR;
}

// ---- install ----------------------------------------------------------------------

void hal_brx_flx_acl_lists_restore(hal_brx_backend *backend, uint32_t owner, hal_brx_flx_container_be *new_cbe,
                                   hal_brx_flx_container_be *old_cbe)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !new_cbe || !old_cbe)
        return;
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        if (data->binding[d].owner_lists[owner] == &new_cbe->acl_ids[d] &&
            !hal_brx_acl_group_binding_set(backend, d, owner, &old_cbe->acl_ids[d]))
            HAL_BRX_ERR("ERR acl group %s: old acl list could not be restored", hal_brx_dir_name_get(d));
}

uint8_t hal_brx_flx_acl_install(hal_brx_backend *backend, hal_acl_table *n, hal_acl_table *o)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return 0;
    }
    // A group write an earlier operation could not make is made first: the
    // ACLs that group still holds can go only then.  Refused again, the
    // install answers failure before it changes anything.
    if (!hal_brx_acl_group_binding_resync(backend)) {
        data->pending_container_be = nullptr;
        return 0;
    }
    hal_brx_acl_leftovers_release();
    uint8_t result = 0;
    if (!n) {
        hal_brx_acl_errlog("Invalid Argument | newtbl NULL");
    } else if (!o && bound_container(data, n)) {
        // The daemon sends the container it holds again after a bring-up
        // again, replacing none: the end kept it in the chip and bound, so
        // it stands as it is rather than being made a second time.
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "acl container %s already installed", n->name);
        result = 1;
    } else {
        const uint32_t owner = hal_brx_flx_acl_owner_get(n);
        const bool na = non_atomic();
        bool done = false;
        if (na) {
            const bool incremental = o && brx_inc_na_mode;
            if (incremental && hal_brx_flx_acl_inc_non_atomic_install(backend, n, o)) {
                o[0].install_flags[0] = 1;
                HAL_BRX_INFO(" Incrmental Non-atomic installation successful for %s", n->name);
                result = 1;
                done = true;
            }
            inc_install = 0;
            if (!done && incremental && n[0].install_flags[1])
                done = true;
            if (!done) {
                if (incremental) {
                    HAL_BRX_INFO(" Incrmental Non-atomic installation failed.Trying non-atomic install for %s",
                                 n->name);
                    // The full re-install can take long: keep the watchdog fed.
                    sd_notify(0, "WATCHDOG=1");
                } else {
                    HAL_BRX_INFO("Attempting non-atomic install of %s", n->name);
                }
                hal_brx_acl_group_binding_deny_set(backend);
                if (o)
                    old_container_teardown(backend, o);
            }
        } else if (owner == HAL_BRX_ACL_OWNER_NON_NFT) {
            if (o && gl_resource) {
                if (hal_brx_flx_container_be *old_cbe = hal_brx_flx_container_backend_get(o)) {
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "copying resource ptr %p to container_be",
                                   static_cast<void *>(gl_resource));
                    old_cbe->resource = gl_resource;
                    gl_resource = nullptr;
                }
            }
            bitmap_clear(&data->span_sessions);
        }
        if (!done) {
            // The shared placeholder may belong to the installed ordinary
            // container; only one this install obtains is its to give back.
            const bool had_resource = gl_resource != nullptr;
            bool ok = hal_brx_flx_acl_plan_install(backend, n);
            if (!ok)
                HAL_BRX_ERR("ERR acl_plan_install returned %d", 0);
            hal_brx_flx_table_be *new_tbe = first_table_be(n);
            hal_brx_acl_bitmap bmp{};
            if (ok && owner == HAL_BRX_ACL_OWNER_NON_NFT && new_tbe)
                bmp = hal_brx_flx_span_session_bmp_alloc(backend);
            ok = ok && rules_pass(backend, n, owner, &bmp);
            if (ok)
                ok = hal_brx_flx_span_commit(backend) && hal_brx_flx_acl_plan_post_install(n) &&
                     hal_brx_flx_acl_plan_commit(backend, n);
            if (na) {
                hal_brx_acl_group_binding_deny_unset(backend);
                // A group write refused while the deny ACL stands in leaves
                // it in the ingress group, dropping all traffic: the install
                // has not succeeded, and its retry swaps the lists in again.
                if (data->binding[HAL_BRX_ACL_DIR_INGRESS].flags & HAL_BRX_ACL_BINDING_DENY_ACTIVE) {
                    if (ok)
                        hal_brx_acl_errlog("acl group deny unset failed for %s", n->name);
                    ok = false;
                }
            }
            // A group this install emptied whose unbinding (or write) the chip
            // refused still binds ports to what no longer filters: the
            // install has not finished, and its retry ends it first.
            if (hal_brx_acl_group_binding_stale(backend))
                ok = false;
            if (new_tbe) {
                hal_brx_flx_span_session_bmp_free(backend, new_tbe->span_sessions.bits,
                                                  new_tbe->span_sessions.bytes);
                new_tbe->span_sessions = bmp;
            } else {
                hal_brx_flx_span_session_bmp_free(backend, bmp.bits, bmp.bytes);
            }
            hal_brx_flx_table_be *old_tbe = o ? first_table_be(o) : nullptr;
            if (ok && o) {
                if (!na && old_tbe && new_tbe)
                    hal_brx_flx_span_session_bmp_unset_used(backend, old_tbe->span_sessions.bits,
                                                            old_tbe->span_sessions.bytes, new_tbe->span_sessions.bits,
                                                            new_tbe->span_sessions.bytes);
                else if (na)
                    old_container_free(backend, o);
            } else if (!ok) {
                if (old_tbe && new_tbe)
                    hal_brx_flx_span_session_bmp_unset_used(backend, new_tbe->span_sessions.bits,
                                                            new_tbe->span_sessions.bytes, old_tbe->span_sessions.bits,
                                                            old_tbe->span_sessions.bytes);
                if (!is_atcam_supported && gl_resource && !had_resource && !na) {
                    hal_brx_flx_acl_resource_release(backend, gl_resource);
                    gl_resource = nullptr;
                }
                // A commit that failed part-way leaves the new lists in the
                // directions written before it: the old container's lists go
                // back first, so it stays bound while the new one is scratched.
                if (!na && o)
                    hal_brx_flx_acl_lists_restore(backend, owner, hal_brx_flx_container_backend_get(n),
                                                  hal_brx_flx_container_backend_get(o));
                hal_brx_flx_acl_scratch(backend, n);
            }
            result = ok ? 1 : 0;
        }
    }
    inc_install = 0;
    // A non-atomic install took the old container down before it built the
    // new one: what stands now is all that holds the share.
    if (n && non_atomic())
        share_settle(backend, data);
    data->pending_container_be = nullptr;
    return result;
}

uint8_t hal_brx_flx_acl_cleanup(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return 0;
    }
    const bool resynced = hal_brx_acl_group_binding_resync(backend);
    hal_brx_acl_leftovers_release();
    // A non-atomic install already tore the ordinary container it replaced
    // down; one that still holds its objects (it was replaced by an atomic
    // install before the mode was switched) is torn down whatever the mode.
    if (!(non_atomic() && hal_brx_flx_acl_owner_get(container) == HAL_BRX_ACL_OWNER_NON_NFT) ||
        (container && first_table_be(container)))
        hal_brx_flx_acl_scratch(backend, container);
    share_settle(backend, data);
    data->pending_container_be = nullptr;
    // The daemon lets go of the container whatever the answer: what a group
    // still holds of it (its write refused) and what the chip would not
    // destroy are kept, and the next install or cleanup writes the group and
    // destroys them.  Until then the clean-up has not taken the container
    // out, and says so.
    if (!resynced || hal_brx_acl_group_binding_stale(backend))
        return 0;
    if (const size_t left = hal_brx_acl_leftover_count()) {
        hal_brx_acl_errlog("cleanup of %s: %zu objects left in the chip", container ? container->name : "",
                           left);
        return 0;
    }
    return 1;
}

void hal_brx_flx_acl_free_rule_backend(hal_brx_backend *backend, hal_acl_rule *rule)
{
    // A record freed while it still holds resources (a rule the daemon drops
    // before its container's cleanup) gives them back first, whatever the
    // mode; a non-atomic install has already freed the records it replaced.
    hal_brx_flx_acl_rule_plan_del(backend, rule);
}

void hal_brx_flx_acl_scratch(hal_brx_backend *backend, hal_acl_table *container)
{
    if (!container)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Cleaning up acl_tbl %s", container->name);
    hal_brx_acl_bitmap bmp{};
    if (hal_brx_flx_table_be *tbe = first_table_be(container)) {
        bmp = tbe->span_sessions;
        tbe->span_sessions = {};
    }
    if (!inc_install)
        hal_brx_flx_acl_plan_uncommit(backend, container);
    hal_brx_flx_acl_plan_pre_del(backend, container);
    hal_brx_flx_acl_plan_del(backend, container);
    hal_brx_flx_span_cleanup(backend, bmp.bits, bmp.bytes);
    hal_brx_flx_span_session_bmp_free(backend, bmp.bits, bmp.bytes);
}

// ---- plans --------------------------------------------------------------------------

uint8_t hal_brx_flx_acl_plan_install(hal_brx_backend *backend, hal_acl_table *container)
{
    if (!key_handles_set(backend, container) || !width_promotion(backend, container))
        return 0;
    hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(container);
    return each_chain_desc(container, [&](hal_brx_flx_chain_desc *desc) {
        if (!taken_over(desc)) {
            if (hal_brx_flx_chain_desc_install(backend, desc))
                return true;
            HAL_BRX_INFO("hal_brx_flx_chain_desc_install returned %d", 0);
            return false;
        }
        if (desc->entry_count && desc->acl_id != HAL_BRX_ACL_ID_NONE && cbe)
            hal_brx_acl_id_list_push(&cbe->acl_ids[desc->direction], desc->acl_id);
        return true;
    });
}

uint8_t hal_brx_flx_acl_plan_post_install(hal_acl_table *container)
{
    return each_chain_desc(container,
                           [](hal_brx_flx_chain_desc *desc) { return hal_brx_flx_chain_desc_post_install(desc) != 0; });
}

uint8_t hal_brx_flx_acl_plan_commit(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy_engine is NULL");
        return 0;
    }
    uint8_t ok = 1;
    if (hal_brx_flx_table_be *tbe = first_table_be(container)) {
        const uint32_t owner = hal_brx_flx_acl_owner_get(container);
        for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT && ok; ++d)
            ok = hal_brx_acl_group_binding_set(backend, d, owner, &tbe->container_be->acl_ids[d]);
    }
    ++data->reprogram_count;
    return ok;
}

void hal_brx_flx_acl_plan_uncommit(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_flx_table_be *tbe = first_table_be(container);
    if (!tbe)
        return;
    const uint32_t owner = hal_brx_flx_acl_owner_get(container);
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        if (!hal_brx_acl_group_binding_unset(backend, d, owner, &tbe->container_be->acl_ids[d]))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "ACL group binding unset failed for owner -%d", static_cast<int>(owner));
}

void hal_brx_flx_acl_plan_pre_del(hal_brx_backend *backend, hal_acl_table *container)
{
    each_chain_desc(container, [&](hal_brx_flx_chain_desc *desc) {
        if (!taken_over(desc))
            hal_brx_flx_chain_desc_pre_del(backend, desc);
        return true;
    });
}

void hal_brx_flx_acl_plan_del(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_flx_container_be *cbe = nullptr;
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        KESTD_FATAL_ASSERT(!cbe || (cbe == tbe->container_be));
        cbe = tbe->container_be;
        for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x) {
                hal_brx_flx_chain_be *chain = tbe->chains[x][h];
                bool keep = false;
                for (hal_brx_flx_chain_desc *desc : chain->desc) {
                    if (taken_over(desc)) {
                        if (desc->key_handle == chain->key_handle) {
                            keep = true;
                            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL,
                                           "skip key-handle delete for table %schain %s dir : %d chain_desc "
                                           "key-handle %#x",
                                           chain->xxtables_name, chain->hook_name,
                                           static_cast<int>(desc->direction), desc->key_handle);
                        }
                        continue;
                    }
                    hal_brx_flx_chain_desc_del(backend, desc);
                    // A direction's own key handle is the mode's the container
                    // was installed in, not the mode's of its cleanup: one
                    // made in non-atomic mode goes also when the mode was
                    // switched to atomic since.
                    if (desc->key_handle != chain->key_handle)
                        hal_brx_flx_chain_desc_key_handle_unset(desc);
                }
                if (!keep)
                    hal_brx_flx_chain_be_key_handle_unset(chain);
            }
        for (uint64_t i = 0; i < container[t].rules.n; ++i)
            hal_brx_flx_acl_rule_plan_del(backend, static_cast<hal_acl_rule *>(container[t].rules.a[i]));
        hal_brx_flx_table_backend_unset(&container[t]);
    }
    hal_brx_flx_container_backend_destroy(backend, cbe);
}

void hal_brx_flx_undo_chain_desc(hal_brx_backend *backend, hal_acl_table *container)
{
    const bool na = non_atomic();
    hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(container);
    hal_brx::dropped(each_chain(container, [&](uint32_t, hal_brx_flx_chain_be *chain) {
        for (hal_brx_flx_chain_desc *desc : chain->desc) {
            if (inc_install && taken_over(desc)) {
                // The region goes back to the container it came from.
                hal_brx_copy_chain_desc(backend, desc, nullptr);
                continue;
            }
            hal_brx_flx_chain_desc_del(backend, desc);
            if (!inc_install && na && desc->key_handle != chain->key_handle)
                hal_brx_flx_chain_desc_key_handle_unset(desc);
            // A region a failed incremental attempt built goes with its
            // entries (their lists freed above), offsets and rule list, and
            // the interface users naming its entries: the full install that
            // follows lists and writes them again from the first.  What was
            // kept would stand before them (the region written twice over,
            // the next attempt finding more rules there than the container
            // has, so not taking the region over) and an interface event
            // would read the freed entries.
            if (inc_install) {
                region_arrays_empty(desc->region_desc);
                hal_brx_flx_ifinfo_region_users_drop(cbe, desc->region_desc);
            }
        }
        hal_brx_flx_chain_be_key_handle_unset(chain);
        return true;
    }), hal_brx::why::known_otherwise);
    if (inc_install && cbe)
        for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Deleteing acl_id_list in dir %d", static_cast<int>(d));
            cbe->acl_ids[d].count = 0;
        }
}

// ---- chain descriptors ----------------------------------------------------------------

uint8_t hal_brx_flx_chain_desc_install(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc)
{
    if (desc->entry_count == 0)
        return 1;
    hal_brx_flx_chain_be *chain = desc->chain_be;
    hal_brx_flx_region_desc *region = desc->region_desc;
    desc->key_handle = chain->key_handle;
    region->size = desc->entry_count;
    const uint32_t reserve = reflexive_reserve(backend, desc);
    const uint32_t allocated = desc->entry_count + reserve;
    if (chain->hook == HAL_BRX_HOOK_INPUT)
        return 1;
    if (region->region_group.region_id != HAL_BRX_ACL_ID_NONE) {
        HAL_BRX_ERR("ERR flx acl chain desc install: valid region id %d already exists",
                    static_cast<int>(region->region_group.region_id));
        return 0;
    }
    if (!is_atcam_supported && !gl_resource) {
        gl_resource = hal_brx_flx_acl_resource_obtain(backend);
        if (!gl_resource) {
            HAL_BRX_ERR("ERR hal_brx_flx_acl_resource_obtain failed");
            return 0;
        }
    }
    const char *dir = dir_name(desc);
    if (desc->acl_id != HAL_BRX_ACL_ID_NONE) {
        hal_brx_acl_errlog("flx acl chain desc install: valid acl id 0x%x found even before acl_set, table %s chain %s "
                           "dir %s size %u",
                           desc->acl_id, chain->xxtables_name, chain->hook_name, dir, allocated);
        return 0;
    }
    uint32_t region_id = HAL_BRX_ACL_ID_NONE;
    kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, desc->key_handle, 0, allocated, &region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("table %s chain %s region %s size %u width %d creation failed: %s", chain->xxtables_name,
                           chain->hook_name, dir, allocated, static_cast<int>(chain->key_width), kq_status_str(rc));
        return 0;
    }
    region->region_group = kq_acl_region_group_t{0, region_id};
    uint32_t acl_id = HAL_BRX_ACL_ID_NONE;
    rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, region->region_group.acl_type, desc->direction,
                        &region->region_group, &acl_id);
    HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("table %s chain %s region %s size %u acl_id creation failed: %s", chain->xxtables_name,
                           chain->hook_name, dir, allocated, kq_status_str(rc));
        return 0;
    }
    desc->acl_id = acl_id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s region %s size %u width %u region_id 0x%x acl_id 0x%x\n",
                   chain->xxtables_name, chain->hook_name, dir, allocated, chain->key_width, region_id, acl_id);
    if (hal_brx_flx_container_be *cbe = hal_brx_flx_chain_container_be(chain))
        hal_brx_acl_id_list_push(&cbe->acl_ids[desc->direction], acl_id);
    rc = hal_brx_region_desc_bulk_counter_init(backend, region);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("Bulk counter init failed with %s", kq_status_str(rc));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Created %d batches of counters for region %#x dir %s",
                   static_cast<int>(region->counters.batches), region_id, dir);
    region->allocated_size = allocated;
    if (reserve) {
        const bool ingress = desc->direction == HAL_BRX_ACL_DIR_RIF_INGRESS;
        for (uint8_t which : {uint8_t{1}, uint8_t{0}}) {
            hal_brx_flx_rflx_rule_region *r = ingress ? hal_brx_flx_irflx_region_get(backend, which)
                                                      : hal_brx_flx_erflx_region_get(backend, which);
            if (r)
                r->region_group = region->region_group;
        }
        region->next_offset = reserve;
        // A non-atomic install that builds the container afresh took the old
        // regions down before making this one, so no old region's pre-delete
        // follows to write the flows here: they are written now, or the
        // tracked flows would be gone from the chip.
        if (non_atomic() && !inc_install) {
            if (ingress)
                hal_brx_flx_irflx_rules_reinstall(backend);
            else
                hal_brx_flx_erflx_rules_reinstall(backend);
        }
    }
    return 1;
}

uint8_t hal_brx_flx_chain_desc_post_install(hal_brx_flx_chain_desc *desc)
{
    hal_brx_flx_chain_be *chain = desc->chain_be;
    hal_brx_flx_region_desc *region = desc->region_desc;
    if ((region->flags & HAL_BRX_FLX_REGION_TAKEN_OVER) && (region->flags & HAL_BRX_FLX_REGION_INSTALLED)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Rules in table %s chain %s dir %d installed", chain->xxtables_name,
                       chain->hook_name, static_cast<int>(desc->direction));
        return 1;
    }
    if (chain->hook == HAL_BRX_HOOK_INPUT || region->rule_entries.n == 0)
        return 1;
    if (region->region_group.region_id == HAL_BRX_ACL_ID_NONE) {
        hal_brx_acl_errlog("flx chain post install: desc id %d already valid",
                           static_cast<int>(region->region_group.region_id));
        return 0;
    }
    region->flags |= HAL_BRX_FLX_REGION_INSTALLED;
    return hal_brx_flx_region_desc_reinstall(region);
}

uint8_t hal_brx_flx_region_desc_reinstall(hal_brx_flx_region_desc *region)
{
    if (!(region->flags & HAL_BRX_FLX_REGION_INSTALLED))
        return 1;
    const hal_brx_flx_chain_desc *desc = region->chain_desc;
    const hal_brx_flx_chain_be *chain = desc->chain_be;
    const char *dir = dir_name(desc);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Installing %d rules from table %s chain %s dir %d",
                   static_cast<int>(region->rule_entries.n), chain->xxtables_name, chain->hook_name,
                   static_cast<int>(desc->direction));
    bool ok = true;
    region_batches(region, KQ_ACCESS_CMD_SET, [&](uint32_t offset, uint32_t n, uint8_t valid, kq_status_t rc) {
        if (rc != KQ_STATUS_SUCCESS) {
            hal_brx_acl_errlog("table %s chain %s region %s rules add @offset %u num_rules %u failed: %s",
                               chain->xxtables_name, chain->hook_name, dir, offset, n, kq_status_str(rc));
            ok = false;
            return false;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s region %s rules add @offset %u num_rules %u valid %d "
                                        "successful: %s",
                       chain->xxtables_name, chain->hook_name, dir, offset, n, valid, kq_status_str(rc));
        return true;
    });
    return ok ? 1 : 0;
}

void hal_brx_flx_chain_desc_pre_del(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc)
{
    hal_brx_flx_region_desc *region = desc->region_desc;
    if (!(region->flags & HAL_BRX_FLX_REGION_INSTALLED))
        return;
    KESTD_FATAL_ASSERT(region->region_group.region_id != 0xffffffff);
    const hal_brx_flx_chain_be *chain = desc->chain_be;
    const char *dir = dir_name(desc);
    region_batches(region, KQ_ACCESS_CMD_DELETE, [&](uint32_t offset, uint32_t n, uint8_t, kq_status_t rc) {
        if (rc != KQ_STATUS_SUCCESS)
            hal_brx_acl_errlog("table %s chain %s region %s rules del @offset %u num_rules %u failed: %s",
                               chain->xxtables_name, chain->hook_name, dir, offset, n, kq_status_str(rc));
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s region %s rules del @offset %u num_rules %u : %s\n",
                           chain->xxtables_name, chain->hook_name, dir, offset, n, kq_status_str(rc));
        return true;
    });
    if (hal_is_reflexive_acls_enabled() && region->size != region->allocated_size) {
        if (desc->direction == HAL_BRX_ACL_DIR_RIF_INGRESS) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Installing ingress rflx rules");
            hal_brx_flx_irflx_rules_reinstall(backend);
        } else if (desc->direction == HAL_BRX_ACL_DIR_RIF_EGRESS) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Installing egress rflx rules");
            hal_brx_flx_erflx_rules_reinstall(backend);
        }
    }
    region->flags &= static_cast<uint8_t>(~HAL_BRX_FLX_REGION_INSTALLED);
}

void hal_brx_flx_chain_desc_del(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc)
{
    const hal_brx_flx_chain_be *chain = desc->chain_be;
    hal_brx_flx_region_desc *region = desc->region_desc;
    const char *dir = dir_name(desc);
    // Deletions that fail are logged and the records reset as if they had
    // worked: the teardown goes on, and what the chip kept is handed to the
    // leftovers, destroyed again by the next install or cleanup.
    if (desc->acl_id != HAL_BRX_ACL_ID_NONE) {
        const kq_status_t rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_DESTROY, region->region_group.acl_type,
                                              desc->direction, &region->region_group, &desc->acl_id);
        HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            hal_brx_acl_errlog("table %s chain %s region %s size %u acl_id %#xdestroy failed: %s",
                               chain->xxtables_name, chain->hook_name, dir, region->size, desc->acl_id,
                               kq_status_str(rc));
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_acl(region->region_group.acl_type, desc->direction, &region->region_group,
                                         desc->acl_id);
        } else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s region %s size %u acl_id %#xdestroyed: %s",
                           chain->xxtables_name, chain->hook_name, dir, region->size, desc->acl_id,
                           kq_status_str(rc));
        desc->acl_id = HAL_BRX_ACL_ID_NONE;
    }
    if (region->region_group.region_id != HAL_BRX_ACL_ID_NONE) {
        uint32_t id = region->region_group.region_id;
        const kq_status_t rc =
            kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, desc->key_handle, 0, region->size, &id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            hal_brx_acl_errlog("table %s chain %s region %#x dir %s size %u destroy failed: %s", chain->xxtables_name,
                               chain->hook_name, region->region_group.region_id, dir, region->size,
                               kq_status_str(rc));
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_region(desc->key_handle, desc->keys.a, static_cast<uint32_t>(desc->keys.n),
                                            region->size, region->region_group.region_id);
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s region %#x dir %s size %u destroyed: %s",
                           chain->xxtables_name, chain->hook_name, region->region_group.region_id, dir, region->size,
                           kq_status_str(rc));
        }
        // A region the chip kept is the leftovers' now: the record holds no
        // region, so a full install that builds the descriptor again (after
        // an undone incremental attempt) places its entries from the first
        // offset of the region it makes.
        region->size = 0;
        region->next_offset = 0;
        region->region_group.region_id = HAL_BRX_ACL_ID_NONE;
    }
    if (hal_brx_region_desc_bulk_counter_deinit(backend, region) != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Bulk counter deinit failed");
    region_entries_release(region);
    if (non_atomic() && !inc_install)
        region_arrays_empty(region);
}

// ---- rules --------------------------------------------------------------------------

uint8_t hal_brx_flx_acl_rule_install(hal_brx_backend *backend, hal_acl_rule *rule)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe || !rbe->chain_be || (rbe->flags_b & HAL_BRX_FLX_B_FAILED))
        return 0;
    const bool copied = rbe->flags_c & HAL_BRX_FLX_C_COPIED;
    if (copied && inc_install && !rbe->i2e_collapse_token) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Rule installed rule backend copied");
        return 1;
    }
    if ((rbe->flags_c & HAL_BRX_FLX_C_COLLAPSE) && !copied) {
        rbe->i2e_collapse_token = hal_brx_acl_user_token_alloc(backend, 0xFFFFFFFFu);
        if (!rbe->i2e_collapse_token)
            return 0;
    }
    for (uint32_t d : kRuleDirOrder) {
        hal_brx_flx_rule_desc *desc = rbe->desc[d];
        if (!desc->entry_count)
            continue;
        desc->first_offset = desc->offset = hal_brx_flx_acl_get_region_desc(desc)->next_offset;
        if (!hal_brx_flx_acl_rule_desc_set(backend, rule, desc))
            return 0;
    }
    return 1;
}

void hal_brx_flx_acl_rule_plan_del(hal_brx_backend *backend, hal_acl_rule *rule)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe)
        return;
    if (rbe->chain_be)
        for (hal_brx_flx_rule_desc *desc : rbe->desc)
            hal_brx_flx_rule_desc_resources_release(backend, rule, desc);
    hal_brx_flx_rule_backend_unset(backend, rule);
}

void hal_brx_flx_container_backend_destroy(hal_brx_backend *backend, hal_brx_flx_container_be *cbe)
{
    if (!cbe)
        return;
    hal_brx_flx_ifinfo_cache_flush(cbe);
    // The placeholder goes back to the pool whenever one is held: a record
    // freed with it would lose that share of the TCAM for good.
    if (cbe->resource) {
        hal_brx_flx_acl_resource_release(backend, static_cast<hal_brx_flx_tcam_resource *>(cbe->resource));
        cbe->resource = nullptr;
    }
    hal_brx_flx_container_backend_free(cbe);
}

} // extern "C"
