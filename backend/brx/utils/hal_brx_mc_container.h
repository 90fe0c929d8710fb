// Multicast-container manager (MC_CONTAINER) module (HAL_BRX_MODULE_MC_CONTAINER):
// shares the SDK's multicast containers between their users.
//
// Two levels of sharing, both reference counted:
//  - next-hop lists by content: a caller builds a private template, then
//    exchanges it for the one shared, locked list with the same set of next
//    hops (order and duplicates do not matter);
//  - containers by attributes (type, minimum MTU, FID: one anchor each) and
//    list content: an SDK container is created only when no equal one exists.
//
// Calling order of every user:
//  1. _nh_list_template_alloc, then one _nh_list_add per next hop (or a clone
//     of a template the user keeps);
//  2. _nh_list_alloc on the template (the shared list, with a reference);
//  3. _alloc with the shared list (the container takes its own list reference);
//  4. _nh_list_put on the shared list, _nh_list_template_free on the template;
//  5. a container whose container_id equals the one held before is the same
//     container again: put the new reference; otherwise switch and put the old;
//  6. _put when the container is no longer needed.
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <kq_api_mc.h>
#include <zof.h>

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

// One multicast next hop in the SDK's form (28 bytes).  It is compared,
// sorted and hashed as raw bytes: zero the whole record before filling it.
typedef kq_mc_next_hop_t hal_brx_mc_container_nh;

// The de-duplication set of a list under construction: 28-byte next hops,
// each value the table's own heap copy.
struct hal_brx_mc_container_nh_filter_ht {
    hash_table_t *table;
    uint32_t ref_count;
};

#define HAL_BRX_MCC_NH_LIST_UPDATE_LOCKED 0x1u  // shared: the elements never change
#define HAL_BRX_MCC_NH_LIST_TEMPLATE 0x2u       // private to the caller that made it

struct hal_brx_mc_container_nh_list {
    uint64_t count;
    uint64_t capacity;
    hal_brx_mc_container_nh *items;  // owned; the key of a locked list in the tables
    hal_brx_mc_container_nh_filter_ht *filter;  // a reference
    uint32_t ref_count;
    uint8_t flags;
};

// One per distinct attribute set; its key is also the SDK attribute block.
struct hal_brx_mc_container_anchor_entry {
    kq_mc_container_attributes_t key;
    hash_table_t *containers;  // by the element bytes of their lists (not owned)
    uint32_t num_containers;   // every container of the anchor, empty-list ones included
};

struct hal_brx_mc_container {
    uint32_t container_id;  // the SDK's; 0 while none exists
    hal_brx_mc_container_nh_list *nh_list;  // a reference
    hal_brx_mc_container_anchor_entry *anchor;  // the owner, not a reference
    uint32_t ref_count;
};

struct hal_brx_mc_container_module_data {
    hash_table_t *anchor_ht;   // "Backend mc_container Container Anchor Table"
    hash_table_t *nh_list_ht;  // "Backend mc_container NH List Table"
};

HAL_BRX_MODULE_DECLARE(mc_container, mc_container, hal_brx_module_chip_ops, hal_brx_mc_container_module_data);

// ---- lists -----------------------------------------------------------------

hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_template_alloc(hal_brx_backend *backend);
// Appends a copy unless the list already holds those 28 bytes; a locked list
// is refused (logged).
void hal_brx_mc_container_nh_list_add(hal_brx_mc_container_nh_list *list, const hal_brx_mc_container_nh *nh);
// Copies src into the unlocked dst (a template dst is de-duplicated).
void hal_brx_mc_container_nh_list_clone(hal_brx_mc_container_nh_list *dst, const hal_brx_mc_container_nh_list *src);
// Rebuilds the unlocked dst from src without every element equal to except
// (NULL: none).
void hal_brx_mc_container_nh_list_clone_except(hal_brx_mc_container_nh_list *dst,
                                               const hal_brx_mc_container_nh_list *src,
                                               const hal_brx_mc_container_nh *except);
// Sorts the unlocked list by the raw bytes of its next hops.
void hal_brx_mc_container_nh_list_sort(hal_brx_mc_container_nh_list *list);
// The shared list with the template's elements, with a new reference; NULL
// on failure.  Sorts the template.
hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_alloc(hal_brx_backend *backend,
                                                                 hal_brx_mc_container_nh_list *tmpl);
hal_brx_mc_container_nh_list *hal_brx_mc_container_nh_list_hold(hal_brx_backend *backend,
                                                                hal_brx_mc_container_nh_list *list);
