// Internal ACL rules: rule descriptions turned into SDK flex rules, written into an
// application's region at offsets from its rule id allocator (the lowest
// free id first), the region growing by one rule when every id is taken,
// and taken out again with what each rule held (counter, marks, L4 range
// checkers).
#include "hal_brx_flx_iacl.h"
#include "hal_brx_flx_iacl_rules.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <hal_if.h>
#include <kq_api.h>

#include "acl/hal_brx_acl_res.h"
#include "l2/hal_brx_bond.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_text.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_module.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

// Serves both as id_alloc's answer when every id is taken and as a rule id that id_free, id_known
// and slot_at refuse.
constexpr uint32_t kNone = HAL_BRX_FLX_IACL_RULE_NONE;
constexpr uint32_t kNveVxlan = 8;

// Flex action types the rules use.
enum : uint32_t {
    kActForward = 0,
    kActTrap = 1,
    kActCounter = 2,
    kActSetVlan = 7,
    kActSetBridge = 15,
    kActSetUserToken = 22,
    kActSetSipAddr = 46,
    kActSetDipAddr = 47,
    kActSetL4SrcPort = 50,
    kActSetL4DstPort = 51,
    kActHash = 52,
};
constexpr uint32_t kForwardDrop = 1;
constexpr uint32_t kForwardTrapped = 2;
constexpr uint32_t kVlanPop = 1;
constexpr uint32_t kVlanPush = 0;

// ---- rule id allocator -------------------------------------------------------

uint32_t id_alloc(hal_brx_acl_bitmap &bm)
{
    // A set bit marks a free id, so a zero byte has nothing to give and is skipped. With bytes
    // 0x00, 0x0C the scan stops at byte 1, the lowest set bit is 2, the byte becomes 0x08 and the
    // id returned is 1 * 8 + 2 = 10.
    for (uint32_t b = 0; b < (bm.bits + 7) / 8; ++b) {
        if (!bm.bytes[b])
            continue;
        const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(bm.bytes[b]));
        bm.bytes[b] = static_cast<uint8_t>(bm.bytes[b] & ~(1u << bit));
        return b * 8 + bit;
    }
    return kNone;
}

// Sets the id's bit again. An id outside the bitmap is ignored, and freeing an id that is already
// free changes nothing.
void id_free(hal_brx_acl_bitmap &bm, uint32_t id)
{
    if (id == kNone || id >= bm.bits)
        return;
    bm.bytes[id / 8] = static_cast<uint8_t>(bm.bytes[id / 8] | (1u << (id % 8)));
}

// Resizes the allocator to bits ids: new ids free, the ids kept as they were.
void id_resize(hal_brx_acl_bitmap &bm, uint32_t bits)
{
    // The new bytes start at zero, meaning taken, and just the bits below the new size are set.
    // Growing from 8 ids to 9 takes a second byte with bit 0 set; bits 1 to 7 of it stay clear, so
    // id_alloc cannot hand out an id past the end.
    auto *bytes = HAL_BRX_CALLOC_OF(uint8_t, (bits + 7) / 8);
    for (uint32_t i = 0; i < bits; ++i) {
        // The size test comes first so that the old bytes are not read past their end when the
        // allocator grows.
        const bool free_bit = i >= bm.bits || (bm.bytes[i / 8] & (1u << (i % 8)));
        if (free_bit)
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (1u << (i % 8)));
    }
    std::free(bm.bytes);
    bm.bytes = bytes;
    bm.bits = bits;
}

// ---- rule slots ----------------------------------------------------------------

bool counter_taken(kq_status_t st, uint8_t reported)
{
    // Running out of counters is tolerated as long as the reported flag came back 0. The callers
    // start their counter id at 0, and an id of 0 is treated as no counter wherever slots are
    // handled.
    return st == KQ_STATUS_SUCCESS || (st == KQ_STATUS_NO_RESOURCES && !reported);
}

// Frees the memory and the counter of a slot, and touches neither the SDK's copy of the rule nor
// the L4 ranges. The final reset forgets the range list, so a slot that still holds ranges needs
// ranges_put first. A slot that was never programmed has null lists, which free accepts.
void slot_release(hal_brx_backend *backend, hal_brx_flx_iacl_rule &r)
{
    if (r.counter_id)
        hal_brx::dropped(hal_brx_acl_packet_counter_unset(backend, r.counter_id), hal_brx::why::logged);
    std::free(r.rule.key_desc_list);
    std::free(r.rule.action_list);
    std::free(r.held_marks.keys);
    r = {};
}

