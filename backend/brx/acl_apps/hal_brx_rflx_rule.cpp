// One reflexive rule in its slot: keys and actions of each half, the write of
// the slot's entry into the region the ACL core handed over, removal, and the
// slot's packet counters.
#include "hal_brx_rflx_rule.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_rflx.h>

#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_log.h"
#include "hal_brx_rflx.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t kActionForward = 0;  // KQ_FLEX_ACL_ACTION_FORWARD
constexpr uint32_t kActionTrap = 1;     // KQ_FLEX_ACL_ACTION_TRAP
constexpr uint32_t kActionCounter = 2;  // KQ_FLEX_ACL_ACTION_COUNTER
constexpr uint32_t kForwardAction = 2;

// A growing list of T (room for 32 at first, doubled when full).
template <class T>
struct grow_list {
    // No destructor frees the array: whoever takes `a` over must free it, which lets the finished
    // list move into a rule entry without a copy.
    T *a = nullptr;
    uint32_t n = 0;
    uint32_t capacity = 0;
    // Hands out the next zeroed element. The pointer holds only until the following call, which
    // may move the array: with 32 of 32 used, the 33rd request allocates 64, copies the 32 and
    // frees the old block.
    T *next()
    {
        if (n == capacity) {
            const uint32_t cap = capacity ? capacity * 2 : 32;
            T *grown = HAL_BRX_CALLOC_OF(T, cap);
            if (n)
                std::memcpy(grown, a, n * sizeof(T));
            std::free(a);
            a = grown;
            capacity = cap;
        }
        T *slot = &a[n++];
        *slot = {};
        return slot;
    }
};

// Copies exactly sizeof(V) and sizeof(M) bytes in host byte order; the rest of both fields stays
// zero from next(). Callers name the types explicitly because a deduced literal such as 0 would be
// an int and write four bytes instead of one.
template <class V, class M>
void key_put(grow_list<kq_flex_acl_key_desc_t> &keys, uint32_t id, V value, M mask)
{
    kq_flex_acl_key_desc_t *k = keys.next();
    k->key_id = id;
    std::memcpy(k->key, &value, sizeof value);
    std::memcpy(k->mask, &mask, sizeof mask);
}

// An IPv4 address key: the SDK address {version 1, address in host order}.
void key_addr(grow_list<kq_flex_acl_key_desc_t> &keys, uint32_t id, const uint8_t *addr, const uint8_t *mask)
{
    kq_flex_acl_key_desc_t *k = keys.next();
    k->key_id = id;
    const uint32_t version = 1;
    uint32_t a = 0, m = 0;
    std::memcpy(&a, addr, 4);
    std::memcpy(&m, mask, 4);
    a = ntohl(a);
    m = ntohl(m);
    std::memcpy(k->key, &version, 4);
    std::memcpy(k->key + 4, &a, 4);
    std::memcpy(k->mask, &version, 4);
    std::memcpy(k->mask + 4, &m, 4);
}

// Turns the setup's flags into match keys; a field whose flag is clear adds no key and so does not
// restrict the match. False comes only from the family check, before anything is appended.
HAL_BRX_NODISCARD bool keys_build(const hal_brx_rflx_setup &setup, grow_list<kq_flex_acl_key_desc_t> &keys)
{
    if (setup.family == HAL_BRX_RFLX_AF_INET6) {
        HAL_BRX_ERR("ERR IPv6 reflexive ACLs unsupported");
        return false;
    }
    // Added whatever the flags say, so a list built here is never empty. With mask 1 only the
    // lowest bit is compared, and it must be 0.
    key_put<uint8_t, uint8_t>(keys, 1515, 0, 1);
    if (setup.flags & HAL_BRX_RFLX_SPEC_SIP)
        key_addr(keys, 501, setup.sip, setup.sip_mask);
    if (setup.flags & HAL_BRX_RFLX_SPEC_DIP)
        key_addr(keys, 500, setup.dip, setup.dip_mask);
    if (setup.flags & HAL_BRX_RFLX_SPEC_PROTO)
        key_put<uint8_t, uint8_t>(keys, 505, setup.proto, 0xff);
    // Ports match on one exact value, the min field under a full mask.
    if (setup.flags & HAL_BRX_RFLX_SPEC_SPORT)
        key_put<uint16_t, uint16_t>(keys, 1001, setup.sport_min, 0xffff);
    if (setup.flags & HAL_BRX_RFLX_SPEC_DPORT)
        key_put<uint16_t, uint16_t>(keys, 1000, setup.dport_min, 0xffff);
    if (setup.flags & HAL_BRX_RFLX_SPEC_IRIF)
        key_put<uint16_t, uint16_t>(keys, 1526, setup.irif, 1);
    if (setup.flags & HAL_BRX_RFLX_SPEC_ERIF)
        key_put<uint16_t, uint16_t>(keys, 1527, setup.erif, 1);
    return true;
}

