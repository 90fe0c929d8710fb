// Incremental non-atomic install: the new container's rules are compared,
// chain descriptor by chain descriptor, with the old container's; every
// descriptor whose rules are all unchanged takes the old SDK region, ACL,
// key handle, counters and rule objects over, and only the others get new
// regions.  Any failure hands everything back so the full install can run.
#include <cstdlib>
#include <cstring>

#include <hal_core.h>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_acl_res.h"
#include "core/hal_brx_log.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Directions in the order compare-copy visits a rule's entries.
constexpr uint32_t kCompareDirOrder[] = {HAL_BRX_ACL_DIR_INGRESS, HAL_BRX_ACL_DIR_RIF_INGRESS,
                                         HAL_BRX_ACL_DIR_RIF_EGRESS, HAL_BRX_ACL_DIR_EGRESS};
// hal_brx_flx_rule_compare runs memcmp over these two byte ranges of hal_acl_rule: 632 bytes from
// match_flags, then 128 bytes from action_flags.
constexpr size_t kMatchOffset = offsetof(hal_acl_rule, match_flags);
constexpr size_t kMatchLen = 632;
constexpr size_t kActionOffset = offsetof(hal_acl_rule, action_flags);
constexpr size_t kActionLen = 128;
// Ties the match length to the struct layout: a field added between match_flags and action_flags
// stops the build here. kActionLen has no such check, so a change behind action_flags needs that
// length looked at by hand.
static_assert(kMatchOffset + kMatchLen == kActionOffset);

// Visits chain descriptors by table, then hook, then xxtables type, then direction, skipping
// tables without a backend. Each chains[x][h] slot of a table backend is dereferenced unchecked,
// so all of them must be filled before the walk.
template <class Fn>
void each_chain_desc(hal_acl_table *container, Fn fn)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x)
                for (hal_brx_flx_chain_desc *desc : tbe->chains[x][h]->desc)
                    fn(desc);
    }
}

// Unlike the descriptor walk, this goes by the tables' own rule lists, so it also passes rules
// that have no backend or no chain; the callback has to test for both.
template <class Fn>
void each_rule(hal_acl_table *container, Fn fn)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; i < container[t].rules.n; ++i)
            fn(t, static_cast<hal_acl_rule *>(container[t].rules.a[i]));
}

// State that belongs to the whole container, such as its span session bitmap, is kept on this
// table backend. Null when no table has one.
hal_brx_flx_table_be *first_table_be(hal_acl_table *container)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        if (hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]))
            return tbe;
    return nullptr;
}

bool taken_over(const hal_brx_flx_chain_desc *desc)
{
    return desc->region_desc->flags & HAL_BRX_FLX_REGION_TAKEN_OVER;
}

// Marks one session in a bitmap that is allocated on first use. Bit 10, for example, lands in byte
// 1 with mask 4; a bit at or beyond bmp.bits is ignored, which keeps the write inside the buffer.
void bmp_set(hal_brx_backend *backend, hal_brx_acl_bitmap &bmp, uint32_t bit)
{
    if (!bmp.bytes)
        bmp = hal_brx_flx_span_session_bmp_alloc(backend);
    if (bit < bmp.bits)
        bmp.bytes[bit / 8] = static_cast<uint8_t>(bmp.bytes[bit / 8] | (1u << (bit % 8)));
}

// Adds the sessions of src to dst and keeps those dst already has; src is left as it was and still
// belongs to the caller.
void bmp_merge(hal_brx_backend *backend, hal_brx_acl_bitmap &dst, const hal_brx_acl_bitmap &src)
{
    if (!dst.bytes)
        dst = hal_brx_flx_span_session_bmp_alloc(backend);
    hal_brx_flx_span_session_bmp_or(&dst, &src);
}

// Replaces dst with its own copy of src. The two must be different lists, because dst is freed
// before src is read.
void u32_list_copy(hal_brx_flx_u32_list &dst, const hal_brx_flx_u32_list &src)
{
    hal_brx_flx_u32_list_free(&dst);
    for (uint64_t i = 0; i < src.n; ++i)
        hal_brx_flx_u32_list_push(&dst, src.a[i]);
}

// Frees only the array of pointers; the rules in it belong to the container's tables and stay
// alive.
void rule_list_empty(hal_brx_flx_region_desc *region)
{
    std::free(region->rules.a);
    region->rules = {};
}