// Appends slots up to the entry's rules max; strict (bring-up of the
// application) fails at the first counter that cannot be had.
HAL_BRX_NODISCARD bool slots_append(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e, bool strict)
{
    // The slot count doubles as the next rule id: with 4 slots and a max of 5, one slot with rule
    // id 4 is appended. Slots already there are left alone, and nothing happens when the count has
    // reached the max.
    auto &list = e->data.region.iacl_rule_list;
    while (list.count < e->config.iacl_rules_max) {
        kq_flow_counter_id_t counter = 0;
        // With this flag a counter belongs to the slot for as long as the slot exists, whatever
        // rules come and go in it. Without it a counter is taken by actions_build when a rule
        // asks, and given up by rule_unset.
        if (e->config.iacl_flags & HAL_BRX_FLX_IACL_F_COUNTERS) {
            uint8_t reported = 0;
            const kq_status_t st = hal_brx_acl_packet_counter_set(backend, &counter, &reported);
            if (!counter_taken(st, reported)) {
                // The slots appended so far stay in the list on this return;
                // hal_brx_flx_iacl_rules_init clears them. When not strict, the slot is appended
                // all the same, and if its counter id is 0, actions_build tries again for a rule
                // that asks to be counted.
                if (strict) {
                    HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to allocate acl rule counter, err %s",
                                  kq_status_str(st));
                    return false;
                }
                HAL_BRX_TRACE(tp_acl, err,
                              "ERR IACL: failed to allocate acl rule countercounter id - %d, res_err - %d, error %s",
                              static_cast<int>(counter), reported, kq_status_str(st));
            }
        }
        hal_brx_flx_iacl_rule *slot = hal_brx::iacl::grow_one(list.count, list.capacity, list.rules);
        // grow_one has already counted the new slot, hence the minus one. This keeps rule_id equal
        // to the slot's index, which slot_at insists on.
        slot->rule_id = static_cast<uint32_t>(list.count - 1);
        slot->counter_id = counter;
    }
    return true;
}

// ---- keys ----------------------------------------------------------------------

struct rule_build {
    // Gathers one rule's keys and actions before anything reaches the SDK, and records the ranges,
    // marks and counter taken on the way. There is no destructor to return them: a failing path
    // has to call give_back, and after a successful write rule_set hands them over to the slot.
    hal_brx_backend *backend;
    std::vector<kq_flex_acl_key_desc_t> keys;
    std::vector<kq_flex_acl_action_t> actions;
    // What this write took, given back when it fails.
    struct range {
        uint16_t min, max;
        uint32_t direction;
    } ranges[2];
    // Two range entries are enough, since keys_build asks for at most one source and one
    // destination range. port_range does not check the bound itself.
    uint8_t range_count = 0;
    std::vector<uint16_t> marks;
    // Set just for a counter that this write took for an application without per-slot counters. A
    // counter taken for a slot that should own one stays with the slot even if the write fails.
    kq_flow_counter_id_t new_counter = 0;

    // The pointer returned leads into the vector, so it holds only until the next key is added. A
    // null answer means the id is already present; put and addr then leave the first value as it
    // is, without an error.
    kq_flex_acl_key_desc_t *key(uint32_t id)
    {
        for (auto &k : keys)
            if (k.key_id == id)
                return nullptr;  // a key is matched once
        kq_flex_acl_key_desc_t d{};
        d.key_id = id;
        keys.push_back(d);
        return &keys.back();
    }
    // The width of T decides how many bytes of key and mask are written, in host byte order, which
    // is why the callers name the type explicitly.
    template <class T>
    void put(uint32_t id, T value, T mask)
    {
        if (kq_flex_acl_key_desc_t *d = key(id)) {
            std::memcpy(d->key, &value, sizeof value);
            std::memcpy(d->mask, &mask, sizeof mask);
        }
    }
    void addr(uint32_t id, uint8_t family, const uint8_t *a, const uint8_t *m)
    {
        kq_flex_acl_key_desc_t *d = key(id);
        if (!d)
            return;
        // Family 2 is AF_INET on Linux; any other value takes the IPv6 branch, which works on
        // 128-bit addresses. The version fills the first four bytes of key and mask, and the
        // address follows at offset 4.
        const uint32_t version = family == 2 ? 1 : 2;
        std::memcpy(d->key, &version, 4);
        std::memcpy(d->mask, &version, 4);
        if (family == 2) {
            uint32_t v, w;
            std::memcpy(&v, a, 4);
            std::memcpy(&w, m, 4);
            // The address arrives in network order and the key takes it in host order: bytes 01 02
            // 03 04 become the number 0x01020304. The mask is turned the same way so that its bits
            // still line up.
            v = ntohl(v);
            w = ntohl(w);
            std::memcpy(d->key + 4, &v, 4);
            std::memcpy(d->mask + 4, &w, 4);
        } else {
            uint32_t v[4], w[4];
            hal_ipv6_addr_to_hw(a, v);
            hal_ipv6_addr_to_hw(m, w);
            std::memcpy(d->key + 4, v, 16);
            std::memcpy(d->mask + 4, w, 16);
        }
    }
    // One range list key holds the checkers of both port sides.
    bool port_range(uint16_t min, uint16_t max, uint32_t direction)
    {
        // Takes a range checker from the shared pool; an id at or above HAL_BRX_ACL_RANGE_NONE
        // means none was had. A range obtained is recorded straight away, so give_back can return
        // it if a later key or action fails.
        const uint8_t id = hal_brx_acl_l4_range_set(backend, min, max, direction);
        if (id >= HAL_BRX_ACL_RANGE_NONE) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to get port range id");
            return false;
        }
        ranges[range_count++] = {min, max, direction};
        kq_flex_acl_key_desc_t *d = nullptr;
        // The list is searched by hand because key() answers null for an id that is already there,
        // while the second range has to join the existing descriptor.
        for (auto &k : keys)
            if (k.key_id == 1522)
                d = &k;
        if (!d) {
            d = key(1522);
            d->mask[0] = 1;
        }
        uint32_t count;
        // Checker ids sit from byte 0 and their count at byte 16. If the source range gets id 3
        // and the destination range id 5, the key holds 3 with count 1, then 3, 5 with count 2. A
        // new descriptor is zeroed, so the count starts at 0.
        std::memcpy(&count, d->key + 16, sizeof count);
        d->key[count] = id;
        ++count;
        std::memcpy(d->key + 16, &count, sizeof count);
        return true;
    }
    // Returns what the build took and empties the records, so a second call does nothing. Only
    // mark values were recorded, so each entry is looked up again before it is put back.
    void give_back()
    {
        for (uint8_t i = 0; i < range_count; ++i)
            hal_brx_acl_l4_range_unset(backend, ranges[i].min, ranges[i].max, ranges[i].direction);
        range_count = 0;
        for (uint16_t mk : marks)
            if (hal_brx_acl_mark_token_entry *m = hal_brx_acl_mark_find(backend, mk))
                hal_brx_acl_mark_put(backend, m);
        marks.clear();
        if (new_counter)
            hal_brx::dropped(hal_brx_acl_packet_counter_unset(backend, new_counter), hal_brx::why::logged);
        new_counter = 0;
    }
};

