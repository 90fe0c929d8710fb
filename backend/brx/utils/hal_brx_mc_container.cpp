// Multicast-container manager: shared next-hop lists, shared SDK multicast
// containers under their attribute anchors, the module record and the dump.
#include "hal_brx_mc_container.h"
#include "../show/hal_brx_table_print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "../sdkwrapper/hal_brx_sdk_call.h"
#include "hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t kFilterBuckets = 32;
constexpr uint32_t kContainerBuckets = 512;
// Capacity of a list at its first add; it doubles from there: 32, 64, 128.
constexpr uint64_t kFirstCapacity = 32;
// Next hops are compared, sorted and hashed as this many raw bytes, padding and unused parts of
// data included. Two equal hops match only if whoever fills them cleared those bytes first.
constexpr size_t kNhSize = sizeof(hal_brx_mc_container_nh);

// Null while the module has no record; the functions that need the tables check for it before they
// use them.
hal_brx_mc_container_module_data *mdata()
{
    hal_brx_module *m = hal_brx_module_get(HAL_BRX_MODULE_MC_CONTAINER);
    return m ? hal_brx::data_of<HAL_BRX_MODULE_MC_CONTAINER>(m) : nullptr;
}

HAL_BRX_NODISCARD bool locked(const hal_brx_mc_container_nh_list *l)
{
    return (l->flags & HAL_BRX_MCC_NH_LIST_UPDATE_LOCKED) != 0;
}
bool is_template(const hal_brx_mc_container_nh_list *l)
{
    return (l->flags & HAL_BRX_MCC_NH_LIST_TEMPLATE) != 0;
}

// A filter is the set of next hops already in a list, used to turn duplicates away. Lists can
// share one, so it is counted; the first reference belongs to the list it is made for.
hal_brx_mc_container_nh_filter_ht *filter_new()
{
    auto *f = static_cast<hal_brx_mc_container_nh_filter_ht *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_mc_container_nh_filter_ht)));
    f->table = hash_table_alloc(kFilterBuckets);
    f->ref_count = 1;
    return f;
}

hal_brx_mc_container_nh_filter_ht *filter_hold(hal_brx_mc_container_nh_filter_ht *f)
{
    if (f)
        ++f->ref_count;
    return f;
}

// ref_count stays 0 from the zero-filled allocation. A template keeps that 0 for life, while
// hal_brx_mc_container_nh_list_alloc gives a shared list its first reference.
hal_brx_mc_container_nh_list *list_new(uint8_t flags)
{
    auto *l = static_cast<hal_brx_mc_container_nh_list *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_mc_container_nh_list)));
    l->filter = filter_new();
    l->flags = flags;
    return l;
}

// capacity counts elements, not bytes. The result can overwrite items directly because running out
// of memory does not return here. Slots past count hold no defined content.
void list_reserve(hal_brx_mc_container_nh_list *l, uint64_t capacity)
{
    l->items = static_cast<hal_brx_mc_container_nh *>(HAL_BRX_REALLOC(l->items, capacity * kNhSize));
    l->capacity = capacity;
}

// The list without its elements (array freed), with a fresh filter.
void list_empty(hal_brx_mc_container_nh_list *l)
{
    std::free(l->items);
    l->items = nullptr;
    l->count = 0;
    l->capacity = 0;
    // The filter is put, not cleared, because a list copied from this one may share it; clearing
    // would empty that list's filter as well.
    hal_brx_mc_container_nh_filter_ht_put(l->filter);
    l->filter = filter_new();
}

// An exact copy of src: array sized to src's count; dst shares src's filter.
void list_copy(hal_brx_mc_container_nh_list *dst, const hal_brx_mc_container_nh_list *src)
{
    std::free(dst->items);
    dst->items = nullptr;
    dst->count = 0;
    dst->capacity = 0;
    // An empty source leaves dst without an array, with count and capacity 0, which is the state a
    // first add expects.
    if (src->count) {
        list_reserve(dst, src->count);
        std::memcpy(dst->items, src->items, src->count * kNhSize);
        dst->count = src->count;
    }
    // Two lists that already share one filter hold two references on it, so putting before holding
    // cannot free it: the count goes from 2 to 1 and back to 2.
    hal_brx_mc_container_nh_filter_ht_put(dst->filter);
    dst->filter = filter_hold(src->filter);
}

// A list of exactly one logical port 0 stands for a container that exists on the chip but has no
// next hops. This differs from a list with count 0, for which no SDK container is made.
bool is_empty_placeholder(const hal_brx_mc_container_nh_list *l)
{
    return l->count == 1 && l->items[0].type == KQ_MC_NEXT_HOP_TYPE_LOG_PORT && l->items[0].data.log_port == 0;
}

const char *type_text(uint32_t type)
{
    return kq_mc_container_type_str(static_cast<int>(type));
}

