// The hardware frame of the reflexive ACLs: key types, slot arrays with their
// packet counters, slot bitmaps, the region views the ACL core fills, the
// re-install of every valid slot and the trap-group policer node.
#include "hal_brx_rflx_flx.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "acl/hal_brx_acl_bind.h"
#include "acl/hal_brx_acl_leftover.h"
#include "acl/hal_brx_acl_res.h"
#include "host_ifc/hal_brx_host_ifc_policer.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "hal_brx_rflx.h"
#include "core/hal_brx_sdk_handle.h"
#include "host_ifc/hal_brx_trap_groups.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// The two key lists share eight ids and differ in one: 1526 on ingress, 1527 on egress. acl_init
// copies a list into the ACL's own key array, because the same ids have to be given to the SDK
// again when the key type is deleted.
constexpr uint32_t kIrflxKeys[] = {1515, 1522, 500, 501, 505, 1000, 1001, 1526, 1002};
constexpr uint32_t kErflxKeys[] = {1515, 1522, 1527, 505, 1002, 500, 501, 1000, 1001};

// "/config/rflx/trapgroup_pol_rate"; starts at its default.
uint32_t rflx_tg_pol_rate = 500;
HAL_BRX_RESET_TO_START(rflx_tg_pol_rate);

const char *dir_word(const hal_brx_flx_rflx_acl *acl)
{
    // Any direction other than ingress reads as "erflx", so the direction must be set before this
    // word is used in a log line.
    return acl->direction == HAL_BRX_ACL_DIR_RIF_INGRESS ? "irflx" : "erflx";
}

void key_push(hal_brx_flx_rflx_acl *acl, uint32_t key)
{
    // Appends one id and doubles the array when it is full. The first push allocates 32 entries,
    // so the nine ids of either list fit in a single allocation.
    auto &k = acl->keys;
    if (k.count == k.capacity) {
        k.capacity = k.capacity ? k.capacity * 2 : 32;
        auto *grown = HAL_BRX_CALLOC_OF(uint32_t, k.capacity);
        // On the first push there is no old array, and the test keeps memcpy away from a null
        // source.
        if (k.count)
            std::memcpy(grown, k.keys, k.count * sizeof(uint32_t));
        std::free(k.keys);
        k.keys = grown;
    }
    k.keys[k.count++] = key;
}

void view_reset(hal_brx_flx_rflx_rule_region *view)
{
    *view = {};
    // Zeroing is not enough, since "no region" is marked by HAL_BRX_RFLX_REGION_NONE and the
    // tear-down compares against that value.
    view->region_group.region_id = HAL_BRX_RFLX_REGION_NONE;
}

void view_set(hal_brx_flx_rflx_rule_region *view, const hal_brx_flx_rflx_region &region, uint32_t size)
{
    // A view borrows the region's arrays and owns nothing. Both views of an ACL point at the same
    // rules and counters, so an entry written through one is seen through the other. They must be
    // reset before the arrays are freed.
    view->start_offset = 0;
    view->region_group = region.region_group;
    view->size = view->size_again = size;
    view->rules = region.rules.rules;
    view->counter_ids = region.rules.counter_ids;
}

// Slot counters whose destroy the chip refused: destroyed again by the next
// start or tear-down of the reflexive ACLs.
std::vector<kq_flow_counter_id_t> kept_counters;
HAL_BRX_RESET(rflx_kept_counters)
{
    kept_counters.clear();
}

// Every counter taken so far back to the SDK (one the chip keeps, to
// kept_counters), both arrays freed (with the lists their entries own).
void region_rules_release(hal_brx_backend *backend, hal_brx_flx_rflx_region *region)
{
    // A zero id means that no counter was taken for the slot. This lets the loop run over an array
    // that region_init filled only in part, and the null tests cover a region that was never
    // built.
    for (uint32_t i = 0; region->rules.counter_ids && i < region->rules.count; ++i)
        if (region->rules.counter_ids[i]) {
            const kq_status_t st = hal_brx_acl_packet_counter_unset(backend, region->rules.counter_ids[i]);
            // A counter the SDK no longer knows counts as destroyed; any other failure keeps the
            // id for a later retry.
            if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
                kept_counters.push_back(region->rules.counter_ids[i]);
        }
    for (uint32_t i = 0; region->rules.rules && i < region->rules.count; ++i) {
        // The lists hang off the individual entries, so they have to go before the array that
        // holds their pointers.
        std::free(region->rules.rules[i].key_desc_list);
        std::free(region->rules.rules[i].action_list);
    }
    std::free(region->rules.rules);
    std::free(region->rules.counter_ids);
    // The cleared record makes a second call harmless. That does happen: region_init releases
    // after a failure, then acl_init runs acl_deinit, which releases again.
    region->rules = {};
}

