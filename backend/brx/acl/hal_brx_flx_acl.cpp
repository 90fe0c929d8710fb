// Flex ACL records and classify: the container, table, chain and rule
// records hung on the daemon's ACL objects, the classification of one rule
// into pe-classes and per-direction entry counts, the interface-info cache
// and the TCAM placeholder pool of chips without ATCAM.
#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"

#include <cstdlib>
#include <cstring>

#include <hal_core.h>

#include "hal_brx_acl_bind.h"
#include "hal_brx_acl_intf.h"
#include "hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Width of an interface-name key: 15 characters and a closing zero. Lookup, insert and delete in
// the interface-info cache all hash exactly this many bytes, so they must keep using the same
// width, and the ifname field of a cached entry must be at least this long.
constexpr size_t kNameLen = 16;

template <class Vec, class T>
void vec_push(Vec &v, T item)
{
    *hal_brx::flx::vec_push_slot(v) = item;
}

// The id is set to the none value because calloc leaves 0, which would read as a real region id.
// hal_brx_flx_region_desc_free relies on it: it accepts a region only when the id is unset or the
// region was taken over.
hal_brx_flx_region_desc *region_desc_alloc(hal_brx_flx_chain_desc *desc)
{
    auto *r = HAL_BRX_CALLOC_OF(hal_brx_flx_region_desc, 1);
    r->chain_desc = desc;
    r->region_group.region_id = HAL_BRX_ACL_ID_NONE;
    return r;
}

// Frees a chain with everything hung on it. Each direction's descriptor takes its region
// descriptor along, and both assert that their SDK ids are gone, so the ACLs and regions must be
// destroyed or taken over first.
void chain_backend_free(hal_brx_flx_chain_be *cbe)
{
    if (!cbe)
        return;
    for (auto *&desc : cbe->desc) {
        hal_brx_flx_chain_desc_free(desc);
        desc = nullptr;
    }
    hal_brx_flx_key_bmp_free(cbe->key_bmp);
    hal_brx_flx_u32_list_free(&cbe->keys);
    std::free(cbe);
}

// True only for a rule whose sole action bit is accept and whose match part is entirely zero.
// Accept combined with any other action bit is not plain, and hal_brx_flx_acl_classify then gives
// the rule a backend.
bool rule_is_plain_accept(const hal_acl_rule *rule)
{
    // The comparison covers 128 bytes (16 * 8) starting at match_flags, so it also spans the
    // fields that follow it in hal_acl_rule. Moving or inserting fields there changes which rules
    // count as plain.
    static const uint8_t zero[16 * sizeof(uint64_t)] = {};
    return rule->action_flags == HAL_ACL_ACTION_ACCEPT && std::memcmp(&rule->match_flags, zero, sizeof zero) == 0;
}

// A container is an array of tables, and the name of its first table decides. Only the first six
// characters are compared, so a longer name beginning with "iprule" matches as well.
bool is_pbr_container(const hal_acl_table *container)
{
    return std::strncmp(container->name, "iprule", 6) == 0;
}

// The placeholder's region, made when it has none; false when the chip
// refuses it.
HAL_BRX_NODISCARD bool placeholder_region_make(hal_brx_flx_tcam_resource *res)
{
    // An existing region is kept, which lets release and reserve call this without knowing whether
    // the placeholder already holds one.
    if (res->region_id != HAL_BRX_ACL_ID_NONE)
        return true;
    const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, res->key_handle,
                                                 res->region_type, res->size, &res->region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR resource region %u size %u create failed: %s", res->index, res->size, kq_status_str(rc));
        res->region_id = HAL_BRX_ACL_ID_NONE;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "region %u size %u", res->index, res->size);
    return rc == KQ_STATUS_SUCCESS;
}

// The pool is a singly linked list used as a stack: the record pushed last is the first one
// obtained. The pool owns the record from here on.
void placeholder_pool_push(hal_brx_acl_module_data *data, hal_brx_flx_tcam_resource *res)
{
    res->next = static_cast<hal_brx_flx_tcam_resource *>(data->tcam_placeholder_pool);
    data->tcam_placeholder_pool = res;
}

} // namespace

extern "C" {

// ---- records -------------------------------------------------------------------

hal_brx_flx_container_be *hal_brx_flx_container_backend_alloc(void)
{
    auto *cbe = HAL_BRX_CALLOC_OF(hal_brx_flx_container_be, 1);
    cbe->ifinfo_cache_ht = hash_table_alloc(32);
    return cbe;
}

// The interface cache must already be empty and the resource pointer cleared, or the assertions
// stop the daemon. Call hal_brx_flx_ifinfo_cache_flush first; this function does not free cached
// entries itself.
void hal_brx_flx_container_backend_free(hal_brx_flx_container_be *cbe)
{
    if (!cbe)
        return;
    for (auto &list : cbe->acl_ids)
        hal_brx_acl_id_list_free(&list);
    KESTD_FATAL_ASSERT(hash_table_count(cbe->ifinfo_cache_ht) == 0);
    hash_table_free(cbe->ifinfo_cache_ht);
    KESTD_FATAL_ASSERT(cbe->resource == nullptr);
    std::free(cbe);
}

hal_brx_acl_id_list *hal_brx_flx_container_backend_acl_id_list_get(hal_brx_flx_container_be *cbe, uint32_t dir)
{
    KESTD_FATAL_ASSERT(dir < HAL_BRX_ACL_DIR_COUNT);
    return &cbe->acl_ids[dir];
}

// Finds the container record through its tables, as the container array has no direct link to it.
// A table gets a backend only once classify meets a rule in it that is not a plain accept, so the
// first tables may have none and the search goes on. Null means that no table has a backend yet.
hal_brx_flx_container_be *hal_brx_flx_container_backend_get(hal_acl_table *container)
{
    if (!container)
        return nullptr;
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        if (hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]))
            return tbe->container_be;
    return nullptr;
}