void hal_brx_mc_container_nh_list_put(hal_brx_backend *backend, hal_brx_mc_container_nh_list *list);
void hal_brx_mc_container_nh_list_free(hal_brx_backend *backend, hal_brx_mc_container_nh_list *list);
void hal_brx_mc_container_nh_list_template_free(hal_brx_backend *backend, hal_brx_mc_container_nh_list *tmpl);
void hal_brx_mc_container_nh_filter_ht_put(hal_brx_mc_container_nh_filter_ht *filter);
void hal_brx_mc_container_nh_filter_ht_free(hal_brx_mc_container_nh_filter_ht *filter);

// ---- containers --------------------------------------------------------------

// The container for these attributes and this list content, with a new
// reference; created in the SDK when new; NULL on failure.
hal_brx_mc_container *hal_brx_mc_container_alloc(hal_brx_backend *backend, uint32_t type, uint32_t min_mtu,
                                                 uint16_t fid, hal_brx_mc_container_nh_list *list);
hal_brx_mc_container *hal_brx_mc_container_hold(hal_brx_backend *backend, hal_brx_mc_container *container);
// Drops a reference; the last one destroys the SDK container and frees the
// record (and its anchor when that was the anchor's last container).  false
// when the chip refused the destroy: the record then stays, held by no one,
// and the next allocation of the same next hops takes it over.
HAL_BRX_NODISCARD bool hal_brx_mc_container_put(hal_brx_backend *backend, hal_brx_mc_container *container);
HAL_BRX_NODISCARD bool hal_brx_mc_container_free(hal_brx_backend *backend, hal_brx_mc_container *container);
// Destroys again the SDK containers whose records are kept held by no one
// (their destroy was refused), up to the first the chip refuses again
// (logged).  Answers 1 when none is kept.  A user calls it before its own
// work, so the retry of the operation that left one takes it back.
HAL_BRX_NODISCARD uint8_t hal_brx_mc_container_kept_retry(hal_brx_backend *backend);
// How many records of containers the chip would not destroy are kept.
uint32_t hal_brx_mc_container_kept_count(void);
hal_brx_mc_container_anchor_entry *hal_brx_mc_container_anchor_find_alloc(hal_brx_backend *backend,
                                                                          const kq_mc_container_attributes_t *key);
void hal_brx_mc_container_anchor_free(hal_brx_backend *backend, hal_brx_mc_container_anchor_entry *anchor);
// Writes the anchors and containers of one container type.
void hal_brx_mc_container_info_dump(hal_brx_backend *backend, zof_out *out, uint32_t type);

// ---- records in the log (level 0 critical, 1 error, 3 information, 4 debug) --

void hal_brx_mc_container_log(const hal_brx_mc_container *container, int level);
void hal_brx_mc_container_nh_list_log(const hal_brx_mc_container_nh_list *list, int level);
void hal_brx_mc_container_nh_filter_ht_log(const hal_brx_mc_container_nh_filter_ht *filter, int level);
void hal_brx_mc_container_nh_log(const hal_brx_mc_container_nh *nh, int level);
void hal_brx_router_vinterface_log(const hal_brx_mc_container_nh *nh, int level);

} // extern "C"

// ---- list accessors -------------------------------------------------------------

inline uint64_t hal_brx_mc_container_nh_list_count(const hal_brx_mc_container_nh_list *list)
{
    return list->count;
}
// The element array's size in bytes: the list's key length in the tables.
inline uint64_t hal_brx_mc_container_nh_list_size(const hal_brx_mc_container_nh_list *list)
{
    return list->count * sizeof(hal_brx_mc_container_nh);
}
inline const hal_brx_mc_container_nh *hal_brx_mc_container_nh_list_items(const hal_brx_mc_container_nh_list *list)
{
    return list->items;
}
// The writable element array, reset without freeing, and freeing the array:
// for unlocked lists only (a locked list here is a broken invariant).
inline hal_brx_mc_container_nh *hal_brx_mc_container_nh_list_head_dst(hal_brx_mc_container_nh_list *list)
{
    if (list->flags & HAL_BRX_MCC_NH_LIST_UPDATE_LOCKED)
        hal_brx_module_fatal("!nh_list->update_locked", __FILE__, __LINE__);
    return list->items;
}
void hal_brx_mc_container_nh_list_init(hal_brx_mc_container_nh_list *list);
void hal_brx_mc_container_nh_list_fini(hal_brx_mc_container_nh_list *list);