void trace_container(const hal_brx_mc_container *c)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_MC_CONTAINER, "type %s container_id %u num_elems %u ref_count %u",
                   type_text(c->anchor->key.type), c->container_id,
                   static_cast<unsigned>(c->nh_list ? c->nh_list->count : 0), c->ref_count);
}

// The copy made by hal_brx_mc_container_nh_list_add is both key and value of its entry, so one
// free covers both.
HAL_BRX_NODISCARD int free_filter_entry(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

struct filter_log_ctx {
    int level;
};
HAL_BRX_NODISCARD int log_filter_entry(void *value, void *arg)
{
    hal_brx_mc_container_nh_log(static_cast<const hal_brx_mc_container_nh *>(value),
                                static_cast<filter_log_ctx *>(arg)->level);
    return HASH_TABLE_WALK_CONTINUE;
}

// Undoes the allocation and the count made in container_create. The entry in the anchor's table
// and the reference on the next-hop list are not touched here; callers deal with them themselves.
void container_record_free(hal_brx_mc_container_anchor_entry *anchor, hal_brx_mc_container *c)
{
    std::free(c);
    --anchor->num_containers;
}

// Frees the anchor once no container refers to it.
void anchor_release_if_unused(hal_brx_backend *backend, hal_brx_mc_container_anchor_entry *anchor)
{
    // num_containers is tested rather than the size of the table, because containers of empty
    // lists are counted but not put in the table. Going by the table would free an anchor they
    // still point to.
    if (anchor && anchor->num_containers == 0)
        hal_brx_mc_container_anchor_free(backend, anchor);
}

// ---- dump ------------------------------------------------------------------

struct dump_ctx {
    zof_out *out;
    // Anchors of other types are skipped by dump_anchor.
    uint32_t type;
};

HAL_BRX_NODISCARD int dump_container(void *value, void *arg)
{
    const auto *c = static_cast<const hal_brx_mc_container *>(value);
    zof_out *out = static_cast<dump_ctx *>(arg)->out;
    // Not tested for null: container_create gives a record its list before returning it, and takes
    // it out of the table again if the create fails.
    const hal_brx_mc_container_nh_list *l = c->nh_list;
    zof_printf(out, "    container_id: %u  refs: %u  nexthops: %u  nh_list_refs: %u  filter_ht_refs %u\n",
               c->container_id, c->ref_count, static_cast<unsigned>(l->count), l->ref_count,
               l->filter ? l->filter->ref_count : 0);
    for (uint64_t i = 0; i < l->count; ++i) {
        const hal_brx_mc_container_nh &nh = l->items[i];
        zof_printf(out, "        %u: type: %s", static_cast<unsigned>(i), kq_mc_next_hop_type_str(static_cast<int>(nh.type)));
        switch (nh.type) {
        case KQ_MC_NEXT_HOP_TYPE_VIF:
            zof_printf(out, "  vif_type: %s", kq_router_vinterface_type_str(static_cast<int>(nh.data.vif.type)));
            // Of the virtual interface types just the RIF has its number printed; the others end
            // the line here.
            if (nh.data.vif.type == KQ_ROUTER_VINTERFACE_TYPE_RIF)
                zof_printf(out, "  RIF: %u\n", nh.data.vif.id.rif);
            else
                zof_printf(out, "\n");
            break;
        case KQ_MC_NEXT_HOP_TYPE_LOG_PORT:
            zof_printf(out, "  port: 0x%08x\n", nh.data.log_port);
            break;
        case KQ_MC_NEXT_HOP_TYPE_ECMP:
            zof_printf(out, "  ecmp_id: %u\n", nh.data.ecmp_id);
            break;
        case KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP: {
            char ip[64];
            hw_ip_addr_to_str(&nh.data.tunnel_encap_ip.underlay_dip, ip);
            zof_printf(out, "  underlay_dip: %s  tunnel_id: 0x%08x\n", ip, nh.data.tunnel_encap_ip.tunnel_id);
            break;
        }
        default:
            zof_printf(out, "\n");
            break;
        }
    }
    zof_printf(out, "\n");
    return HASH_TABLE_WALK_CONTINUE;
}

HAL_BRX_NODISCARD int dump_anchor(void *value, void *arg)
{
    auto *a = static_cast<hal_brx_mc_container_anchor_entry *>(value);
    auto *ctx = static_cast<dump_ctx *>(arg);
    if (a->key.type != ctx->type)
        return HASH_TABLE_WALK_CONTINUE;
    // anchor_count is the number of indexed containers. One made for an empty list is not in the
    // table, so it is neither counted nor printed below.
    zof_printf(ctx->out, "type: %s  min_mtu: %u  fid:  %u  anchor_count: %u\n", type_text(a->key.type),
               a->key.min_mtu, a->key.fid, static_cast<unsigned>(hash_table_count(a->containers)));
    hash_table_foreach(a->containers, dump_container, ctx);
    return HASH_TABLE_WALK_CONTINUE;
}

// An anchor's records of containers the chip would not destroy (no user
// holds them), with the anchor once it has no other.
HAL_BRX_NODISCARD int kept_records_free(void *value, void *)
{
    auto *a = static_cast<hal_brx_mc_container_anchor_entry *>(value);
    hash_table_foreach(
        a->containers,
        [](void *v, void *arg) {
            auto *c = static_cast<hal_brx_mc_container *>(v);
            // A container with users stays, and with it the anchor it points to.
            if (c->ref_count)
                return HASH_TABLE_WALK_CONTINUE;
            // The list is put first, while the record that holds the pointer to it still exists.
            hal_brx_mc_container_nh_list_put(nullptr, c->nh_list);
            container_record_free(static_cast<hal_brx_mc_container_anchor_entry *>(arg), c);
            return HASH_TABLE_WALK_REMOVE;
        },
        a);
    // Containers are left that refer to this anchor, whether in its table or made for an empty
    // list, so it has to outlive this walk.
    if (a->num_containers)
        return HASH_TABLE_WALK_CONTINUE;
    hash_table_free(a->containers);
    std::free(a);
    return HASH_TABLE_WALK_REMOVE;
}

// The records of containers the chip would not destroy: no user holds them.
std::vector<hal_brx_mc_container *> kept_records()
{
    std::vector<hal_brx_mc_container *> out;
    hal_brx_mc_container_module_data *d = mdata();
    // The table is null before own_init has run and after own_free.
    if (!d || !d->anchor_ht)
        return out;
    hash_table_foreach(
        d->anchor_ht,
        [](void *value, void *arg) {
            auto *a = static_cast<hal_brx_mc_container_anchor_entry *>(value);
            hash_table_foreach(
                a->containers,
                [](void *v, void *list) {
                    auto *c = static_cast<hal_brx_mc_container *>(v);
                    // A count of 0 in the table marks a kept record: one in use has at least 1,
                    // and one the chip did destroy has left the table.
                    if (!c->ref_count)
                        static_cast<std::vector<hal_brx_mc_container *> *>(list)->push_back(c);
                    return HASH_TABLE_WALK_CONTINUE;
                },
                arg);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &out);
    return out;
}

struct mc_container_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_MC_CONTAINER;
    static constexpr const char *word = "mc_container";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_mc_container_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_mc_container_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_MC_CONTAINER>(ctx->module);
        // Run again after an end, the tables of the last bring-up stay with
        // the containers their users still hold.
        if (!d->anchor_ht)
            d->anchor_ht = hal_hash_table_zof_alloc("Backend mc_container Container Anchor Table", 32,
                                                    hal_brx_mc_container_anchor_entry_zof_print_callback, nullptr,
                                                    nullptr, 1);
        if (!d->nh_list_ht)
            d->nh_list_ht = hal_hash_table_zof_alloc("Backend mc_container NH List Table", 1024,
                                                     hal_brx_mc_container_nh_list_entry_zof_print_callback, nullptr,
                                                     nullptr, 1);
        return 1;
    }

    // The tables go with the record; their entries live only as long as
    // their users' references, so a torn-down switch has none left but the
    // records of containers the chip would not destroy, which go with them.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_mc_container_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_MC_CONTAINER>(ctx->module);
        if (d->anchor_ht) {
            // The anchors go before the list table: dropping a kept container's next-hop list may
            // free that list, which looks itself up in nh_list_ht.
            hash_table_foreach(d->anchor_ht, kept_records_free, nullptr);
            hal_hash_table_zof_free(d->anchor_ht);
        }
        if (d->nh_list_ht)
            hal_hash_table_zof_free(d->nh_list_ht);
        // Null makes a later own_init allocate new tables and lets kept_records answer with
        // nothing.
        d->anchor_ht = d->nh_list_ht = nullptr;
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(mc_container, mc_container, mc_container_module);

void hal_brx_mc_container_nh_list_init(hal_brx_mc_container_nh_list *list)
{
    (void)hal_brx_mc_container_nh_list_head_dst(list);
    list->count = 0;
}

// Frees the array but not the list record, which stays with the caller. With count and capacity
// both 0, a later add allocates a new array.
void hal_brx_mc_container_nh_list_fini(hal_brx_mc_container_nh_list *list)
{
    (void)hal_brx_mc_container_nh_list_head_dst(list);
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

extern "C" {

// ---- lists -------------------------------------------------------------------

hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_template_alloc(hal_brx_backend *)
{
    // A template is the editable form of a list: not locked, not indexed and not counted. It is
    // filled with hal_brx_mc_container_nh_list_add, turned into a shared list by
    // hal_brx_mc_container_nh_list_alloc and released with the template free, since put and free
    // turn it down.
    return list_new(HAL_BRX_MCC_NH_LIST_TEMPLATE);
}

// Appends nh unless the filter already holds an equal one, in which case the list stays as it was
// and nothing is logged.
void hal_brx_mc_container_nh_list_add(hal_brx_mc_container_nh_list *list, const hal_brx_mc_container_nh *nh)
{
    // The bytes of a locked list are its key in nh_list_ht and in the tables of the containers
    // made from it. A change would leave those entries under a key that no longer matches.
    if (locked(list)) {
        HAL_BRX_LOG_AT(1, HAL_BRX_LOG_MC_CONTAINER, "MCC: Failed to add next hop to a locked list");
        hal_brx_mc_container_nh_list_log(list, 1);
        hal_brx_mc_container_nh_log(nh, 1);
        return;
    }
    // The filter needs a copy of its own, because the list's array can move when it grows and its
    // order changes when it is sorted.
    auto *copy = static_cast<hal_brx_mc_container_nh *>(HAL_BRX_CALLOC(1, kNhSize));
    std::memcpy(copy, nh, kNhSize);
    // The add fails when an equal hop is there, which makes it the duplicate test; the copy is
    // then not taken over and is freed here.
    if (!hash_table_add(list->filter->table, copy, kNhSize, copy)) {
        std::free(copy);
        return;
    }
    // The first add finds 0 == 0 and reserves 32 slots; the 33rd finds 32 == 32 and grows the
    // array to 64.
    if (list->count == list->capacity)
        list_reserve(list, list->capacity ? list->capacity * 2 : kFirstCapacity);
    std::memcpy(&list->items[list->count++], nh, kNhSize);
}

void hal_brx_mc_container_nh_list_clone_except(hal_brx_mc_container_nh_list *dst,
                                               const hal_brx_mc_container_nh_list *src,
                                               const hal_brx_mc_container_nh *except)
{
    // Checked once up front, so that dst is not emptied and then refused hop by hop.
    if (locked(dst)) {
        HAL_BRX_ERR("ERR MCC: Failed to clone container: Locked");
        return;
    }
    // This also replaces the filter. If the old one stayed, hops that dst held before would count
    // as duplicates and be left out of the copy.
    if (dst->count)
        list_empty(dst);
    // The hops go through the normal add, so dst gets its own array and filter entries. From A, B,
    // C with except B, dst receives A and C; a null except copies the lot.
    for (uint64_t i = 0; i < src->count; ++i)
        if (!except || std::memcmp(&src->items[i], except, kNhSize) != 0)
            hal_brx_mc_container_nh_list_add(dst, &src->items[i]);
}

void hal_brx_mc_container_nh_list_clone(hal_brx_mc_container_nh_list *dst, const hal_brx_mc_container_nh_list *src)
{
    if (locked(dst)) {
        HAL_BRX_ERR("ERR MCC: Failed to clone container: Locked");
        return;
    }
    // A template may still be edited, so it is filled hop by hop into its own filter. Another list
    // becomes an exact copy that shares the filter of src.
    if (is_template(dst))
        hal_brx_mc_container_nh_list_clone_except(dst, src, nullptr);
    else
        list_copy(dst, src);
}

// Sorts by raw bytes, which need not be numeric order. What counts is that the order is the same
// for equal sets, so that lists filled in different orders end up with the same key.
void hal_brx_mc_container_nh_list_sort(hal_brx_mc_container_nh_list *list)
{
    if (locked(list)) {
        HAL_BRX_LOG_AT(1, HAL_BRX_LOG_MC_CONTAINER, "MCC: Failed to sort a locked list");
        hal_brx_mc_container_nh_list_log(list, 1);
        return;
    }
    if (list->count > 1)
        std::qsort(list->items, list->count, kNhSize,
                   [](const void *a, const void *b) { return std::memcmp(a, b, kNhSize); });
}

// Turns a template into a shared, locked list. With templates p2, p1 and p1, p2 both sort to the
// same bytes: the first call creates the list with one reference, the second returns that same
// list with two. The caller owns the reference and gives it back with put. The template is sorted
// in place but stays the caller's.
hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_alloc(hal_brx_backend *, hal_brx_mc_container_nh_list *tmpl)
{
    hal_brx_mc_container_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR nh list alloca failed, invalid mc_container engine");
        return nullptr;
    }
    // An empty list has no bytes to serve as a key, so it is not indexed and each request for one
    // gets a list of its own.
    if (tmpl->count) {
        hal_brx_mc_container_nh_list_sort(tmpl);
        void *found = nullptr;
        if (hash_table_find(d->nh_list_ht, tmpl->items, hal_brx_mc_container_nh_list_size(tmpl), &found)) {
            auto *l = static_cast<hal_brx_mc_container_nh_list *>(found);
            ++l->ref_count;
            return l;
        }
    }
    hal_brx_mc_container_nh_list *l = list_new(0);
    l->ref_count = 1;
    list_copy(l, tmpl);
    // The key is the new list's own array, not that of the template, which the caller may go on to
    // change or free.
    if (l->count && !hash_table_add(d->nh_list_ht, l->items, hal_brx_mc_container_nh_list_size(l), l)) {
        HAL_BRX_ERR("ERR MCC: unexpected duplicate key list size %u",
                    static_cast<unsigned>(hal_brx_mc_container_nh_list_size(l)));
        hal_brx_mc_container_nh_list_log(l, 1);
        // hal_brx_mc_container_nh_list_free turns down a list that still has references, so the
        // one set above is taken back first.
        l->ref_count = 0;
        hal_brx_mc_container_nh_list_free(nullptr, l);
        return nullptr;
    }
    // Set last, once the content is final and indexed; from here on add, sort and clone refuse to
    // change it.
    l->flags |= HAL_BRX_MCC_NH_LIST_UPDATE_LOCKED;
    return l;
}

// Passes the list back so that a reference can be taken and stored in one expression. A template
// comes back too, but with an error logged and no reference counted.
hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_hold(hal_brx_backend *, hal_brx_mc_container_nh_list *list)
{
    if (!list)
        return nullptr;
    if (is_template(list)) {
        HAL_BRX_ERR("ERR MCC: Cannot get reference on a template");
        hal_brx_mc_container_nh_list_log(list, 1);
        return list;
    }
    ++list->ref_count;
    return list;
}

void hal_brx_mc_container_nh_list_put(hal_brx_backend *backend, hal_brx_mc_container_nh_list *list)
{
    if (!list)
        return;
    // A template is not counted, and a count of 0 cannot go lower without wrapping or turning
    // negative; both are logged and left alone.
    if (is_template(list) || list->ref_count == 0) {
        HAL_BRX_ERR("ERR MCC: Failed to put: Template(%d) or Reference zero(%d)", is_template(list) ? 1 : 0,
                    static_cast<int>(list->ref_count));
        hal_brx_mc_container_nh_list_log(list, 1);
        return;
    }
    if (--list->ref_count == 0)
        hal_brx_mc_container_nh_list_free(backend, list);
}

// Reached from put when the last reference goes, and from hal_brx_mc_container_nh_list_alloc for a
// list that could not be indexed. It checks the count itself, so a direct call on a list in use
// changes nothing.
void hal_brx_mc_container_nh_list_free(hal_brx_backend *, hal_brx_mc_container_nh_list *list)
{
    hal_brx_mc_container_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR nh list free failed, invalid mc_container engine");
        return;
    }
    if (!list)
        return;
    if (is_template(list) || list->ref_count != 0) {
        HAL_BRX_ERR("ERR MCC: Failed to free: Template(%d) or Reference not zero(%d)", is_template(list) ? 1 : 0,
                    static_cast<int>(list->ref_count));
        hal_brx_mc_container_nh_list_log(list, 1);
        return;
    }
    list->flags &= static_cast<uint8_t>(~HAL_BRX_MCC_NH_LIST_UPDATE_LOCKED);
    if (list->count) {
        // Only the indexed list itself leaves the table: a list that failed
        // to go in must not take the equal one that is there out.
        void *found = nullptr;
        if (hash_table_find(d->nh_list_ht, list->items, hal_brx_mc_container_nh_list_size(list), &found) &&
            found == list)
            hash_table_delete(d->nh_list_ht, list->items, hal_brx_mc_container_nh_list_size(list), nullptr);
    }
    // The array served as the key for the lookup and delete above, so it must not go before them.
    std::free(list->items);
    hal_brx_mc_container_nh_filter_ht_put(list->filter);
    std::free(list);
}

// A template is not in nh_list_ht, so there is nothing to look up. Its filter is put rather than
// freed, because a list made from this template shares it and may live on.
void hal_brx_mc_container_nh_list_template_free(hal_brx_backend *, hal_brx_mc_container_nh_list *tmpl)
{
    if (!tmpl)
        return;
    if (!is_template(tmpl)) {
        HAL_BRX_ERR("ERR MCC: Failed to free template");
        hal_brx_mc_container_nh_list_log(tmpl, 1);
        return;
    }
    std::free(tmpl->items);
    hal_brx_mc_container_nh_filter_ht_put(tmpl->filter);
    std::free(tmpl);
}

// Drops one list's reference. After a template with one filter is turned into a shared list the
// count is 2, and the filter goes when the second of the two lists is released.
void hal_brx_mc_container_nh_filter_ht_put(hal_brx_mc_container_nh_filter_ht *filter)
{
    if (!filter)
        return;
    if (filter->ref_count == 0) {
        HAL_BRX_ERR("ERR Failed to release filtering table: Reference is zero");
        hal_brx_mc_container_nh_filter_ht_log(filter, 1);
        return;
    }
    if (--filter->ref_count == 0)
        hal_brx_mc_container_nh_filter_ht_free(filter);
}

void hal_brx_mc_container_nh_filter_ht_free(hal_brx_mc_container_nh_filter_ht *filter)
{
    if (!filter)
        return;
    if (filter->ref_count != 0) {
        HAL_BRX_ERR("ERR MCC: Failed to free filtering table: Reference not zero (%d)",
                    static_cast<int>(filter->ref_count));
        return;
    }
    // Frees the next-hop copies while the table can still reach them; the table itself follows.
    hash_table_foreach(filter->table, free_filter_entry, nullptr);
    hash_table_free(filter->table);
    std::free(filter);
}

// ---- containers ------------------------------------------------------------------

hal_brx_mc_container_anchor_entry *hal_brx_mc_container_anchor_find_alloc(hal_brx_backend *,
                                                                          const kq_mc_container_attributes_t *key)
{
    hal_brx_mc_container_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR anchor find failed, invalid mc_container engine");
        return nullptr;
    }
    void *found = nullptr;
    // The key is matched over its full size, padding included, so a caller must clear the
    // structure before filling it, as hal_brx_mc_container_alloc does.
    if (hash_table_find(d->anchor_ht, key, sizeof *key, &found))
        return static_cast<hal_brx_mc_container_anchor_entry *>(found);
    auto *a = static_cast<hal_brx_mc_container_anchor_entry *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_mc_container_anchor_entry)));
    a->key = *key;
    // Indexed under the key inside the new record, which lives as long as the entry, and not under
    // the caller's structure.
    if (!hash_table_add(d->anchor_ht, &a->key, sizeof a->key, a)) {
        HAL_BRX_ERR("ERR unexpected duplicate key type %s min_mtu %u fid %u", type_text(key->type), key->min_mtu,
                    key->fid);
        std::free(a);
        return nullptr;
    }
    // Allocated after the insert has succeeded, so the failure above has just the record to free.
    // A new anchor starts with no containers; the caller must add one or release it.
    a->containers = hash_table_alloc(kContainerBuckets);
    return a;
}

