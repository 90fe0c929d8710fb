// Flex NAT ACLs: the two ACLs with their key handles, regions, slot counters
// and views, the NAT id bitmaps, and the binding into the ACL core's groups.
#include "hal_brx_flx_nat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <kq_api_acl.h>

#include "acl/hal_brx_acl_bind.h"
#include "acl/hal_brx_acl_leftover.h"
#include "acl/hal_brx_acl_res.h"
#include "hal_brx_flx_nat_rule.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "hal_brx_nat.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Key ids of both ACLs in order; the last one differs.
constexpr uint32_t kCommonKeys[] = {1515, 1522, 500, 501, 505, 1000, 1001};
constexpr uint32_t kSnatLastKey = 1527;  // egress router interface
constexpr uint32_t kDnatLastKey = 1526;  // ingress router interface

// The empty state of a region: no slots, no arrays, and HAL_BRX_ACL_ID_NONE as the region id. The
// tear-down code tests that id to tell whether the chip has a region to destroy, so resets copy
// this value rather than zeroing the struct.
constexpr hal_brx_flx_nat_region kNoRegion{0, {0, HAL_BRX_ACL_ID_NONE}, 0, {0, nullptr, nullptr, nullptr}};

// Appends a key, growing the array by doubling: capacity goes from 0 to 32, then 64. The eight
// keys of a NAT ACL (seven common, one last) therefore fit in the first allocation.
void key_list_push(hal_brx_flx_nat_key_list &l, uint32_t key)
{
    if (l.count == l.capacity) {
        l.capacity = l.capacity ? l.capacity * 2 : 32;
        l.keys = static_cast<uint32_t *>(HAL_BRX_REALLOC(l.keys, l.capacity * sizeof(uint32_t)));
    }
    l.keys[l.count++] = key;
}

void key_list_free(hal_brx_flx_nat_key_list &l)
{
    std::free(l.keys);
    // Clearing pointer, count and capacity together makes a second release harmless and lets the
    // list be filled again from scratch.
    l = {};
}

// Slot counters whose destroy the chip refused: destroyed again, with what
// the ACL engine keeps, by the next NAT start or end.
std::vector<kq_flow_counter_id_t> kept_counters;
HAL_BRX_RESET(nat_kept_counters)
{
    // Forgets the ids without asking the SDK to destroy the counters behind them.
    kept_counters.clear();
}

// The views of the whole region: dynamic rules from slot 0, config rules after them.
void views_set(hal_brx_flx_nat_acl &acl, const hal_brx_flx_nat_config &cfg)
{
    // Both views borrow the arrays of the whole region and own nothing. With rules_max 100 and
    // config_rules_max 20, dynamic slots are 0 to 99 and config slot 3 is slot 103 of the whole.
    // The region must be initialised first, and the views must be dropped before its arrays are
    // freed.
    const hal_brx_flx_nat_region &whole = acl.region;
    acl.rule_region = kNoRegion;
    acl.rule_region.start_offset = 0;
    // Both views carry the same region group as the whole, so the ACL created later from
    // rule_region's group also covers the config rules.
    acl.rule_region.region_group = whole.region_group;
    acl.rule_region.size = cfg.rules_max;
    acl.rule_region.nat_flx_rules = {cfg.rules_max, whole.nat_flx_rules.flx_rules, whole.nat_flx_rules.counter_ids,
                                     whole.nat_flx_rules.l4_ranges};
    acl.config_rule_region = kNoRegion;
    acl.config_rule_region.start_offset = cfg.rules_max;
    acl.config_rule_region.region_group = whole.region_group;
    acl.config_rule_region.size = cfg.config_rules_max;
    acl.config_rule_region.nat_flx_rules = {cfg.config_rules_max, whole.nat_flx_rules.flx_rules + cfg.rules_max,
                                            whole.nat_flx_rules.counter_ids + cfg.rules_max,
                                            whole.nat_flx_rules.l4_ranges + cfg.rules_max};
}