hal_brx_flx_table_be *hal_brx_flx_table_backend_get(const hal_acl_table *table)
{
    return table && table->backend_info.n ? static_cast<hal_brx_flx_table_be *>(table->backend_info.a[0]) : nullptr;
}

// Safe to repeat for each rule of a table: an existing backend is returned unchanged, and cbe is
// then ignored. Only the first call binds the table to a container.
hal_brx_flx_table_be *hal_brx_flx_table_backend_set(hal_acl_table *table, hal_brx_flx_container_be *cbe)
{
    if (hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(table))
        return tbe;
    auto *tbe = HAL_BRX_CALLOC_OF(hal_brx_flx_table_be, 1);
    tbe->name = hal_brx_table_name_get(table->table_id);
    tbe->table_id = table->table_id;
    tbe->container_be = cbe;
    // The whole grid of table types and hooks is filled at once, so hal_brx_flx_chain_backend_get
    // can return a slot for any valid pair without creating it.
    for (uint32_t t = 0; t < HAL_BRX_XXTABLES_TYPE_MAX; ++t)
        for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
            tbe->chains[t][h] = hal_brx_flx_chain_backend_alloc(tbe, t, h);
    vec_push(table->backend_info, static_cast<void *>(tbe));
    return tbe;
}

// Detaches and frees the table's backend with all its chains. The container record is only
// referenced by the table and stays allocated.
void hal_brx_flx_table_backend_unset(hal_acl_table *table)
{
    hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(table);
    if (!tbe)
        return;
    // The decrement inside this assertion is what pops the backend from the vector, so the count
    // tested next already excludes it. The array is released only when nothing else is left in it.
    KESTD_FATAL_ASSERT(tbe == ((hal_brx_flx_table_be *)(table->backend_info).a[--(table->backend_info).n]));
    if (table->backend_info.n == 0) {
        std::free(table->backend_info.a);
        table->backend_info = {};
    }
    for (uint32_t h = 0; h < HAL_BRX_CHAIN_HOOK_MAX; ++h)
        for (uint32_t t = 0; t < HAL_BRX_XXTABLES_TYPE_MAX; ++t)
            chain_backend_free(tbe->chains[t][h]);
    std::free(tbe->span_sessions.bytes);
    std::free(tbe);
}

// Makes one chain with a descriptor for each direction. The key handle starts at the none value,
// since the 0 left by calloc could pass for a handle.
hal_brx_flx_chain_be *hal_brx_flx_chain_backend_alloc(hal_brx_flx_table_be *tbe, uint32_t xxtables, uint32_t hook)
{
    auto *cbe = HAL_BRX_CALLOC_OF(hal_brx_flx_chain_be, 1);
    cbe->xxtables_name = hal_brx_table_type_name_get(xxtables);
    cbe->hook_name = hal_brx_hook_name_get(hook);
    cbe->table_be = tbe;
    cbe->xxtables = static_cast<uint8_t>(xxtables);
    cbe->hook = static_cast<uint8_t>(hook);
    cbe->key_bmp = hal_brx_flx_key_bmp_alloc();
    cbe->key_handle = HAL_BRX_ACL_ID_NONE;
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        cbe->desc[d] = hal_brx_flx_chain_desc_alloc(cbe, d);
    return cbe;
}

hal_brx_flx_chain_be *hal_brx_flx_chain_backend_get(hal_brx_flx_table_be *tbe, uint32_t xxtables, uint32_t hook)
{
    KESTD_FATAL_ASSERT((xxtables < HAL_BRX_XXTABLES_TYPE_MAX) && (hook < HAL_BRX_CHAIN_HOOK_MAX));
    return tbe->chains[xxtables][hook];
}

// Both ids start at the none value rather than calloc's 0. hal_brx_flx_chain_desc_free checks
// acl_id for it, so a descriptor that never reached the chip can be freed straight away.
hal_brx_flx_chain_desc *hal_brx_flx_chain_desc_alloc(hal_brx_flx_chain_be *cbe, uint32_t dir)
{
    KESTD_FATAL_ASSERT(dir < HAL_BRX_ACL_DIR_COUNT);
    auto *desc = HAL_BRX_CALLOC_OF(hal_brx_flx_chain_desc, 1);
    desc->chain_be = cbe;
    desc->direction = dir;
    desc->acl_id = HAL_BRX_ACL_ID_NONE;
    desc->key_handle = HAL_BRX_ACL_ID_NONE;
    desc->region_desc = region_desc_alloc(desc);
    return desc;
}

hal_brx_flx_chain_desc *hal_brx_flx_chain_desc_get(hal_brx_flx_chain_be *cbe, uint32_t dir)
{
    KESTD_FATAL_ASSERT(dir < HAL_BRX_ACL_DIR_COUNT);
    return cbe->desc[dir];
}

void hal_brx_flx_chain_desc_free(hal_brx_flx_chain_desc *desc)
{
    if (!desc)
        return;
    // The ACL must be destroyed before its descriptor goes, otherwise the id would be lost while
    // the chip still holds the object. A region that was taken over is exempt, because its ids may
    // legitimately still be set.
    if (!desc->region_desc || !(desc->region_desc->flags & HAL_BRX_FLX_REGION_TAKEN_OVER))
        KESTD_FATAL_ASSERT(desc->acl_id == 0xffffffff);
    hal_brx_flx_region_desc_free(desc->region_desc);
    hal_brx_flx_u32_list_free(&desc->keys);
    std::free(desc);
}