// Meant for an anchor without containers: it does not look for remaining ones, which would be left
// with a dangling anchor pointer. anchor_release_if_unused makes that check.
void hal_brx_mc_container_anchor_free(hal_brx_backend *, hal_brx_mc_container_anchor_entry *anchor)
{
    hal_brx_mc_container_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR anchor free failed, invalid mc_container engine");
        return;
    }
    // Taken out of the table first, because the key lies inside the record freed below.
    hash_table_delete(d->anchor_ht, &anchor->key, sizeof anchor->key, nullptr);
    hash_table_free(anchor->containers);
    std::free(anchor);
}

// Creates the record for a list nobody shares yet (the SDK container too,
// unless the list is empty).
static hal_brx_mc_container *container_create(hal_brx_mc_container_anchor_entry *anchor,
                                              hal_brx_mc_container_nh_list *list)
{
    auto *c = static_cast<hal_brx_mc_container *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_mc_container)));
    c->ref_count = 1;
    c->anchor = anchor;
    // Counted at once, so that the failure paths below can undo everything through
    // container_record_free.
    ++anchor->num_containers;
    // An empty list gets a record with container_id 0 and no SDK container. It is not indexed
    // either, so two requests with empty lists give two separate records.
    if (!list->count) {
        c->nh_list = hal_brx_mc_container_nh_list_hold(nullptr, list);
        return c;
    }
    // Indexed before the SDK call, so that a duplicate shows up while there is still nothing on
    // the chip to undo.
    if (!hash_table_add(anchor->containers, list->items, hal_brx_mc_container_nh_list_size(list), c)) {
        HAL_BRX_ERR("ERR unexpected duplicate nh_list num_elems %u", static_cast<unsigned>(list->count));
        hal_brx_mc_container_nh_list_log(list, 1);
        container_record_free(anchor, c);
        return nullptr;
    }
    kq_status_t st;
    // The placeholder's port 0 is not passed to the SDK: the container is created with a null list
    // and a count of 0.
    if (is_empty_placeholder(list)) {
        st = kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &c->container_id, nullptr, 0, &anchor->key);
        HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_CREATE, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed to create empty container");
    } else {
        st = kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &c->container_id, list->items,
                                     static_cast<uint32_t>(list->count), &anchor->key);
        HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_CREATE, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed for nh_list num_elems %u: %s", static_cast<unsigned>(list->count),
                        kq_status_str(st));
    }
    if (st != KQ_STATUS_SUCCESS) {
        // Takes back the index entry, then the record. No reference on the list has been taken
        // yet, so there is none to put.
        hash_table_delete(anchor->containers, list->items, hal_brx_mc_container_nh_list_size(list), nullptr);
        container_record_free(anchor, c);
        return nullptr;
    }
    // The container's own reference, on top of the caller's, which the caller still has to put.
    // hal_brx_mc_container_free gives this one back.
    c->nh_list = hal_brx_mc_container_nh_list_hold(nullptr, list);
    return c;
}