// The SDK port id or router interface id of an interface setup, 0 for none.
uint32_t if_resolve(hal_brx_backend *backend, const hal_brx_flx_iacl_if_setup &s, bool &rif)
{
    HAL_BRX_MODULE_FATAL_IF(s.kind < HAL_BRX_FLX_IACL_IF_INGRESS_PORT || s.kind > HAL_BRX_FLX_IACL_IF_EGRESS_RIF);
    // Relies on the order of the kinds: the port kinds come before the router interface kinds, so
    // one comparison tells them apart. A kind outside the known span is fatal just above.
    rif = s.kind >= HAL_BRX_FLX_IACL_IF_INGRESS_RIF;
    // The CPU port is recognised by comparing the whole key byte for byte, and only for port
    // kinds. A router interface setup with the same key goes on to the type tests below.
    if (!rif && std::memcmp(&s.key, &HAL_CPU_IF_KEY, sizeof s.key) == 0)
        return hal_brx_port_hw_cpu_get(backend);
    if (s.key.type == HAL_IF_TYPE_PORT) {
        if (rif) {
            hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &s.key);
            return ifp ? ifp->l3_intf_id : 0;
        }
        // Only the port id of the key is used. VLANs held in the same key, as with a QinQ member,
        // do not narrow the match here; ingress_setup asks for them as separate VLAN keys.
        return hal_brx_hal2lid(backend, s.key.id);
    }
    if (s.key.type == HAL_IF_TYPE_BOND) {
        hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, s.key.id, 0);
        if (!ifp)
            return 0;
        return rif ? ifp->l3_intf_id : ifp->lid;
    }
    // Any other interface type has no id here, and the 0 makes if_key refuse the rule.
    return 0;
}

// False when the interface does not resolve: a rule left without the
// interface key it asked for would match on every port (a QinQ member's
// translation, or an ES member's drop, applied to the whole switch), so such
// a rule is refused rather than written wider than asked.
HAL_BRX_NODISCARD bool if_key(rule_build &b, const hal_brx_flx_iacl_if_setup &s, uint32_t rif_key, uint32_t port_key)
{
    bool rif = false;
    const uint32_t id = if_resolve(b.backend, s, rif);
    if (!id) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: interface %s of the %s key does not resolve",
                      hal_brx::if_text(&s.key).str(), rif ? "router interface" : "port");
        return false;
    }
    if (rif)
        b.put<uint16_t>(rif_key, static_cast<uint16_t>(id), 1);
    else
        b.put<uint32_t>(port_key, id, 1);
    return true;
}