// What differs between the SNAT and the DNAT ACL: direction, last key and texts.
struct acl_side {
    const char *word;  // "snat" / "dnat"
    uint32_t direction;
    uint32_t last_key;
    // The format strings do not take the same arguments on both sides: attr_fail and
    // key_delete_fail have one conversion more for SNAT than for DNAT. A change to a text has to
    // be matched at the call that prints it.
    const char *attr_fail;
    const char *bind_fail;
    const char *key_delete_fail;
};
constexpr acl_side kSnat{"snat",
                         HAL_BRX_ACL_DIR_RIF_EGRESS,
                         kSnatLastKey,
                         "ERR NAT: failed to get key attribute for acl_type %d rv=%s",
                         "ERR NAT: failed to bind acl region 0x%x rv=%s",
                         "ERR NAT: failed to delete snat acl key type %d rv=%s"};
constexpr acl_side kDnat{"dnat",
                         HAL_BRX_ACL_DIR_RIF_INGRESS,
                         kDnatLastKey,
                         "ERR NAT: failed to get key attribute for acl_type %d",
                         "ERR NAT: failed to bind acl region %d rv=%s",
                         "ERR NAT: failed to delete dnat acl key type rv=%s"};

// Takes one ACL apart in the reverse of its creation: ACL, region, then key. It copes with a
// half-built ACL, because each step first checks whether its object exists, and so serves as
// acl_init's failure path too. The result is 1 even if the chip kept something; such objects are
// handed to the leftover list instead.
HAL_BRX_NODISCARD uint8_t acl_deinit(hal_brx_backend *backend, hal_brx_flx_nat_acl *acl, const acl_side &side)
{
    if (acl->nat_acl_id_list.count) {
        HAL_BRX_MODULE_FATAL_IF(acl->nat_acl_id_list.count != 1);
        uint32_t id = acl->nat_acl_id_list.ids[0];
        HAL_BRX_MODULE_FATAL_IF(id == HAL_BRX_ACL_ID_NONE);
        // This call reads the region group through rule_region, so the views may be reset only
        // after it.
        const kq_status_t rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_DESTROY, acl->rule_region.region_group.acl_type,
                                              acl->direction, &acl->rule_region.region_group, &id);
        HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR NAT: failed to unbind acl region 0x%x rv=%s", acl->rule_region.region_group.region_id,
                        kq_status_str(rc));
            // What the chip kept goes to the ACL engine's leftovers.
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_acl(acl->rule_region.region_group.acl_type, acl->direction,
                                         &acl->rule_region.region_group, id);
        }
        hal_brx_acl_id_list_free(&acl->nat_acl_id_list);
    }
    acl->nat_acl_id_list = {};
    // The views point into arrays that the region tear-down below frees, so they are emptied
    // before that happens.
    acl->rule_region = kNoRegion;
    acl->config_rule_region = kNoRegion;
    // A region the chip kept is left with its key, which it still uses.
    const bool region_left = !hal_brx_flx_nat_region_deinit(backend, acl->acl_key_type, &acl->region);
    // The key list is filled before its key handle is made: a list without
    // a handle is one whose creation failed, with nothing in the SDK to delete.
    if (!region_left && acl->key_list.count && acl->acl_key_type != HAL_BRX_ACL_ID_NONE) {
        uint32_t handle = acl->acl_key_type;
        const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, acl->key_list.keys,
                                                       static_cast<uint32_t>(acl->key_list.count), &handle);
        HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            // The side is recognised by address, which works because callers pass kSnat or kDnat
            // themselves by reference. A copy of kSnat would take the DNAT branch and its shorter
            // argument list.
            if (&side == &kSnat)
                HAL_BRX_ERR(side.key_delete_fail, static_cast<int>(acl->acl_key_type), kq_status_str(rc));
            else
                HAL_BRX_ERR(side.key_delete_fail, kq_status_str(rc));
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_key(acl->key_list.keys, static_cast<uint32_t>(acl->key_list.count),
                                         acl->acl_key_type);
        }
    }
    // The handle is forgotten whatever the outcome above, so a repeated tear-down does not try to
    // delete the key again.
    acl->acl_key_type = HAL_BRX_ACL_ID_NONE;
    key_list_free(acl->key_list);
    acl->key_width = 0;
    return 1;
}