hal_brx_mc_container *hal_brx_mc_container_alloc(hal_brx_backend *backend, uint32_t type, uint32_t min_mtu,
                                                 uint16_t fid, hal_brx_mc_container_nh_list *list)
{
    // Allows the result of a failed list allocation to be passed straight in.
    if (!list)
        return nullptr;
    kq_mc_container_attributes_t key;
    // Clears padding and unset fields as well: the anchor is looked up by the raw bytes of this
    // key, and stray ones would give equal attributes separate anchors.
    std::memset(&key, 0, sizeof key);
    key.type = type;
    key.min_mtu = min_mtu;
    key.fid = fid;
    hal_brx_mc_container_anchor_entry *anchor = hal_brx_mc_container_anchor_find_alloc(backend, &key);
    if (!anchor)
        return nullptr;
    hal_brx_mc_container *c = nullptr;
    void *found = nullptr;
    // Containers are shared per anchor: the same list under another type, min_mtu or fid gets a
    // container of its own. A second request with equal attributes and next hops finds the first
    // record and raises its count from 1 to 2.
    if (list->count &&
        hash_table_find(anchor->containers, list->items, hal_brx_mc_container_nh_list_size(list), &found)) {
        c = static_cast<hal_brx_mc_container *>(found);
        // The record found may have a count of 0 if the chip refused to destroy it earlier.
        // Raising it to 1 puts that container back in use without an SDK call.
        ++c->ref_count;
    } else {
        c = container_create(anchor, list);
        if (!c) {
            // No container outlives its anchor, nor does an anchor outlive
            // its last container (also after a refused create).
            anchor_release_if_unused(backend, anchor);
            return nullptr;
        }
    }
    trace_container(c);
    return c;
}