// Turns the flagged fields into key descriptors. False means no flag was set, a range checker was
// not available or an interface did not resolve; the caller then gives back what was taken. True
// does not promise a key: a rule flagged only for VLAN with vlan_id 0 adds none, and rule_set
// refuses the empty list.
HAL_BRX_NODISCARD bool keys_build(rule_build &b, const hal_brx_flx_iacl_key_setup &k)
{
    const uint32_t f = k.key_flags;
    if (!f)
        return false;
    // Source and destination addresses are read only together with the L3 flag, and likewise the
    // L4 ports only together with the IP protocol flag. Set alone, those flags add no key.
    if (f & HAL_BRX_FLX_IACL_KEY_L3) {
        b.put<uint8_t>(1515, k.family == 2 ? 0 : 1, 1);
        if (f & HAL_BRX_FLX_IACL_KEY_SIP)
            b.addr(501, k.family, k.sip, k.sip_mask);
        if (f & HAL_BRX_FLX_IACL_KEY_DIP)
            b.addr(500, k.family, k.dip, k.dip_mask);
    }
    if (f & HAL_BRX_FLX_IACL_KEY_IP_PROTO) {
        b.put<uint8_t>(505, k.ip_proto, 0xFF);
        if (f & HAL_BRX_FLX_IACL_KEY_L4_SPORT) {
            // A range of one port needs no checker: 80 to 80 is an exact match on 16 bits, while
            // 1000 to 2000 takes a checker from the pool. Direction 0 is the source side and 1 the
            // destination side.
            if (k.sport_min == k.sport_max)
                b.put<uint16_t>(1001, k.sport_min, 0xFFFF);
            else if (!b.port_range(k.sport_min, k.sport_max, 0))
                return false;
        }
        if (f & HAL_BRX_FLX_IACL_KEY_L4_DPORT) {
            if (k.dport_min == k.dport_max)
                b.put<uint16_t>(1000, k.dport_min, 0xFFFF);
            else if (!b.port_range(k.dport_min, k.dport_max, 1))
                return false;
        }
    }
    if ((f & HAL_BRX_FLX_IACL_KEY_IIF) && !if_key(b, k.iif, 1526, 1506))
        return false;
    if ((f & HAL_BRX_FLX_IACL_KEY_OIF) && !if_key(b, k.oif, 1527, 1505))
        return false;
    // VLAN 0 means no VLAN match, even with the flag set. Otherwise the mask 0xFFF compares the 12
    // bits of a VLAN id. The inner VLAN below follows the same rule.
    if ((f & HAL_BRX_FLX_IACL_KEY_VLAN) && k.vlan_id) {
        b.put<uint8_t>(1504, 1, 1);
        b.put<uint16_t>(6, k.vlan_id, 0xFFF);
    }
    if ((f & HAL_BRX_FLX_IACL_KEY_INNER_VLAN) && k.inner_vlan_id) {
        b.put<uint8_t>(1532, 1, 1);
        b.put<uint16_t>(20, k.inner_vlan_id, 0xFFF);
    }
    // A VNI match also pins the tunnel type to VXLAN. VNI 0 adds neither key.
    if ((f & HAL_BRX_FLX_IACL_KEY_VNI) && k.vni) {
        b.put<uint32_t>(1539, kNveVxlan, 1);
        b.put<uint32_t>(1302, k.vni, 0xFFFFFFFF);
    }
    // A mask of 0 stands for the full 12 bits, so a caller that leaves it unset gets an exact
    // token match.
    if (f & HAL_BRX_FLX_IACL_KEY_USER_TOKEN)
        b.put<uint16_t>(1531, k.user_token, k.user_token_mask ? k.user_token_mask : 0xFFF);
    if (f & HAL_BRX_FLX_IACL_KEY_BUM)
        b.put<uint8_t>(21, k.bum, 1);
    // Uses the same key id as the VNI match above. When both are asked for and the VNI is not 0,
    // key() finds the id present and the VXLAN value stays.
    if (f & HAL_BRX_FLX_IACL_KEY_TUNNEL_TYPE)
        b.put<uint32_t>(1539, k.tunnel_type, 1);
    if (f & HAL_BRX_FLX_IACL_KEY_AR_CLASS)
        b.put<uint8_t>(1586, k.ar_class, 1);
    return true;
}

// ---- actions -------------------------------------------------------------------

kq_flex_acl_action_t &action(rule_build &b, uint32_t type)
{
    // The reference returned leads into the vector and holds only until the next action is added,
    // so callers fill one action before they start another.
    kq_flex_acl_action_t a{};
    a.type = type;
    b.actions.push_back(a);
    return b.actions.back();
}

void nat_addr(rule_build &b, uint32_t type, uint8_t family, const uint8_t *addr)
{
    kq_ip_addr_t hw{};
    hal_ip_addr_to_hw(family, addr, &hw);
    kq_flex_acl_action_t &a = action(b, type);
    // The fields are a fixed-size area; the build stops here if the SDK's address type ever
    // outgrows it.
    static_assert(sizeof(kq_ip_addr_t) <= sizeof a.fields.bytes);
    std::memcpy(a.fields.bytes, &hw, sizeof hw);
}

void vlan(rule_build &b, uint32_t cmd, uint32_t vid)
{
    kq_flex_acl_action_t &a = action(b, kActSetVlan);
    a.fields.raw[0] = cmd;
    a.fields.raw[1] = vid;
    a.fields.raw[2] = 0;
}