// Compares the keys by content, since the two containers hold separate key objects at different
// addresses. Order counts: the same interfaces listed in another order are unequal, which costs a
// rebuild but never a wrong take-over. A null key equals only another null key.
bool iflist_equal(const hal_acl_if_list &a, const hal_acl_if_list &b)
{
    if (a.skip != b.skip || a.bond_wildcard != b.bond_wildcard || a.flag3 != b.flag3 || a.count != b.count)
        return false;
    for (uint64_t i = 0; i < a.count; ++i) {
        const hal_if_key *ka = a.keys ? a.keys[i] : nullptr, *kb = b.keys ? b.keys[i] : nullptr;
        if (!ka || !kb ? ka != kb : std::memcmp(ka, kb, sizeof *ka) != 0)
            return false;
    }
    return true;
}

// The old container's interface-cache users of a region now name the new
// region in the new container's cache, so interface events still reach the
// entries of chains that were not rebuilt.
void ifinfo_users_take_over(hal_brx_backend *backend, hal_brx_flx_region_desc *region,
                            hal_brx_flx_region_desc *old_region)
{
    hal_brx_flx_container_be *cbe = hal_brx_flx_chain_container_be(region->chain_desc->chain_be);
    hal_brx_flx_container_be *ocbe = hal_brx_flx_chain_container_be(old_region->chain_desc->chain_be);
    // With no container on one side there is no cache to read or fill, and within one container
    // the walk below would add to the cache it is walking.
    if (!cbe || !ocbe || cbe == ocbe)
        return;
    struct ctx {
        hal_brx_backend *backend;
        hal_brx_flx_container_be *cbe;
        hal_brx_flx_region_desc *region, *old_region;
    } c{backend, cbe, region, old_region};
    // The callbacks are lambdas without captures, as they have to convert to plain function
    // pointers; all they need travels through the ctx and users_ctx structs, which live on the
    // stack for the length of the walk.
    hash_table_foreach(
        ocbe->ifinfo_cache_ht,
        [](void *value, void *arg) {
            auto *entry = static_cast<hal_brx_flx_ifinfo_cache_entry *>(value);
            auto *c = static_cast<ctx *>(arg);
            struct users_ctx {
                ctx *c;
                hal_brx_flx_ifinfo_cache_entry *entry;
            } u{c, entry};
            hash_table_foreach(
                entry->users,
                [](void *v, void *a) {
                    auto *user = static_cast<hal_brx_flx_ifinfo_user *>(v);
                    auto *u = static_cast<users_ctx *>(a);
                    // The cache serves the whole old container, so users that belong to its other
                    // regions are passed over; those regions are either handled by their own
                    // take-over or rebuilt.
                    if (user->region_desc != u->c->old_region)
                        return HASH_TABLE_WALK_CONTINUE;
                    // The interface must be in the new cache before a user is added under its
                    // name. An entry already there, perhaps from a region taken over earlier, is
                    // kept and not set again.
                    if (!hal_brx_flx_ifinfo_cache_find(u->c->backend, u->entry->info.ifname, u->c->cbe))
                        hal_brx_flx_ifinfo_cache_set(u->c->backend, &u->entry->info, u->entry->flags, u->c->cbe);
                    // Offset and key index can be reused as they are, because
                    // hal_brx_copy_chain_desc gives the new region the same entries and the same
                    // offsets in the same order.
                    hal_brx_flx_ifinfo_rule_user_add(u->c->backend, u->entry->info.ifname, u->c->region,
                                                     user->offset, user->key_idx);
                    return HASH_TABLE_WALK_CONTINUE;
                },
                &u);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &c);
}

// Makes a descriptor forget a region it shares with the old container. Identifiers and the counter
// block are only dropped here, not released, so the old descriptor must still hold them; memory
// that was copied for this descriptor is freed.
void chain_desc_reset(hal_brx_flx_chain_desc *desc)
{
    hal_brx_flx_chain_be *chain = desc->chain_be;
    hal_brx_flx_region_desc *region = desc->region_desc;
    desc->acl_id = HAL_BRX_ACL_ID_NONE;
    desc->key_handle = HAL_BRX_ACL_ID_NONE;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Reset chain_desc table %s chain %s dir %d", chain->xxtables_name,
                   chain->hook_name, static_cast<int>(desc->direction));
    hal_brx_flx_u32_list_free(&desc->keys);
    region->region_group = {};
    region->region_group.region_id = HAL_BRX_ACL_ID_NONE;
    region->size = 0;
    region->next_offset = 0;
    region->counters = {};
    // These key and action lists are the deep copies made by hal_brx_copy_chain_desc, so freeing
    // them leaves the old region's entries intact.
    for (uint64_t i = 0; i < region->rule_entries.n; ++i) {
        std::free(region->rule_entries.a[i].key_desc_list);
        std::free(region->rule_entries.a[i].action_list);
    }
    std::free(region->rule_entries.a);
    region->rule_entries = {};
    hal_brx_flx_u32_list_free(&region->offsets);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Resetting rule backends for table %s chain %s dir %d size %lu",
                   chain->xxtables_name, chain->hook_name, static_cast<int>(desc->direction),
                   static_cast<unsigned long>(region->rules.n));
    // Each rule's backend is set back to holding nothing, so a later teardown of this container
    // does not release counters, policers or ranges that the old rules still own. This has to come
    // before the rule list is emptied, as the list is the way to the rules.
    for (uint64_t i = 0; i < region->rules.n; ++i)
        hal_brx::dropped(hal_brx_copy_rule_backends(region->rules.a[i], nullptr), hal_brx::why::logged);
    rule_list_empty(region);
    std::free(region->span_sessions.bytes);
    region->span_sessions = {};
    region->flags &= static_cast<uint8_t>(~(HAL_BRX_FLX_REGION_INSTALLED | HAL_BRX_FLX_REGION_TAKEN_OVER));
}

} // namespace