// Adds a user and returns the container, so that a reference can be taken while storing it; each
// hold needs its own put.
hal_brx_mc_container *hal_brx_mc_container_hold(hal_brx_backend *, hal_brx_mc_container *container)
{
    if (container)
        ++container->ref_count;
    return container;
}

// False means that the last reference went but the chip refused to destroy the container, whose
// record then stays with a count of 0. In the other cases the answer is true, also for null and
// for a count that was already 0.
bool hal_brx_mc_container_put(hal_brx_backend *backend, hal_brx_mc_container *container)
{
    if (!container)
        return true;
    if (container->ref_count == 0) {
        HAL_BRX_ERR("ERR MCC: Failed to release container - Reference zero");
        hal_brx_mc_container_log(container, 1);
        return true;
    }
    if (--container->ref_count == 0)
        return hal_brx_mc_container_free(backend, container);
    return true;
}

// Called by put for the last reference and by hal_brx_mc_container_kept_retry for records an
// earlier try left behind. Both arrive with a count of 0; with users left it logs and changes
// nothing.
bool hal_brx_mc_container_free(hal_brx_backend *backend, hal_brx_mc_container *container)
{
    if (!container)
        return true;
    if (container->ref_count != 0) {
        HAL_BRX_ERR("ERR MCC:Failed to free container - Reference not zero");
        hal_brx_mc_container_log(container, 1);
        return true;
    }
    // Anchor and list are read now because they are still needed after the record has been freed.
    hal_brx_mc_container_anchor_entry *anchor = container->anchor;
    trace_container(container);
    hal_brx_mc_container_nh_list *list = container->nh_list;
    // An id of 0 means that no SDK container was made, as for an empty list, so there is nothing
    // to destroy.
    if (container->container_id) {
        // The SDK gets the address of a copy, so the record keeps its id for the log line and for
        // a later try.
        kq_mc_container_id_t id = container->container_id;
        const kq_status_t st = kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &id, nullptr, 0, nullptr);
        HAL_BRX_SDK_TRACE(mc_container_set, KQ_ACCESS_CMD_DESTROY, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed for type %s container_id %u num_elems %u: %s", type_text(anchor->key.type),
                        container->container_id, static_cast<unsigned>(list->count), kq_status_str(st));
            // The chip keeps it: so does its record, found by its next hops,
            // which the next container of the same next hops takes over.
            return false;
        }
    }
    // Must come before the list is put: that may free the array which is the key here.
    if (list->count)
        hash_table_delete(anchor->containers, list->items, hal_brx_mc_container_nh_list_size(list), nullptr);
    hal_brx_mc_container_nh_list_put(backend, list);
    container_record_free(anchor, container);
    // Last, because the line above lowers the anchor's count and reads the anchor to do so; if
    // this was its last container, the anchor goes now.
    anchor_release_if_unused(backend, anchor);
    return true;
}