// Appends the actions in the order in which the rule will carry them, and writes the counter id
// and the token actually used back into the caller's setup. It may also give the slot a counter,
// which the caller must undo on failure through give_back.
HAL_BRX_NODISCARD bool actions_build(rule_build &b, const hal_brx_flx_iacl_entry &e, hal_brx_flx_iacl_rule &slot,
                   hal_brx_flx_iacl_action_setup &s)
{
    const uint32_t f = s.action_flags;
    // A slot that already has a counter keeps it, so updating a rule does not swap its counter for
    // another.
    if (!slot.counter_id && (f & HAL_BRX_FLX_IACL_ACT_COUNTER)) {
        kq_flow_counter_id_t counter = 0;
        uint8_t reported = 0;
        const kq_status_t st = hal_brx_acl_packet_counter_set(b.backend, &counter, &reported);
        if (counter_taken(st, reported)) {
            slot.counter_id = counter;
            if (!(e.config.iacl_flags & HAL_BRX_FLX_IACL_F_COUNTERS))
                b.new_counter = counter;
        } else {
            // The lack of a counter does not fail the rule, which goes on uncounted. If counting
            // was all it asked for, the action list stays empty and rule_set refuses it.
            HAL_BRX_TRACE(tp_acl, err, "ERR Failed to allocate counter for ACL rule, err %s", kq_status_str(st));
        }
    }
    s.counter_id = slot.counter_id;
    // The counter goes in ahead of the early returns below, so drop and trap rules carry it too.
    if (slot.counter_id)
        action(b, kActCounter).fields.raw[0] = slot.counter_id;

    // Drop wins over trap, and either one ends the list: NAT, token, bridge and VLAN flags set
    // beside them are ignored.
    if (f & HAL_BRX_FLX_IACL_ACT_DROP) {
        action(b, kActForward).fields.raw[0] = kForwardDrop;
        return true;
    }
    if (f & HAL_BRX_FLX_IACL_ACT_TRAP) {
        kq_flex_acl_action_t &t = action(b, kActTrap);
        t.fields.raw[0] = 0;
        t.fields.raw[1] = s.trap_id;
        action(b, kActForward).fields.raw[0] = kForwardTrapped;
        return true;
    }
    if (f & HAL_BRX_FLX_IACL_ACT_SNAT_IP)
        nat_addr(b, kActSetSipAddr, s.nat_family, s.nat_sip);
    if (f & HAL_BRX_FLX_IACL_ACT_SNAT_PORT)
        std::memcpy(action(b, kActSetL4SrcPort).fields.bytes, &s.nat_sport, sizeof s.nat_sport);
    if (f & HAL_BRX_FLX_IACL_ACT_DNAT_IP)
        nat_addr(b, kActSetDipAddr, s.nat_family, s.nat_dip);
    if (f & HAL_BRX_FLX_IACL_ACT_DNAT_PORT)
        std::memcpy(action(b, kActSetL4DstPort).fields.bytes, &s.nat_dport, sizeof s.nat_dport);
    if (f & HAL_BRX_FLX_IACL_ACT_MARK) {
        // Here user_token is a mark, a lookup key for the token that is really written. The mark
        // is recorded once it is held, so that a failed write puts it back, and token_applied
        // tells the caller which token packets will carry.
        hal_brx_acl_mark_token_entry *m = hal_brx_acl_mark_get(b.backend, s.user_token);
        if (!m) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to allocate user token %d", s.user_token);
            return false;
        }
        b.marks.push_back(s.user_token);
        s.token_applied = static_cast<uint16_t>(m->token);
        // The low 16 bits hold the token and the high 16 bits its mask: token 5 gives 0x0FFF0005.
        action(b, kActSetUserToken).fields.raw[0] = (m->token & 0xFFFFu) | (0xFFFu << 16);
    }
    if (f & HAL_BRX_FLX_IACL_ACT_USER_TOKEN) {
        // The token is written as given, with mask 0 again meaning all 12 bits. The QinQ ingress
        // rule for bridge VLAN 100 gives 0x0FFF0064, which the egress rule then matches as token
        // 100.
        const uint32_t mask = s.user_token_mask ? s.user_token_mask : 0xFFF;
        s.token_applied = s.user_token;
        action(b, kActSetUserToken).fields.raw[0] = s.user_token | (mask << 16);
    }
    if (f & HAL_BRX_FLX_IACL_ACT_SET_BRIDGE)
        std::memcpy(action(b, kActSetBridge).fields.bytes, &s.bridge_fid, sizeof s.bridge_fid);
    // Pops come before pushes, and the inner tag is pushed before the outer one, so the outer tag
    // ends up outermost. For a QinQ member with outer VLAN 200 and inner VLAN 30, egress pops the
    // bridge VLAN, pushes 30, then pushes 200. Ingress pops both tags and pushes the bridge VLAN.
    if (f & HAL_BRX_FLX_IACL_ACT_POP_VLAN)
        vlan(b, kVlanPop, 0);
    if (f & HAL_BRX_FLX_IACL_ACT_POP_INNER_VLAN)
        vlan(b, kVlanPop, 0);
    if (f & HAL_BRX_FLX_IACL_ACT_PUSH_INNER_VLAN)
        vlan(b, kVlanPush, s.push_inner_vlan_id);
    if (f & HAL_BRX_FLX_IACL_ACT_PUSH_VLAN)
        vlan(b, kVlanPush, s.push_vlan_id);
    if (f & HAL_BRX_FLX_IACL_ACT_HASH) {
        kq_flex_acl_action_t &a = action(b, kActHash);
        a.fields.raw[0] = s.hash_cmd;
        a.fields.raw[1] = s.hash_type;
    }
    return true;
}