extern "C" {

// Decides whether a new rule may take over what the old rule has on the chip. Equal contents are
// not enough: an old rule with an unresolved interface is refused, so its entries are built again
// from the present state. Either rule being null also counts as different.
bool hal_brx_flx_rule_compare(const hal_acl_rule *old_rule, const hal_acl_rule *new_rule)
{
    if (!old_rule || !new_rule)
        return false;
    const hal_brx_flx_rule_be *ob = hal_brx_flx_rule_backend_get(old_rule);
    if (ob && (ob->flags_c & HAL_BRX_FLX_C_UNRESOLVED_IF))
        return false;
    // A policy route is taken over only with the container it holds, and
    // not while a region of it waits to be written with it (its earlier
    // containers are still held for the entries the chip has).
    if ((old_rule->action_flags & HAL_ACL_ACTION_POLICY_ROUTE) &&
        (!ob || !hal_brx_pbr_holds_ecmp(&ob->pbr) || ob->pbr_held.n))
        return false;
    const auto *ob_bytes = reinterpret_cast<const uint8_t *>(old_rule);
    const auto *nb_bytes = reinterpret_cast<const uint8_t *>(new_rule);
    // The interface lists are compared apart from the byte ranges because they are reached through
    // pointers and need a look at the keys themselves.
    return old_rule->chain_index == new_rule->chain_index && old_rule->egress == new_rule->egress &&
           std::memcmp(ob_bytes + kMatchOffset, nb_bytes + kMatchOffset, kMatchLen) == 0 &&
           std::memcmp(ob_bytes + kActionOffset, nb_bytes + kActionOffset, kActionLen) == 0 &&
           iflist_equal(old_rule->in_ifs, new_rule->in_ifs) && iflist_equal(old_rule->out_ifs, new_rule->out_ifs);
}

// Hands the old rule's chip resources to the new rule, or, when there is no old backend, sets the
// new rule to holding nothing; chain_desc_reset passes a null old rule for that. Returns 0 only
// when the new rule has no backend to fill.
uint8_t hal_brx_copy_rule_backends(hal_acl_rule *new_rule, hal_acl_rule *old_rule)
{
    hal_brx_flx_rule_be *r = hal_brx_flx_rule_backend_get(new_rule);
    if (!r) {
        HAL_BRX_ERR("ERR %s: nrule_be is NULL", "hal_brx_copy_rule_backends");
        return 0;
    }
    hal_brx_flx_rule_be *o = hal_brx_flx_rule_backend_get(old_rule);
    if (o) {
        r->counter_id = o->counter_id;
        r->policer_id = o->policer_id;
        r->l4_range_src_id = o->l4_range_src_id;
        r->l4_range_dst_id = o->l4_range_dst_id;
        r->l4_range_both_id = o->l4_range_both_id;
        r->i2e_collapse_token = o->i2e_collapse_token;
        r->span_session = o->span_session;
        r->pbs_entry = o->pbs_entry;
        // Both sides are marked, since from here on two rule backends name the same counter,
        // policer, ranges and session. The install reads the mark to leave a copied mirror rule's
        // session alone, and hal_brx_flx_acl_inc_marks_clear removes it once one owner is left.
        r->flags_c |= HAL_BRX_FLX_C_COPIED;
        // Only the present route resolution moves over. The list pbr_held stays behind, which
        // works because the compare refuses a policy-route rule while that list has anything in
        // it.
        r->pbr = o->pbr;
        o->flags_c |= HAL_BRX_FLX_C_COPIED;
    } else {
        // Zero is the empty value for the counter and the collapse token, while policer, ranges
        // and action index have their own "none" constants; mixing them up would make an unused
        // field look like a held resource.
        r->counter_id = 0;
        r->policer_id = HAL_BRX_ACL_POLICER_NONE;
        r->l4_range_src_id = r->l4_range_dst_id = r->l4_range_both_id = HAL_BRX_ACL_RANGE_NONE;
        r->i2e_collapse_token = 0;
        r->span_session = nullptr;
        r->pbs_entry = nullptr;
        r->flags_c &= static_cast<uint8_t>(~HAL_BRX_FLX_C_COPIED);
        r->pbr = {};
        r->pbr.action_index = HAL_BRX_ACL_ID_NONE;
    }
    return 1;
}

// Takes a whole installed descriptor over, or resets it when old_desc is null. Nothing is written
// to the chip: the new descriptor gets the old identifiers plus its own copies of the host-side
// lists. The region's rule list must already be filled by the compare, and its entry list must be
// empty, as entries are appended.
uint8_t hal_brx_copy_chain_desc(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc,
                                hal_brx_flx_chain_desc *old_desc)
{
    if (!old_desc) {
        chain_desc_reset(desc);
        return 1;
    }
    hal_brx_flx_chain_be *chain = desc->chain_be;
    const int dir = static_cast<int>(desc->direction);
    desc->acl_id = old_desc->acl_id;
    desc->key_handle = old_desc->key_handle;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "copy ochain_desc table %s chain %s dir %d", chain->xxtables_name,
                   chain->hook_name, dir);
    if (old_desc->keys.n) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Copying key_list to chain_desc table %s chain %s dir %d",
                       chain->xxtables_name, chain->hook_name, dir);
        u32_list_copy(desc->keys, old_desc->keys);
    }
    hal_brx_flx_region_desc *region = desc->region_desc;
    hal_brx_flx_region_desc *old = old_desc->region_desc;
    region->region_group = old->region_group;
    region->size = old->size;
    region->allocated_size = old->allocated_size;
    region->next_offset = old->next_offset;
    for (uint64_t i = 0; i < old->rule_entries.n; ++i) {
        // The struct copy still points at the old entry's key and action lists. Both pointers are
        // replaced below with fresh copies, or with null for a count of zero, so that each region
        // can free its own lists.
        kq_flex_acl_rule_t e = old->rule_entries.a[i];
        if (e.key_desc_count) {
            e.key_desc_list = HAL_BRX_CALLOC_OF(kq_flex_acl_key_desc_t, e.key_desc_count);
            std::memcpy(e.key_desc_list, old->rule_entries.a[i].key_desc_list,
                        sizeof *e.key_desc_list * e.key_desc_count);
        } else {
            e.key_desc_list = nullptr;
        }
        if (e.action_count) {
            e.action_list = HAL_BRX_CALLOC_OF(kq_flex_acl_action_t, e.action_count);
            std::memcpy(e.action_list, old->rule_entries.a[i].action_list, sizeof *e.action_list * e.action_count);
        } else {
            e.action_list = nullptr;
        }
        *hal_brx::flx::vec_push_slot(region->rule_entries) = e;
    }
    u32_list_copy(region->offsets, old->offsets);
    // Shared, not copied: while both regions are marked taken over neither
    // frees the counter block; the one left owning the region does.
    region->counters = old->counters;
    // The mark goes on both regions because either container may be the one torn down: the old one
    // after a successful install, the new one after a failure.
    region->flags |= HAL_BRX_FLX_REGION_TAKEN_OVER;
    old->flags |= HAL_BRX_FLX_REGION_TAKEN_OVER;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "copying rule backends for table %s chain %s dir %d size %lu",
                   chain->xxtables_name, chain->hook_name, dir, static_cast<unsigned long>(region->rules.n));
    // The lists run in parallel, position by position. A rule with three entries stands at three
    // positions and is copied three times with the same result.
    for (uint64_t i = 0; i < region->rules.n && i < old->rules.n; ++i) {
        hal_brx::dropped(hal_brx_copy_rule_backends(region->rules.a[i], old->rules.a[i]), hal_brx::why::logged);
        const hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(region->rules.a[i]);
        // The region's session bitmap is rebuilt from the rules just copied, indexed by
        // be_session_id and not by the SDK's session id; the compare then merges it into the
        // container's bitmap.
        if (rbe && rbe->span_session) {
            const uint8_t be_id = static_cast<const hal_brx_flx_span_session *>(rbe->span_session)->be_session_id;
            bmp_set(backend, region->span_sessions, be_id);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "span session id %d sdk id %d copied count: %d", be_id,
                           hal_brx_flx_span_session_sdk_id(rbe->span_session),
                           static_cast<int>(hal_brx_flx_span_session_bmp_count(&region->span_sessions)));
        }
    }
    ifinfo_users_take_over(backend, region, old);
    return 1;
}