uint8_t hal_brx_mc_container_kept_retry(hal_brx_backend *backend)
{
    // Gathered first: a record that goes leaves its anchor's table.
    std::vector<hal_brx_mc_container *> kept = kept_records();
    uint32_t left = 0;
    // Once one destroy fails the rest are not tried, only counted. Of five records with the third
    // refused, two go, left ends at 3 and the answer is 0. The pointers gathered stay valid,
    // because freeing one container does not free another and an anchor goes only with its last
    // one.
    for (hal_brx_mc_container *c : kept)
        if (left || !hal_brx_mc_container_free(backend, c))
            ++left;
    return left == 0;
}

uint32_t hal_brx_mc_container_kept_count(void)
{
    // Found by walking the tables on each call; there is no counter to keep in step.
    return static_cast<uint32_t>(kept_records().size());
}

void hal_brx_mc_container_info_dump(hal_brx_backend *, zof_out *out, uint32_t type)
{
    // The heading is printed even when the module has no record, so the dump then shows an empty
    // section.
    zof_printf(out, "\nMC containers:\n================\n");
    hal_brx_mc_container_module_data *d = mdata();
    if (!d)
        return;
    dump_ctx ctx{out, type};
    hash_table_foreach(d->anchor_ht, dump_anchor, &ctx);
}