void hal_brx_flx_region_desc_free(hal_brx_flx_region_desc *region)
{
    if (!region)
        return;
    if (!(region->flags & HAL_BRX_FLX_REGION_TAKEN_OVER))
        KESTD_FATAL_ASSERT(region->region_group.region_id == 0xffffffff);
    // Each rule entry owns its key and action arrays, so they go before the array of entries. This
    // part runs for taken-over regions too; only the counter block below is left alone for those.
    for (uint64_t i = 0; i < region->rule_entries.n; ++i) {
        std::free(region->rule_entries.a[i].key_desc_list);
        std::free(region->rule_entries.a[i].action_list);
    }
    std::free(region->rule_entries.a);
    hal_brx_flx_u32_list_free(&region->offsets);
    std::free(region->rules.a);
    std::free(region->span_sessions.bytes);
    // A region another container took over shares its counter block with it.
    if (!(region->flags & HAL_BRX_FLX_REGION_TAKEN_OVER)) {
        std::free(region->counters.bases);
        std::free(region->counters.buffers);
        std::free(region->counters.results);
        std::free(region->counters.skips);
    }
    std::free(region);
}

hal_brx_flx_container_be *hal_brx_flx_chain_container_be(const hal_brx_flx_chain_be *cbe)
{
    return cbe && cbe->table_be ? cbe->table_be->container_be : nullptr;
}

// A rule carries at most one backend, unlike a table, whose vector is only read at its first slot.
// Null means the rule has not been classified or was skipped as a plain accept.
hal_brx_flx_rule_be *hal_brx_flx_rule_backend_get(const hal_acl_rule *rule)
{
    if (!rule || rule->backend_info.n == 0)
        return nullptr;
    KESTD_FATAL_ASSERT(((rule->backend_info).n) == 1);
    return static_cast<hal_brx_flx_rule_be *>(rule->backend_info.a[0]);
}

hal_brx_flx_rule_desc *hal_brx_flx_rule_desc_alloc(hal_brx_flx_rule_be *rbe, uint32_t dir)
{
    KESTD_FATAL_ASSERT(dir < HAL_BRX_ACL_DIR_COUNT);
    auto *desc = HAL_BRX_CALLOC_OF(hal_brx_flx_rule_desc, 1);
    desc->rule_be = rbe;
    desc->direction = dir;
    return desc;
}

hal_brx_flx_rule_desc *hal_brx_flx_rule_desc_get(hal_brx_flx_rule_be *rbe, uint32_t dir)
{
    KESTD_FATAL_ASSERT(dir < HAL_BRX_ACL_DIR_COUNT);
    return rbe->desc[dir];
}

// A new rule backend.  A chain index or family the mappings refuse leaves it
// without chain and marked failed with the mapping's text, before any hook
// move could place it in a chain it does not belong to.
static hal_brx_flx_rule_be *rule_backend_alloc(hal_brx_flx_table_be *tbe, hal_acl_table *table, hal_acl_rule *rule)
{
    auto *rbe = HAL_BRX_CALLOC_OF(hal_brx_flx_rule_be, 1);
    // The ids below need explicit none values because 0 could be a valid id or index.
    // hal_brx_flx_rule_backend_free asserts the policer and range ids against them, so a record
    // that never acquired anything can be freed.
    rbe->policer_id = HAL_BRX_ACL_POLICER_NONE;
    rbe->l4_range_src_id = rbe->l4_range_dst_id = rbe->l4_range_both_id = HAL_BRX_ACL_RANGE_NONE;
    rbe->pbr.action_index = HAL_BRX_ACL_ID_NONE;
    // The descriptors are made before the early returns that follow, so even a failed rule has one
    // for each direction and can be read and freed like the others.
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        rbe->desc[d] = hal_brx_flx_rule_desc_alloc(rbe, d);

    // The table type depends on the rule's family as well as the table id, so rules of one table
    // can land in chains of different types.
    const uint32_t xxtables = hal_acl_table_type_to_brx_table_type(table->table_id, rule->family);
    rbe->head.xxtables_type = xxtables;
    if (xxtables >= HAL_BRX_XXTABLES_TYPE_MAX) {
        rbe->flags_b |= HAL_BRX_FLX_B_FAILED;
        return rbe;
    }
    uint32_t hook = hal_acl_chain_index_to_brx_hook(rule->chain_index);
    if (hook >= HAL_BRX_CHAIN_HOOK_MAX) {
        rbe->flags_b |= HAL_BRX_FLX_B_FAILED;
        return rbe;
    }
    uint8_t inner = 0;
    // The mirror test stands first so that it runs for input rules as well. Only the move is
    // limited: a mirror rule outside the input hook goes to one of the two span hooks, picked by
    // inner, while an input rule keeps its own hook.
    if (hal_brx_flx_rule_be_mirror_flags_set(rule, rbe, &inner) && hook != HAL_BRX_HOOK_INPUT)
        hook = inner ? HAL_BRX_HOOK_INNER_SPAN : HAL_BRX_HOOK_FORWARD_SPAN;
    // This runs after the mirror move, so a rule meeting both conditions ends up in the dot1x
    // hook. The name must match in full within 255 characters; a longer name that merely begins
    // this way does not qualify.
    if ((rule->match_flags & HAL_ACL_MATCH_NAME) && std::strncmp(rule->name, "hostapd_rule", 255) == 0 &&
        xxtables == HAL_BRX_EBTABLES_FILTER && hook != HAL_BRX_HOOK_INPUT)
        hook = HAL_BRX_HOOK_FORWARD_DOT1X;
    // The hook must be final here, because classify adds the rule's entry counts and pe-classes to
    // whichever chain is stored.
    rbe->chain_be = hal_brx_flx_chain_backend_get(tbe, xxtables, hook);
    return rbe;
}