// Appends actions in a fixed order: trap, its forward action, then the counter. A half with both
// flags gets three entries, one with only the count flag gets one. The counter id must already be
// in the half.
void actions_build(const hal_brx_flx_rflx_acl_rule &half, grow_list<kq_flex_acl_action_t> &actions)
{
    if (half.action_flags & HAL_BRX_RFLX_ACTION_TRAP) {
        kq_flex_acl_action_t *trap = actions.next();
        trap->type = kActionTrap;
        trap->fields.raw[0] = 0;
        trap->fields.raw[1] = HAL_BRX_RFLX_TRAP_ID;
        kq_flex_acl_action_t *fwd = actions.next();
        fwd->type = kActionForward;
        fwd->fields.forward.action = kForwardAction;
    }
    if (half.action_flags & HAL_BRX_RFLX_ACTION_COUNT) {
        kq_flex_acl_action_t *count = actions.next();
        count->type = kActionCounter;
        count->fields.raw[0] = half.counter_id;
    }
}

// Frees both lists and zeroes the rest, valid included, so the slot looks unused to rule_hw_unset.
// Null lists are fine, which makes a second clear harmless.
void entry_clear(kq_flex_acl_rule_t *entry)
{
    std::free(entry->key_desc_list);
    std::free(entry->action_list);
    *entry = {};
}

// Writes the scratch into the slot's entry (its lists move in) and programs it.
HAL_BRX_NODISCARD bool rule_hw_set(hal_brx_flx_rflx_rule_region *view, uint32_t slot, kq_flex_acl_rule_t *scratch)
{
    kq_flex_acl_rule_t &entry = view->rules[slot];
    entry.valid = scratch->valid;
    // Ownership moves here: the old list is freed, the entry takes the new one and the scratch
    // pointer is nulled so that it cannot be freed twice. A null scratch list leaves the entry's
    // present list and count in place.
    if (scratch->key_desc_list) {
        std::free(entry.key_desc_list);
        entry.key_desc_list = scratch->key_desc_list;
        entry.key_desc_count = scratch->key_desc_count;
        scratch->key_desc_list = nullptr;
        scratch->key_desc_count = 0;
    }
    if (scratch->action_list) {
        std::free(entry.action_list);
        entry.action_list = scratch->action_list;
        entry.action_count = scratch->action_count;
        scratch->action_list = nullptr;
        scratch->action_count = 0;
    }
    entry.priority = scratch->priority;
    // Slot numbers are relative to the view: with start offset 100, slot 5 is written at region
    // offset 105.
    const uint32_t offset = view->start_offset + slot;
    const kq_status_t rc =
        kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_SET, view->region_group.region_id, &offset, &entry, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_SET, rc);
    // The entry has already been filled when the write fails, and it keeps the lists. Clearing it
    // is left to the caller, see the rollback in rule_set.
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR RFLX: failed to program rflx flx rule at offset %d rv=%s", static_cast<int>(offset),
                    kq_status_str(rc));
        return false;
    }
    return true;
}