// ---- records in the log -------------------------------------------------------------

void hal_brx_mc_container_log(const hal_brx_mc_container *container, int level)
{
    if (!container)
        return;
    HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: container-id %d ref-count %d",
                   static_cast<int>(container->container_id), static_cast<int>(container->ref_count));
    hal_brx_mc_container_nh_list_log(container->nh_list, level);
}

// Logs the hops in array order and then those of the filter, so a hop held in both appears twice.
// The error paths above call this with templates and locked lists alike.
void hal_brx_mc_container_nh_list_log(const hal_brx_mc_container_nh_list *list, int level)
{
    if (!list)
        return;
    for (uint64_t i = 0; i < list->count; ++i)
        hal_brx_mc_container_nh_log(&list->items[i], level);
    hal_brx_mc_container_nh_filter_ht_log(list->filter, level);
    HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: ref-count %d, update-locked %d, is-template %d",
                   static_cast<int>(list->ref_count), locked(list) ? 1 : 0, is_template(list) ? 1 : 0);
}

void hal_brx_mc_container_nh_filter_ht_log(const hal_brx_mc_container_nh_filter_ht *filter, int level)
{
    if (!filter)
        return;
    HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: mc-nh-filter-table -");
    filter_log_ctx ctx{level};
    hash_table_foreach(filter->table, log_filter_entry, &ctx);
    HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: ref-count %d", static_cast<int>(filter->ref_count));
}