template <class T>
T *copy_out(const std::vector<T> &v)
{
    // The lists outlive the vectors because the slot keeps them for as long as the rule exists.
    // They are plain arrays released with std::free in rule_set, rule_unset and slot_release.
    // rule_set turns away empty vectors before it gets here.
    T *a = HAL_BRX_CALLOC_OF(T, v.size());
    std::memcpy(static_cast<void *>(a), v.data(), sizeof(T) * v.size());
    return a;
}

hal_brx_flx_iacl_rule &slot_at(hal_brx_flx_iacl_entry &e, uint32_t i)
{
    // A bad index is fatal here, so ids that come from a request must pass id_known first. The
    // second check holds the list to its rule that a slot's id is its index.
    HAL_BRX_MODULE_FATAL_IF(i == kNone || i >= e.data.region.iacl_rule_list.count);
    hal_brx_flx_iacl_rule &r = e.data.region.iacl_rule_list.rules[i];
    HAL_BRX_MODULE_FATAL_IF(r.rule_id != i);
    return r;
}

// Gives back the slot's range checkers and zeroes the count, so that calling it again does
// nothing.
void ranges_put(hal_brx_backend *backend, hal_brx_flx_iacl_rule &r)
{
    for (uint8_t k = 0; k < r.range_count; ++k)
        hal_brx_acl_l4_range_unset(backend, r.ranges[k].min, r.ranges[k].max, r.ranges[k].direction);
    r.range_count = 0;
}

// A failed write: what it took goes back, the slot keeps its counter.
void give_back(rule_build &b, hal_brx_flx_iacl_rule &slot, uint32_t counter_before, hal_brx_flx_iacl_rule_setup &setup)
{
    // The slot's old counter id is restored before b.give_back releases the new counter and clears
    // new_counter; in the other order this test would fail and the slot would keep the id of a
    // released counter.
    if (b.new_counter)
        slot.counter_id = counter_before;
    b.give_back();
    setup.action.counter_id = slot.counter_id;
}

// Writes the rule of setup at id i; a failure gives back what the write took
// and leaves a rule already there as it was.
HAL_BRX_NODISCARD bool rule_set(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e, uint32_t i, hal_brx_flx_iacl_rule_setup &setup)
{
    // Builds the whole rule first, then writes it to the SDK, and changes the slot's rule only
    // once that has succeeded. The rule id is also the offset in the region, so setting an id in
    // use replaces its rule in place.
    hal_brx_flx_iacl_rule &slot = slot_at(e, i);
    rule_build b{backend, {}, {}, {}, 0, {}, 0};
    if (!keys_build(b, setup.key) || b.keys.empty()) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to set rule key");
        // The slot has not been touched yet, so returning what the build took is enough. After
        // actions_build the slot's counter may have changed, and the failures below go through the
        // wider give_back.
        b.give_back();
        return false;
    }
    const uint32_t counter_before = slot.counter_id;
    if (!actions_build(b, e, slot, setup.action) || b.actions.empty()) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to set rule action");
        give_back(b, slot, counter_before, setup);
        return false;
    }
    kq_flex_acl_rule_t rule{};
    rule.valid = 1;
    rule.key_desc_count = static_cast<uint32_t>(b.keys.size());
    rule.key_desc_list = copy_out(b.keys);
    rule.action_count = static_cast<uint32_t>(b.actions.size());
    rule.action_list = copy_out(b.actions);
    const kq_status_t rc = kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_SET,
                                                     e.data.region.iacl_region_group.region_id, &i, &rule, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_SET, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to program flx rule at offset %d rv=%s", static_cast<int>(i),
                      kq_status_str(rc));
        std::free(rule.key_desc_list);
        std::free(rule.action_list);
        give_back(b, slot, counter_before, setup);
        return false;
    }
    // The new rule replaces the one there: its lists and range references go.
    std::free(slot.rule.key_desc_list);
    std::free(slot.rule.action_list);
    ranges_put(backend, slot);
    slot.rule = rule;
    // From here the slot owns the ranges and marks that the build took, so b.give_back must not
    // run any more.
    for (uint8_t k = 0; k < b.range_count; ++k)
        slot.ranges[k] = {b.ranges[k].min, b.ranges[k].max, b.ranges[k].direction};
    slot.range_count = b.range_count;
    // Marks are added to those the slot already holds. rule_unset puts back one for each entry, so
    // a mark taken again by an update is also put back twice.
    for (uint16_t mk : b.marks)
        *hal_brx::iacl::grow_one(slot.held_marks.count, slot.held_marks.capacity, slot.held_marks.keys) = mk;
    slot.programmed = 1;
    return true;
}

