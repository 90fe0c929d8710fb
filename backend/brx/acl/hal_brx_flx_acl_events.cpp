// ACL operation 1: route and interface changes reach an installed container.
// Stored rule entries are rewritten in place (interface keys from the
// interface-info cache, policy-route actions from a new route look-up) and
// only the regions holding a changed entry are written again; no region,
// ACL, key handle or group is made or removed.
#include <cstring>
#include <unordered_set>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_flx_acl_events.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t kFlagRoutes = 0x2;
constexpr uint32_t kFlagInterfaces = 0x4;
constexpr uint32_t kActionForward = 0;
constexpr uint32_t kActionUcRoute = 30;
constexpr uint32_t kForwardDefault = 3;

// Regions in the container walk: tables 0 to 2 with a table backend, hooks
// 0 to 6, xxtables types 0 to 8, directions 0 to 3; fn returns false to stop.
template <class Fn>
HAL_BRX_NODISCARD bool each_region(hal_acl_table *container, Fn fn)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x) {
                hal_brx_flx_chain_be *chain = hal_brx_flx_chain_backend_get(tbe, x, h);
                for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
                    if (!fn(hal_brx_flx_chain_desc_get(chain, d)->region_desc))
                        return false;
            }
    }
    return true;
}

// Writes a region marked for re-install; a refused write keeps the mark, so
// the next event that reaches the region writes it again.
HAL_BRX_NODISCARD bool region_flush(hal_brx_flx_region_desc *region)
{
    if (!(region->flags & HAL_BRX_FLX_REGION_REINSTALL))
        return true;
    if (!hal_brx_flx_region_desc_reinstall(region))
        return false;
    region->flags &= static_cast<uint8_t>(~HAL_BRX_FLX_REGION_REINSTALL);
    return true;
}

// Whether every region that can hold entries of the rule is written.
bool rule_regions_written(const hal_brx_flx_rule_be *rbe)
{
    for (const hal_brx_flx_chain_desc *desc : rbe->chain_be->desc)
        if (desc->region_desc->flags & HAL_BRX_FLX_REGION_REINSTALL)
            return false;
    return true;
}

// Rewrites the route action of one stored entry from the rule's present
// resolution.
void route_action_write(kq_flex_acl_action_t &a, hal_brx_pbr_info &pbr)
{
    pbr.flags &= static_cast<uint8_t>(~HAL_BRX_PBR_ACTION_WRITTEN);
    const bool usable = (pbr.flags & HAL_BRX_PBR_NH_VALID) && pbr.route_action != 0 && pbr.route_action != 1;
    if (usable && (pbr.route_type == 0 || pbr.route_type == 1)) {
        std::memset(&a.fields, 0, sizeof a.fields);
        a.type = kActionUcRoute;
        const uint32_t kind = pbr.route_type;
        std::memcpy(a.fields.bytes, &kind, sizeof kind);
        if (pbr.route_type == 0)
            std::memcpy(a.fields.bytes + 4, &pbr.ecmp_id, sizeof pbr.ecmp_id);
        else
            std::memcpy(a.fields.bytes + 4, &pbr.rif, sizeof pbr.rif);
        pbr.flags |= HAL_BRX_PBR_ACTION_WRITTEN;
    }
    if (!(pbr.flags & HAL_BRX_PBR_ACTION_WRITTEN)) {
        std::memset(&a.fields, 0, sizeof a.fields);
        a.type = kActionForward;
        a.fields.forward.action = kForwardDefault;
    }
}

struct ifinfo_walk {
    hal_brx_backend *backend;
    uint8_t *result;
};

} // namespace

