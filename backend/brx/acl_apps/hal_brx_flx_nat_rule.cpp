// Flex NAT rule programming: key and action lists of the SNAT and DNAT
// entries built from a rule description, written into the slots of the two
// NAT ACLs, removed again, and the entries' packet counts read.
#include "hal_brx_flx_nat_rule.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_route.h>
#include <kq_api_acl.h>

#include "acl/hal_brx_acl_res.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "hal_brx_nat.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Ids stored in a key descriptor's key_id. The id fixes the layout of the key and mask bytes, so
// each is paired with one writer below: the two address keys with put_ipv4, kKeyPortRange with
// put_range and the others with put_key at the right width.
enum key_id : uint32_t {
    kKeyDip = 500,
    kKeySip = 501,
    kKeyProto = 505,
    kKeyDport = 1000,
    kKeySport = 1001,
    kKeyL3Type = 1515,
    kKeyPortRange = 1522,
    kKeyInRif = 1526,
    kKeyOutRif = 1527,
};

// Types stored in an action's type field. As with the keys, the type decides how the payload bytes
// are read, so the value type given to put_action has to match it.
enum action_type : uint32_t {
    kForward = 0,
    kTrap = 1,
    kCounter = 2,
    kSetSip = 46,
    kSetDip = 47,
    kSetSport = 50,
    kSetDport = 51,
};
// Value of the kForward action that accompanies kTrap.
constexpr uint32_t kForwardTrapped = 2;
// Slots in a list's first allocation; grow doubles from here.
constexpr uint32_t kListRoom = 32;
// Answer of the range allocator when it has no id to give. The same constant sizes the id array in
// put_range.
constexpr uint8_t kRangeNone = HAL_BRX_ACL_RANGE_NONE;

// One entry's lists before they move into its slot.
struct rule_buffer {
    // Owned by the buffer until hal_brx_flx_nat_rule_hw_set moves it into the slot. Null means
    // that no new list was built, and the slot then keeps the one it has.
    kq_flex_acl_key_desc_t *keys = nullptr;
    uint32_t key_count = 0;
    uint32_t key_room = 0;
    kq_flex_acl_action_t *actions = nullptr;
    uint32_t action_count = 0;
    uint32_t action_room = 0;
    uint32_t priority = 0;
    // Checker references taken for keys. They move into the slot together with the key list, or go
    // back through buffer_free.
    hal_brx_flx_nat_l4_ranges ranges{};
};

// Returns a list with room for at least one more element after count, its unused part zeroed. A
// null list gets 32 elements whatever count says; a full one doubles, so at count 32 the room
// becomes 64 and elements 32 to 63 are cleared. The block may move, so the caller has to store the
// returned pointer.
template <class T>
T *grow(T *list, uint32_t count, uint32_t &room)
{
    if (!list) {
        room = kListRoom;
        return HAL_BRX_CALLOC_OF(T, room);
    }
    if (count < room)
        return list;
    room *= 2;
    list = static_cast<T *>(HAL_BRX_REALLOC(list, room * sizeof(T)));
    std::memset(list + count, 0, (room - count) * sizeof(T));
    return list;
}

// Appends a zeroed descriptor and returns it. The pointer holds only until the next append, since
// grow may move the array.
kq_flex_acl_key_desc_t *next_key(rule_buffer &b, uint32_t key)
{
    b.keys = grow(b.keys, b.key_count, b.key_room);
    kq_flex_acl_key_desc_t *d = &b.keys[b.key_count++];
    *d = {};
    d->key_id = key;
    return d;
}

// Copies value and mask in host byte order to the start of the descriptor's fields. T sets how
// many bytes are written, which is why callers name it explicitly instead of leaving it to the
// literal's type.
template <class T>
void put_key(rule_buffer &b, uint32_t key, T value, T mask)
{
    kq_flex_acl_key_desc_t *d = next_key(b, key);
    std::memcpy(d->key, &value, sizeof value);
    std::memcpy(d->mask, &mask, sizeof mask);
}