// Takes the rule out of the SDK first and releases what it held only after that has worked. On
// failure the slot is unchanged and the deletion can be tried again, which
// hal_brx_l2_qinq_user_remove counts on. The slot itself stays in the list; freeing its id is up
// to the caller.
HAL_BRX_NODISCARD bool rule_unset(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e, uint32_t i)
{
    hal_brx_flx_iacl_rule &slot = slot_at(e, i);
    const kq_status_t rc = kq_api_acl_flex_rules_set(brx_handle, KQ_ACCESS_CMD_DELETE,
                                                     e.data.region.iacl_region_group.region_id, &i, &slot.rule, 1);
    HAL_BRX_SDK_TRACE(acl_flex_rules_set, KQ_ACCESS_CMD_DELETE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to unprogram flx rule at offset %d rv=%s", static_cast<int>(i),
                      kq_status_str(rc));
        return false;
    }
    slot.rule.valid = 0;
    slot.programmed = 0;
    std::free(slot.rule.key_desc_list);
    std::free(slot.rule.action_list);
    slot.rule.key_desc_list = nullptr;
    slot.rule.action_list = nullptr;
    slot.rule.key_desc_count = 0;
    slot.rule.action_count = 0;
    // Per-slot counters stay for the next rule at this id; only a counter taken for this one rule
    // goes.
    if (!(e.config.iacl_flags & HAL_BRX_FLX_IACL_F_COUNTERS) && slot.counter_id) {
        hal_brx::dropped(hal_brx_acl_packet_counter_unset(backend, slot.counter_id), hal_brx::why::logged);
        slot.counter_id = 0;
    }
    for (uint64_t k = 0; k < slot.held_marks.count; ++k) {
        const uint16_t mk = slot.held_marks.keys[k];
        hal_brx_acl_mark_token_entry *m = hal_brx_acl_mark_find(backend, mk);
        if (!m)
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to find mark entry for mark %d", mk);
        else
            hal_brx_acl_mark_put(backend, m);
    }
    std::free(slot.held_marks.keys);
    slot.held_marks = {};
    ranges_put(backend, slot);
    return true;
}

HAL_BRX_NODISCARD bool grow(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e)
{
    // The new size and the new free id are in place before the region is rebuilt from the entry.
    // With 4 ids all taken, the allocator grows to 5 and id 4 becomes the only free one.
    const uint32_t before = e.config.iacl_rules_max;
    e.config.iacl_rules_max = before + 1;
    id_resize(e.rule_ids, e.config.iacl_rules_max);
    if (hal_brx_flx_iacl_region_reinit(backend, &e))
        return true;
    HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to init iacl region");
    // The allocator and the slots go back to the size the region still has.
    e.config.iacl_rules_max = before;
    id_resize(e.rule_ids, before);
    // Cuts off a slot that the failed rebuild may have appended beyond the old size. That slot has
    // not carried a rule yet, so releasing it loses nothing.
    hal_brx::dropped(hal_brx_flx_iacl_rules_reinit(backend, &e), hal_brx::why::best_effort_cleanup);
    return false;
}

HAL_BRX_NODISCARD bool rule_add_internal(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e, hal_brx_flx_iacl_rule_setup &setup)
{
    uint32_t i = id_alloc(e.rule_ids);
    if (i == kNone) {
        const char *app = hal_brx_flx_iacl_app_to_string(&e.config.app);
        if (!(e.config.iacl_flags & HAL_BRX_FLX_IACL_F_GROW)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to allocate rule for application %s", app);
            return false;
        }
        if (!grow(backend, e)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to reinit iacl for application %s",
                          hal_brx_flx_iacl_app_to_string(&e.config.app));
            return false;
        }
        // A successful grow has just added a free id, so finding none means the allocator is
        // broken, and that is fatal.
        i = id_alloc(e.rule_ids);
        HAL_BRX_MODULE_FATAL_IF(i == kNone);
    }
    if (rule_set(backend, e, i, setup)) {
        // The id is reported only on success; the caller needs it to update or delete the rule
        // later.
        setup.rule_id = i;
        return true;
    }
    HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to set rule for application %s",
                  hal_brx_flx_iacl_app_to_string(&e.config.app));
    // The id becomes free again, but a region that grew for this rule keeps its new size.
    id_free(e.rule_ids, i);
    return false;
}

// The application of a request, or NULL (logged).  ready: initialised.
hal_brx_flx_iacl_entry *req_entry(hal_brx_backend *backend, const hal_brx_flx_iacl_rule_req *req, bool &ready)
{
    // There are three outcomes: null for a missing request or an unregistered application, an
    // entry with ready false, and an entry with ready true. Add and update fail on the second,
    // while delete counts it as done.
    ready = false;
    hal_brx_flx_iacl_entry *e = req ? hal_brx_flx_iacl_entry_get(backend, &req->app) : nullptr;
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered",
                      hal_brx_flx_iacl_app_to_string(req ? &req->app : nullptr));
        return nullptr;
    }
    if (!e->initialised) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not initialised",
                      hal_brx_flx_iacl_app_to_string(&req->app));
        return e;
    }
    ready = true;
    return e;
}

// A rule id the request names that has no slot: refused like a missing one.
bool id_known(const hal_brx_flx_iacl_entry &e, uint32_t id)
{
    // Keeps a wrong id in a request from reaching the fatal check in slot_at. It shows only that
    // the slot exists, not that a rule is programmed in it.
    return id != kNone && id < e.data.region.iacl_rule_list.count;
}

} // namespace