// Returns the existing backend on repeated calls, so a rule keeps its first chain. A failed record
// is attached too, which leaves its failed flag readable from the rule.
hal_brx_flx_rule_be *hal_brx_flx_rule_backend_set(hal_brx_backend *, hal_brx_flx_table_be *tbe, hal_acl_table *table,
                                                  hal_acl_rule *rule)
{
    if (hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule))
        return rbe;
    hal_brx_flx_rule_be *rbe = rule_backend_alloc(tbe, table, rule);
    vec_push(rule->backend_info, static_cast<void *>(rbe));
    return rbe;
}

// Releases a rule's record after its hardware objects are gone. The counter, policer, span
// session, port ranges and the rest checked below must already have been given back; this function
// only verifies that.
void hal_brx_flx_rule_backend_free(hal_brx_backend *backend, hal_brx_flx_rule_be *rbe)
{
    if (!rbe)
        return;
    // A copied record may still carry ids of chip objects, so the checks and the ECMP release are
    // skipped for it. Interface lists, descriptors and marks are handled for copies as well, so a
    // copy must have its own lists, descriptors and mark references.
    const bool copied = rbe->flags_c & HAL_BRX_FLX_C_COPIED;
    if (!copied) {
        KESTD_FATAL_ASSERT(rbe->counter_id == ((kq_flow_counter_id_t)0));
        KESTD_FATAL_ASSERT(rbe->policer_id == (0xFFFFFFFF));
        KESTD_FATAL_ASSERT((rbe->pbs_entry == ((void *)0)) && (rbe->span_session == ((void *)0)));
        KESTD_FATAL_ASSERT(rbe->l4_range_src_id == ((16)));
        KESTD_FATAL_ASSERT(rbe->l4_range_dst_id == ((16)));
        KESTD_FATAL_ASSERT(rbe->l4_range_both_id == ((16)));
        KESTD_FATAL_ASSERT(rbe->i2e_collapse_token == 0);
    }
    hal_brx_acl_iflist_free(&rbe->in);
    hal_brx_acl_iflist_free(&rbe->out);
    for (auto *&desc : rbe->desc) {
        std::free(desc);
        desc = nullptr;
    }
    hal_brx_pbr_held_release(backend, rbe);
    if (!copied && hal_brx_pbr_holds_ecmp(&rbe->pbr))
        hal_brx::dropped(hal_brx_pbr_ecmp_put(backend, &rbe->pbr), hal_brx::why::logged);
    // Zero stands for no mark, so only nonzero marks are given back.
    if (rbe->match_mark)
        hal_brx_acl_mark_put(backend, rbe->match_mark);
    if (rbe->set_mark)
        hal_brx_acl_mark_put(backend, rbe->set_mark);
    std::free(rbe);
}

void hal_brx_flx_rule_backend_unset(hal_brx_backend *backend, hal_acl_rule *rule)
{
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_get(rule);
    if (!rbe)
        return;
    // The decrement in the assertion pops the rule's only backend. The array is freed and the
    // vector zeroed before the record itself goes, so the rule never points at freed memory.
    KESTD_FATAL_ASSERT(rbe == ((hal_brx_flx_rule_be *)(rule->backend_info).a[--(rule->backend_info).n]));
    std::free(rule->backend_info.a);
    rule->backend_info = {};
    hal_brx_flx_rule_backend_free(backend, rbe);
}

// ---- the rule under construction ------------------------------------------------

void hal_brx_flx_acl_rule_t_init(hal_brx_flx_acl_rule_t *rule)
{
    // Old contents are overwritten, not freed. Running this on a rule that still owns lists or a
    // bitmap would lose them, so pair each init or copy with one hal_brx_flx_acl_rule_t_destroy.
    std::memset(rule, 0, sizeof *rule);
    rule->r.flx_rule.valid = 1;
    rule->key_bmp = hal_brx_flx_key_bmp_alloc();
}

// Frees the two lists and the key bitmap. After normalize the pointers inside r.flx_rule name the
// same arrays, so they are cleared by the final memset and must not be freed separately.
void hal_brx_flx_acl_rule_t_destroy(hal_brx_flx_acl_rule_t *rule)
{
    std::free(rule->key_desc_list.a);
    std::free(rule->action_list.a);
    hal_brx_flx_key_bmp_free(rule->key_bmp);
    std::memset(rule, 0, sizeof *rule);
}

// Makes an independent copy. The destination is initialised here, so it must not own anything
// beforehand, and the source must have been initialised because its bitmap is read.
void hal_brx_flx_acl_rule_t_copy(hal_brx_flx_acl_rule_t *dst, const hal_brx_flx_acl_rule_t *src)
{
    hal_brx_flx_acl_rule_t_init(dst);
    dst->r = src->r;
    dst->key1503 = src->key1503;
    // The bit count is rounded up to whole bytes: 13 bits give (13 + 7) / 8 = 2 bytes. The
    // destination bitmap comes from the same argument-free allocator that init uses for every
    // rule.
    std::memcpy(dst->key_bmp->bytes, src->key_bmp->bytes, (src->key_bmp->bits + 7) / 8);
    // Capacity is set to the element count, so the copy has no spare room. An empty list becomes a
    // null pointer with count 0, whatever capacity the source had.
    auto deep = [](auto &to, const auto &from) {
        to.n = to.capacity = from.n;
        to.a = nullptr;
        if (from.n) {
            to.a = static_cast<decltype(to.a)>(HAL_BRX_CALLOC(from.n, sizeof *from.a));
            std::memcpy(to.a, from.a, sizeof *from.a * from.n);
        }
    };
    deep(dst->key_desc_list, src->key_desc_list);
    deep(dst->action_list, src->action_list);
    // The struct assignment above also copied the source's list pointers. They are cleared so that
    // the copy does not reach into the source's arrays; normalize later points them at the copy's
    // own.
    dst->r.flx_rule.key_desc_list = nullptr;
    dst->r.flx_rule.action_list = nullptr;
}