HAL_BRX_NODISCARD bool region_init(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl, uint32_t rules_max)
{
    // Prepares host memory and takes one packet counter per slot up front; no SDK region is
    // created here, so the region id stays at its "none" mark. It is all or nothing: one missing
    // counter gives back those already taken.
    hal_brx_flx_rflx_region &region = acl->region;
    region.size = rules_max;
    region.region_group.region_id = HAL_BRX_RFLX_REGION_NONE;
    // The count is set before any counter is taken, so a release halfway through still walks the
    // whole array and skips the zero ids.
    region.rules.count = rules_max;
    // With a maximum of 0 one element is still allocated, which leaves the pointers non-null while
    // the count is 0.
    region.rules.rules = HAL_BRX_CALLOC_OF(kq_flex_acl_rule_t, rules_max ? rules_max : 1);
    region.rules.counter_ids = HAL_BRX_CALLOC_OF(kq_flow_counter_id_t, rules_max ? rules_max : 1);
    for (uint32_t i = 0; i < rules_max; ++i) {
        kq_flow_counter_id_t id = 0;
        uint8_t reported = 0;
        const kq_status_t rc = hal_brx_acl_packet_counter_set(backend, &id, &reported);
        // Success with id 0 is treated as a failure too, because 0 marks a slot without a counter.
        if (rc == KQ_STATUS_SUCCESS && id != 0) {
            region.rules.counter_ids[i] = id;
            continue;
        }
        // Running out of resources is logged here only when the call set the reported flag; the
        // two general lines below are logged in each case.
        if (rc != KQ_STATUS_NO_RESOURCES || reported)
            HAL_BRX_ERR("ERR RFLX: failed to allocate acl rule counter, err %s", kq_status_str(rc));
        region_rules_release(backend, &region);
        HAL_BRX_ERR("ERR RFLX: failed to init rflx flex rules");
        HAL_BRX_ERR("ERR RFLX: failed to init %s acl region", dir_word(acl));
        return false;
    }
    return true;
}

void acl_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl)
{
    // Tears down in order of dependence: the ACL, then its region, then the key type the region
    // uses. Each SDK step is guarded by its own record (ACL id count, region id, key count), so a
    // partly built ACL can be passed in, and the fields end up empty for a repeated call.
    const bool ingress = acl->direction == HAL_BRX_ACL_DIR_RIF_INGRESS;
    if (acl->acl_ids.count) {
        uint32_t id = acl->acl_ids.ids[0];
        // The destroy needs the region group held in the rule view, so the views may only be reset
        // after this call.
        const kq_status_t rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_DESTROY, acl->region.region_group.acl_type,
                                              acl->direction, &acl->rule_region.region_group, &id);
        HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR RFLX: failed to unbind acl region 0x%x rv=%s", acl->rule_region.region_group.region_id,
                        kq_status_str(rc));
            // What the chip kept goes to the ACL engine's leftovers.
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_acl(acl->region.region_group.acl_type, acl->direction,
                                         &acl->rule_region.region_group, id);
        }
    }
    hal_brx_acl_id_list_free(&acl->acl_ids);
    acl->acl_ids = {};
    view_reset(&acl->rule_region);
    view_reset(&acl->config_rule_region);
    // The region record: counters back, arrays and the lists they own freed
    // (no SDK call for the entries: the region belongs to the ACL core).
    hal_brx_flx_rflx_region &region = acl->region;
    region_rules_release(backend, &region);
    bool region_left = false;
    if (region.region_group.region_id != HAL_BRX_RFLX_REGION_NONE) {
        uint32_t rid = region.region_group.region_id;
        // The destroy passes the key handle and the region size, which is why both are cleared
        // only further down.
        const kq_status_t rc =
            kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, acl->key_handle, 0, region.size, &rid);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR RFLX: failed to destroy rflx region of size %d rv=%s", static_cast<int>(region.size),
                        kq_status_str(rc));
            // Kept with its key, which it still uses.
            region_left = rc != KQ_STATUS_ENTRY_NOT_FOUND;
            if (region_left)
                hal_brx_acl_leftover_region(acl->key_handle, acl->keys.keys, static_cast<uint32_t>(acl->keys.count),
                                            region.size, rid);
        }
    }
    region.size = 0;
    region.region_group.region_id = HAL_BRX_RFLX_REGION_NONE;
    // A region that the chip kept still needs its key type, so the delete is skipped and the key
    // stays with the leftover region. An empty key list means that no key type was created.
    if (acl->keys.count && !region_left) {
        uint32_t handle = acl->key_handle;
        const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, acl->keys.keys,
                                                       static_cast<uint32_t>(acl->keys.count), &handle);
        HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            if (ingress)
                HAL_BRX_ERR("ERR RFLX: failed to delete irflx acl key type %d rv=%s", static_cast<int>(handle),
                            kq_status_str(rc));
            else
                HAL_BRX_ERR("ERR RFLX: failed to delete erflx acl key type rv=%s", kq_status_str(rc));
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_key(acl->keys.keys, static_cast<uint32_t>(acl->keys.count), handle);
        }
    }
    acl->key_handle = HAL_BRX_RFLX_KEY_HANDLE_NONE;
    std::free(acl->keys.keys);
    acl->keys = {};
    acl->key_width = 0;
}