// Ends the sharing phase for one container: after this its regions and rules count as its own
// again. The installed flag is left set. Call it only once the other container has been torn down
// or has given up the shared regions, or both would release the same objects.
void hal_brx_flx_acl_inc_marks_clear(hal_acl_table *container)
{
    if (!container)
        return;
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        for (uint64_t i = 0; i < container[t].rules.n; ++i)
            if (hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(static_cast<hal_acl_rule *>(container[t].rules.a[i])))
                rbe->flags_c &= static_cast<uint8_t>(~HAL_BRX_FLX_C_COPIED);
    }
    each_chain_desc(container, [](hal_brx_flx_chain_desc *desc) {
        desc->region_desc->flags &=
            static_cast<uint8_t>(~(HAL_BRX_FLX_REGION_TAKEN_OVER | HAL_BRX_FLX_REGION_REINSTALL));
    });
}

// Walks the new rules and settles each region once through its flags: REINSTALL when something
// differs, INSTALLED when every entry matched and the old descriptor was copied. The result is 1
// as soon as one table has a backend in both containers, even if no region could be taken over.
uint8_t hal_brx_flx_acl_compare_copy_backends(hal_brx_backend *backend, hal_acl_table *n, hal_acl_table *o)
{
    bool any = false;
    hal_brx_flx_table_be *first = first_table_be(n);
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&n[t]);
        hal_brx_flx_table_be *otbe = hal_brx_flx_table_backend_get(&o[t]);
        if (!tbe || !otbe) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "tbl = %d,table_be = %p,otable_be = %p", static_cast<int>(t),
                           static_cast<void *>(tbe), static_cast<void *>(otbe));
            continue;
        }
        any = true;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s number of HAL rules %d", tbe->name,
                       static_cast<int>(n[t].rules.n));
        for (uint64_t i = 0; i < n[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(n[t].rules.a[i]);
            hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
            // Rules on the input hook are never compared, so their descriptors are not taken over
            // and the install builds them anew.
            if (!rbe || !rbe->chain_be || rbe->chain_be->hook == HAL_BRX_HOOK_INPUT)
                continue;
            hal_brx_flx_chain_be *chain = rbe->chain_be;
            hal_brx_flx_chain_be *ochain = otbe->chains[chain->xxtables][chain->hook];
            for (uint32_t d : kCompareDirOrder) {
                const uint32_t entries = rbe->desc[d]->entry_count;
                if (!entries)
                    continue;
                hal_brx_flx_chain_desc *desc = chain->desc[d];
                hal_brx_flx_chain_desc *odesc = ochain->desc[d];
                hal_brx_flx_region_desc *region = desc->region_desc;
                hal_brx_flx_region_desc *oregion = odesc->region_desc;
                const char *dir = hal_brx_dir_name_get(d);
                // The region is already settled by an earlier rule, so further entries of it need
                // no look.
                if (region->flags & (HAL_BRX_FLX_REGION_REINSTALL | HAL_BRX_FLX_REGION_INSTALLED))
                    continue;
                // Unequal totals can never match in full, so the region is given up before any
                // rule is listed in it.
                if (desc->entry_count != odesc->entry_count) {
                    HAL_BRX_INFO("num_rules differ chain[%s][%s] dir %s new: %d old: %d", chain->xxtables_name,
                                 chain->hook_name, dir, static_cast<int>(desc->entry_count),
                                 static_cast<int>(odesc->entry_count));
                    region->flags |= HAL_BRX_FLX_REGION_REINSTALL;
                    continue;
                }
                // A rule stands beside each of its entries in a region's rule
                // list, so the lists are compared entry by entry.
                for (uint32_t e = 0; e < entries; ++e) {
                    *hal_brx::flx::vec_push_slot(region->rules) = rule;
                    // The rule just pushed is number nn of the new region and is held against
                    // number nn of the old one. With three old entries, pushes 1 and 2 only
                    // compare, and push 3 makes nn equal m and triggers the take-over; a
                    // difference at push 2 empties the list and marks the region for rebuilding.
                    const uint64_t nn = region->rules.n, m = oregion->rules.n;
                    const bool differs = m == 0 || m < nn || !hal_brx_flx_rule_compare(oregion->rules.a[nn - 1], rule);
                    if (differs) {
                        HAL_BRX_INFO("rules(%d-%d-%d-%d) differ for chain[%s][%s] dir %s", static_cast<int>(m),
                                     static_cast<int>(nn), static_cast<int>(odesc->entry_count),
                                     static_cast<int>(desc->entry_count), chain->xxtables_name, chain->hook_name, dir);
                        region->flags |= HAL_BRX_FLX_REGION_REINSTALL;
                        // The old region stays with the old container alone, so its teardown must
                        // treat the region as its own.
                        oregion->flags &= static_cast<uint8_t>(~HAL_BRX_FLX_REGION_TAKEN_OVER);
                        rule_list_empty(region);
                        break;
                    }
                    if (nn != m)
                        continue;
                    HAL_BRX_INFO("all rules(%d-%d-%d-%d) matched for chain[%d][%d] dir %s", static_cast<int>(m),
                                 static_cast<int>(nn), static_cast<int>(odesc->entry_count),
                                 static_cast<int>(desc->entry_count), static_cast<int>(chain->xxtables),
                                 static_cast<int>(chain->hook), dir);
                    // Set before the copy and only when the last old entry has matched; a region
                    // is thus taken over whole or not at all.
                    region->flags |= HAL_BRX_FLX_REGION_INSTALLED;
                    hal_brx_copy_chain_desc(backend, desc, odesc);
                    if ((chain->hook == HAL_BRX_HOOK_FORWARD_SPAN || chain->hook == HAL_BRX_HOOK_INNER_SPAN) &&
                        region->span_sessions.bytes && first) {
                        // The install keeps a container's sessions in its first table.
                        bmp_merge(backend, first->span_sessions, region->span_sessions);
                        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "newtbl span session count %d",
                                       static_cast<int>(hal_brx_flx_span_session_bmp_count(&first->span_sessions)));
                    }
                    // A descriptor without keys of its own gets the chain's list, so the new
                    // descriptor still records keys that the old container kept only at chain
                    // level.
                    if (desc->keys.n == 0 && ochain->keys.n) {
                        u32_list_copy(desc->keys, ochain->keys);
                        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "copy table %s chain %s dir %d key handle",
                                       chain->xxtables_name, chain->hook_name, static_cast<int>(d));
                    }
                }
            }
        }
    }
    // Descriptors that were not taken over are rebuilt by the install, which
    // lists their rules again as it writes their entries.
    each_chain_desc(n, [](hal_brx_flx_chain_desc *desc) {
        // The partial lists left by the compare have to go, or the rules would stand twice in the
        // region after the install appends them again, and rules and entries would no longer line
        // up by position.
        if (!taken_over(desc))
            rule_list_empty(desc->region_desc);
    });
    return any ? 1 : 0;
}