// Points the SDK rule at the lists built beside it. Call it once the lists are complete, since the
// SDK rule borrows the arrays and does not follow later changes of their address.
void hal_brx_flx_acl_rule_t_normalize(hal_brx_flx_acl_rule_t *acl_rule)
{
    if (acl_rule->key_desc_list.n)
        acl_rule->r.flx_rule.key_desc_list = acl_rule->key_desc_list.a;
    if (acl_rule->action_list.n)
        acl_rule->r.flx_rule.action_list = acl_rule->action_list.a;
    // The counts in the SDK rule are not filled in here. Whoever adds a key or an action must have
    // kept them in step with the lists, and a mismatch is fatal.
    KESTD_FATAL_ASSERT((acl_rule->r.flx_rule.key_desc_count == ((acl_rule->key_desc_list).n)) &&
                       (acl_rule->r.flx_rule.action_count == ((acl_rule->action_list).n)));
}

// ---- classify ------------------------------------------------------------------------

void hal_brx_flx_acl_classify(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule)
{
    // Plain accepts leave before anything is allocated. They get no backend and add nothing to the
    // chain's entry counts.
    if (!table || !rule || rule_is_plain_accept(rule))
        return;
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy-engine is NULL");
        return;
    }
    // The container record is created with the first rule that needs it and then reused by later
    // rules, which ties their tables to the same container.
    if (!data->pending_container_be)
        data->pending_container_be = hal_brx_flx_container_backend_alloc();
    auto *cbe = static_cast<hal_brx_flx_container_be *>(data->pending_container_be);
    hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_set(table, cbe);
    hal_brx_flx_rule_be *rbe = hal_brx_flx_rule_backend_set(backend, tbe, table, rule);
    // Without a chain the rule was already marked failed by rule_backend_alloc. There is nowhere
    // to add its counts, so classification ends here.
    hal_brx_flx_chain_be *chain = rbe->chain_be;
    if (!chain)
        return;

    // Logs against the chain and marks the rule, but does not leave the function. The steps after
    // a failure still run, and the counts still reach the chain.
    auto fail = [&](const char *fmt, auto... args) {
        hal_brx_flx_chain_errlog(chain, fmt, args...);
        rbe->flags_b |= HAL_BRX_FLX_B_FAILED;
    };
    if (!hal_brx_flx_acl_rule_classify(backend, rule))
        rbe->flags_b |= HAL_BRX_FLX_B_FAILED;

    // Used both as a switch for the counting below and as the number of entries, 0 or 1, where no
    // interface list supplies one.
    uint32_t needs_entry = 1;
    if (rbe->flags_a & HAL_BRX_FLX_A_MIRROR) {
        hal_brx_flx_span_classify(backend, table, rule);
        if (rbe->flags_a & (HAL_BRX_FLX_A_ERSPAN | HAL_BRX_FLX_A_FLOW_BASED))
            hal_brx_flx_table_mirror_counters_update(table, rule);
        // A mirror rule takes region entries only when it is flow based, mirrors to the CPU or
        // uses psample. For other mirror rules this becomes 0: the interface counting is skipped,
        // yet a pe-class is still chosen further down.
        needs_entry = (rbe->flags_a & HAL_BRX_FLX_A_FLOW_BASED) ||
                      (rbe->flags_c & (HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_PSAMPLE));
    }

    const hal_brx_acl_iflist &in = rbe->in;
    const hal_brx_acl_iflist &out = rbe->out;
    auto has = [&](uint32_t c) { return hal_brx_flx_pe_class_bmp_test(rbe->pe_class_bmp, c); };
    auto count = [&](uint32_t dir) -> uint32_t & { return rbe->desc[dir]->entry_count; };
    if (needs_entry) {
        // Output interfaces set the egress counts first. The input side below may replace these
        // numbers, so the order of the two parts matters.
        if (has(HAL_BRX_FLX_PE_PORT_EGRESS) || has(HAL_BRX_FLX_PE_RIF_EGRESS)) {
            if (out.count > 1)
                fail("rule can match on a single output interface only");
            if (has(HAL_BRX_FLX_PE_PORT_EGRESS))
                count(HAL_BRX_ACL_DIR_EGRESS) = out.non_rif_matches;
            if (has(HAL_BRX_FLX_PE_RIF_EGRESS))
                count(HAL_BRX_ACL_DIR_RIF_EGRESS) = out.rifs;
        }
        // An empty input list passes, as the rule then does not restrict its input. With 1 input
        // and 2 outputs the rule is marked failed.
        if (in.count > 0 && in.count < out.count)
            fail("number of input interfaces (%u) cannot be less than number of output interfaces (%u)",
                 static_cast<unsigned>(in.count), static_cast<unsigned>(out.count));
        // Input router interfaces are counted at ingress when only that class is present, and at
        // router-interface egress when only that one is. With both classes nothing is set here;
        // the last step of this block sizes the egress count instead.
        if (in.rifs > 0) {
            if (!has(HAL_BRX_FLX_PE_RIF_INGRESS)) {
                if (has(HAL_BRX_FLX_PE_RIF_EGRESS))
                    count(HAL_BRX_ACL_DIR_RIF_EGRESS) = in.rifs;
                else
                    fail("key classification missing for %u input bridge interface(s)", unsigned{in.rifs});
            } else if (!has(HAL_BRX_FLX_PE_RIF_EGRESS)) {
                count(HAL_BRX_ACL_DIR_RIF_INGRESS) = in.rifs;
            }
        }
        // The first class present in the order port ingress, port egress, router-interface egress
        // takes the input count, replacing any earlier value. For example, 2 input ports and 1
        // output router interface with only the router-interface egress class first give 1, and
        // this step makes it 2. NAT rules are left out of this count.
        if (in.non_rif_matches > 0 && !(rule->action_flags & HAL_ACL_ACTION_NAT)) {
            if (has(HAL_BRX_FLX_PE_PORT_INGRESS))
                count(HAL_BRX_ACL_DIR_INGRESS) = in.non_rif_matches;
            else if (has(HAL_BRX_FLX_PE_PORT_EGRESS))
                count(HAL_BRX_ACL_DIR_EGRESS) = in.non_rif_matches;
            else if (has(HAL_BRX_FLX_PE_RIF_EGRESS))
                count(HAL_BRX_ACL_DIR_RIF_EGRESS) = in.non_rif_matches;
            else
                fail("key classification missing for %u input interface(s)", unsigned{in.non_rif_matches});
        }
        // In on router interfaces and out on one: placement writes a copy
        // per input interface into the router-interface egress region, and
        // the region must hold every one of them.
        if (in.rifs > 0 && has(HAL_BRX_FLX_PE_RIF_INGRESS) && has(HAL_BRX_FLX_PE_RIF_EGRESS) &&
            count(HAL_BRX_ACL_DIR_RIF_EGRESS) < in.count)
            count(HAL_BRX_ACL_DIR_RIF_EGRESS) = static_cast<uint32_t>(in.count);
    }
    // A tunnel interface forces a port class, and its count replaces the one set above with a
    // single entry, or 0 if the rule needs none. Input tunnels take precedence, so output tunnels
    // matter only when there are none on the input side.
    if (in.tunnels > 0) {
        hal_brx_flx_pe_class_bmp_set(&rbe->pe_class_bmp, HAL_BRX_FLX_PE_PORT_INGRESS);
        count(HAL_BRX_ACL_DIR_INGRESS) = needs_entry;
    } else if (out.tunnels > 0) {
        hal_brx_flx_pe_class_bmp_set(&rbe->pe_class_bmp, HAL_BRX_FLX_PE_PORT_EGRESS);
        count(HAL_BRX_ACL_DIR_EGRESS) = needs_entry;
    }
    // A rule that still has no class gets exactly one, so that it is placed somewhere. The tests
    // run in order: DNAT, then SNAT, then a postrouting chain or a match on the output interface
    // alone; everything else falls to port ingress.
    if (!hal_brx_flx_pe_class_has_ingress(rbe->pe_class_bmp) && !hal_brx_flx_pe_class_has_egress(rbe->pe_class_bmp)) {
        uint32_t pe = HAL_BRX_FLX_PE_PORT_INGRESS, dir = HAL_BRX_ACL_DIR_INGRESS;
        const bool egress_chain = (chain->xxtables == HAL_BRX_IPTABLES_MANGLE ||
                                   chain->xxtables == HAL_BRX_IP6TABLES_MANGLE ||
                                   chain->xxtables == HAL_BRX_EBTABLES_NAT) &&
                                  chain->hook == HAL_BRX_HOOK_POSTROUTING;
        if (rbe->flags_c & HAL_BRX_FLX_C_DNAT) {
            pe = HAL_BRX_FLX_PE_RIF_INGRESS;
            dir = HAL_BRX_ACL_DIR_RIF_INGRESS;
        } else if (rbe->flags_c & HAL_BRX_FLX_C_SNAT) {
            pe = HAL_BRX_FLX_PE_RIF_EGRESS;
            dir = HAL_BRX_ACL_DIR_RIF_EGRESS;
        } else if (egress_chain || ((rule->match_flags & HAL_ACL_MATCH_OUT_IF) &&
                                    !(rule->match_flags & HAL_ACL_MATCH_IN_IF))) {
            pe = HAL_BRX_FLX_PE_PORT_EGRESS;
            dir = HAL_BRX_ACL_DIR_EGRESS;
        }
        hal_brx_flx_pe_class_bmp_set(&rbe->pe_class_bmp, pe);
        count(dir) = needs_entry;
    }
    // The rule's own counts are overwritten above, but the chain totals only grow and are not
    // reset here. Classifying the same rule twice would therefore count its entries twice in the
    // chain.
    for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
        chain->desc[d]->entry_count += rbe->desc[d]->entry_count;
    chain->pe_class_bmp |= rbe->pe_class_bmp;
    // Any egress class sets this flag, even when the rule has an ingress class too.
    rule->egress = hal_brx_flx_pe_class_has_egress(rbe->pe_class_bmp) ? 1 : 0;
}