// An IPv4 key: {version 1, address as a host-order number}, the mask alike.
void put_ipv4(rule_buffer &b, uint32_t key, const uint8_t *addr, const uint8_t *mask)
{
    kq_flex_acl_key_desc_t *d = next_key(b, key);
    const uint32_t version = 1;
    uint32_t a, m;
    std::memcpy(&a, addr, 4);
    std::memcpy(&m, mask, 4);
    // The rule carries addresses in network order and the key wants a number: bytes 10, 0, 0, 1
    // become 0x0A000001. The mask needs the same conversion to stay aligned with the address.
    a = ntohl(a);
    m = ntohl(m);
    std::memcpy(d->key, &version, 4);
    std::memcpy(d->key + 4, &a, 4);
    std::memcpy(d->mask, &version, 4);
    std::memcpy(d->mask + 4, &m, 4);
}

// A port range key: a list of range checker ids and its count.
void put_range(rule_buffer &b, uint8_t id)
{
    kq_flex_acl_key_desc_t *d = next_key(b, kKeyPortRange);
    uint8_t ids[HAL_BRX_ACL_RANGE_NONE] = {};
    const uint32_t count = 1;
    // One id per key: a rule with a range on both the source and the destination side gets two
    // kKeyPortRange descriptors, each with a count of 1.
    ids[0] = id;
    std::memcpy(d->key, ids, sizeof ids);
    std::memcpy(d->key + sizeof ids, &count, sizeof count);
    d->mask[0] = 1;
}

kq_flex_acl_action_t *next_action(rule_buffer &b, uint32_t type)
{
    b.actions = grow(b.actions, b.action_count, b.action_room);
    kq_flex_acl_action_t *a = &b.actions[b.action_count++];
    *a = {};
    a->type = type;
    return a;
}

// Writes the value over the start of the payload bytes; next_action has zeroed the rest.
template <class T>
void put_action(rule_buffer &b, uint32_t type, T value)
{
    std::memcpy(next_action(b, type)->fields.bytes, &value, sizeof value);
}

// Any family other than HAL_AF_INET6 is converted as IPv4.
void put_address_action(rule_buffer &b, uint32_t type, uint8_t family, const uint8_t *addr)
{
    kq_ip_addr_t ip{};
    hal_ip_addr_to_hw(family == HAL_AF_INET6 ? HAL_AF_INET6 : HAL_AF_INET, addr, &ip);
    put_action(b, type, ip);
}

// Returns each reference with the same min, max and direction it was taken with, then empties the
// record. A second call on the same record therefore gives nothing back twice.
void ranges_give_back(hal_brx_backend *backend, hal_brx_flx_nat_l4_ranges &r)
{
    for (uint8_t i = 0; i < r.count && i < 2; ++i)
        hal_brx_acl_l4_range_unset(backend, r.range[i].min, r.range[i].max, r.range[i].direction);
    r = {};
}

// Releases whatever is still in the buffer. After the lists have moved into a slot, the pointers
// are null and the ranges empty, so this is harmless on the success path too. The room fields may
// stay stale because grow sets them again for a null list.
void buffer_free(hal_brx_backend *backend, rule_buffer &b)
{
    std::free(b.keys);
    std::free(b.actions);
    b.keys = nullptr;
    b.actions = nullptr;
    b.key_count = b.action_count = 0;
    ranges_give_back(backend, b.ranges);
}

// A port key of one side: a single port, or a range checker.
bool port_key(hal_brx_backend *backend, rule_buffer &b, uint32_t key, uint16_t min, uint16_t max, uint32_t direction)
{
    // A range of one port needs no checker: 80 to 80 becomes an exact match on 80 with mask
    // 0xFFFF, while 1000 to 2000 takes a checker reference.
    if (min == max) {
        put_key<uint16_t>(b, key, min, 0xFFFF);
        return true;
    }
    const uint8_t id = hal_brx_acl_l4_range_set(backend, min, max, direction);
    if (id == kRangeNone) {
        HAL_BRX_ERR("ERR NAT: failed to get port range id");
        return false;
    }
    // Recorded at once, so that a failure on the other side can still give this reference back.
    // The key builder calls this at most once per side, which keeps count within the two entries.
    hal_brx_acl_l4_range_t &r = b.ranges.range[b.ranges.count++];
    hal_brx_acl_l4_range_t_init(min, max, direction, &r);
    put_range(b, id);
    return true;
}

HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_key_set(hal_brx_backend *backend, const hal_brx_flx_nat_key_setup &k, rule_buffer &b)
{
    if (k.flags == 0 || k.family == HAL_AF_INET6)
        return 1;
    b.keys = grow(b.keys, 0, b.key_room);
    // Goes into each list built here, so a list that exists has at least one key.
    put_key<uint8_t>(b, kKeyL3Type, 0, 1);
    if (k.flags & HAL_BRX_FLX_NAT_KEY_SIP)
        put_ipv4(b, kKeySip, k.src_addr, k.src_mask);
    if (k.flags & HAL_BRX_FLX_NAT_KEY_DIP)
        put_ipv4(b, kKeyDip, k.dst_addr, k.dst_mask);
    if (k.flags & HAL_BRX_FLX_NAT_KEY_PROTO)
        put_key<uint8_t>(b, kKeyProto, k.proto, 0xFF);
    // Direction 0 is the source side and 1 the destination side. If the source side fails, the
    // destination is not tried; if the destination fails, the source may already hold a checker
    // reference.
    if (((k.flags & HAL_BRX_FLX_NAT_KEY_SPORT) && !port_key(backend, b, kKeySport, k.sport_min, k.sport_max, 0)) ||
        ((k.flags & HAL_BRX_FLX_NAT_KEY_DPORT) && !port_key(backend, b, kKeyDport, k.dport_min, k.dport_max, 1))) {
        // What was taken for this list goes back with it.
        std::free(b.keys);
        // Nulled because nat_entry_set calls buffer_free on this buffer after a failure as well,
        // and would otherwise free the list twice.
        b.keys = nullptr;
        b.key_count = 0;
        ranges_give_back(backend, b.ranges);
        return 0;
    }
    if (k.flags & HAL_BRX_FLX_NAT_KEY_IN_RIF)
        put_key<uint16_t>(b, kKeyInRif, k.in_rif, 1);
    if (k.flags & HAL_BRX_FLX_NAT_KEY_OUT_RIF)
        put_key<uint16_t>(b, kKeyOutRif, k.out_rif, 1);
    return 1;
}

// Builds the action list. Because nat_entry_set adds the count flag beforehand, an IPv4 rule
// coming from there gets a new list each time, and an update replaces the slot's actions as a
// whole. IPv6 is logged but answers success with no list built.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_action_set(const hal_brx_flx_nat_action_setup &a, rule_buffer &b)
{
    if (a.flags == 0)
        return 1;
    if (a.family == HAL_AF_INET6) {
        HAL_BRX_ERR("ERR NAT: action set, AF_INET6 is not supported");
        return 1;
    }
    b.actions = grow(b.actions, 0, b.action_room);
    // Trap excludes rewriting: with this flag the address and port flags are ignored, and the list
    // holds the trap, its forward action and, if asked for, the counter.
    if (a.flags & HAL_BRX_FLX_NAT_ACT_TRAP) {
        kq_flex_acl_action_t *t = next_action(b, kTrap);
        t->fields.raw[0] = 0;
        t->fields.raw[1] = HAL_BRX_FLX_NAT_TRAP_ID;
        put_action<uint32_t>(b, kForward, kForwardTrapped);
    } else {
        if (a.flags & HAL_BRX_FLX_NAT_ACT_SIP)
            put_address_action(b, kSetSip, a.family, a.new_src_addr);
        if (a.flags & HAL_BRX_FLX_NAT_ACT_SPORT)
            put_action<uint16_t>(b, kSetSport, a.new_sport);
        if (a.flags & HAL_BRX_FLX_NAT_ACT_DIP)
            put_address_action(b, kSetDip, a.family, a.new_dst_addr);
        if (a.flags & HAL_BRX_FLX_NAT_ACT_DPORT)
            put_action<uint16_t>(b, kSetDport, a.new_dport);
    }
    if (a.flags & HAL_BRX_FLX_NAT_ACT_COUNT)
        put_action<uint32_t>(b, kCounter, a.counter_id);
    return 1;
}