// Returns 1 with the new container on the chip and the old one torn down, or 0 after undoing its
// work. The order is: compare and take over, create the missing regions, install rules and
// sessions, commit the sessions, then commit the ACL lists. The old container is not scratched
// until the last commit has succeeded.
uint8_t hal_brx_flx_acl_inc_non_atomic_install(hal_brx_backend *backend, hal_acl_table *n, hal_acl_table *o)
{
    if (!n || !o)
        return 0;
    HAL_BRX_INFO("Attempting incremental non-atomic install for %s", n->name);
    inc_install = 1;
    const uint32_t owner = hal_brx_flx_acl_owner_get(n);
    // No table had a backend on both sides, so nothing was taken over and there is nothing to hand
    // back.
    if (!hal_brx_flx_acl_compare_copy_backends(backend, n, o))
        return 0;
    if (!hal_brx_flx_acl_plan_install(backend, n)) {
        HAL_BRX_INFO("New region inc-install failed ");
        hal_brx_flx_undo_chain_desc(backend, n);
        if (hal_brx_flx_table_be *tbe = first_table_be(n)) {
            // Only the bitmap is freed here, with no session cleanup: no session has been updated
            // yet, so the bits set so far come from sessions of the old container.
            hal_brx_flx_span_session_bmp_free(backend, tbe->span_sessions.bits, tbe->span_sessions.bytes);
            tbe->span_sessions = {};
        }
        hal_brx_flx_acl_inc_marks_clear(n);
        // The old container's marks must go as well; its regions would otherwise still look shared
        // when it is torn down later.
        hal_brx_flx_acl_inc_marks_clear(o);
        return 0;
    }
    // Collects the sessions of this loop apart from those the compare merged into the first table,
    // because the resume step below is to receive just these.
    hal_brx_acl_bitmap bmp = hal_brx_flx_span_session_bmp_alloc(backend);
    bool ok = true;
    for (uint32_t t = 0; ok && t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (uint64_t i = 0; ok && i < n[t].rules.n; ++i) {
            auto *rule = static_cast<hal_acl_rule *>(n[t].rules.a[i]);
            hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
            if (!rbe)
                continue;
            const bool mirror = rbe->flags_a & HAL_BRX_FLX_A_MIRROR;
            // A mirror rule needs a session update unless it mirrors to the CPU or was copied, in
            // which case it already holds the old rule's session.
            if (mirror && !(rbe->flags_c & (HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_COPIED)) &&
                !hal_brx_flx_span_update(backend, &n[t], rule, &bmp)) {
                HAL_BRX_INFO("hal_brx_flx_span_update failed with %d", 0);
                // Read on the container's first table: a SPAN failure in any
                // table stops the fallback.
                if (owner == HAL_BRX_ACL_OWNER_NON_NFT)
                    n[0].install_flags[1] = 1;
                ok = false;
            }
            // A mirror rule gets ACL entries only if it is flow based, mirrors to the CPU or uses
            // psample; for other mirror rules the session update is all there is to do. The copied
            // mark is not tested here, so taken-over rules are passed on too.
            if (ok && (!mirror || (rbe->flags_a & HAL_BRX_FLX_A_FLOW_BASED) ||
                       (rbe->flags_c & (HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_PSAMPLE))))
                ok = hal_brx_flx_acl_rule_install(backend, rule) != 0;
        }
    if (ok) {
        ok = hal_brx_flx_span_commit(backend) != 0;
        if (!ok)
            HAL_BRX_INFO("inc_mode: span_commit failed with %d", 0);
    }
    // Sessions the old container ran and this one shares stay running: the
    // commit disabled the port-based ones before programming new sessions.
    if (ok)
        hal_brx_flx_span_sessions_resume(backend, &bmp);
    if (ok) {
        ok = hal_brx_flx_acl_plan_post_install(n) != 0;
        if (!ok)
            HAL_BRX_INFO("inc_mode: acl_plan_post_install failed with %d", 0);
    }
    // Comes last because this step puts the new ACL lists into use; sessions and rule entries have
    // to be in place by then.
    if (ok) {
        ok = hal_brx_flx_acl_plan_commit(backend, n) != 0;
        if (!ok)
            HAL_BRX_INFO("inc_mode: acl_plan_commit failed with %d", 0);
    }
    hal_brx_flx_table_be *ntbe = first_table_be(n);
    hal_brx_flx_table_be *otbe = first_table_be(o);
    if (ntbe) {
        // Done on failure as well as on success: the undo paths below find the sessions to clean
        // up through the first table's bitmap.
        bmp_merge(backend, ntbe->span_sessions, bmp);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "newtbl span session count %d",
                       static_cast<int>(hal_brx_flx_span_session_bmp_count(&ntbe->span_sessions)));
    }
    hal_brx_flx_span_session_bmp_free(backend, bmp.bits, bmp.bytes);
    if (ok) {
        if (ntbe && otbe) {
            // Sessions the new container also uses are taken out of the old bitmap before the old
            // container is scratched, so that its teardown leaves them running. With old sessions
            // 3 and 5 and new ones 5 and 9, only 3 remains for the old one.
            hal_brx_flx_span_session_bmp_unset_used(backend, otbe->span_sessions.bits, otbe->span_sessions.bytes,
                                                    ntbe->span_sessions.bits, ntbe->span_sessions.bytes);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "span session count:: oldtbl:%d newtbl: %d",
                           static_cast<int>(hal_brx_flx_span_session_bmp_count(&otbe->span_sessions)),
                           static_cast<int>(hal_brx_flx_span_session_bmp_count(&ntbe->span_sessions)));
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "scratch oldtbl- %d", static_cast<int>(owner));
        // The old container is scratched while the taken-over marks still stand on both sides, so
        // the shared counter blocks survive. The new container's marks are cleared afterwards,
        // which makes it the sole owner.
        hal_brx_flx_acl_scratch(backend, o);
        hal_brx_flx_acl_inc_marks_clear(n);
        return 1;
    }
    // The reverse of the success case: sessions the old container still uses leave the new bitmap,
    // so the cleanup below touches only those added by this attempt.
    if (ntbe && otbe)
        hal_brx_flx_span_session_bmp_unset_used(backend, ntbe->span_sessions.bits, ntbe->span_sessions.bytes,
                                                otbe->span_sessions.bits, otbe->span_sessions.bytes);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Cleanup rules in newtbl- %d", static_cast<int>(owner));
    // A commit that failed part-way leaves the new lists in the directions
    // written before it: the old container's lists go back first, so no
    // group still names an ACL of the new one when it is undone below.
    hal_brx_flx_acl_lists_restore(backend, owner, hal_brx_flx_container_backend_get(n),
                                  hal_brx_flx_container_backend_get(o));
    // Set above when a session update fails for the non-NFT owner. No full install follows in that
    // case, so the new container is scratched completely instead of being brought back to a state
    // from which the install can run again.
    if (n[0].install_flags[1]) {
        // The regions taken over go back to the old container before the
        // new one is scratched, so the old one's own teardown later deletes
        // them and releases what its rules still hold.
        each_chain_desc(n, [&](hal_brx_flx_chain_desc *desc) {
            if (taken_over(desc))
                hal_brx_copy_chain_desc(backend, desc, nullptr);
        });
        hal_brx_flx_acl_inc_marks_clear(n);
        hal_brx_flx_acl_inc_marks_clear(o);
        hal_brx_flx_acl_scratch(backend, n);
        return 0;
    }
    hal_brx_flx_acl_plan_pre_del(backend, n);
    // Runs while the copied marks are still set, as they are the record of which resources belong
    // to the old rules too. Rules that never got a chain have no descriptors to release.
    each_rule(n, [&](uint32_t, hal_acl_rule *rule) {
        hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
        if (rbe && rbe->chain_be)
            for (hal_brx_flx_rule_desc *desc : rbe->desc)
                hal_brx_flx_rule_desc_resources_release(backend, rule, desc);
    });
    // The marks are cleared only after this call, since the undo has to tell regions taken over
    // from regions created for the new container.
    hal_brx_flx_undo_chain_desc(backend, n);
    hal_brx_flx_acl_inc_marks_clear(n);
    hal_brx_flx_acl_inc_marks_clear(o);
    if (ntbe) {
        // The sessions are cleaned up while the bitmap still names them, and only then is it
        // freed. Zeroing the field afterwards lets a following full install allocate a new one, as
        // bmp_set and bmp_merge go by the null pointer.
        hal_brx_flx_span_cleanup(backend, ntbe->span_sessions.bits, ntbe->span_sessions.bytes);
        hal_brx_flx_span_session_bmp_free(backend, ntbe->span_sessions.bits, ntbe->span_sessions.bytes);
        ntbe->span_sessions = {};
    }
    return 0;
}

} // extern "C"