// ---- interface-info cache ------------------------------------------------------------

// The cache key of a name: its first 15 characters, zero-filled.
static void cache_key(const char *name, char (&key)[kNameLen])
{
    std::memset(key, 0, sizeof key);
    // The length is capped at 15, so the last byte stays zero and the key is also a valid string.
    // Names that differ only after the 15th character share one key and therefore one cache entry.
    std::memcpy(key, name, strnlen(name, sizeof key - 1));
}

static hal_brx_flx_ifinfo_cache_entry *cache_lookup(hal_brx_flx_container_be *cbe, const char *name)
{
    char key[kNameLen];
    cache_key(name, key);
    void *found = nullptr;
    return cbe && hash_table_find(cbe->ifinfo_cache_ht, key, sizeof key, &found)
               ? static_cast<hal_brx_flx_ifinfo_cache_entry *>(found)
               : nullptr;
}

// Adds a private copy of an interface's info to the container passed as arg. If the name is
// already cached the call does nothing, so the first info stored wins until the entry is removed.
void hal_brx_flx_ifinfo_cache_set(hal_brx_backend *, hal_brx_acl_ifinfo *info, uint8_t flag, void *arg)
{
    auto *cbe = static_cast<hal_brx_flx_container_be *>(arg);
    if (!cbe || !info || cache_lookup(cbe, info->ifname))
        return;
    auto *entry = HAL_BRX_CALLOC_OF(hal_brx_flx_ifinfo_cache_entry, 1);
    entry->info = *info;
    // Hashed as raw bytes: nothing may follow the name's end.
    char key[kNameLen];
    cache_key(info->ifname, key);
    std::memcpy(entry->info.ifname, key, sizeof key);
    entry->users = hash_table_alloc(8);
    // Only the lowest bit of flag is kept; other bits are dropped.
    entry->flags = flag & 1u;
    if (!hal_brx_flx_ifinfo_cache_enqueue(cbe, entry))
        hal_brx_flx_ifinfo_cache_free(entry);
}