// Frees both lists and resets pointers and counts, so it can be repeated on the same slot.
void slot_lists_free(kq_flex_acl_rule_t &slot)
{
    std::free(slot.key_desc_list);
    std::free(slot.action_list);
    slot.key_desc_list = nullptr;
    slot.action_list = nullptr;
    slot.key_desc_count = 0;
    slot.action_count = 0;
}

const char *present(const void *list)
{
    return list ? "Present" : "None";
}

// Moves the buffer's lists into the slot and programs the slot into the chip. A list the buffer
// lacks leaves the slot's own in place. The lists belong to the slot from the move on, even if the
// SDK call then fails, so undoing a failed new rule means releasing the slot and not just the
// buffer.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_hw_set(hal_brx_backend *backend, int32_t id, hal_brx_flx_nat_region *view, rule_buffer &b)
{
    kq_flex_acl_rule_t &slot = view->nat_flx_rules.flx_rules[id];
    hal_brx_flx_nat_l4_ranges &slot_ranges = view->nat_flx_rules.l4_ranges[id];
    slot.valid = 1;
    bool changed = false;
    if (b.keys) {
        std::free(slot.key_desc_list);
        // The new list's references were taken in port_key before the old ones go back here, so a
        // range that both lists use is held throughout.
        ranges_give_back(backend, slot_ranges);
        slot.key_desc_list = b.keys;
        slot.key_desc_count = b.key_count;
        slot_ranges = b.ranges;
        b.keys = nullptr;
        b.key_count = 0;
        // Without this reset buffer_free would give back references the slot now owns.
        b.ranges = {};
        changed = true;
    }
    if (b.actions) {
        std::free(slot.action_list);
        slot.action_list = b.actions;
        slot.action_count = b.action_count;
        b.actions = nullptr;
        b.action_count = 0;
        changed = true;
    }
    int32_t delta = 0;
    if (b.priority != slot.priority) {
        // The unsigned difference wraps and the cast makes it signed: from priority 10 to 4 it is
        // 0xFFFFFFFA, that is -6.
        delta = static_cast<int32_t>(b.priority - slot.priority);
        slot.priority = b.priority;
    }
    // Both lists must be present and non-empty, whether they are new or were already in the slot.
    // b.keys and b.actions are null by now, having been moved above.
    if (slot.valid && slot.key_desc_list && slot.key_desc_count && slot.action_list && slot.action_count && !b.keys &&
        !b.actions) {
        // The id is relative to the view, and the slot arrays are indexed with it directly, but
        // the SDK counts from the start of the whole region. With a start_offset of 100, id 5 is
        // SDK offset 105.
        const uint32_t offset = view->start_offset + static_cast<uint32_t>(id);
        if (changed) {
            const kq_status_t rc = kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_SET,
                                                             view->region_group.region_id, &offset, &slot, 1);
            HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_SET, rc);
            if (rc != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR NAT: failed to program nat flx rule at offset %d rv=%s", static_cast<int>(offset),
                            kq_status_str(rc));
                return 0;
            }
        } else {
            const kq_status_t rc = kq_api_acl_flex_rules_priority_set(brx_handle, view->region_group.region_id,
                                                                      slot.priority, slot.priority, delta);
            if (rc != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR NAT: failed to program nat flx priority %d -> %d (delta=%d) rv=%s",
                            static_cast<int>(slot.priority) - delta, static_cast<int>(slot.priority), delta,
                            kq_status_str(rc));
                return 0;
            }
        }
        return 1;
    }
    HAL_BRX_ERR("ERR NAT: invalid params valid:%d key:%s-%d action:%s-%d rule key:%s action %s", slot.valid,
                present(slot.key_desc_list), static_cast<int>(slot.key_desc_count), present(slot.action_list),
                static_cast<int>(slot.action_count), present(b.keys), present(b.actions));
    return 0;
}