// Deletes the slot's entry from the SDK and clears it.  An entry already
// cleared answers true; one the chip kept stays as it is (false), so the
// flow's next delete removes it.
HAL_BRX_NODISCARD bool rule_hw_unset(hal_brx_flx_rflx_rule_region *view, uint32_t slot)
{
    kq_flex_acl_rule_t &entry = view->rules[slot];
    if (!entry.key_desc_list && !entry.action_list)
        return true;
    const uint32_t offset = view->start_offset + slot;
    const kq_status_t rc =
        kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_DELETE, view->region_group.region_id, &offset, &entry, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_DELETE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR RFLX: failed to unprogram rflx flx rule at offset %d: %s", static_cast<int>(offset),
                    kq_status_str(rc));
        return false;
    }
    // Cleared only after the chip has accepted the delete; until then the lists must stay, since
    // their presence is what makes a repeated delete call the SDK again.
    entry_clear(&entry);
    return true;
}

// Programs one direction of a rule. The slot's counter id has to be stored in the half before the
// install, because actions_build copies it into the counter action.
HAL_BRX_NODISCARD bool half_set(hal_brx_backend *backend, hal_brx_flx_rflx_acl_rule *half, uint32_t slot,
              hal_brx_flx_rflx_rule_region *view)
{
    kq_flex_acl_rule_t scratch{};
    scratch.valid = half->enabled;
    half->counter_id = view->counter_ids[slot];
    // Zeroes the count so a flow does not inherit packets from an earlier user of the slot. An
    // update passes here too and restarts the count. A failed clear does not stop the install.
    hal_brx::dropped(hal_brx_acl_counter_clear(backend, half->counter_id), hal_brx::why::logged);
    hal_brx_rflx_print_setup(&half->setup);
    if (hal_brx_flx_rflx_rule_install(backend, half, slot, view, &scratch))
        return true;
    HAL_BRX_ERR("ERR RFLX: Failed to install rule in hardware");
    return false;
}

hal_brx_flx_rflx_rule_region *view_of(hal_brx_backend *backend, bool ingress, uint8_t config)
{
    return ingress ? hal_brx_flx_irflx_region_get(backend, config) : hal_brx_flx_erflx_region_get(backend, config);
}

// Guards every index into the slot arrays: the view must exist, have both arrays and be larger
// than the slot number.
bool view_ready(const hal_brx_flx_rflx_rule_region *view, uint32_t slot)
{
    return view && view->rules && view->counter_ids && slot < view->size;
}

// Writes both halves of a rule into the same slot number, ingress first. A hw_id of -1 asks for a
// new slot, any other value rewrites that slot. hw_id is stored only when both halves succeed, so
// a failed add leaves it at -1.
HAL_BRX_NODISCARD uint8_t rule_set(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule)
{
    int32_t slot = rule->hw_id;
    const bool allocated = slot == -1;
    if (allocated) {
        slot = hal_brx_flx_rflx_id_alloc(backend, rule->config);
        if (slot < 0) {
            HAL_BRX_ERR("ERR RFLX: failed allocate rflx rule id");
            return 0;
        }
    }
    // A negative hw_id other than -1 turns into a huge number here, -2 into 4294967294, and fails
    // the size check below.
    const auto s = static_cast<uint32_t>(slot);
    hal_brx_flx_rflx_rule_region *iview = view_of(backend, true, rule->config);
    hal_brx_flx_rflx_rule_region *eview = view_of(backend, false, rule->config);
    // Both views are checked before either half is written, so a missing one leaves the hardware
    // untouched.
    if (!view_ready(iview, s) || !view_ready(eview, s)) {
        HAL_BRX_ERR("ERR RFLX: invalid rflx rule %d", slot);
        if (allocated)
            hal_brx_flx_rflx_id_free(backend, rule->config, slot);
        return 0;
    }
    const bool in = half_set(backend, &rule->irflx, s, iview);
    // Stays false when the ingress half fails, as the egress half is then not attempted.
    bool eg = false;
    if (!in)
        HAL_BRX_ERR("ERR RFLX: failed to set irflx rule");
    else if (!(eg = half_set(backend, &rule->erflx, s, eview)))
        HAL_BRX_ERR("ERR RFLX: failed to set erflx rule");
    if (in && eg) {
        rule->hw_id = slot;
        return 1;
    }
    // Only a slot taken in this call is rolled back. A slot the caller already held stays
    // allocated and keeps what was written to it.
    if (allocated) {
        // A slot going back to the free pool keeps nothing a later re-install
        // would write: the programmed ingress half is withdrawn, and an entry
        // a failed write filled is cleared (a free slot's entries are empty).
        if (!(in && rule_hw_unset(iview, s)))
            entry_clear(&iview->rules[s]);
        entry_clear(&eview->rules[s]);
        hal_brx_flx_rflx_id_free(backend, rule->config, slot);
    }
    return 0;
}

} // namespace