hal_brx_flx_ifinfo_cache_entry *hal_brx_flx_ifinfo_cache_find(hal_brx_backend *, const char *name,
                                                              hal_brx_flx_container_be *cbe)
{
    return name ? cache_lookup(cbe, name) : nullptr;
}

// On success the cache owns the entry. The key is read from the entry's own ifname over the full
// 16 bytes, so that field must already be zero-filled past the name, or later lookups with a
// cleaned key will miss it.
uint8_t hal_brx_flx_ifinfo_cache_enqueue(hal_brx_flx_container_be *cbe, hal_brx_flx_ifinfo_cache_entry *entry)
{
    if (!hash_table_add(cbe->ifinfo_cache_ht, entry->info.ifname, kNameLen, entry)) {
        HAL_BRX_ERR("ERR unexpected duplicate key %s", entry->info.ifname);
        KESTD_FATAL_ASSERT(0);
        return 0;
    }
    return 1;
}

// Takes the name out of the table and does not hand the entry back. A caller that means to free or
// move the entry must get it from hal_brx_flx_ifinfo_cache_find beforehand.
void hal_brx_flx_ifinfo_cache_dequeue(hal_brx_flx_container_be *cbe, const char *name)
{
    char key[kNameLen];
    cache_key(name, key);
    hash_table_delete(cbe->ifinfo_cache_ht, key, sizeof key, nullptr);
}

// Frees each user record while removing it from the table, so the users table is empty when it is
// freed. The entry must already be out of the cache, or be removed in the same walk as in the
// flush.
void hal_brx_flx_ifinfo_cache_free(hal_brx_flx_ifinfo_cache_entry *entry)
{
    if (!entry)
        return;
    hash_table_foreach(
        entry->users,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(entry->users);
    std::free(entry);
}

// Empties the cache but keeps the table itself, so the container can be filled again. It is also
// the step that lets hal_brx_flx_container_backend_free pass its empty-cache check.
void hal_brx_flx_ifinfo_cache_flush(hal_brx_flx_container_be *cbe)
{
    if (!cbe)
        return;
    hash_table_foreach(
        cbe->ifinfo_cache_ht,
        [](void *value, void *) {
            hal_brx_flx_ifinfo_cache_free(static_cast<hal_brx_flx_ifinfo_cache_entry *>(value));
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
}

// The users naming one region leave every interface of the container's
// cache: the region's entries are gone, and a later build adds its own.
void hal_brx_flx_ifinfo_region_users_drop(hal_brx_flx_container_be *cbe, const hal_brx_flx_region_desc *region)
{
    if (!cbe)
        return;
    // Two nested walks: the outer one visits each cached interface and keeps it, the inner one
    // removes matching users. The lambdas capture nothing, so the region travels through the walk
    // argument. The const_cast only serves that argument, as the pointer is compared and never
    // written through.
    hash_table_foreach(
        cbe->ifinfo_cache_ht,
        [](void *value, void *arg) {
            hash_table_foreach(
                static_cast<hal_brx_flx_ifinfo_cache_entry *>(value)->users,
                [](void *v, void *r) {
                    if (static_cast<hal_brx_flx_ifinfo_user *>(v)->region_desc != r)
                        return HASH_TABLE_WALK_CONTINUE;
                    std::free(v);
                    return HASH_TABLE_WALK_REMOVE;
                },
                arg);
            return HASH_TABLE_WALK_CONTINUE;
        },
        const_cast<hal_brx_flx_region_desc *>(region));
}

// Records that a rule entry refers to an interface, under the region, entry offset and key index.
// Returns null if the interface is not in the container's cache. The returned record belongs to
// the cache entry and must not be freed by the caller.
hal_brx_flx_ifinfo_user *hal_brx_flx_ifinfo_rule_user_add(hal_brx_backend *backend, const char *name,
                                                          hal_brx_flx_region_desc *region, uint32_t offset,
                                                          uint32_t key_idx)
{
    hal_brx_flx_chain_desc *desc = region->chain_desc;
    hal_brx_flx_chain_be *chain = desc->chain_be;
    hal_brx_flx_ifinfo_cache_entry *entry =
        hal_brx_flx_ifinfo_cache_find(backend, name, hal_brx_flx_chain_container_be(chain));
    if (!entry)
        return nullptr;
    const hal_brx_flx_ifinfo_user key{region, key_idx, offset};
    void *found = nullptr;
    // Repeating the same triple returns the existing record. One entry that names the interface
    // under key indexes 0 and 1 gets two records, because the index is part of the key.
    if (hash_table_find(entry->users, &key, sizeof key, &found))
        return static_cast<hal_brx_flx_ifinfo_user *>(found);
    auto *user = HAL_BRX_CALLOC_OF(hal_brx_flx_ifinfo_user, 1);
    *user = key;
    // The record serves as both key and value, hashed over its whole size. Its fields must not
    // change while it is in the table, or it could no longer be found.
    if (!hash_table_add(entry->users, user, sizeof *user, user)) {
        HAL_BRX_ERR("ERR unexpected duplicate user: %s key_idx %u offset %u", hal_brx_dir_name_get(desc->direction),
                    key_idx, offset);
        KESTD_FATAL_ASSERT(0);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "table %s chain %s region %s offset %u %s key_idx %u",
                   chain->xxtables_name, chain->hook_name, hal_brx_dir_name_get(desc->direction), offset, name,
                   key_idx);
    return user;
}

// ---- TCAM placeholder pool -------------------------------------------------------------

void hal_brx_flx_acl_resource_init(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR policy_engine is NULL");
        return;
    }
    // Old pool records are dropped first, so a repeated init does not stack new placeholders on
    // top of earlier ones.
    hal_brx_flx_acl_resource_fini(data);
    // Non-atomic mode gets one placeholder spanning the whole reservable space; otherwise the
    // space is divided between two.
    const uint32_t split = hal_acl_non_atomic_update_mode() == 1 ? 1 : 2;
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(backend);
    KESTD_FATAL_ASSERT(cfg);
    const uint32_t min_rules = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_MIN_ACL_RULES);
    const uint32_t max_rules = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_MAX_ACL_RULES);
    HAL_BRX_INFO("min_acl_rules : %d max_acl_rules : %d", static_cast<int>(min_rules), static_cast<int>(max_rules));
    // The size limits must be configured as equal. The values are logged just before, so they can
    // be read when this assertion stops the daemon.
    KESTD_FATAL_ASSERT(min_rules == max_rules);
    const uint32_t tcam = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_ACL_MAX);
    // A negative setting counts as 0, since a plain conversion to unsigned would turn it into a
    // huge amount.
    const uint32_t sub = data->resource_subtractive > 0 ? static_cast<uint32_t>(data->resource_subtractive) : 0;
    // A TCAM smaller than what others take leaves nothing to reserve.
    const uint32_t size = tcam > sub ? (tcam - sub) / split : 0;
    HAL_BRX_INFO("ipv6_max_acl_tcam_size : %u resource_substractive : %u resource_split_count: %u resource_size : %u\n",
                 tcam, sub, split, size);
    static const uint32_t keys[] = {507,  508,  506,  505, 1511, 1517, 1513, 1510, 1518,
                                    1506, 1505, 502,  503, 1002, 1003, 1522, 1515, 1530};
    // One key handle is created here and stored in every placeholder, which uses it for both
    // creating and destroying its region.
    uint32_t key_handle = HAL_BRX_ACL_ID_NONE;
    const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys,
                                                   sizeof keys / sizeof keys[0], &key_handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to create ipv6 full acl key type :%s", kq_status_str(rc));
        key_handle = HAL_BRX_ACL_ID_NONE;
    }
    for (uint32_t i = 0; i < split; ++i) {
        auto *res = HAL_BRX_CALLOC_OF(hal_brx_flx_tcam_resource, 1);
        res->region_id = HAL_BRX_ACL_ID_NONE;
        res->key_handle = key_handle;
        res->region_type = 0;
        // Each region is one entry smaller than its share. With a TCAM of 1000, 200 taken and a
        // split of 2, the share is (1000 - 200) / 2 = 400 and the region size 399. The test keeps
        // a share of 0 from wrapping around.
        res->size = size ? size - 1 : 0;
        res->index = i;
        // Release makes the region and pushes the record, so with two placeholders index 1 ends up
        // at the head and is obtained first.
        hal_brx_flx_acl_resource_release(backend, res);
    }
}