extern "C" {

int ifinfo_users_update_cb(void *value, void *arg)
{
    auto *walk = static_cast<ifinfo_walk *>(arg);
    if (*walk->result)
        *walk->result =
            hal_brx_flx_ifinfo_rule_user_update(walk->backend, static_cast<hal_brx_flx_ifinfo_cache_entry *>(value));
    return HASH_TABLE_WALK_CONTINUE;
}

uint8_t hal_brx_flx_acl_if_event(hal_brx_backend *backend, hal_acl_table *container)
{
    hal_brx_flx_table_be *tbe = nullptr;
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER && !tbe; ++t)
        tbe = hal_brx_flx_table_backend_get(&container[t]);
    if (!tbe)
        return 1;
    hal_brx_flx_container_be *cbe = tbe->container_be;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "ifinfo_cache entries %u",
                   static_cast<uint32_t>(hash_table_count(cbe->ifinfo_cache_ht)));
    uint8_t result = 1;
    ifinfo_walk walk{backend, &result};
    hash_table_foreach(cbe->ifinfo_cache_ht, ifinfo_users_update_cb, &walk);
    if (!result)
        return 0;
    hal_brx::dropped(each_region(container, [&](hal_brx_flx_region_desc *region) {
        result = region_flush(region) ? 1 : 0;
        return result != 0;
    }), hal_brx::why::known_otherwise);
    return result;
}

uint8_t hal_brx_flx_acl_pbr_route_event(hal_brx_backend *backend, hal_acl_table *container)
{
    // Each rule is resolved once per event; every entry of a rule whose
    // resolution changed is rewritten, not only the first one met.
    std::unordered_set<const hal_brx_flx_rule_be *> resolved, changed;
    uint8_t result = 1;
    hal_brx::dropped(each_region(container, [&](hal_brx_flx_region_desc *region) {
        const uint64_t n = region->rule_entries.n < region->rules.n ? region->rule_entries.n : region->rules.n;
        for (uint64_t k = 0; k < n; ++k) {
            hal_acl_rule *rule = region->rules.a[k];
            hal_brx_flx_rule_be *rbe = rule ? hal_brx_flx_rule_backend_get(rule) : nullptr;
            if (!rbe)
                continue;
            kq_flex_acl_rule_t &entry = region->rule_entries.a[k];
            if (rbe->pbr.action_index >= entry.action_count)
                continue;
            if (!resolved.count(rbe)) {
                // After a refused write nothing more is resolved.
                if (!result)
                    continue;
                resolved.insert(rbe);
                hal_brx_pbr_info before = rbe->pbr;
                before.rule = *rule;
                if (!hal_brx_flx_pbr_nh_resolve(backend, rule, rbe))
                    continue;
                if (hal_brx_pbr_holds_ecmp(&before))
                    *hal_brx::flx::vec_push_slot(rbe->pbr_held) = before;
                changed.insert(rbe);
            } else if (!changed.count(rbe)) {
                continue;
            }
            route_action_write(entry.action_list[rbe->pbr.action_index], rbe->pbr);
            region->flags |= HAL_BRX_FLX_REGION_REINSTALL;
        }
        // After a refused write the walk writes nothing more, but the later
        // regions of a rule already rewritten are marked for the next event.
        if (result)
            result = region_flush(region) ? 1 : 0;
        return true;
    }), hal_brx::why::known_otherwise);
    // The earlier containers lose their users only once every region with
    // an entry of the rule names the present one; until then the chip may
    // still route to them.
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; i < container[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(container[t].rules.a[i]);
            hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
            if (rbe && rbe->pbr_held.n && rule_regions_written(rbe))
                hal_brx_pbr_held_release(backend, rbe);
        }
    return result;
}

uint8_t hal_brx_flx_acl_event_handler(hal_brx_backend *backend, hal_acl_table *container, uint32_t flags)
{
    if (!container)
        return 1;
    uint8_t result = 1;
    if (flags & kFlagRoutes) {
        result = hal_brx_flx_span_route_event(backend, container);
        // The policy-route rewrite runs whatever the sessions did; the
        // container's answer needs both.
        if (hal_brx_flx_acl_owner_is_pbr(hal_brx_flx_acl_owner_get(container)))
            result = hal_brx_flx_acl_pbr_route_event(backend, container) && result;
    }
    if (result && (flags & kFlagInterfaces))
        result = hal_brx_flx_acl_if_event(backend, container);
    return result;
}

} // extern "C"