// Clears a slot: the SDK entry, then what the slot holds.  A slot already
// cleared answers success; one whose entry the chip kept keeps its lists, so
// the rule's next delete removes the entry still rewriting traffic.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_hw_unset(hal_brx_backend *backend, int32_t id, hal_brx_flx_nat_region *view)
{
    kq_flex_acl_rule_t &slot = view->nat_flx_rules.flx_rules[id];
    // Makes a delete repeatable when only one of the two ACLs was cleared the first time.
    if (!slot.valid)
        return 1;
    const uint32_t offset = view->start_offset + static_cast<uint32_t>(id);
    const kq_status_t rc =
        kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_DELETE, view->region_group.region_id, &offset, &slot, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_DELETE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR NAT: failed to unprogram nat flx rule at offset %d", static_cast<int>(offset));
        return 0;
    }
    // Only after the chip has dropped the entry, since the delete call is handed the slot and a
    // retry needs its lists.
    hal_brx_flx_nat_slot_release(backend, &slot, &view->nat_flx_rules.l4_ranges[id]);
    return 1;
}

// What the SNAT and the DNAT side differ in.
struct side {
    // Names the side in log messages. The two functions beside it must belong to the same ACL,
    // because a slot and its counter are found by the same kind and id.
    const char *word;
    hal_brx_flx_nat_region *(*view)(hal_brx_backend *, uint8_t);
    kq_flow_counter_id_t (*counter)(hal_brx_backend *, uint8_t, int32_t);
};
constexpr side kSnat{"snat", hal_brx_flx_snat_region_get, hal_brx_flx_snat_counter_id_get};
constexpr side kDnat{"dnat", hal_brx_flx_dnat_region_get, hal_brx_flx_dnat_counter_id_get};

// Programs one side of a rule: picks the slot's counter, builds keys and then actions in a local
// buffer, and hands them to the slot. It changes the caller's setup, overwriting counter_id and
// adding the count flag.
HAL_BRX_NODISCARD uint8_t nat_entry_set(hal_brx_backend *backend, const side &s, uint8_t kind, int32_t id,
                      hal_brx_flx_nat_acl_setup &part)
{
    part.action.counter_id = s.counter(backend, kind, id);
    // Counting starts afresh on every add and update. The result is dropped on purpose: a counter
    // that could not be cleared does not stop the rule.
    hal_brx::dropped(hal_brx_acl_counter_clear(backend, part.action.counter_id), hal_brx::why::logged);
    hal_brx_flx_nat_region *view = s.view(backend, kind);
    part.action.flags |= HAL_BRX_FLX_NAT_ACT_COUNT;
    rule_buffer b;
    uint8_t ok = 1;
    if (!hal_brx_flx_nat_rule_key_set(backend, part.key, b)) {
        HAL_BRX_ERR("ERR NAT: failed to set %s flx rule keys", s.word);
        ok = 0;
    } else if (!hal_brx_flx_nat_rule_action_set(part.action, b)) {
        HAL_BRX_ERR("ERR NAT: failed to set %s flx rule actions", s.word);
        ok = 0;
    } else {
        b.priority = part.priority;
        if (!hal_brx_flx_nat_rule_hw_set(backend, id, view, b)) {
            HAL_BRX_ERR("ERR NAT: failed to program %s flx rule %d in hw", s.word, static_cast<int>(id));
            ok = 0;
        }
    }
    // Runs on success and failure alike; it frees just what the slot did not take over.
    buffer_free(backend, b);
    return ok;
}

HAL_BRX_NODISCARD uint8_t hal_brx_flx_snat_rule_set(hal_brx_backend *backend, uint8_t kind, int32_t id, hal_brx_flx_nat_acl_setup &part)
{
    return nat_entry_set(backend, kSnat, kind, id, part);
}

HAL_BRX_NODISCARD uint8_t hal_brx_flx_dnat_rule_set(hal_brx_backend *backend, uint8_t kind, int32_t id, hal_brx_flx_nat_acl_setup &part)
{
    return nat_entry_set(backend, kDnat, kind, id, part);
}