// type tells which member of data is meaningful, so the cases read just their own; an unknown type
// is logged without touching data.
void hal_brx_mc_container_nh_log(const hal_brx_mc_container_nh *nh, int level)
{
    if (!nh)
        return;
    switch (nh->type) {
    case KQ_MC_NEXT_HOP_TYPE_VIF:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: nh-type vif");
        hal_brx_router_vinterface_log(nh, level);
        break;
    case KQ_MC_NEXT_HOP_TYPE_LOG_PORT:
        // The port is written in decimal and in hex: 65536 shows as 65536(0x10000).
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: nh-type logical port, logical-port-id %d(%#x)",
                       static_cast<int>(nh->data.log_port), nh->data.log_port);
        break;
    case KQ_MC_NEXT_HOP_TYPE_ECMP:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: nh-type ecmp, ecmp-id %d",
                       static_cast<int>(nh->data.ecmp_id));
        break;
    case KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP: {
        char ip[64];
        hw_ip_addr_to_str(&nh->data.tunnel_encap_ip.underlay_dip, ip);
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: nh-type tunnel encap ip %s tunnel_id 0x%x", ip,
                       nh->data.tunnel_encap_ip.tunnel_id);
        break;
    }
    default:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: nh-type invalid");
        break;
    }
}

// Expects a next hop of type VIF and does not check it; hal_brx_mc_container_nh_log calls it from
// that case. The RIF is the one type logged with its number.
void hal_brx_router_vinterface_log(const hal_brx_mc_container_nh *nh, int level)
{
    switch (nh->data.vif.type) {
    case KQ_ROUTER_VINTERFACE_TYPE_RIF:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: vif-type : rif %d",
                       static_cast<int>(nh->data.vif.id.rif));
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_IPINIP:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: vif-type : ip-in-ip");
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_MPLS:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: vif-type : mpls");
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_VXLAN:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: vif-type : vxlan");
        break;
    default:
        HAL_BRX_LOG_AT(level, HAL_BRX_LOG_MC_CONTAINER, "MCC: vif-type : invalid");
        break;
    }
}

} // extern "C"