HAL_BRX_NODISCARD bool acl_init(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl, uint32_t direction,
              std::span<const uint32_t> keys, const hal_brx_rflx_config &config)
{
    *acl = {};
    // Sets up one direction: key type, key width, slot arrays, then the views. The record is wiped
    // first, so an ACL that is still live must go through acl_deinit before this, or its handles
    // and pointers are lost. On failure it cleans up after itself and returns false.
    acl->key_handle = HAL_BRX_RFLX_KEY_HANDLE_NONE;
    acl->direction = direction;
    view_reset(&acl->rule_region);
    view_reset(&acl->config_rule_region);
    acl->region.region_group.region_id = HAL_BRX_RFLX_REGION_NONE;
    const bool ingress = direction == HAL_BRX_ACL_DIR_RIF_INGRESS;
    for (uint32_t k : keys)
        key_push(acl, k);
    uint32_t handle = 0;
    kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, acl->keys.keys,
                                             static_cast<uint32_t>(acl->keys.count), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR RFLX: failed to create %s acl key type rv=%s", dir_word(acl), kq_status_str(rc));
        // No key type exists: nothing to delete.
        std::free(acl->keys.keys);
        // The emptied list is what makes acl_deinit skip the key delete.
        acl->keys = {};
        acl_deinit(backend, acl);
        return false;
    }
    acl->key_handle = handle;
    kq_acl_key_attr_t attr{};
    rc = kq_api_acl_flex_key_attr_get(brx_handle, handle, &attr);
    if (rc != KQ_STATUS_SUCCESS) {
        if (ingress)
            HAL_BRX_ERR("ERR RFLX: failed to get key attribute for acl_type %d rv=%s", static_cast<int>(handle),
                        kq_status_str(rc));
        else
            HAL_BRX_ERR("ERR RFLX: failed to get key attribute for acl_type %d", static_cast<int>(handle));
        acl_deinit(backend, acl);
        return false;
    }
    acl->key_width = attr.key_width;
    if (!region_init(backend, acl, config.rules_max)) {
        acl_deinit(backend, acl);
        return false;
    }
    // The views copy the array pointers, so they can only be set once region_init has allocated
    // the arrays. They differ in size alone: one takes the rule maximum, the other the config rule
    // maximum.
    view_set(&acl->rule_region, acl->region, config.rules_max);
    view_set(&acl->config_rule_region, acl->region, config.config_rules_max);
    return true;
}