extern "C" {

uint8_t hal_brx_flx_iacl_rules_init(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e)
{
    // Strict: an application that wants counters does not come up with some of them missing, and
    // the slots made before the failure are released again.
    if (slots_append(backend, e, true))
        return 1;
    hal_brx_flx_iacl_rules_deinit(backend, e);
    return 0;
}

uint8_t hal_brx_flx_iacl_rules_reinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e)
{
    auto &list = e->data.region.iacl_rule_list;
    // Slots are cut from the end, so the remaining ones keep their ids. slot_release neither
    // deletes a rule from the SDK nor returns ranges, so a slot cut here must not carry a live
    // rule.
    while (list.count > e->config.iacl_rules_max)
        slot_release(backend, list.rules[--list.count]);
    // Not strict, so a missing counter is logged and does not fail the resize.
    return slots_append(backend, e, false) ? 1 : 0;
}

void hal_brx_flx_iacl_rules_deinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e)
{
    auto &list = e->data.region.iacl_rule_list;
    for (uint64_t i = 0; i < list.count; ++i) {
        // Ranges go first because slot_release wipes the record of them. No rule is deleted from
        // the SDK here; only what the slots hold on this side is released.
        ranges_put(backend, list.rules[i]);
        slot_release(backend, list.rules[i]);
    }
    std::free(list.rules);
    list = {};
}

uint8_t hal_brx_flx_iacl_rule_add(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req)
{
    bool ready = false;
    hal_brx_flx_iacl_entry *e = req_entry(backend, req, ready);
    if (!e || !ready)
        return 0;
    // Stops at the first failure without undoing the rules before it. Those stay programmed and
    // have their rule_id filled in within the request, so the caller can delete them.
    for (uint64_t k = 0; k < req->rules.count; ++k)
        if (!rule_add_internal(backend, *e, req->rules.items[k])) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to add rule %d for application %s", static_cast<int>(k),
                          hal_brx_flx_iacl_app_to_string(&req->app));
            return 0;
        }
    return 1;
}

uint8_t hal_brx_flx_iacl_rule_delete(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req)
{
    bool ready = false;
    hal_brx_flx_iacl_entry *e = req_entry(backend, req, ready);
    if (!e)
        return 0;
    // An application that is not initialised has no rules to take out, so the deletion counts as
    // done.
    if (!ready)
        return 1;
    for (uint64_t k = 0; k < req->rules.count; ++k) {
        const uint32_t id = req->rules.items[k].rule_id;
        if (!id_known(*e, id)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: invalid rule %d for application %s", static_cast<int>(k),
                          hal_brx_flx_iacl_app_to_string(&req->app));
            // An unknown id is logged and skipped, and does not turn the answer into a failure.
            continue;
        }
        if (!rule_unset(backend, *e, id)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to unset rule for application %s",
                          hal_brx_flx_iacl_app_to_string(&req->app));
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to delete rule %d for application %s",
                          static_cast<int>(id), hal_brx_flx_iacl_app_to_string(&req->app));
            return 0;
        }
        // The id is freed only once the SDK has dropped the rule; any earlier, a new rule could be
        // given the offset of one still in force.
        id_free(e->rule_ids, id);
    }
    return 1;
}

uint8_t hal_brx_flx_iacl_rule_update(hal_brx_backend *backend, hal_brx_flx_iacl_rule_req *req)
{
    bool ready = false;
    hal_brx_flx_iacl_entry *e = req_entry(backend, req, ready);
    if (!e || !ready)
        return 0;
    for (uint64_t k = 0; k < req->rules.count; ++k) {
        hal_brx_flx_iacl_rule_setup &rule = req->rules.items[k];
        if (!id_known(*e, rule.rule_id)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: invalid rule %d for application %s", static_cast<int>(k),
                          hal_brx_flx_iacl_app_to_string(&req->app));
            continue;
        }
        // Replaces the rule under its own id. If this fails, the old rule stays in force, updates
        // made earlier in the request remain, and later ones are not tried.
        if (!rule_set(backend, *e, rule.rule_id, rule)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to set rule for application %s",
                          hal_brx_flx_iacl_app_to_string(&req->app));
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to update rule %d for application %s",
                          static_cast<int>(rule.rule_id), hal_brx_flx_iacl_app_to_string(&req->app));
            return 0;
        }
    }
    return 1;
}

void hal_brx_flx_iacl_rule_req_init(hal_brx_flx_iacl_rule_req *req, const hal_brx_flx_iacl_app *app,
                                    const hal_brx_flx_iacl_rule_setup *rule)
{
    *req = {};
    // The application and the optional rule are copied into the request. The rule_id that an add
    // assigns therefore appears in req->rules.items, not in the setup passed here. Old contents
    // are overwritten without being freed, so a used request has to go through
    // hal_brx_flx_iacl_rule_req_free first.
    req->app = *app;
    if (rule)
        *hal_brx::iacl::grow_one(req->rules.count, req->rules.capacity, req->rules.items) = *rule;
}

void hal_brx_flx_iacl_rule_req_free(hal_brx_flx_iacl_rule_req *req)
{
    // Frees only the item array; the request structure stays the caller's. The list is reset, so a
    // second call does nothing.
    std::free(req->rules.items);
    req->rules = {};
}

} // extern "C"