// Builds one ACL in dependency order: key handle, region made for that key, views over the region,
// then the ACL on the region group. Returns 1 on success; on failure whatever was built is taken
// down again and 0 is returned.
HAL_BRX_NODISCARD uint8_t acl_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *cfg, hal_brx_flx_nat_acl *acl,
                 const acl_side &side)
{
    // Every handle is put into its empty state before the first SDK call, since acl_deinit decides
    // from these values what there is to undo, whichever step fails.
    acl->nat_acl_id_list = {};
    acl->acl_key_type = HAL_BRX_ACL_ID_NONE;
    acl->direction = side.direction;
    acl->key_list = {};
    acl->region = kNoRegion;
    acl->rule_region = kNoRegion;
    acl->config_rule_region = kNoRegion;
    for (uint32_t key : kCommonKeys)
        key_list_push(acl->key_list, key);
    // The last key is what sets the two key lists apart, so SNAT and DNAT each get a key handle of
    // their own.
    key_list_push(acl->key_list, side.last_key);

    auto fail = [&] {
        hal_brx::dropped(acl_deinit(backend, acl, side), hal_brx::why::best_effort_cleanup);
        return uint8_t{0};
    };
    uint32_t handle = HAL_BRX_ACL_ID_NONE;
    kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, acl->key_list.keys,
                                             static_cast<uint32_t>(acl->key_list.count), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR NAT: failed to create %s acl key type rv=%s", side.word, kq_status_str(rc));
        return fail();
    }
    acl->acl_key_type = handle;
    kq_acl_key_attr_t attr{};
    rc = kq_api_acl_flex_key_attr_get(brx_handle, handle, &attr);
    if (rc != KQ_STATUS_SUCCESS) {
        if (&side == &kSnat)
            HAL_BRX_ERR(side.attr_fail, static_cast<int>(handle), kq_status_str(rc));
        else
            HAL_BRX_ERR(side.attr_fail, static_cast<int>(handle));
        return fail();
    }
    // The width is read back from the SDK for the handle just created, not computed from the key
    // list.
    acl->key_width = attr.key_width;
    if (!hal_brx_flx_nat_region_init(backend, cfg, handle, &acl->region)) {
        HAL_BRX_ERR("ERR NAT: failed to init %s acl region", side.word);
        return fail();
    }
    // The views need the arrays and region id that region init has just filled in, and the ACL
    // creation below takes its group from one of them.
    views_set(*acl, *cfg);
    uint32_t acl_id = HAL_BRX_ACL_ID_NONE;
    rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, acl->rule_region.region_group.acl_type, side.direction,
                        &acl->rule_region.region_group, &acl_id);
    HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR(side.bind_fail, acl->rule_region.region_group.region_id, kq_status_str(rc));
        return fail();
    }
    // The id is recorded only after a successful create, so a non-empty list means there is an ACL
    // to destroy and to bind. The rest of the code relies on the list holding exactly one id.
    hal_brx_acl_id_list_push(&acl->nat_acl_id_list, acl_id);
    return 1;
}

// Any kind other than the config one selects the dynamic ids. view_of makes the same choice, so an
// id taken from one of these bitmaps indexes the view of the same kind.
hal_brx_acl_bitmap &bitmap_of(hal_brx_flx_nat_entry &e, uint8_t kind)
{
    return kind == HAL_BRX_FLX_NAT_KIND_CONFIG_RULE ? e.id_db.config_rule_ids : e.id_db.rule_ids;
}

// A set bit means the id is free, so a new bitmap starts with all its ids set. For 10 bits, two
// bytes are allocated: the first becomes 0xFF and the second (1 << 2) - 1 = 0x03, which leaves the
// six bits past the end clear so they are not handed out.
HAL_BRX_NODISCARD bool bitmap_alloc(hal_brx_acl_bitmap &b, uint32_t bits)
{
    const uint32_t bytes = (bits + 7) / 8;
    // Its failure is reported, not fatal.
    b.bytes = static_cast<uint8_t *>(HAL_BRX_TRY_CALLOC(bytes ? bytes : 1, 1));
    if (!b.bytes)
        return false;
    b.bits = bits;
    std::memset(b.bytes, 0xFF, bits / 8);
    if (bits % 8)
        b.bytes[bits / 8] = static_cast<uint8_t>((1u << (bits % 8)) - 1);
    return true;
}

void bitmap_free(hal_brx_acl_bitmap &b)
{
    std::free(b.bytes);
    b = {};
}