bool bitmap_init(hal_brx_flx_rflx_bitmap *bmp, uint32_t bits)
{
    // A set bit means a free slot, so a new map starts with all its slots free. For 10 bits this
    // gives (10 + 7) / 8 = 2 bytes.
    const uint32_t bytes = (bits + 7) / 8;
    bmp->bits = bits;
    bmp->bytes = HAL_BRX_CALLOC_OF(uint8_t, bytes ? bytes : 1);
    std::memset(bmp->bytes, 0xFF, bytes);
    // Clears the bits past the end so that the allocator cannot hand out a slot that does not
    // exist. With 10 bits the last byte becomes 0xFF >> 6 = 0x03, leaving slots 8 and 9. A
    // multiple of 8 needs no trimming.
    if (bits % 8)
        bmp->bytes[bytes - 1] = static_cast<uint8_t>(0xFFu >> (8 - bits % 8));
    return true;
}

void bitmap_free(hal_brx_flx_rflx_bitmap *bmp)
{
    // The null pointer left behind makes a later allocation return -1 and a later free do nothing.
    std::free(bmp->bytes);
    *bmp = {};
}

hal_brx_flx_rflx_bitmap *bitmap_of(uint8_t config)
{
    // The maps come from the process-wide g_rflx, whichever backend the caller passes.
    hal_brx_flx_rflx_id_db &db = g_rflx.flx.id_db;
    return config ? &db.config_rules : &db.rules;
}

// Lowest set bit of each nibble value (4 for none).
constexpr uint8_t kLowestBit[16] = {4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

void reinstall(hal_brx_backend *backend, const hal_brx_flx_rflx_acl &acl, const char *word)
{
    // Writes the valid slots back to the chip from the host copy. The config view is enough to
    // reach them all, because both views share one rules array.
    const hal_brx_rflx_config *config = hal_brx_rflx_config_get(backend);
    const hal_brx_flx_rflx_rule_region &view = acl.config_rule_region;
    int installed = 0;
    // The smaller of the configured maximum and the allocated count bounds the walk, so it stays
    // inside the array. Without a config or an array nothing is installed.
    const uint32_t n = config && view.rules ? std::min(config->rules_max, acl.region.rules.count) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!view.rules[i].valid)
            continue;
        // The array index is also the rule's offset in the region. Rules go one per call, so a
        // refused rule is logged and the rest are still programmed.
        const uint32_t offset = i;
        const kq_status_t rc = kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_SET, view.region_group.region_id,
                                                         &offset, &view.rules[i], 1);
        HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_SET, rc);
        if (rc == KQ_STATUS_SUCCESS)
            ++installed;
        else
            HAL_BRX_ERR("ERR RFLX: failed to program %s rflx flx rule at offset %d rv=%s", word, static_cast<int>(i),
                        kq_status_str(rc));
    }
    HAL_BRX_INFO("Installed %d %s rflx rules", installed, word);
}

} // namespace