// Gives a placeholder back to the pool, which takes ownership even if its region cannot be made.
// Such a record waits with no region id, and a later obtain simply skips the destroy.
void hal_brx_flx_acl_resource_release(hal_brx_backend *backend, hal_brx_flx_tcam_resource *res)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !res)
        return;
    hal_brx::dropped(placeholder_region_make(res), hal_brx::why::best_effort_cleanup);
    placeholder_pool_push(data, res);
}

// The strict counterpart of release: the record enters the pool only if its region exists or can
// be made. On 0 the caller still owns the record.
uint8_t hal_brx_flx_acl_resource_reserve(hal_brx_backend *backend, hal_brx_flx_tcam_resource *res)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !res || !placeholder_region_make(res))
        return 0;
    placeholder_pool_push(data, res);
    return 1;
}

// Takes the head placeholder and destroys its region, so that the TCAM space it held can be used
// for a real one. The caller owns the record until it passes it to release or reserve. Null means
// an empty pool or a region that could not be destroyed.
hal_brx_flx_tcam_resource *hal_brx_flx_acl_resource_obtain(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    auto *res = data ? static_cast<hal_brx_flx_tcam_resource *>(data->tcam_placeholder_pool) : nullptr;
    if (!res)
        return nullptr;
    // The region is destroyed before the record is unlinked. If the chip refuses, the placeholder
    // stays at the head of the pool with its id intact, and a later call can try again.
    if (res->region_id != HAL_BRX_ACL_ID_NONE) {
        const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, res->key_handle,
                                                     res->region_type, res->size, &res->region_id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR resource region %u destroy failed: %s", res->index, kq_status_str(rc));
            return nullptr;
        }
        res->region_id = HAL_BRX_ACL_ID_NONE;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "region %u size %u", res->index, res->size);
    }
    data->tcam_placeholder_pool = res->next;
    res->next = nullptr;
    return res;
}

// Frees the records still in the pool; one that was obtained and not returned is out of reach here
// and remains with its holder. The next pointer is read before each free.
void hal_brx_flx_acl_resource_fini(hal_brx_acl_module_data *data)
{
    if (!data)
        return;
    auto *res = static_cast<hal_brx_flx_tcam_resource *>(data->tcam_placeholder_pool);
    while (res) {
        hal_brx_flx_tcam_resource *next = res->next;
        std::free(res);
        res = next;
    }
    data->tcam_placeholder_pool = nullptr;
}

// ---- the container as a whole -----------------------------------------------------------

uint32_t hal_brx_flx_container_owner(const hal_acl_table *container)
{
    // Returns 1 for a policy-routing container, recognised by its name, and 0 for any other
    // container or for null.
    return container && is_pbr_container(container) ? 1 : 0;
}

} // extern "C"