// One ACL's binding step; fn is the ACL core's set or unset.
template <class Fn>
HAL_BRX_NODISCARD bool bind_one(hal_brx_backend *backend, hal_brx_flx_nat_acl &acl, const char *word, bool bind, Fn fn)
{
    // Having no ACL is logged but counts as success, so a tear-down after a failed init is not
    // stopped here.
    if (acl.nat_acl_id_list.count == 0) {
        HAL_BRX_ERR("ERR NAT: no %s acl to %s", word, bind ? "bind" : "unbind");
        return true;
    }
    HAL_BRX_MODULE_FATAL_IF(acl.nat_acl_id_list.count != 1 || acl.nat_acl_id_list.ids[0] == HAL_BRX_ACL_ID_NONE);
    if (fn(backend, acl.direction, HAL_BRX_ACL_OWNER_DYNAMIC_NAT, &acl.nat_acl_id_list) == 1)
        return true;
    const int id = static_cast<int>(acl.nat_acl_id_list.ids[0]);
    if (bind)
        HAL_BRX_ERR("ERR NAT: failed to bind %s acl %d to group", word, id);
    else if (std::strcmp(word, "snat") == 0)
        HAL_BRX_ERR("ERR NAT: failed to unbind snat acl %d from group", id);
    else
        HAL_BRX_ERR("ERR NAT: failed to unbind dnat acl %d to group", id);
    return false;
}

hal_brx_flx_nat_region *view_of(hal_brx_flx_nat_acl &acl, uint8_t kind)
{
    return kind == HAL_BRX_FLX_NAT_KIND_CONFIG_RULE ? &acl.config_rule_region : &acl.rule_region;
}

// nat_id counts from the start of the view of its kind, not of the whole region. An id outside the
// view or a view without counters is treated as a fatal programming error, so callers must pass an
// id within range of a live ACL.
kq_flow_counter_id_t counter_of(hal_brx_flx_nat_acl &acl, uint8_t kind, int32_t nat_id)
{
    const hal_brx_flx_nat_region *reg = view_of(acl, kind);
    HAL_BRX_MODULE_FATAL_IF(!(nat_id >= 0 && static_cast<uint32_t>(nat_id) < reg->nat_flx_rules.n_flx_rules));
    HAL_BRX_MODULE_FATAL_IF(!reg->nat_flx_rules.counter_ids);
    return reg->nat_flx_rules.counter_ids[nat_id];
}

} // namespace

extern "C" {

uint8_t hal_brx_flx_snat_acl_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                  hal_brx_flx_nat_acl *acl)
{
    return acl_init(backend, config, acl, kSnat);
}

uint8_t hal_brx_flx_dnat_acl_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                  hal_brx_flx_nat_acl *acl)
{
    return acl_init(backend, config, acl, kDnat);
}

uint8_t hal_brx_flx_snat_acl_deinit(hal_brx_backend *backend, hal_brx_flx_nat_acl *acl)
{
    return acl_deinit(backend, acl, kSnat);
}

uint8_t hal_brx_flx_dnat_acl_deinit(hal_brx_backend *backend, hal_brx_flx_nat_acl *acl)
{
    return acl_deinit(backend, acl, kDnat);
}

// Allocates the slot arrays for region->size slots, which the caller sets beforehand, and gives
// each slot its packet counter up front. It is all or nothing: if one counter cannot be had, those
// already taken are returned, the arrays are freed and 0 is answered.
uint8_t hal_brx_flx_nat_rules_init(hal_brx_backend *backend, hal_brx_flx_nat_region *region)
{
    hal_brx_flx_nat_rules &r = region->nat_flx_rules;
    r.n_flx_rules = region->size;
    r.flx_rules = HAL_BRX_CALLOC_OF(kq_flex_acl_rule_t, region->size);
    r.counter_ids = HAL_BRX_CALLOC_OF(kq_flow_counter_id_t, region->size);
    r.l4_ranges = HAL_BRX_CALLOC_OF(hal_brx_flx_nat_l4_ranges, region->size);
    for (uint32_t i = 0; i < r.n_flx_rules; ++i) {
        kq_flow_counter_id_t id = 0;
        uint8_t reported = 0;
        const kq_status_t st = hal_brx_acl_packet_counter_set(backend, &id, &reported);
        // Id 0 stands for no counter, so a success that yields 0 is handled as a failure.
        if (st == KQ_STATUS_SUCCESS && id != 0) {
            r.counter_ids[i] = id;
            continue;
        }
        // Running out of counters with reported still 0 is not logged here; any other failure is.
        if (!(st == KQ_STATUS_NO_RESOURCES && !reported))
            HAL_BRX_ERR("ERR NAT: failed to allocate acl rule counter");
        for (uint32_t j = 0; j < i; ++j)
            hal_brx::dropped(hal_brx_acl_packet_counter_unset(backend, r.counter_ids[j]), hal_brx::why::logged);
        std::free(r.flx_rules);
        std::free(r.counter_ids);
        std::free(r.l4_ranges);
        // Emptying the struct sets n_flx_rules to 0, so the region tear-down that follows finds no
        // slots and does not free the arrays twice.
        r = {};
        return 0;
    }
    return 1;
}