// A side of a new rule that did not come up: its slot holds the lists it was
// given (never written, or written and then left by the other side).
void entry_drop(hal_brx_backend *backend, const side &s, uint8_t kind, int32_t id, bool written)
{
    hal_brx_flx_nat_region *view = s.view(backend, kind);
    // A successful hw_unset has already released the slot. The direct release covers the two other
    // cases, an entry never written and one whose delete failed.
    if (!written || !hal_brx_flx_nat_rule_hw_unset(backend, id, view))
        hal_brx_flx_nat_slot_release(backend, &view->nat_flx_rules.flx_rules[id], &view->nat_flx_rules.l4_ranges[id]);
}

// Sets the SNAT side first and the DNAT side only if that worked. A nat_id of -1 asks for a new
// id; any other value names the slot to rewrite. When a rewrite fails, nothing is rolled back and
// the id stays allocated.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_set(hal_brx_backend *backend, hal_brx_flx_nat_rule_setup &nat_rule)
{
    int32_t id = nat_rule.nat_id;
    const bool allocated = id == -1;
    if (allocated) {
        id = hal_brx_flx_nat_id_alloc(backend, nat_rule.kind);
        if (id == -1) {
            HAL_BRX_ERR("ERR NAT: failed allocate nat rule id");
            return 0;
        }
    }
    const bool snat = hal_brx_flx_snat_rule_set(backend, nat_rule.kind, id, nat_rule.snat);
    if (!snat)
        HAL_BRX_ERR("ERR NAT: failed to set snat rule");
    const bool dnat = snat && hal_brx_flx_dnat_rule_set(backend, nat_rule.kind, id, nat_rule.dnat);
    if (snat && !dnat)
        HAL_BRX_ERR("ERR NAT: failed to set dnat rule");
    if (snat && dnat) {
        // Written back only on success, so after a failed add the caller still sees -1.
        nat_rule.nat_id = id;
        return 1;
    }
    if (allocated) {
        // A new rule leaves no entry behind: a written SNAT entry would
        // rewrite live traffic under an id that is free again.
        entry_drop(backend, kSnat, nat_rule.kind, id, snat);
        // The DNAT slot was touched only if SNAT succeeded. Its own programming then failed, hence
        // written is false and no chip delete is sent.
        if (snat)
            entry_drop(backend, kDnat, nat_rule.kind, id, false);
        // Last, because the allocator hands out the lowest free id and the next rule may get this
        // one at once; its slots must be empty by then.
        hal_brx_flx_nat_id_free(backend, nat_rule.kind, id);
    }
    return 0;
}

// Both entries' slots cleared, then the id given back; while the chip keeps
// either entry the id stays in use and the delete answers failure.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_unset(hal_brx_backend *backend, uint8_t kind, int32_t id)
{
    // Both sides are tried even if the first fails. On a repeated delete the side already cleared
    // answers success, so only the remaining one reaches the chip.
    const uint8_t snat = hal_brx_flx_nat_rule_hw_unset(backend, id, hal_brx_flx_snat_region_get(backend, kind));
    const uint8_t dnat = hal_brx_flx_nat_rule_hw_unset(backend, id, hal_brx_flx_dnat_region_get(backend, kind));
    if (!snat || !dnat)
        return 0;
    hal_brx_flx_nat_id_free(backend, kind, id);
    return 1;
}

} // namespace