extern "C" {

uint8_t hal_brx_flx_rflx_init(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry)
{
    // The sizes are read from entry->config, which must be filled in before this call.
    hal_brx_flx_rflx_data &data = entry->data;
    if (!acl_init(backend, &data.irflx, HAL_BRX_ACL_DIR_RIF_INGRESS, kIrflxKeys,
                  entry->config)) {
        HAL_BRX_ERR("ERR RFLX: failed to init irflx data");
        HAL_BRX_ERR("ERR RFLX: failed to initialise rflx flex data");
        hal_brx::dropped(hal_brx_flx_rflx_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    if (!acl_init(backend, &data.erflx, HAL_BRX_ACL_DIR_RIF_EGRESS, kErflxKeys,
                  entry->config)) {
        HAL_BRX_ERR("ERR RFLX: failed to init erflx data");
        HAL_BRX_ERR("ERR RFLX: failed to initialise rflx flex data");
        // The ingress ACL is complete by now, so the whole entry is torn down, not just the egress
        // half.
        hal_brx::dropped(hal_brx_flx_rflx_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    // The slot maps come last, after the steps that can fail, and use the same maxima as the
    // views.
    bitmap_init(&entry->id_db.rules, entry->config.rules_max);
    bitmap_init(&entry->id_db.config_rules, entry->config.config_rules_max);
    return 1;
}

uint8_t hal_brx_flx_rflx_acl_group_unbind(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry)
{
    for (hal_brx_flx_rflx_acl *acl : {&entry->data.irflx, &entry->data.erflx}) {
        // Word and direction follow from which ACL is being handled rather than from its direction
        // field, as the tear-down calls this before it sets that field.
        const char *word = acl == &entry->data.irflx ? "irflx" : "erflx";
        const uint32_t direction = acl == &entry->data.irflx ? HAL_BRX_ACL_DIR_RIF_INGRESS : HAL_BRX_ACL_DIR_RIF_EGRESS;
        // An ACL without ids was never bound; that is logged and the other direction still gets
        // its turn. Failures here do not change the result, which is 1 in each case.
        if (!acl->acl_ids.count) {
            HAL_BRX_ERR("ERR RFLX: no %s acl to unbind", word);
            continue;
        }
        if (!hal_brx_acl_group_binding_unset(backend, direction, HAL_BRX_ACL_OWNER_REFLEXIVE, &acl->acl_ids))
            HAL_BRX_ERR("ERR RFLX: failed to unbind %s acl %d from group", word, static_cast<int>(acl->acl_ids.ids[0]));
    }
    return 1;
}

void hal_brx_flx_irflx_acl_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl)
{
    acl_deinit(backend, acl);
}

void hal_brx_flx_erflx_acl_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl)
{
    acl_deinit(backend, acl);
}

uint8_t hal_brx_flx_rflx_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry)
{
    // What the chip keeps (counters, or an ACL, region or key handle it
    // would not destroy) makes the answer a failure: the tear-down sent
    // again destroys it.
    const size_t kept = kept_counters.size() + hal_brx_acl_leftover_count();
    // Unbinding reads the ACL ids, and acl_deinit frees them, so it has to come first.
    hal_brx::dropped(hal_brx_flx_rflx_acl_group_unbind(backend, entry), hal_brx::why::best_effort_cleanup);
    // After a failed start the egress record may not have been set up yet, so both directions are
    // written again for the SDK calls and log words in acl_deinit.
    entry->data.irflx.direction = HAL_BRX_ACL_DIR_RIF_INGRESS;
    entry->data.erflx.direction = HAL_BRX_ACL_DIR_RIF_EGRESS;
    hal_brx_flx_irflx_acl_deinit(backend, &entry->data.irflx);
    hal_brx_flx_erflx_acl_deinit(backend, &entry->data.erflx);
    bitmap_free(&entry->id_db.rules);
    bitmap_free(&entry->id_db.config_rules);
    // Only growth during this call counts as failure. With 2 objects kept before and 3 after, the
    // answer is 0; with 2 and 2 it is 1.
    return kept_counters.size() + hal_brx_acl_leftover_count() == kept ? 1 : 0;
}

uint8_t hal_brx_flx_rflx_leftovers_release(hal_brx_backend *backend)
{
    // Retries what earlier tear-downs left behind: first the ACLs, regions and keys, then the
    // counters. Counters that are now gone leave the list, and the answer is 1 only when both
    // stores are empty.
    hal_brx_acl_leftovers_release();
    std::erase_if(kept_counters, [backend](kq_flow_counter_id_t id) {
        const kq_status_t st = hal_brx_acl_packet_counter_unset(backend, id);
        return st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND;
    });
    return kept_counters.empty() && hal_brx_acl_leftover_count() == 0 ? 1 : 0;
}

hal_brx_flx_rflx_rule_region *hal_brx_flx_irflx_region_get(hal_brx_backend *, uint8_t config)
{
    hal_brx_flx_rflx_acl &acl = g_rflx.flx.data.irflx;
    // The pointer leads into g_rflx itself, so what the caller writes through it is what the
    // re-install and the tear-down later use.
    return config ? &acl.config_rule_region : &acl.rule_region;
}

hal_brx_flx_rflx_rule_region *hal_brx_flx_erflx_region_get(hal_brx_backend *, uint8_t config)
{
    hal_brx_flx_rflx_acl &acl = g_rflx.flx.data.erflx;
    return config ? &acl.config_rule_region : &acl.rule_region;
}

void hal_brx_flx_irflx_rules_reinstall(hal_brx_backend *backend)
{
    reinstall(backend, g_rflx.flx.data.irflx, "ingress");
}

void hal_brx_flx_erflx_rules_reinstall(hal_brx_backend *backend)
{
    reinstall(backend, g_rflx.flx.data.erflx, "egress");
}

int32_t hal_brx_flx_rflx_id_alloc(hal_brx_backend *, uint8_t config)
{
    // Takes the lowest free slot, or returns -1 when the map is full or not allocated.
    hal_brx_flx_rflx_bitmap *bmp = bitmap_of(config);
    if (!bmp->bytes)
        return -1;
    for (uint32_t byte = 0; byte * 8 < bmp->bits; ++byte) {
        const uint8_t b = bmp->bytes[byte];
        // A zero byte has no free slot. Skipping it also means that the "none" entry of the nibble
        // table is never used as a bit number.
        if (!b)
            continue;
        const uint8_t low = b & 0x0F;
        // The low nibble is tried first. If byte 1 holds 0xF0, its low nibble is empty, the high
        // nibble 0xF gives 0, so the bit is 4 + 0 = 4 and the slot 1 * 8 + 4 = 12. The byte then
        // becomes 0xE0.
        const uint32_t bit = low ? kLowestBit[low] : 4u + kLowestBit[b >> 4];
        bmp->bytes[byte] = static_cast<uint8_t>(b & ~(1u << bit));
        return static_cast<int32_t>(byte * 8 + bit);
    }
    return -1;
}

void hal_brx_flx_rflx_id_free(hal_brx_backend *, uint8_t config, int32_t slot)
{
    hal_brx_flx_rflx_bitmap *bmp = bitmap_of(config);
    // Out-of-range slots are ignored, including the -1 that a rule carries before it is
    // programmed. Freeing a slot that is already free changes nothing.
    if (slot < 0 || static_cast<uint32_t>(slot) >= bmp->bits || !bmp->bytes)
        return;
    bmp->bytes[slot / 8] = static_cast<uint8_t>(bmp->bytes[slot / 8] | (1u << (slot % 8)));
}

uint8_t hal_brx_flx_rflx_id_in_use(hal_brx_backend *, uint8_t config, int32_t slot)
{
    const hal_brx_flx_rflx_bitmap *bmp = bitmap_of(config);
    if (slot < 0 || static_cast<uint32_t>(slot) >= bmp->bits || !bmp->bytes)
        return 0;
    // A clear bit means taken. Slots outside the map, and a map that is not allocated, answer 0
    // above.
    return (bmp->bytes[slot / 8] & (1u << (slot % 8))) == 0;
}

// ---- the trap-group policer ----------------------------------------------------------------

void hal_brx_rflx_policer_zof_init(void)
{
    zof_node_desc d = hal_brx::zof::desc(ZOF_TYPE_U32, "Reflexive ACL Config trap group policer rate", 0644,
                                         &rflx_tg_pol_rate, 1);
    // The default repeats the start value of rflx_tg_pol_rate, so the two have to change together.
    d.dflt = 500;
    d.min = 100;
    d.max = 1000;
    hal_brx::dropped(hal_brx::zof::add_logged("/config/rflx/trapgroup_pol_rate", d, nullptr, hal_brx_rflx_tg_pol_rate_change), hal_brx::why::logged);
}

int hal_brx_rflx_tg_pol_rate_change(const char *path, zof_out *out, void *)
{
    // The text is used only for the log line, where a null prints as 0. The rate that is applied
    // comes from rflx_tg_pol_rate, the variable the node was registered with.
    const char *text = zof_get(out);
    HAL_BRX_INFO("%s changed to %d pps", path, text ? std::atoi(text) : 0);
    const uint32_t rate = rflx_tg_pol_rate;
    kq_policer_attributes_t attr{};
    // The one configured rate fills all three rate arguments.
    if (!hal_brx_acl_policer_attrib_t_init(1, 1, 0, rate, rate, rate, &attr)) {
        hal_brx_acl_errlog("Unable to get Trap Group Policer attributes");
        return -1;
    }
    attr.is_host_ifc_policer = 1;
    // Clears just this flag and leaves the group's other flags alone; it must happen before the
    // update call below.
    brx_trap_policer_info_tbl[HAL_BRX_RFLX_TRAP_GROUP].flags &= static_cast<uint8_t>(~HAL_BRX_TRAP_POL_UPDATED);
    // The writer is told when the group's policer did not take the rate.
    return hal_brx_trap_policer_update(HAL_BRX_RFLX_TRAP_GROUP, &attr) ? 0 : -1;
}

} // extern "C"