uint8_t hal_brx_flx_nat_region_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                    uint32_t key_handle, hal_brx_flx_nat_region *region)
{
    *region = kNoRegion;
    // One chip region holds both kinds of rule: 100 dynamic and 20 config rules give a region of
    // 120.
    region->size = config->rules_max + config->config_rules_max;
    if (!hal_brx_flx_nat_rules_init(backend, region)) {
        HAL_BRX_ERR("ERR NAT: failed to init nat flex rules");
        hal_brx::dropped(hal_brx_flx_nat_region_deinit(backend, key_handle, region), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    // The group is built in a local and stored only once the chip has created the region. Until
    // then region->region_group keeps the NONE id, and the failure path does not try to destroy a
    // region that does not exist.
    kq_acl_region_group_t group{0, HAL_BRX_ACL_ID_NONE};
    const kq_status_t rc =
        kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key_handle, 0, region->size, &group.region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR NAT: failed to allocate nat region of size %d rv=%s", static_cast<int>(region->size),
                    kq_status_str(rc));
        hal_brx::dropped(hal_brx_flx_nat_region_deinit(backend, key_handle, region), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    region->region_group = group;
    return 1;
}

// Releases slot counters, slot contents, arrays and the chip region. Returns 0 only if the chip
// refused to give up the region, which tells acl_deinit to leave the key alone; a refused counter
// goes into kept_counters and does not change the result.
uint8_t hal_brx_flx_nat_region_deinit(hal_brx_backend *backend, uint32_t key_handle, hal_brx_flx_nat_region *region)
{
    hal_brx_flx_nat_rules &r = region->nat_flx_rules;
    for (uint32_t i = 0; i < r.n_flx_rules; ++i) {
        if (r.counter_ids && r.counter_ids[i]) {
            const kq_status_t st = hal_brx_acl_packet_counter_unset(backend, r.counter_ids[i]);
            // A counter the SDK no longer knows is as good as destroyed; any other refusal keeps
            // the id for a later attempt, as the array holding it is about to be freed.
            if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
                kept_counters.push_back(r.counter_ids[i]);
        }
        // The SDK drops programmed entries with the region; what the slots
        // hold (lists, range references) is given back here.
        if (r.flx_rules)
            hal_brx_flx_nat_slot_release(backend, &r.flx_rules[i], r.l4_ranges ? &r.l4_ranges[i] : nullptr);
    }
    std::free(r.flx_rules);
    std::free(r.counter_ids);
    std::free(r.l4_ranges);
    r = {};
    bool left = false;
    if (region->region_group.region_id != HAL_BRX_ACL_ID_NONE) {
        uint32_t id = region->region_group.region_id;
        const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, key_handle, 0, region->size, &id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR NAT: failed to destroy nat region of size %d rv=%s", static_cast<int>(region->size),
                        kq_status_str(rc));
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND) {
                hal_brx_acl_leftover_region(key_handle, nullptr, 0, region->size, id);
                left = true;
            }
        }
    }
    // With size, region id and arrays all reset, a second call does nothing. The failure path of
    // NAT init depends on this, as it can reach the same region more than once.
    region->size = 0;
    region->region_group.region_id = HAL_BRX_ACL_ID_NONE;
    return left ? 0 : 1;
}