extern "C" {

// Empties the slot's record: marks it invalid, frees its lists and gives back its ranges. It sends
// no rule delete to the chip, so an entry still programmed has to be removed first. The slot's
// flow counter is left alone, and ranges may be null.
void hal_brx_flx_nat_slot_release(hal_brx_backend *backend, kq_flex_acl_rule_t *slot,
                                  hal_brx_flx_nat_l4_ranges *ranges)
{
    slot->valid = 0;
    slot_lists_free(*slot);
    slot->priority = 0;
    if (ranges)
        ranges_give_back(backend, *ranges);
}

// With nat_id -1 an id is allocated and, on success, stored in nat_rule for the caller to keep for
// later updates, deletes and counter reads.
uint8_t hal_brx_flx_nat_rule_add(hal_brx_backend *backend, hal_brx_flx_nat_rule_setup *nat_rule)
{
    if (!hal_brx_flx_nat_rule_set(backend, *nat_rule)) {
        HAL_BRX_ERR("ERR NAT: failed to add nat rule");
        return 0;
    }
    return 1;
}

// The id is checked before any slot is touched. Parts of the setup that yield no new list leave
// the slot's present keys or actions in force.
uint8_t hal_brx_flx_nat_rule_update(hal_brx_backend *backend, hal_brx_flx_nat_rule_setup *nat_rule)
{
    if (!hal_brx_flx_nat_id_in_use(backend, nat_rule->kind, nat_rule->nat_id)) {
        HAL_BRX_ERR("ERR NAT: invalid nat rule %d", static_cast<int>(nat_rule->nat_id));
        return 0;
    }
    if (!hal_brx_flx_nat_rule_set(backend, *nat_rule)) {
        HAL_BRX_ERR("ERR NAT: failed to update nat rule %d", static_cast<int>(nat_rule->nat_id));
        return 0;
    }
    return 1;
}

// Once a delete has succeeded the id is free, so deleting it again is an error. After a failed
// delete the id is still in use and the call can be repeated.
uint8_t hal_brx_flx_nat_rule_delete(hal_brx_backend *backend, uint8_t kind, int32_t nat_id)
{
    if (!hal_brx_flx_nat_id_in_use(backend, kind, nat_id)) {
        HAL_BRX_ERR("ERR NAT: invalid nat rule %d", static_cast<int>(nat_id));
        return 0;
    }
    return hal_brx_flx_nat_rule_unset(backend, kind, nat_id);
}

// Reads the packet counts of both sides independently, so a failure on one does not stop the
// other. Either output pointer may be null. An id not in use or a counter id of 0 leaves the
// output untouched, while a failed read stores 0, so callers should set their variables
// beforehand.
void hal_brx_flx_nat_counter_get_internal(hal_brx_backend *backend, uint8_t kind, int32_t nat_id, int64_t *snat,
                                          int64_t *dnat)
{
    if (!hal_brx_flx_nat_id_in_use(backend, kind, nat_id)) {
        HAL_BRX_ERR("ERR NAT: invalid nat rule %d", static_cast<int>(nat_id));
        return;
    }
    // One row per side, each with its own output and message texts. The read_fail formats take the
    // counter id first and the rule id second, matching the call in the loop.
    struct {
        const side &s;
        int64_t *out;
        const char *no_id;
        const char *read_fail;
    } const reads[] = {
        {kSnat, snat, "ERR NAT: snat counter get, invalid counter id for snat rule %d",
         "ERR NAT: failed to read counter 0x%x for snat rule %d"},
        {kDnat, dnat, "ERR NAT: counter get, invalid counter id for dnat rule %d",
         "ERR NAT: failed to read counter 0x%x for dnat rule %d"},
    };
    for (const auto &r : reads) {
        const kq_flow_counter_id_t id = r.s.counter(backend, kind, nat_id);
        if (id == 0) {
            HAL_BRX_ERR(r.no_id, static_cast<int>(nat_id));
            continue;
        }
        kq_flow_counter_set_t set{};
        if (hal_brx_acl_counter_get(backend, id, &set)) {
            if (r.out)
                *r.out = static_cast<int64_t>(set.flow_counter_packets);
        } else {
            HAL_BRX_ERR(r.read_fail, id, static_cast<int>(nat_id));
            if (r.out)
                *r.out = 0;
        }
    }
}

// The two kinds number their rules separately: rule 3 and config rule 3 are different slots with
// different counters, so the caller has to choose the matching function.
void hal_brx_flx_nat_rule_counter_get(hal_brx_backend *backend, int32_t nat_id, int64_t *snat, int64_t *dnat)
{
    hal_brx_flx_nat_counter_get_internal(backend, HAL_BRX_FLX_NAT_KIND_RULE, nat_id, snat, dnat);
}

void hal_brx_flx_nat_config_rule_counter_get(hal_brx_backend *backend, int32_t nat_id, int64_t *snat,
                                             int64_t *dnat)
{
    hal_brx_flx_nat_counter_get_internal(backend, HAL_BRX_FLX_NAT_KIND_CONFIG_RULE, nat_id, snat, dnat);
}

} // extern "C"