extern "C" {

// Returns before any formatting when info tracing is off. Protocol 1 is ICMP, which has no ports,
// so both are logged as 0.
void hal_brx_rflx_print_setup(const hal_brx_rflx_setup *setup)
{
    if (!KESTD_TRACE_ON(pd, info))
        return;
    uint32_t sip = 0, smask = 0, dip = 0, dmask = 0;
    std::memcpy(&sip, setup->sip, 4);
    std::memcpy(&smask, setup->sip_mask, 4);
    std::memcpy(&dip, setup->dip, 4);
    std::memcpy(&dmask, setup->dip_mask, 4);
    char s[32], d[32];
    const bool icmp = setup->proto == 1;
    HAL_BRX_INFO("Installing rflx acl for proto: %d sip: %s, dip :%s sport: %d, dport: %d", setup->proto,
                 hal_ipv4_prefix_to_string(sip, smask, s), hal_ipv4_prefix_to_string(dip, dmask, d),
                 icmp ? 0 : setup->sport_min, icmp ? 0 : setup->dport_min);
}

// Builds the key and action lists, hands them to the scratch and lets rule_hw_set move them into
// the slot's entry. The caller provides the scratch with valid set and the half with its counter
// id. On either result the scratch owns no list afterwards.
uint8_t hal_brx_flx_rflx_rule_install(hal_brx_backend *, hal_brx_flx_rflx_acl_rule *half, uint32_t slot,
                                      hal_brx_flx_rflx_rule_region *view, kq_flex_acl_rule_t *scratch)
{
    // Every installed half counts packets, whatever the caller asked for; the flag stays set in
    // the caller's half.
    half->action_flags |= HAL_BRX_RFLX_ACTION_COUNT;
    grow_list<kq_flex_acl_key_desc_t> keys;
    if (half->setup.flags && !keys_build(half->setup, keys)) {
        HAL_BRX_ERR("ERR RFLX: failed to set flx rule keys");
        std::free(keys.a);
        return 0;
    }
    grow_list<kq_flex_acl_action_t> actions;
    if (half->action_flags)
        actions_build(*half, actions);
    scratch->key_desc_list = keys.a;
    scratch->key_desc_count = keys.n;
    scratch->action_list = actions.a;
    scratch->action_count = actions.n;
    scratch->priority = half->priority;
    if (!rule_hw_set(view, slot, scratch)) {
        HAL_BRX_ERR("ERR RFLX: failed to program flx rule %d in hw", static_cast<int>(slot));
        // Lists that already moved into the entry are null in the scratch, so these frees cannot
        // touch what the entry now owns.
        std::free(scratch->key_desc_list);
        std::free(scratch->action_list);
        scratch->key_desc_list = nullptr;
        scratch->action_list = nullptr;
        return 0;
    }
    return 1;
}

uint8_t hal_brx_flx_rflx_rule_add(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule)
{
    if (!rule || !rule_set(backend, rule)) {
        HAL_BRX_ERR("ERR RFLX: failed to add rflx rule");
        return 0;
    }
    return 1;
}

// Requires a slot that is already taken. This also turns away -1, so the shared rule_set path
// cannot allocate a new slot during an update.
uint8_t hal_brx_flx_rflx_rule_update(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule)
{
    if (!rule || !hal_brx_flx_rflx_id_in_use(backend, rule->config, rule->hw_id)) {
        HAL_BRX_ERR("ERR RFLX: invalid rflx rule %d", rule ? static_cast<int>(rule->hw_id) : -1);
        return 0;
    }
    if (!rule_set(backend, rule)) {
        HAL_BRX_ERR("ERR RFLX: failed to update rflx rule %d", static_cast<int>(rule->hw_id));
        return 0;
    }
    return 1;
}

// Withdraws both directions, then returns the slot number to its bitmap. The order matters: a
// number freed earlier could go to a new flow while the old entries are still programmed.
uint8_t hal_brx_flx_rflx_rule_delete(hal_brx_backend *backend, uint8_t config, uint32_t slot)
{
    const auto id = static_cast<int32_t>(slot);
    if (!hal_brx_flx_rflx_id_in_use(backend, config, id)) {
        HAL_BRX_ERR("ERR RFLX: invalid rflx rule %d", id);
        return 0;
    }
    // A config rule owns no entry: its slot numbers overlap the flow slots.
    // While the chip keeps either entry the slot stays in use.
    bool gone = true;
    if (!config) {
        // Egress is tried even if ingress fails. On a repeated delete the half already removed has
        // an empty entry and answers true, so only the remaining one reaches the chip.
        for (bool ingress : {true, false}) {
            hal_brx_flx_rflx_rule_region *view = view_of(backend, ingress, 0);
            if (view_ready(view, slot) && !rule_hw_unset(view, slot))
                gone = false;
        }
    }
    if (!gone)
        return 0;
    hal_brx_flx_rflx_id_free(backend, config, id);
    return 1;
}

// Only reserves a number from the config bitmap and stores it in the rule; no entry is programmed.
// A rule that already has a number keeps it and succeeds.
uint8_t hal_brx_flx_rflx_config_rule_add(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule)
{
    if (!rule)
        return 0;
    int32_t slot = rule->hw_id;
    if (slot == -1) {
        slot = hal_brx_flx_rflx_id_alloc(backend, 1);
        if (slot < 0) {
            HAL_BRX_ERR("ERR RFLX: failed allocate rflx rule id");
            HAL_BRX_ERR("ERR RFLX: failed to add rflx config rules");
            return 0;
        }
    }
    rule->hw_id = slot;
    return 1;
}

// Reads the packet counts of a flow slot, not of a config slot. For a slot not in use the outputs
// are left untouched, so callers should initialise them. Either pointer may be null.
void hal_brx_flx_rflx_rule_counter_get(hal_brx_backend *backend, uint32_t slot, uint64_t *ingress, uint64_t *egress)
{
    const auto id = static_cast<int32_t>(slot);
    if (!hal_brx_flx_rflx_id_in_use(backend, 0, id)) {
        HAL_BRX_ERR("ERR RFLX: invalid rflx rule %d", id);
        return;
    }
    const struct {
        bool ingress;
        uint64_t *out;
        const char *word;
    } halves[] = {{true, ingress, "irflx"}, {false, egress, "erflx"}};
    for (const auto &h : halves) {
        hal_brx_flx_rflx_rule_region *view = view_of(backend, h.ingress, 0);
        const kq_flow_counter_id_t counter = view_ready(view, slot) ? view->counter_ids[slot] : 0;
        kq_flow_counter_set_t set{};
        if (hal_brx_acl_counter_get(backend, counter, &set)) {
            if (h.out)
                *h.out = set.flow_counter_packets;
        } else {
            // A failed read reports 0 for this direction only; the loop still goes on to the other
            // one.
            if (h.out)
                *h.out = 0;
            HAL_BRX_ERR("ERR RFLX: failed to read counter 0x%x for %s rule %d", counter, h.word, id);
        }
    }
}

void hal_brx_flx_rflx_config_rule_counter_get(void) {}

} // extern "C"