// Builds SNAT, then DNAT, from entry->config, which must be filled in beforehand. If either fails,
// both are torn down, so the caller gets two ACLs or none.
uint8_t hal_brx_flx_nat_data_init(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry)
{
    if (!hal_brx_flx_snat_acl_init(backend, &entry->config, &entry->data.snat)) {
        HAL_BRX_ERR("ERR NAT: failed to init snat data");
        hal_brx::dropped(hal_brx_flx_nat_data_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    if (!hal_brx_flx_dnat_acl_init(backend, &entry->config, &entry->data.dnat)) {
        HAL_BRX_ERR("ERR NAT: failed to init dnat data");
        hal_brx::dropped(hal_brx_flx_nat_data_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    return 1;
}

uint8_t hal_brx_flx_nat_data_deinit(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry)
{
    hal_brx::dropped(hal_brx_flx_snat_acl_deinit(backend, &entry->data.snat), hal_brx::why::best_effort_cleanup);
    hal_brx::dropped(hal_brx_flx_dnat_acl_deinit(backend, &entry->data.dnat), hal_brx::why::best_effort_cleanup);
    return 1;
}

// If the second allocation fails, the first bitmap stays allocated; hal_brx_flx_nat_init frees it
// through hal_brx_flx_nat_deinit.
uint8_t hal_brx_flx_nat_id_db_init(hal_brx_backend *, hal_brx_flx_nat_entry *entry)
{
    if (!bitmap_alloc(entry->id_db.rule_ids, entry->config.rules_max) ||
        !bitmap_alloc(entry->id_db.config_rule_ids, entry->config.config_rules_max)) {
        HAL_BRX_ERR("ERR NAT: failed to allocate memory");
        return 0;
    }
    return 1;
}

// Brings NAT up in three steps: ACLs, id bitmaps, group binding. Binding looks the entry up with
// hal_brx_flx_nat_get instead of using the argument, so entry must already be the one that lookup
// returns.
uint8_t hal_brx_flx_nat_init(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry)
{
    bool ok = true;
    if (!hal_brx_flx_nat_data_init(backend, entry)) {
        HAL_BRX_ERR("ERR NAT: failed to initialise nat flex data");
        ok = false;
    } else if (!hal_brx_flx_nat_id_db_init(backend, entry)) {
        HAL_BRX_ERR("ERR NAT: failed to initialise nat id db");
        ok = false;
    } else if (!hal_brx_flx_nat_acl_group_bind(backend)) {
        HAL_BRX_ERR("ERR NAT: failed to bind nat acl group");
        ok = false;
    }
    if (!ok) {
        // The full tear-down also fits a partial init: ACLs without an id pass the unbind step,
        // freed regions are skipped and null bitmaps can be freed.
        hal_brx::dropped(hal_brx_flx_nat_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    return 1;
}

// Unbinds both ACLs from their groups before destroying them. A 0 can mean two things: the unbind
// was refused and the entry is intact, or the entry was torn down but the chip kept some object.
uint8_t hal_brx_flx_nat_deinit(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry)
{
    // An ACL the chip keeps in its group cannot go: both ACLs are bound
    // again, the entry stays whole and the tear-down is answered failed.
    if (!hal_brx_flx_nat_acl_group_unbind(backend)) {
        hal_brx::dropped(hal_brx_flx_nat_acl_group_bind(backend), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    // The tear-down steps do not report what the chip kept, so it is measured by counting
    // leftovers before and after. With 2 beforehand and one counter refused, the sum becomes 3 and
    // the result is 0; older leftovers alone do not cause a failure.
    const size_t kept = hal_brx_acl_leftover_count() + kept_counters.size();
    hal_brx::dropped(hal_brx_flx_nat_data_deinit(backend, entry), hal_brx::why::best_effort_cleanup);
    bitmap_free(entry->id_db.rule_ids);
    bitmap_free(entry->id_db.config_rule_ids);
    return hal_brx_acl_leftover_count() + kept_counters.size() == kept ? 1 : 0;
}

// Tries once more to destroy everything the chip refused earlier, first the ACL engine's leftovers
// and then the slot counters. Counters refused again stay in the list for the next call. Returns 1
// only when nothing is left on either side.
uint8_t hal_brx_flx_nat_leftovers_release(void)
{
    hal_brx_acl_leftovers_release();
    std::erase_if(kept_counters, [](kq_flow_counter_id_t id) {
        // No backend is passed, as the kept ids are not tied to one.
        const kq_status_t st = hal_brx_acl_packet_counter_unset(nullptr, id);
        return st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND;
    });
    return hal_brx_acl_leftover_count() == 0 && kept_counters.empty() ? 1 : 0;
}

// Stops at the first failure: if SNAT cannot be bound, DNAT is not tried, and a SNAT binding made
// before a DNAT failure stays for the caller to undo.
uint8_t hal_brx_flx_nat_acl_group_bind(hal_brx_backend *backend)
{
    hal_brx_flx_nat_entry *e = hal_brx_flx_nat_get(backend);
    return bind_one(backend, e->data.snat, "snat", true, hal_brx_acl_group_binding_set) &&
                   bind_one(backend, e->data.dnat, "dnat", true, hal_brx_acl_group_binding_set)
               ? 1
               : 0;
}

uint8_t hal_brx_flx_nat_acl_group_unbind(hal_brx_backend *backend)
{
    hal_brx_flx_nat_entry *e = hal_brx_flx_nat_get(backend);
    // Both results are taken before they are combined, so DNAT is unbound even when SNAT fails.
    // Joining the calls directly with && would skip it.
    const bool snat = bind_one(backend, e->data.snat, "snat", false, hal_brx_acl_group_binding_unset);
    const bool dnat = bind_one(backend, e->data.dnat, "dnat", false, hal_brx_acl_group_binding_unset);
    return snat && dnat ? 1 : 0;
}

kq_flow_counter_id_t hal_brx_flx_snat_counter_id_get(hal_brx_backend *backend, uint8_t kind, int32_t nat_id)
{
    return counter_of(hal_brx_flx_nat_get(backend)->data.snat, kind, nat_id);
}

kq_flow_counter_id_t hal_brx_flx_dnat_counter_id_get(hal_brx_backend *backend, uint8_t kind, int32_t nat_id)
{
    return counter_of(hal_brx_flx_nat_get(backend)->data.dnat, kind, nat_id);
}

// The pointer leads into the entry itself, so it is not the caller's to free. After a tear-down
// the view it points to is empty.
hal_brx_flx_nat_region *hal_brx_flx_snat_region_get(hal_brx_backend *backend, uint8_t kind)
{
    return view_of(hal_brx_flx_nat_get(backend)->data.snat, kind);
}

hal_brx_flx_nat_region *hal_brx_flx_dnat_region_get(hal_brx_backend *backend, uint8_t kind)
{
    return view_of(hal_brx_flx_nat_get(backend)->data.dnat, kind);
}

// Hands out the lowest free id by finding the first non-zero byte and its lowest set bit. If byte
// 0 is 0x00 and byte 1 is 0x02, the bit is 1 and the id is 1 * 8 + 1 = 9. Returns -1 when all ids
// are taken or there is no bitmap.
int32_t hal_brx_flx_nat_id_alloc(hal_brx_backend *backend, uint8_t kind)
{
    hal_brx_acl_bitmap &b = bitmap_of(*hal_brx_flx_nat_get(backend), kind);
    if (!b.bytes)
        return -1;
    for (uint32_t byte = 0; byte * 8 < b.bits; ++byte) {
        if (!b.bytes[byte])
            continue;
        const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(b.bytes[byte]));
        // Clearing the bit marks the id as taken until hal_brx_flx_nat_id_free sets it again.
        b.bytes[byte] = static_cast<uint8_t>(b.bytes[byte] & ~(1u << bit));
        return static_cast<int32_t>(byte * 8 + bit);
    }
    return -1;
}

// Sets the id's bit, so freeing an id that is already free changes nothing. Only the bitmap is
// touched; the rule and counter of that slot are left as they are.
void hal_brx_flx_nat_id_free(hal_brx_backend *backend, uint8_t kind, int32_t id)
{
    hal_brx_acl_bitmap &b = bitmap_of(*hal_brx_flx_nat_get(backend), kind);
    // The upper bound matters beyond memory safety: setting one of the spare bits in the last byte
    // would let the allocator return an id past the end of the view.
    if (!b.bytes || id < 0 || static_cast<uint32_t>(id) >= b.bits)
        return;
    b.bytes[id / 8] = static_cast<uint8_t>(b.bytes[id / 8] | (1u << (id % 8)));
}

// The answer is the inverse of the stored bit, as set means free. An id out of range, or a missing
// bitmap, reads as not in use.
uint8_t hal_brx_flx_nat_id_in_use(hal_brx_backend *backend, uint8_t kind, int32_t id)
{
    const hal_brx_acl_bitmap &b = bitmap_of(*hal_brx_flx_nat_get(backend), kind);
    if (!b.bytes || id < 0 || static_cast<uint32_t>(id) >= b.bits)
        return 0;
    return (b.bytes[id / 8] & (1u << (id % 8))) ? 0 : 1;
}

} // extern "C"
