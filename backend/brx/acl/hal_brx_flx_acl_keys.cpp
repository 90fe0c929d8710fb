// Flex ACL keys: which SDK keys each chain needs (classification), the key
// descriptors of each rule copy, the interface keys registered with the
// interface-info cache, the chains' key handles and the placement of the
// finished rules in their regions.
#include <cstdlib>
#include <cstring>

#include <hal_core.h>

#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "hal_brx_acl_intf.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_acl_leftover.h"
#include "interface/hal_brx_if_keys.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// 4096 is 2 to the 12th, the number of values that fit the 0xFFF mask written with key 1531. Only
// the log text uses the constant; the test itself compares the token with the rule's mark.
constexpr uint32_t kMarkTokenLimit = 4096;

// Keys that carry a VLAN of a sub-interface.
constexpr uint32_t kVlanKeys[] = {1503, 6, 1504};

bool ipv6_rule(const hal_brx_flx_rule_be *rbe)
{
    return rbe->flags_a & HAL_BRX_FLX_A_IPV6;
}

// Tells whether the rule has become unwritable. Both bits sit on the rule backend, not on a copy,
// so one failing copy or direction marks the rule as a whole, and the bits stay set for later
// calls on it.
bool failed_keys(const hal_brx_flx_rule_be *rbe)
{
    return rbe->flags_b & (HAL_BRX_FLX_B_KEY_ERROR | HAL_BRX_FLX_B_TOO_MANY_KEYS);
}

bool too_many_keys(const hal_brx_flx_rule_be *rbe)
{
    return rbe->flags_b & HAL_BRX_FLX_B_TOO_MANY_KEYS;
}

// True if the rule matches a source or destination port, outer or inner. Range allocation and the
// port writer both start from this test, so they agree on which rules have ports to handle.
bool port_match(const hal_acl_rule *rule)
{
    return (rule->match_flags & (HAL_ACL_MATCH_SPORT | HAL_ACL_MATCH_DPORT)) ||
           (rule->match_flags2 & (HAL_ACL_MATCH2_INNER_SPORT | HAL_ACL_MATCH2_INNER_DPORT));
}

// ---- classification ------------------------------------------------------------

hal_brx_acl_mark_token_entry *mark_classify_pre_alloc(uint32_t mark, hal_brx_backend *backend,
                                                      hal_brx_flx_chain_be *chain, hal_brx_flx_rule_be *rbe)
{
    // A failed allocation gives NULL and sets only the FAILED bit; classification of the rule
    // carries on. Users of match_mark and set_mark therefore have to test the pointer.
    hal_brx_acl_mark_token_entry *e = hal_brx_acl_mark_get(backend, mark);
    if (!e) {
        hal_brx_flx_chain_errlog(chain, "failed to allocate Mark value %u", mark);
        rbe->flags_b |= HAL_BRX_FLX_B_FAILED;
    }
    return e;
}

void add_keys(hal_brx_flx_chain_be *chain, std::initializer_list<uint32_t> keys)
{
    for (uint32_t k : keys)
        hal_brx_flx_chain_key_add(chain, k);
}

// Collects the keys that depend on interfaces, NAT, policing and marks, and fills pe_class_bmp
// with the direction classes the rule needs. Outputs are handled before inputs because the input
// part reads the egress classes already set. It returns false only when an interface list can't be
// obtained.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_classify_misc(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe)
{
    hal_brx_flx_chain_be *chain = rbe->chain_be;
    if (rule->action_flags & (HAL_ACL_ACTION_DNAT_DYNAMIC | HAL_ACL_ACTION_DNAT_STATIC))
        rbe->flags_c |= HAL_BRX_FLX_C_DNAT;
    if (rule->action_flags & (HAL_ACL_ACTION_SNAT_DYNAMIC | HAL_ACL_ACTION_SNAT_STATIC))
        rbe->flags_c |= HAL_BRX_FLX_C_SNAT;
    // NAT rules take no port classes and no port keys here; only their router interface matches
    // count in the tests below.
    const bool nat = rbe->flags_c & (HAL_BRX_FLX_C_SNAT | HAL_BRX_FLX_C_DNAT);
    uint32_t &pe = rbe->pe_class_bmp;
    // On an input-hook chain the interface lists are not resolved, so the tests further down see
    // rbe->in and rbe->out as they already were.
    if (chain->hook != HAL_BRX_HOOK_INPUT) {
        void *cbe = hal_brx_flx_chain_container_be(chain);
        if ((rule->match_flags & HAL_ACL_MATCH_IN_IF) &&
            !hal_brx_acl_iflist_get(backend, rule, rule->in_ifname, &rule->in_ifs, &rbe->in,
                                    hal_brx_flx_ifinfo_cache_set, cbe))
            return false;
        if ((rule->match_flags & HAL_ACL_MATCH_OUT_IF) &&
            !hal_brx_acl_iflist_get(backend, rule, rule->out_ifname, &rule->out_ifs, &rbe->out,
                                    hal_brx_flx_ifinfo_cache_set, cbe))
            return false;
        // A port match on the output needs the egress port class. The low bit of the list's flags
        // additionally asks for the VLAN keys.
        if (rbe->out.non_rif_matches && !nat) {
            hal_brx_flx_pe_class_bmp_set(&pe, HAL_BRX_FLX_PE_PORT_EGRESS);
            hal_brx_flx_chain_key_add(chain, 1505);
            if (rbe->out.flags & 1u)
                add_keys(chain, {1503, 6, 1504});
        }
        if (rbe->out.rifs) {
            hal_brx_flx_pe_class_bmp_set(&pe, HAL_BRX_FLX_PE_RIF_EGRESS);
            hal_brx_flx_chain_key_add(chain, 1527);
        }
    }
    if (rbe->in.rifs) {
        hal_brx_flx_pe_class_bmp_set(&pe, HAL_BRX_FLX_PE_RIF_INGRESS);
        hal_brx_flx_chain_key_add(chain, 1526);
        // An input router interface combined with an output port cannot be matched by one entry,
        // so the rule is split. For example, in.rifs = 1 and out.non_rif_matches = 1 give
        // RIF_INGRESS plus PORT_EGRESS, and COLLAPSE makes the implicit step add key 1531 for the
        // token that links the halves.
        if (hal_brx_flx_pe_class_bmp_test(pe, HAL_BRX_FLX_PE_PORT_EGRESS))
            rbe->flags_c |= HAL_BRX_FLX_C_COLLAPSE;
    }
    if (rbe->in.non_rif_matches && !nat) {
        // The ingress port class is set only if no egress class is. An egress or RIF egress entry
        // can carry the input port key 1506 itself (see iif_non_rif_try_set), so a separate
        // ingress entry would be redundant.
        if (!hal_brx_flx_pe_class_bmp_test(pe, HAL_BRX_FLX_PE_PORT_EGRESS) &&
            !hal_brx_flx_pe_class_bmp_test(pe, HAL_BRX_FLX_PE_RIF_EGRESS))
            hal_brx_flx_pe_class_bmp_set(&pe, HAL_BRX_FLX_PE_PORT_INGRESS);
        hal_brx_flx_chain_key_add(chain, 1506);
        if (rbe->in.flags & 1u)
            add_keys(chain, {1503, 6, 1504});
    }
    if (rbe->in.tunnels || rbe->out.tunnels)
        add_keys(chain, {1302, 1539});
    if (rule->action_flags & HAL_ACL_ACTION_POLICE_TRTCM)
        hal_brx_flx_chain_key_add(chain, 1520);
    if (rule->match_flags & HAL_ACL_MATCH_MARK) {
        hal_brx_flx_chain_key_add(chain, 1531);
        rbe->match_mark = mark_classify_pre_alloc(rule->mark, backend, chain, rbe);
        // A mask of 0 or all ones is not partial. Any other mask flags the whole table, which then
        // requires each mark token written for it to equal its mark value, full-mask rules
        // included.
        if (rbe->match_mark && rule->mark_mask != 0 && rule->mark_mask != 0xFFFFFFFFu)
            chain->table_be->flags |= HAL_BRX_FLX_TABLE_PARTIAL_MARK;
    }
    if (rule->action_flags & HAL_ACL_ACTION_SET_MARK)
        rbe->set_mark = mark_classify_pre_alloc(rule->set_mark, backend, chain, rbe);
    return true;
}

// Adds keys no match flag asks for. It has to run after the misc step, which is what sets the
// COLLAPSE bit tested here; without key 1531 in the chain the token could not be matched.
void hal_brx_flx_rule_key_classify_implicit(const hal_brx_flx_rule_be *rbe)
{
    if (rbe->flags_a & (HAL_BRX_FLX_A_IPTABLES | HAL_BRX_FLX_A_IP6TABLES))
        hal_brx_flx_chain_key_add(rbe->chain_be, 1515);
    if (rbe->flags_c & HAL_BRX_FLX_C_COLLAPSE)
        hal_brx_flx_chain_key_add(rbe->chain_be, 1531);
}

void hal_brx_flx_rule_key_classify_eth(const hal_acl_rule *rule, const hal_brx_flx_rule_be *rbe)
{
    hal_brx_flx_chain_be *chain = rbe->chain_be;
    const uint64_t m = rule->match_flags;
    if (m & HAL_ACL_MATCH_DMAC)
        hal_brx_flx_chain_key_add(chain, 2);
    if (m & HAL_ACL_MATCH_SMAC)
        hal_brx_flx_chain_key_add(chain, 1);
    // A VLAN protocol match is counted under the ethertype key and also under the three VLAN keys
    // below.
    if (m & (HAL_ACL_MATCH_ETHERTYPE | HAL_ACL_MATCH_VLAN_PROTO))
        hal_brx_flx_chain_key_add(chain, 3);
    if (m & HAL_ACL_MATCH_KEY1503)
        hal_brx_flx_chain_key_add(chain, 1503);
    if (m & (HAL_ACL_MATCH_VLAN_ID | HAL_ACL_MATCH_VLAN_PROTO))
        add_keys(chain, {1503, 6, 1504});
    if (m & HAL_ACL_MATCH_VLAN_PRIO)
        hal_brx_flx_chain_key_add(chain, 5);
}

// Adds the IP header keys, choosing the IPv6 or IPv4 key id by the family flag, which
// hal_brx_flx_acl_rule_classify has to settle first. Outer and inner matches have separate keys.
void hal_brx_flx_rule_key_classify_ip(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe)
{
    hal_brx_flx_chain_be *chain = rbe->chain_be;
    const uint64_t m = rule->match_flags;
    const bool v6 = ipv6_rule(rbe);
    if (m & HAL_ACL_MATCH_SRC_IP)
        hal_brx_flx_chain_key_add(chain, v6 ? 508 : 501);
    if (m & HAL_ACL_MATCH_DST_IP)
        hal_brx_flx_chain_key_add(chain, v6 ? 507 : 500);
    if (m & HAL_ACL_MATCH_INNER_SRC_IP)
        hal_brx_flx_chain_key_add(chain, v6 ? 514 : 509);
    if (m & HAL_ACL_MATCH_INNER_DST_IP)
        hal_brx_flx_chain_key_add(chain, v6 ? 515 : 510);
    if (m & (HAL_ACL_MATCH_PROTO | HAL_ACL_MATCH_INNER_PROTO)) {
        hal_brx_flx_chain_key_add(chain, (m & HAL_ACL_MATCH_PROTO) ? 505 : 513);
        // Protocol numbers 6 and 17 set the TCP and UDP bits even if the rule has no explicit TCP
        // or UDP match. The caller tests those bits after this step, so such a rule still gets its
        // port keys classified.
        if (rule->protocol == 6)
            rbe->flags_b |= HAL_BRX_FLX_B_TCP;
        else if (rule->protocol == 17)
            rbe->flags_b |= HAL_BRX_FLX_B_UDP;
    }
    if (m & (HAL_ACL_MATCH_TOS | HAL_ACL_MATCH_DSCP))
        hal_brx_flx_chain_key_add(chain, 502);
    if (m & HAL_ACL_MATCH_ECN)
        hal_brx_flx_chain_key_add(chain, 503);
    if (m & HAL_ACL_MATCH_MARK_VLAN)
        hal_brx_flx_chain_key_add(chain, 6);
    if (m & HAL_ACL_MATCH_TTL)
        hal_brx_flx_chain_key_add(chain, 506);
    if (m & HAL_ACL_MATCH_FRAG) {
        if (rule->frag_flags & 1u)
            hal_brx_flx_chain_key_add(chain, 1508);
        // Bits 2 and 4 share key 1510; they differ only in the value written later, so one key
        // covers both.
        if (rule->frag_flags & 6u)
            hal_brx_flx_chain_key_add(chain, 1510);
    }
}

// The keys TCP and UDP rules share: protocol and ports (TCP adds its flags
// and key 1003).
void classify_l4(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, bool tcp)
{
    hal_brx_flx_chain_be *chain = rbe->chain_be;
    const uint64_t m = rule->match_flags, m2 = rule->match_flags2;
    // The bit is set here as well because hal_brx_flx_acl_rule_desc_set chooses the TCP and UDP
    // writers from flags_b alone, not from the match flags.
    rbe->flags_b |= tcp ? HAL_BRX_FLX_B_TCP : HAL_BRX_FLX_B_UDP;
    if (m & HAL_ACL_MATCH_PROTO)
        hal_brx_flx_chain_key_add(chain, 505);
    else if (m & HAL_ACL_MATCH_INNER_PROTO)
        hal_brx_flx_chain_key_add(chain, 513);
    if (tcp && (m & HAL_ACL_MATCH_TCP_FLAGS))
        hal_brx_flx_chain_key_add(chain, 1002);
    // Outer and inner port matches read the same sport and dport bounds, so one range test serves
    // both.
    const bool src_range = rule->sport_min != rule->sport_max;
    const bool dst_range = rule->dport_min != rule->dport_max;
    // A range adds key 1522 on top of the plain port key. For sport 100 to 200 the chain gets 1001
    // and 1522, although the written entry will use only 1522 if a range checker is held.
    auto port = [&](bool on, uint32_t key, bool range) {
        if (!on)
            return;
        hal_brx_flx_chain_key_add(chain, key);
        if (range)
            hal_brx_flx_chain_key_add(chain, 1522);
    };
    port(m & HAL_ACL_MATCH_SPORT, 1001, src_range);
    port(m & HAL_ACL_MATCH_DPORT, 1000, dst_range);
    port(m2 & HAL_ACL_MATCH2_INNER_SPORT, 1005, src_range);
    port(m2 & HAL_ACL_MATCH2_INNER_DPORT, 1004, dst_range);
    if (tcp && (m2 & (HAL_ACL_MATCH2_KEY1003_HI | HAL_ACL_MATCH2_KEY1003_LO)))
        hal_brx_flx_chain_key_add(chain, 1003);
}

void hal_brx_flx_rule_key_classify_tcp(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe)
{
    classify_l4(rule, rbe, true);
}

void hal_brx_flx_rule_key_classify_udp(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe)
{
    classify_l4(rule, rbe, false);
}

// ICMP type and code travel in key 1001, the one that holds the source port for TCP and UDP, so no
// separate key is needed.
void hal_brx_flx_rule_key_classify_icmp(const hal_brx_flx_rule_be *rbe)
{
    add_keys(rbe->chain_be, {505, 1001});
}

// ---- key descriptors -------------------------------------------------------------

struct key_writer {
    // The rule is needed to reach its backend, where running out of descriptors is recorded; the
    // descriptors themselves go to fr. Neither pointer is owned.
    hal_acl_rule *rule;
    hal_brx_flx_acl_rule_t *fr;

    // A new descriptor of the key, or NULL (already present, or too many).
    kq_flex_acl_key_desc_t *next(uint32_t key) { return hal_brx_flx_acl_rule_next_key_get(rule, fr, key); }

    // Writes value and mask in host byte order into a new descriptor. If the key is already
    // present nothing changes, so the first writer of a key wins. NULL therefore does not mean
    // failure by itself: callers look at the rule's flags to tell an existing key from too many
    // keys.
    template <class T>
    kq_flex_acl_key_desc_t *put(uint32_t key, T value, T mask)
    {
        kq_flex_acl_key_desc_t *d = next(key);
        if (d) {
            std::memcpy(d->key, &value, sizeof value);
            std::memcpy(d->mask, &mask, sizeof mask);
        }
        return d;
    }
    // Copies n bytes as they stand, without byte-order conversion, which suits MAC addresses. The
    // value and mask buffers must both hold at least n bytes.
    void bytes(uint32_t key, const uint8_t *value, const uint8_t *mask, size_t n)
    {
        if (kq_flex_acl_key_desc_t *d = next(key)) {
            std::memcpy(d->key, value, n);
            std::memcpy(d->mask, mask, n);
        }
    }
    // An address key: {u32 version, address}.
    void addr(uint32_t key, bool v6, const uint8_t *value, const uint8_t *mask)
    {
        kq_flex_acl_key_desc_t *d = next(key);
        if (!d)
            return;
        // The version word is 2 for IPv6 and 1 for IPv4, and the mask gets the same number. The
        // address starts 4 bytes in, after that word.
        const uint32_t version = v6 ? 2 : 1;
        std::memcpy(d->key, &version, 4);
        std::memcpy(d->mask, &version, 4);
        if (v6) {
            std::memcpy(d->key + 4, value, 16);
            std::memcpy(d->mask + 4, mask, 16);
        } else {
            // IPv4 is turned into a host-order word: the bytes 10, 0, 0, 1 become 0x0A000001. IPv6
            // addresses stay as 16 bytes in network order.
            const uint32_t a = hal_brx_flx_ntohl(value), m = hal_brx_flx_ntohl(mask);
            std::memcpy(d->key + 4, &a, 4);
            std::memcpy(d->mask + 4, &m, 4);
        }
    }
};

hal_brx_flx_rule_be *rbe_of(const hal_acl_rule *rule)
{
    return hal_brx_flx_rule_backend_get(rule);
}

// True for the egress entry of a rule split in two. That entry matches the collapse token in place
// of the rule's own fields, so the other writers use this test to leave their keys out.
bool egress_half(const hal_brx_flx_rule_desc *desc)
{
    return desc->rule_be->i2e_collapse_token && desc->direction == HAL_BRX_ACL_DIR_EGRESS;
}

// Writes the mark or token key and the tunnel keys. Key 1531 carries either the rule's mark token
// or, on the egress half, the collapse token; the two cases exclude each other because one entry
// can hold the key only once.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_misc(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    hal_brx_flx_table_be *tbe = rbe->chain_be->table_be;
    key_writer w{rule, fr};
    if (!egress_half(desc)) {
        if (hal_brx_acl_mark_token_entry *e = rbe->match_mark) {
            // A partial mask compares single bits, which works only if the token has the same bits
            // as the mark. Mark 0x10 with mask 0xF0 needs token 0x10; with token 3 the masked bits
            // would be different ones. The table flag comes from classification, so the rules have
            // to be classified before their keys are written.
            if ((tbe->flags & HAL_BRX_FLX_TABLE_PARTIAL_MARK) && e->token != rule->mark) {
                // The message is logged once per table, but each offending rule still gets its own
                // KEY_ERROR.
                if (!(tbe->flags & HAL_BRX_FLX_TABLE_MARK_ERR_LOGGED)) {
                    hal_brx_flx_chain_errlog(rbe->chain_be,
                                             "Mark values must be less than %u when partial mask is in use",
                                             kMarkTokenLimit);
                    tbe->flags |= HAL_BRX_FLX_TABLE_MARK_ERR_LOGGED;
                }
                rbe->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
            }
            // Only the low 12 bits of the mask are kept, so a full 32-bit mask becomes 0xFFF, the
            // width the token is matched with.
            w.put<uint16_t>(1531, static_cast<uint16_t>(e->token), static_cast<uint16_t>(rule->mark_mask & 0xFFF));
        }
    } else if (rbe->i2e_collapse_token) {
        w.put<uint16_t>(1531, static_cast<uint16_t>(rbe->i2e_collapse_token), 0xFFF);
    }
    if (rbe->in.tunnels || rbe->out.tunnels) {
        w.put<uint32_t>(1539, 8, 1);
        // The mask covers 24 bits, the full width of a VNI.
        w.put<uint32_t>(1302, rbe->head.tunnel_vni, 0xFFFFFF);
    }
    return !failed_keys(rbe);
}

// Key 1515 separates the families: value 0 for iptables rules and 1 for ip6tables rules. Ebtables
// rules have neither flag and get no such key, so they are not limited to a family here.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_implicit(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    key_writer w{rule, fr};
    if (rbe->flags_a & HAL_BRX_FLX_A_IPTABLES)
        w.put<uint32_t>(1515, 0, 1);
    else if (rbe->flags_a & HAL_BRX_FLX_A_IP6TABLES)
        w.put<uint32_t>(1515, 1, 1);
    // Nothing in this step sets KEY_ERROR, so testing for too many keys is enough.
    return !too_many_keys(rbe);
}

// A counter from the region's batches; a region without batches assigns none.
void counter_assign(hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    // A nonzero counter_id means an earlier copy or direction already took one. The id lives on
    // the rule backend, so all entries of a rule share that counter.
    if (rbe->chain_be->hook == HAL_BRX_HOOK_INPUT || rbe->counter_id)
        return;
    hal_brx_flx_region_counters &c = hal_brx_flx_acl_get_region_desc(desc)->counters;
    // Each batch holds 64 consecutive ids. With count 130 the batch index is 2, so at least three
    // batches must exist, and the id becomes bases[2] + 2. Once the batches are used up the rule
    // goes on without a counter instead of failing.
    if (c.count / 64 >= c.batches || !c.bases)
        return;
    rbe->counter_id = c.bases[c.count / 64] + c.count % 64;
    ++c.count;
}

HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_eth(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    key_writer w{rule, fr};
    const uint64_t m = rule->match_flags;
    if (m & HAL_ACL_MATCH_DMAC)
        w.bytes(2, rule->dmac, rule->dmac_mask, 6);
    if (m & HAL_ACL_MATCH_SMAC)
        w.bytes(1, rule->smac, rule->smac_mask, 6);
    uint16_t ethertype = 0;
    // The ethertype comes from the helper and not straight from a match flag; if the helper finds
    // none, key 3 is left out.
    if (hal_brx_rule_ethertype_get(rule, &ethertype))
        w.put<uint16_t>(3, ethertype, 0xFFFF);
    if ((m & HAL_ACL_MATCH_VLAN_ID) && hal_brx_flx_vlan_valid(rule->vlan_id))
        w.put<uint16_t>(6, rule->vlan_id, 0xFFF);
    if (m & HAL_ACL_MATCH_KEY1503) {
        w.put<uint32_t>(1503, 0, 1);
        fr->key1503 = 1;
    }
    if (m & HAL_ACL_MATCH_VLAN_PRIO)
        w.put<uint8_t>(5, rule->vlan_prio, 7);
    return !too_many_keys(rbe);
}

// Writes the IP header keys for the ids that hal_brx_flx_rule_key_classify_ip added to the chain;
// the two have to be changed together, or an entry would carry a key its region's key handle
// lacks.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_ip(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    key_writer w{rule, fr};
    const uint64_t m = rule->match_flags;
    const bool v6 = ipv6_rule(rbe);
    if (m & HAL_ACL_MATCH_SRC_IP)
        w.addr(v6 ? 508 : 501, v6, rule->src_ip, rule->src_mask);
    if (m & HAL_ACL_MATCH_DST_IP)
        w.addr(v6 ? 507 : 500, v6, rule->dst_ip, rule->dst_mask);
    // Inner matches take their values from the same src_ip and dst_ip fields as the outer ones;
    // only the key id tells the hardware which header to look at.
    if (m & HAL_ACL_MATCH_INNER_SRC_IP)
        w.addr(v6 ? 514 : 509, v6, rule->src_ip, rule->src_mask);
    if (m & HAL_ACL_MATCH_INNER_DST_IP)
        w.addr(v6 ? 515 : 510, v6, rule->dst_ip, rule->dst_mask);
    if (m & HAL_ACL_MATCH_PROTO)
        w.put<uint8_t>(505, static_cast<uint8_t>(rule->protocol), 0xFF);
    if (m & HAL_ACL_MATCH_INNER_PROTO)
        w.put<uint8_t>(513, static_cast<uint8_t>(rule->protocol), 0xFF);
    if (m & HAL_ACL_MATCH_TOS) {
        HAL_BRX_INFO("ACL: Tos match not supported, converted to DSCP match");
        // DSCP is the upper six bits of the TOS byte, so value and mask lose the two ECN bits: TOS
        // 0xB8 with mask 0xFC becomes DSCP 0x2E with mask 0x3F. If the rule also has a DSCP match,
        // this value stands, since key 502 is then already present.
        w.put<uint8_t>(502, static_cast<uint8_t>(rule->tos >> 2), static_cast<uint8_t>(rule->tos_mask >> 2));
    }
    if (m & HAL_ACL_MATCH_DSCP)
        w.put<uint8_t>(502, static_cast<uint8_t>(rule->dscp), 0x3F);
    if (m & HAL_ACL_MATCH_ECN)
        w.put<uint8_t>(503, static_cast<uint8_t>(rule->ecn), 3);
    if (m & HAL_ACL_MATCH_MARK_VLAN) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "VLAN Match Mark Set : %d(0x%x)", static_cast<int>(rule->mark), rule->mark);
        uint16_t vlan = 0;
        // The VLAN is derived from the mark. A mark that can't be decoded sets KEY_ERROR, which
        // makes this step return false and stops the rule.
        if (hal_acl_get_mark_match_vlan(rule->mark, &vlan) != 0) {
            HAL_BRX_ERR("ERR Invalid VLAN encountered for Mark : %d", static_cast<int>(rule->mark));
            rbe->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
        } else if (hal_brx_flx_vlan_valid(vlan)) {
            w.put<uint16_t>(6, vlan, 0xFFF);
        }
    }
    if (m & HAL_ACL_MATCH_TTL)
        w.put<uint8_t>(506, rule->ttl, 0xFF);
    if (m & HAL_ACL_MATCH_FRAG) {
        if (rule->frag_flags & 1u)
            w.put<uint32_t>(1508, 0, 1);
        // Key 1510 holds one value, so bit 2 (value 0) takes precedence over bit 4 (value 1) when
        // both are set.
        if (rule->frag_flags & 2u)
            w.put<uint32_t>(1510, 0, 1);
        else if (rule->frag_flags & 4u)
            w.put<uint32_t>(1510, 1, 1);
    }
    return !failed_keys(rbe);
}

// Appends a checker id while there is room in the fixed array. Going past
// HAL_BRX_FLX_PORT_RANGES_MAX marks the rule as failed instead of writing beyond the array.
void port_range_add(uint8_t id, uint8_t *ids, uint32_t &count, hal_brx_flx_rule_be *rbe)
{
    if (count >= HAL_BRX_FLX_PORT_RANGES_MAX) {
        rbe->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
        return;
    }
    ids[count++] = id;
}

// Turns the port matches into either exact port keys or one key 1522 listing range checkers. It
// relies on hal_brx_flx_rule_port_range_alloc having run for the rule, since it only reads the
// checker ids and allocates none.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_port_range(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    if (rbe->chain_be->hook == HAL_BRX_HOOK_INPUT || !port_match(rule))
        return !failed_keys(rbe);
    key_writer w{rule, fr};
    uint8_t ids[HAL_BRX_FLX_PORT_RANGES_MAX] = {};
    uint32_t count = 0;
    // One checker covering both ports replaces the two single-sided ones, so neither side is
    // looked at separately.
    if (rbe->l4_range_both_id != HAL_BRX_ACL_RANGE_NONE) {
        port_range_add(rbe->l4_range_both_id, ids, count, rbe);
    } else {
        auto side = [&](uint8_t checker, bool outer, bool inner, uint32_t outer_key, uint32_t inner_key,
                        uint32_t min, uint32_t max) {
            // A side with a checker adds its id and needs no port key. Without one, only a single
            // port can be written: 80 to 80 becomes an exact match on 80, while 80 to 90 means no
            // checker was obtained and the rule fails.
            if (checker != HAL_BRX_ACL_RANGE_NONE) {
                port_range_add(checker, ids, count, rbe);
                return;
            }
            if (!outer && !inner)
                return;
            if (min != max) {
                rbe->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
                return;
            }
            w.put<uint16_t>(outer ? outer_key : inner_key, static_cast<uint16_t>(min), 0xFFFF);
        };
        side(rbe->l4_range_src_id, rule->match_flags & HAL_ACL_MATCH_SPORT,
             rule->match_flags2 & HAL_ACL_MATCH2_INNER_SPORT, 1001, 1005, rule->sport_min, rule->sport_max);
        side(rbe->l4_range_dst_id, rule->match_flags & HAL_ACL_MATCH_DPORT,
             rule->match_flags2 & HAL_ACL_MATCH2_INNER_DPORT, 1000, 1004, rule->dport_min, rule->dport_max);
    }
    if (count) {
        // The key's layout is the whole id array followed by the 32-bit count. Unused ids stay 0,
        // and the count says how many of them are meant.
        if (kq_flex_acl_key_desc_t *d = w.next(1522)) {
            std::memcpy(d->key, ids, sizeof ids);
            std::memcpy(d->key + sizeof ids, &count, sizeof count);
            d->mask[0] = 1;
        }
    }
    return !failed_keys(rbe);
}

// The keys TCP and UDP rules share: protocol and ports (TCP adds its flags
// and key 1003).
HAL_BRX_NODISCARD bool key_set_l4(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe, bool tcp)
{
    key_writer w{rule, fr};
    const uint64_t m = rule->match_flags, m2 = rule->match_flags2;
    const uint8_t proto = tcp ? 6 : 17;
    // If the IP step has already written the protocol key, this put changes nothing; it matters
    // for rules whose IP header step did not run.
    if (m & HAL_ACL_MATCH_PROTO)
        w.put<uint8_t>(505, proto, 0xFF);
    else if (m & HAL_ACL_MATCH_INNER_PROTO)
        w.put<uint8_t>(513, proto, 0xFF);
    if (tcp && (m & HAL_ACL_MATCH_TCP_FLAGS))
        w.put<uint8_t>(1002, rule->tcp_flags, rule->tcp_flags_mask);
    if (tcp && (m2 & (HAL_ACL_MATCH2_KEY1003_HI | HAL_ACL_MATCH2_KEY1003_LO))) {
        // Packs the two match bits into one value: LO gives 1, HI gives 2, both give 3. The mask
        // is 3 throughout, so a bit the rule does not ask for must be 0 in the packet.
        const uint8_t v = static_cast<uint8_t>(((m2 & HAL_ACL_MATCH2_KEY1003_LO) ? 1 : 0) |
                                               ((m2 & HAL_ACL_MATCH2_KEY1003_HI) ? 2 : 0));
        w.put<uint8_t>(1003, v, 3);
    }
    return hal_brx_flx_rule_key_set_port_range(rule, fr, rbe);
}

HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_tcp(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    return key_set_l4(rule, fr, rbe, true);
}

HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_udp(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    return key_set_l4(rule, fr, rbe, false);
}

// Builds one 16-bit value with the type in the low byte and the code in the high byte. Type 3 with
// code 1 gives 0x0103 under mask 0xFFFF; type 8 alone gives 0x0008 under mask 0x00FF, so any code
// matches.
HAL_BRX_NODISCARD bool hal_brx_flx_rule_key_set_icmp(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr, hal_brx_flx_rule_be *rbe)
{
    key_writer w{rule, fr};
    const uint64_t m2 = rule->match_flags2;
    uint16_t value = 0, mask = 0;
    if (m2 & HAL_ACL_MATCH2_ICMP_TYPE) {
        value = static_cast<uint16_t>(value | rule->icmp_type);
        mask = static_cast<uint16_t>(mask | 0xFF);
    }
    if (m2 & HAL_ACL_MATCH2_ICMP_CODE) {
        value = static_cast<uint16_t>(value | (rule->icmp_code << 8));
        mask = static_cast<uint16_t>(mask | 0xFF00);
    }
    w.put<uint16_t>(1001, value, mask);
    // Protocol 58 is ICMPv6 and 1 is ICMP. As with TCP and UDP, a protocol key written by the IP
    // step is kept.
    const uint8_t proto = ipv6_rule(rbe) ? 58 : 1;
    if (rule->match_flags & HAL_ACL_MATCH_PROTO)
        w.put<uint8_t>(505, proto, 0xFF);
    else if (rule->match_flags & HAL_ACL_MATCH_INNER_PROTO)
        w.put<uint8_t>(513, proto, 0xFF);
    return !too_many_keys(rbe);
}

// ---- interface keys --------------------------------------------------------------

// The VLAN the copy's VLAN key holds.
uint16_t vlan_key_value(const hal_brx_flx_acl_rule_t *fr)
{
    // Stays 0 if the copy has no VLAN key. At most one descriptor can have key 6, because a second
    // request for a present key is refused.
    uint16_t vlan = 0;
    for (size_t i = 0; i < fr->key_desc_list.n; ++i)
        if (fr->key_desc_list.a[i].key_id == 6)
            std::memcpy(&vlan, fr->key_desc_list.a[i].key, sizeof vlan);
    return vlan;
}

// Registers the newest descriptor of the copy with the interface cache, so a later change of the
// interface can rewrite it. It must be called right after the interface key is added: the index
// stored is that of the last descriptor, and the offset is the one the region hands out next.
void rule_user_add(const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_acl_rule_t *fr,
                   hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_region_desc *region = hal_brx_flx_acl_get_region_desc(desc);
    const uint32_t key_idx = fr->key_desc_list.n ? static_cast<uint32_t>(fr->key_desc_list.n - 1) : 0;
    hal_brx_flx_ifinfo_rule_user_add(backend, info->ifname, region, region->next_offset, key_idx);
}

HAL_BRX_NODISCARD bool rif_key(uint32_t key, const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
             hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    const bool invalid = info->rif == hal_brx_rif_invalid_id();
    key_writer w{rule, fr};
    // No descriptor means the key is present already or the limit was hit. True is right for both,
    // because placement checks the rule's flags before it stores the copy.
    if (!w.put<uint16_t>(key, info->rif, invalid ? 0 : 1))
        return true;
    rule_user_add(info, backend, fr, desc);
    // An unresolved router interface does not fail the rule. The entry is stored disabled, with
    // the key's mask at 0, and the registered user lets hal_brx_flx_ifinfo_rule_user_update fill
    // in the key and enable it later.
    if (invalid) {
        fr->r.flx_rule.valid = 0;
        desc->rule_be->flags_c |= HAL_BRX_FLX_C_UNRESOLVED_IF;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "Invalid RIF is %#x mask_set %#x", info->rif, 0u);
    }
    return true;
}

bool port_key(uint32_t key, const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
              hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    // VLAN and tunnel interfaces get no port key; the copy is still accepted.
    if (info->flags & (HAL_BRX_ACL_IF_L2VLAN | HAL_BRX_ACL_IF_TUNNEL))
        return true;
    key_writer w{rule, fr};
    // The user is registered before the VLAN key is added, since the registration takes the last
    // descriptor as the port key. Swapping the two steps would make an interface event rewrite the
    // VLAN.
    if (w.put<uint32_t>(key, info->lid, info->lid ? 1 : 0))
        rule_user_add(info, backend, fr, desc);
    // One VLAN key serves the whole copy: an interface on the VLAN it holds
    // already adds nothing, one on another VLAN cannot be matched with it.
    if (hal_brx_flx_vlan_valid(info->ext_vlan)) {
        const uint16_t vlan = static_cast<uint16_t>(info->ext_vlan);
        if (!hal_brx_flx_key_bmp_get(fr->key_bmp, 6)) {
            // The bitmap has just shown key 6 to be absent, so NULL can only mean that the
            // descriptors have run out.
            if (!w.put<uint16_t>(6, vlan, 0xFFF))
                desc->rule_be->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
        } else if (vlan_key_value(fr) != vlan) {
            desc->rule_be->flags_b |= HAL_BRX_FLX_B_KEY_ERROR;
        }
    }
    // Logical port 0 counts as unresolved: the port key was written with mask 0, so the entry has
    // to stay disabled until the interface appears, or it would match on any port.
    if (info->lid == 0) {
        fr->r.flx_rule.valid = 0;
        desc->rule_be->flags_c |= HAL_BRX_FLX_C_UNRESOLVED_IF;
    }
    return true;
}

// Says whether a copy with a router interface as input can be written in this direction, and adds
// its key. On egress only the token half is accepted, without a key, because the token stands for
// the input match; on port ingress the copy is skipped.
HAL_BRX_NODISCARD bool iif_rif_try_set(const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
                     hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    switch (desc->direction) {
    case HAL_BRX_ACL_DIR_EGRESS:
        return egress_half(desc);
    case HAL_BRX_ACL_DIR_RIF_INGRESS:
    case HAL_BRX_ACL_DIR_RIF_EGRESS:
        return rif_key(1526, info, backend, desc, rule, fr);
    default:
        return false;
    }
}

// An output router interface can be matched only in the RIF egress direction. False elsewhere
// means the copy is skipped there, not that the rule is in error.
HAL_BRX_NODISCARD bool oif_rif_try_set(const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
                     hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    return desc->direction == HAL_BRX_ACL_DIR_RIF_EGRESS && rif_key(1527, info, backend, desc, rule, fr);
}

// The input port can be matched on ingress, on RIF egress and on egress. The egress half of a
// split rule leaves the key out, as its token already covers the input side.
HAL_BRX_NODISCARD bool iif_non_rif_try_set(const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
                         hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    switch (desc->direction) {
    case HAL_BRX_ACL_DIR_INGRESS:
    case HAL_BRX_ACL_DIR_RIF_EGRESS:
        return port_key(1506, info, backend, desc, rule, fr);
    case HAL_BRX_ACL_DIR_EGRESS:
        return egress_half(desc) || port_key(1506, info, backend, desc, rule, fr);
    default:
        return false;
    }
}

HAL_BRX_NODISCARD bool oif_non_rif_try_set(const hal_brx_acl_ifinfo *info, hal_brx_backend *backend, hal_brx_flx_rule_desc *desc,
                         hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr)
{
    if (desc->direction == HAL_BRX_ACL_DIR_EGRESS)
        return port_key(1505, info, backend, desc, rule, fr);
    // Outside egress the output port can't be matched. The copy is accepted only if the rule has a
    // collapse token, since its egress half then checks the port; otherwise the entry would ignore
    // the output match.
    return desc->rule_be->i2e_collapse_token != 0;
}

// The interface keys of one copy; false when the copy is not to be written.
HAL_BRX_NODISCARD bool interface_keys(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc,
                    hal_brx_flx_acl_rule_t *copy, const hal_brx_acl_ifinfo *in)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    // Input-hook chains get no entries from placement: each copy is turned down here.
    if (rbe->chain_be->hook == HAL_BRX_HOOK_INPUT)
        return false;
    bool valid = true;
    if (in)
        valid = (in->flags & HAL_BRX_ACL_IF_RIF) ? iif_rif_try_set(in, backend, desc, rule, copy)
                                                 : iif_non_rif_try_set(in, backend, desc, rule, copy);
    // The output side is tried only if the input side was accepted, and only the first output
    // interface is used. With no interfaces at all the copy is valid as it stands.
    if (valid && rbe->out.count) {
        const hal_brx_acl_ifinfo *out = &rbe->out.items[0];
        valid = (out->flags & HAL_BRX_ACL_IF_RIF) ? oif_rif_try_set(out, backend, desc, rule, copy)
                                                  : oif_non_rif_try_set(out, backend, desc, rule, copy);
    }
    return valid;
}

// Stores the finished rule once per input interface, as one entry can name only one. Three inputs
// give up to three entries at consecutive offsets; a rule without inputs gives one. Each round
// starts from a fresh copy of fr, so the interface keys of one round don't show up in the next.
bool placement(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc,
               hal_brx_flx_acl_rule_t *fr)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    const uint64_t n = rbe->in.count ? rbe->in.count : 1;
    for (uint64_t i = 0; i < n; ++i) {
        hal_brx_flx_acl_rule_t copy;
        hal_brx_flx_acl_rule_t_copy(&copy, fr);
        const bool valid = interface_keys(backend, rule, desc, &copy, rbe->in.count ? &rbe->in.items[i] : nullptr);
        // The flags are tested before valid is used, because they tell a failed rule, which ends
        // the loop, from a copy that merely does not belong in this direction.
        if (failed_keys(rbe)) {
            hal_brx_flx_acl_rule_t_destroy(&copy);
            return false;
        }
        bool ok = true;
        if (valid) {
            hal_brx_flx_acl_rule_t_normalize(&copy);
            ok = hal_brx_flx_chain_be_acl_rule_add(rbe->chain_be, desc->direction, &copy, rule);
        }
        // Runs whether or not the copy was stored. After a successful add the region has taken the
        // lists and the copy's pointers are cleared, so nothing is released twice.
        hal_brx_flx_acl_rule_t_destroy(&copy);
        if (!ok)
            return false;
    }
    return true;
}

// What the walks over one cache entry's users share: the entry and the
// running result.
struct rule_user_walk {
    // Source of the interface values the callbacks write; it must already hold the new data when
    // the second walk starts.
    const hal_brx_flx_ifinfo_cache_entry *entry;
    // Starts as true and is only ever cleared, so one failing user decides the result while the
    // walk goes on to the others.
    bool ok;
};

// Whether every interface key of a stored entry names its interface (a key
// of an interface not resolved has its mask cleared).
bool interface_keys_resolved(const kq_flex_acl_rule_t &r)
{
    for (uint32_t i = 0; i < r.key_desc_count; ++i) {
        const kq_flex_acl_key_desc_t &k = r.key_desc_list[i];
        // Only the four interface keys count. A zero mask in another kind of key is a legitimate
        // match-all and must not keep the entry disabled.
        if (k.key_id != 1505 && k.key_id != 1506 && k.key_id != 1526 && k.key_id != 1527)
            continue;
        uint32_t mask = 0;
        std::memcpy(&mask, k.mask, sizeof mask);
        if (!mask)
            return false;
    }
    return true;
}

// The stored entry a user's key slot sits in, or NULL when the user's offset
// or key index lies beyond what the region holds.
kq_flex_acl_rule_t *rule_user_entry(const hal_brx_flx_ifinfo_user *u)
{
    hal_brx_flx_region_desc *region = u->region_desc;
    const uint32_t at = hal_brx_flx_region_entry_index(region, u->offset);
    // The entry index is checked first, as the second test reads that entry. An offset inside the
    // reflexive reserve maps to UINT32_MAX and is caught by the same comparison.
    if (at >= region->rule_entries.n || u->key_idx >= region->rule_entries.a[at].key_desc_count)
        return nullptr;
    return &region->rule_entries.a[at];
}

// Before the keys change: every user's region is marked for re-install; a
// user beyond its region fails the update.  Whether the entry is enabled is
// decided once its key is written (rule_user_update_cb).
int rule_user_pre_update_cb(void *value, void *arg)
{
    auto *w = static_cast<rule_user_walk *>(arg);
    auto *u = static_cast<hal_brx_flx_ifinfo_user *>(value);
    hal_brx_flx_region_desc *region = u->region_desc;
    if (rule_user_entry(u)) {
        region->flags |= HAL_BRX_FLX_REGION_REINSTALL;
        return HASH_TABLE_WALK_CONTINUE;
    }
    const uint32_t at = hal_brx_flx_region_entry_index(region, u->offset);
    if (at < region->rule_entries.n)
        hal_brx_acl_errlog("%s offset %u or key_idx %u exceeds rule list size %u Descriptor Size : %u",
                           w->entry->info.ifname, u->offset, u->key_idx, static_cast<unsigned>(region->rule_entries.n),
                           region->rule_entries.a[at].key_desc_count);
    else
        hal_brx_acl_errlog("%s offset %u or key_idx %u exceeds rule list size %u ", w->entry->info.ifname, u->offset,
                           u->key_idx, static_cast<unsigned>(region->rule_entries.n));
    // The walk continues after an error, so all bad users get logged and the regions of the good
    // ones are still marked.
    w->ok = false;
    return HASH_TABLE_WALK_CONTINUE;
}

// Writes one user's key slot from its entry's interface; a slot left
// disabled (no logical port or router interface) or of another key fails
// the update.
int rule_user_update_cb(void *value, void *arg)
{
    auto *w = static_cast<rule_user_walk *>(arg);
    auto *u = static_cast<hal_brx_flx_ifinfo_user *>(value);
    kq_flex_acl_rule_t *r = rule_user_entry(u);
    if (!r)
        return HASH_TABLE_WALK_CONTINUE;
    // The bounds were checked by rule_user_entry, so the index is within the entry's descriptors
    // here.
    kq_flex_acl_key_desc_t &k = r->key_desc_list[u->key_idx];
    uint32_t mask_set = 0;
    // Port keys are 4 bytes wide and router interface keys 2. Each mask is 1 if the interface is
    // resolved and 0 if not, the same encoding port_key and rif_key use for new entries.
    if (k.key_id == 1505 || k.key_id == 1506) {
        const uint32_t lid = w->entry->info.lid;
        mask_set = lid != 0;
        std::memcpy(k.key, &lid, 4);
        std::memcpy(k.mask, &mask_set, 4);
    } else if (k.key_id == 1526 || k.key_id == 1527) {
        const uint16_t rif = w->entry->info.rif;
        const uint16_t m = rif != hal_brx_rif_invalid_id();
        mask_set = m;
        std::memcpy(k.key, &rif, 2);
        std::memcpy(k.mask, &m, 2);
    } else {
        hal_brx_acl_errlog("offset %u key_idx %u invalid key_id %u", u->offset, u->key_idx, k.key_id);
        w->ok = false;
        return HASH_TABLE_WALK_CONTINUE;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "offset %u key_idx %u key_id %u mask_set %u", u->offset, u->key_idx,
                   k.key_id, mask_set);
    // An interface that has gone away disables the entry at once. With its mask at 0 the key would
    // match any interface if the entry stayed enabled.
    if (!mask_set) {
        r->valid = 0;
        w->ok = false;
        return HASH_TABLE_WALK_CONTINUE;
    }
    // An entry naming two interfaces goes live only once both resolve: with
    // the other key still unmasked it would match every port or router
    // interface on that side.  That other interface's own event enables it.
    r->valid = interface_keys_resolved(*r) ? 1 : 0;
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

// Adds a key to the chain once. The bitmap answers the duplicate test, while the list keeps the
// order of first use and is what the SDK gets to create and delete the key handle.
void hal_brx_flx_chain_key_add(hal_brx_flx_chain_be *cbe, uint32_t key)
{
    if (hal_brx_flx_key_bmp_get(cbe->key_bmp, key))
        return;
    hal_brx_flx_key_bmp_set(cbe->key_bmp, key);
    hal_brx_flx_u32_list_push(&cbe->keys, key);
}

// Despite its name this creates no handle; it adds the fixed keys for reflexive rules: family,
// IPv4 addresses, protocol, ports and TCP flags. To take effect it has to run before
// hal_brx_flx_chain_be_key_handle_set, which does nothing once a handle exists.
void hal_brx_flx_rflx_key_handle_set(hal_brx_flx_chain_be *chain)
{
    add_keys(chain, {1515, 500, 501, 505, 1000, 1001, 1002});
}

// First pass over a rule: settles its address family, then gathers the keys its chain needs.
// Running it over a chain's rules gives the union of their keys, from which the handle is made. It
// returns 0 only if the rule has no backend or chain, or if an interface list can't be obtained.
uint8_t hal_brx_flx_acl_rule_classify(hal_brx_backend *backend, hal_acl_rule *rule)
{
    hal_brx_flx_rule_be *rbe = rbe_of(rule);
    if (!rbe || !rbe->chain_be) {
        HAL_BRX_ERR("ERR %s: rule_be is NULL", __func__);
        return 0;
    }
    switch (rbe->chain_be->xxtables) {
    case HAL_BRX_EBTABLES_MANGLE:
    case HAL_BRX_EBTABLES_FILTER:
    case HAL_BRX_EBTABLES_NAT: {
        // Ebtables has no family of its own, so it is read from the ethertype: 0x0800 means IPv4
        // and 0x86DD IPv6. With another ethertype, or none, neither flag is set and address
        // matches use the IPv4 keys.
        uint16_t ethertype = 0;
        if (hal_brx_rule_ethertype_get(rule, &ethertype)) {
            if (ethertype == 0x0800)
                rbe->flags_b |= HAL_BRX_FLX_B_IPV4;
            else if (ethertype == 0x86DD)
                rbe->flags_a |= HAL_BRX_FLX_A_IPV6;
        }
        break;
    }
    case HAL_BRX_IPTABLES_MANGLE:
    case HAL_BRX_IPTABLES_FILTER:
    case HAL_BRX_IPTABLES_NAT:
        rbe->flags_a |= HAL_BRX_FLX_A_IPTABLES;
        rbe->flags_b |= HAL_BRX_FLX_B_IPV4;
        break;
    // Any table not named above is treated as ip6tables.
    default:
        rbe->flags_a |= HAL_BRX_FLX_A_IP6TABLES | HAL_BRX_FLX_A_IPV6;
        break;
    }
    if (!hal_brx_flx_rule_key_classify_misc(backend, rule, rbe))
        return 0;
    hal_brx_flx_rule_key_classify_implicit(rbe);
    const uint64_t m = rule->match_flags;
    if (m & (HAL_ACL_MATCH_L2_HDR_A | HAL_ACL_MATCH_L2_HDR_B))
        hal_brx_flx_rule_key_classify_eth(rule, rbe);
    if (m & HAL_ACL_MATCH_IP_HDR)
        hal_brx_flx_rule_key_classify_ip(rule, rbe);
    // The second condition catches rules that name TCP only by protocol number. It depends on the
    // IP step above having set the bit, so the order of these calls matters; UDP works the same
    // way.
    if ((m & HAL_ACL_MATCH_TCP) || (rbe->flags_b & HAL_BRX_FLX_B_TCP))
        hal_brx_flx_rule_key_classify_tcp(rule, rbe);
    if ((m & HAL_ACL_MATCH_UDP) || (rbe->flags_b & HAL_BRX_FLX_B_UDP))
        hal_brx_flx_rule_key_classify_udp(rule, rbe);
    if (rule->match_flags2 & (HAL_ACL_MATCH2_ICMP_TYPE | HAL_ACL_MATCH2_ICMP_CODE))
        hal_brx_flx_rule_key_classify_icmp(rbe);
    return 1;
}

// Hands out a new descriptor and keeps the list, the bitmap and key_desc_count in step; adding to
// the list by another route would break that. The slot lies inside the list's array, so fill it
// before asking for the next key.
kq_flex_acl_key_desc_t *hal_brx_flx_acl_rule_next_key_get(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr,
                                                          uint32_t key)
{
    if (hal_brx_flx_key_bmp_get(fr->key_bmp, key))
        return nullptr;
    hal_brx_flx_rule_be *rbe = rbe_of(rule);
    if (fr->key_desc_list.n >= HAL_BRX_FLX_RULE_KEYS_MAX) {
        // Logged and flagged once per rule. The flag is how the writers learn of the overflow,
        // since NULL is also returned for a key that is already present.
        if (rbe && !(rbe->flags_b & HAL_BRX_FLX_B_TOO_MANY_KEYS)) {
            hal_brx_flx_chain_errlog(rbe->chain_be, "too many keys in rule");
            rbe->flags_b |= HAL_BRX_FLX_B_TOO_MANY_KEYS;
        }
        return nullptr;
    }
    auto &list = fr->key_desc_list;
    kq_flex_acl_key_desc_t *d = hal_brx::flx::vec_push_slot(list);
    d->key_id = key;
    hal_brx_flx_key_bmp_set(fr->key_bmp, key);
    fr->r.flx_rule.key_desc_count = static_cast<uint32_t>(list.n);
    return d;
}

// Follows rule, chain and direction without any checks, so the descriptor must have a rule backend
// with a chain, and the chain a descriptor for that direction.
hal_brx_flx_region_desc *hal_brx_flx_acl_get_region_desc(hal_brx_flx_rule_desc *desc)
{
    return desc->rule_be->chain_be->desc[desc->direction]->region_desc;
}

// Gets the range checkers a rule needs before its port keys are written. Ids live on the rule
// backend and are kept if present, so calling this again for another direction takes no further
// checkers.
void hal_brx_flx_rule_port_range_alloc(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    if (rbe->chain_be->hook == HAL_BRX_HOOK_INPUT || !port_match(rule))
        return;
    const bool src = rule->match_flags & HAL_ACL_MATCH_SPORT || rule->match_flags2 & HAL_ACL_MATCH2_INNER_SPORT;
    const bool dst = rule->match_flags & HAL_ACL_MATCH_DPORT || rule->match_flags2 & HAL_ACL_MATCH2_INNER_DPORT;
    // If both ports are matched with the same true range, one checker of kind 2 covers them. Sport
    // and dport both 1000 to 2000 use one id; 80 to 80 on both sides uses none, as single ports
    // get exact keys.
    if (src && dst && rule->sport_min == rule->dport_min && rule->sport_max == rule->dport_max &&
        rule->sport_min != rule->sport_max) {
        if (rbe->l4_range_both_id == HAL_BRX_ACL_RANGE_NONE)
            rbe->l4_range_both_id = hal_brx_acl_l4_range_set(backend, static_cast<uint16_t>(rule->sport_min),
                                                             static_cast<uint16_t>(rule->sport_max), 2);
        // If the shared checker could not be had, the code falls through and tries one for each
        // side.
        if (rbe->l4_range_both_id != HAL_BRX_ACL_RANGE_NONE)
            return;
    }
    // Failure leaves the id at HAL_BRX_ACL_RANGE_NONE and is not reported here; the port writer
    // then sees a range without a checker and fails the rule.
    if (src && rule->sport_min != rule->sport_max && rbe->l4_range_src_id == HAL_BRX_ACL_RANGE_NONE)
        rbe->l4_range_src_id = hal_brx_acl_l4_range_set(backend, static_cast<uint16_t>(rule->sport_min),
                                                        static_cast<uint16_t>(rule->sport_max), 0);
    if (dst && rule->dport_min != rule->dport_max && rbe->l4_range_dst_id == HAL_BRX_ACL_RANGE_NONE)
        rbe->l4_range_dst_id = hal_brx_acl_l4_range_set(backend, static_cast<uint16_t>(rule->dport_min),
                                                        static_cast<uint16_t>(rule->dport_max), 1);
}

// Gives back the checkers with the same bounds and kind they were requested with: 0 for source, 1
// for destination, 2 for both. The rule's port bounds must therefore be unchanged since the
// allocation.
void hal_brx_flx_rule_port_range_release(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    const bool inherited = rbe->flags_c & HAL_BRX_FLX_C_COPIED;
    auto release = [&](uint8_t &id, uint32_t min, uint32_t max, uint32_t dir) {
        // A copied rule only inherited its ids, so it forgets them without unsetting; otherwise
        // the checker would be released on behalf of a rule that did not request it.
        if (id != HAL_BRX_ACL_RANGE_NONE && !inherited)
            hal_brx_acl_l4_range_unset(backend, static_cast<uint16_t>(min), static_cast<uint16_t>(max), dir);
        id = HAL_BRX_ACL_RANGE_NONE;
    };
    release(rbe->l4_range_src_id, rule->sport_min, rule->sport_max, 0);
    release(rbe->l4_range_dst_id, rule->dport_min, rule->dport_max, 1);
    release(rbe->l4_range_both_id, rule->sport_min, rule->sport_max, 2);
}

// Second pass: builds the entry for one direction and stores it. Keys come first, then the
// actions, then placement, which adds the interface keys per copy. The first failing step skips
// the rest, and fr is destroyed on success as well as on failure.
uint8_t hal_brx_flx_acl_rule_desc_set(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc)
{
    hal_brx_flx_rule_be *rbe = desc->rule_be;
    if (!rbe || !rbe->chain_be) {
        HAL_BRX_ERR("ERR %s: rule_be is NULL", __func__);
        return 0;
    }
    // A copied, split rule in a region that was taken over needs no new entry, so success is
    // reported without building one.
    if ((rbe->flags_c & HAL_BRX_FLX_C_COLLAPSE) && (rbe->flags_c & HAL_BRX_FLX_C_COPIED) &&
        (hal_brx_flx_acl_get_region_desc(desc)->flags & HAL_BRX_FLX_REGION_TAKEN_OVER)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "token %d dir %s", static_cast<int>(rbe->i2e_collapse_token),
                       hal_brx_dir_name_get(desc->direction));
        return 1;
    }
    hal_brx_flx_acl_rule_t fr;
    hal_brx_flx_acl_rule_t_init(&fr);
    bool ok = hal_brx_flx_rule_key_set_misc(rule, &fr, desc);
    // The egress half carries only the token and tunnel keys from the misc step; the rule's other
    // fields are left out along with its counter and port ranges.
    if (ok && !egress_half(desc)) {
        const uint64_t m = rule->match_flags;
        ok = hal_brx_flx_rule_key_set_implicit(rule, &fr, rbe);
        if (ok) {
            counter_assign(desc);
            // Has to come before the TCP and UDP writers, which read the checker ids and fail a
            // port range that has none.
            hal_brx_flx_rule_port_range_alloc(backend, rule, desc);
        }
        if (ok && (m & (HAL_ACL_MATCH_L2_HDR_A | HAL_ACL_MATCH_L2_HDR_B)))
            ok = hal_brx_flx_rule_key_set_eth(rule, &fr, rbe);
        if (ok && (m & HAL_ACL_MATCH_IP_HDR))
            ok = hal_brx_flx_rule_key_set_ip(rule, &fr, rbe);
        if (ok && (rbe->flags_b & HAL_BRX_FLX_B_TCP))
            ok = hal_brx_flx_rule_key_set_tcp(rule, &fr, rbe);
        if (ok && (rbe->flags_b & HAL_BRX_FLX_B_UDP))
            ok = hal_brx_flx_rule_key_set_udp(rule, &fr, rbe);
        if (ok && (rule->match_flags2 & (HAL_ACL_MATCH2_ICMP_TYPE | HAL_ACL_MATCH2_ICMP_CODE)))
            ok = hal_brx_flx_rule_key_set_icmp(rule, &fr, rbe);
    }
    if (ok)
        ok = hal_brx_flx_acl_rule_desc_action_set(backend, rule, desc, &fr);
    if (ok)
        ok = placement(backend, rule, desc, &fr);
    hal_brx_flx_acl_rule_t_destroy(&fr);
    return ok ? 1 : 0;
}

// Creates the chain's key handle from the collected keys. It succeeds without doing anything if
// the handle exists or there are no keys, so it can be repeated, but keys added after the handle
// was made do not reach it.
uint8_t hal_brx_flx_chain_be_key_handle_set(hal_brx_backend *, hal_brx_flx_chain_be *cbe)
{
    if (cbe->key_handle != HAL_BRX_ACL_ID_NONE || cbe->keys.n == 0)
        return 1;
    if (cbe->hook == HAL_BRX_HOOK_INPUT) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "No need to set key-handle for table %s chain %s num_keys %d",
                       cbe->xxtables_name, cbe->hook_name, static_cast<int>(cbe->keys.n));
        return 1;
    }
    if (HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_ACL_VERBOSE)) {
        HAL_BRX_DBG("table %s chain %s num_keys %d", cbe->xxtables_name, cbe->hook_name,
                    static_cast<int>(cbe->keys.n));
        for (uint64_t i = 0; i < cbe->keys.n; ++i)
            HAL_BRX_DBG("%d: key %u: %s ", static_cast<int>(i), cbe->keys.a[i], kq_acl_key_str(cbe->keys.a[i]));
    }
    uint32_t handle = HAL_BRX_ACL_ID_NONE;
    kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, cbe->keys.a,
                                             static_cast<uint32_t>(cbe->keys.n), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    // A success status without a usable handle is treated as a failure too.
    if (rc != KQ_STATUS_SUCCESS || handle == HAL_BRX_ACL_ID_NONE) {
        hal_brx_flx_chain_errlog(cbe, "key handle create failed: %s", kq_status_str(rc));
        return 0;
    }
    cbe->key_handle = handle;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s key-handle %x created", cbe->xxtables_name, cbe->hook_name,
                   handle);
    kq_acl_key_attr_t attr{};
    rc = kq_api_acl_flex_key_attr_get(brx_handle, handle, &attr);
    if (rc != KQ_STATUS_SUCCESS) {
        hal_brx_flx_chain_errlog(cbe, "key attr query failed: %s", kq_status_str(rc));
        // The handle is deleted again, so a failed call leaves the chain without one and a retry
        // starts afresh.
        hal_brx_flx_chain_be_key_handle_unset(cbe);
        return 0;
    }
    cbe->key_width = attr.key_width;
    // One bit per key width, ORed into the container, which thereby collects the widths of its
    // chains: chains of width 18 and 54 give 2 | 8 = 10. Any other width adds no bit.
    uint8_t bit = 0;
    switch (attr.key_width) {
    case 9: bit = 1; break;
    case 18: bit = 2; break;
    case 36: bit = 4; break;
    case 54: bit = 8; break;
    default: break;
    }
    if (hal_brx_flx_container_be *container = hal_brx_flx_chain_container_be(cbe))
        container->key_widths |= bit;
    return 1;
}

static void key_handle_delete(uint32_t &handle, const hal_brx_flx_u32_list &keys, const hal_brx_flx_chain_be *cbe,
                              int dir)
{
    if (handle == HAL_BRX_ACL_ID_NONE)
        return;
    // The SDK call gets the handle by address and may change it, so the old value is kept for the
    // leftover list and the logs.
    const uint32_t old = handle;
    const kq_status_t rc =
        kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, keys.a, static_cast<uint32_t>(keys.n), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
    // Cleared whatever the result was, so calling the function again does nothing.
    handle = HAL_BRX_ACL_ID_NONE;
    // "In use": another direction's region over the chain's key still stands
    // (its own delete takes the key), or a region whose destroy was refused,
    // which the leftovers keep with its key.
    const bool gone = rc == KQ_STATUS_SUCCESS || rc == KQ_STATUS_ENTRY_NOT_FOUND || rc == KQ_STATUS_RESOURCE_IN_USE;
    // A refused delete hands the keys and the old handle to the leftovers, because the chain no
    // longer remembers the handle after this.
    if (!gone)
        hal_brx_acl_leftover_key(keys.a, static_cast<uint32_t>(keys.n), old);
    // A negative dir stands for the chain's own handle, others for a direction's; the difference
    // affects only the messages.
    if (dir < 0) {
        if (gone)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s key-handle %x %s deleted : %s", cbe->xxtables_name,
                           cbe->hook_name, old, rc == KQ_STATUS_SUCCESS ? "" : "not", kq_status_str(rc));
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s key handle %x delete failed: %s", cbe->xxtables_name,
                           cbe->hook_name, old, kq_status_str(rc));
    } else if (gone) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s dir %d key-handle %x %s deleted : %s", cbe->xxtables_name,
                       cbe->hook_name, dir, old, rc == KQ_STATUS_SUCCESS ? "" : "not", kq_status_str(rc));
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "table %s chain %s dir %d key handle %x delete failed: %s",
                       cbe->xxtables_name, cbe->hook_name, dir, old, kq_status_str(rc));
    }
}

void hal_brx_flx_chain_be_key_handle_unset(hal_brx_flx_chain_be *cbe)
{
    key_handle_delete(cbe->key_handle, cbe->keys, cbe, -1);
}

// Deletes the handle held by one direction's descriptor, with that descriptor's own key list,
// which may differ from the chain's.
void hal_brx_flx_chain_desc_key_handle_unset(hal_brx_flx_chain_desc *desc)
{
    key_handle_delete(desc->key_handle, desc->keys, desc->chain_be, static_cast<int>(desc->direction));
}

// Appends one entry to the region of a direction. On success the region owns the key and action
// lists and fr is emptied; on failure fr still owns everything. Either way the caller can go on to
// destroy fr.
uint8_t hal_brx_flx_chain_be_acl_rule_add(hal_brx_flx_chain_be *cbe, uint32_t dir, hal_brx_flx_acl_rule_t *fr,
                                          hal_acl_rule *rule)
{
    hal_brx_flx_region_desc *region = hal_brx_flx_chain_desc_get(cbe, dir)->region_desc;
    const char *dir_name = hal_brx_dir_name_get(dir);
    // Input-hook chains are exempt from having an SDK region; on other hooks a missing id means
    // the region was not created.
    if (cbe->hook != HAL_BRX_HOOK_INPUT && region->region_group.region_id == HAL_BRX_ACL_ID_NONE) {
        hal_brx_acl_errlog("flx acl chain rule add: table %s chain %s region %s size %u invalid desc id",
                           cbe->xxtables_name, cbe->hook_name, dir_name, region->size);
        return 0;
    }
    // The allocated size counts the reflexive reserve the offsets start after.
    if (region->next_offset >= region->allocated_size) {
        hal_brx_flx_chain_errlog(cbe, "region %s size %u offset %u too large", dir_name, region->allocated_size,
                                 region->next_offset);
        return 0;
    }
    auto &entries = region->rule_entries;
    *hal_brx::flx::vec_push_slot(entries) = fr->r.flx_rule;
    // The region owns the lists from now on.
    fr->key_desc_list = {};
    fr->action_list = {};
    hal_brx_flx_u32_list_push(&region->offsets, region->next_offset);
    // In a region that was taken over, the rule pointer is not recorded, so there rules can be
    // shorter than rule_entries and the two must not be indexed together.
    if (!(region->flags & HAL_BRX_FLX_REGION_TAKEN_OVER)) {
        auto &rules = region->rules;
        *hal_brx::flx::vec_push_slot(rules) = rule;
    }
    ++region->next_offset;
    if (cbe->hook != HAL_BRX_HOOK_INPUT && HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_ACL_VERBOSE)) {
        const kq_flex_acl_rule_t &r = entries.a[entries.n - 1];
        HAL_BRX_DBG("table %s chain %s key_desc_count %d action_count %d", cbe->xxtables_name, cbe->hook_name,
                    static_cast<int>(r.key_desc_count), static_cast<int>(r.action_count));
        for (uint32_t i = 0; i < r.key_desc_count; ++i)
            HAL_BRX_DBG("%d: key %u", static_cast<int>(i), r.key_desc_list[i].key_id);
    }
    // The bitmap only served to find duplicate keys while the entry was built. Freeing and
    // clearing it here leaves nothing for the caller's destroy to free a second time.
    hal_brx_flx_key_bmp_free(fr->key_bmp);
    fr->key_bmp = nullptr;
    return 1;
}

uint32_t hal_brx_flx_region_entry_index(const hal_brx_flx_region_desc *region, uint32_t offset)
{
    // A region hosting reflexive rules keeps its own entries from the
    // reserve on: offset reserve is entry 0.
    const uint32_t reserve = region->allocated_size > region->size ? region->allocated_size - region->size : 0;
    // With allocated_size 100 and size 80 the reserve is 20: offset 25 is entry 5, and offset 10
    // lies in the reserve and gives UINT32_MAX, which the callers' bounds checks reject.
    return offset >= reserve ? offset - reserve : UINT32_MAX;
}

// Takes an entry index, not a region offset; convert an offset with hal_brx_flx_region_entry_index
// first. NULL is returned past the last entry.
kq_flex_acl_rule_t *hal_brx_flx_chain_be_rule_at(hal_brx_flx_chain_be *cbe, uint32_t dir, uint32_t index)
{
    hal_brx_flx_region_desc *region = hal_brx_flx_chain_desc_get(cbe, dir)->region_desc;
    return index < region->rule_entries.n ? &region->rule_entries.a[index] : nullptr;
}

// Refreshes a cached interface and rewrites the stored entries that name it. It changes only the
// entries in memory and marks their regions for re-install; sending them to the hardware is left
// to others. It returns 0 if the lookup fails, or if a user can't be updated or is left
// unresolved.
uint8_t hal_brx_flx_ifinfo_rule_user_update(hal_brx_backend *backend, hal_brx_flx_ifinfo_cache_entry *entry)
{
    if (!entry || (entry->flags & 1u))
        return 0;
    hal_if_key key;
    hal_brx_ifname_to_if_key(entry->info.ifname, &key);
    hal_brx_acl_ifinfo info{};
    if (!hal_brx_acl_ifinfo_get(backend, nullptr, &key, &info))
        return 0;
    // For a port, the key is turned back into a name and compared, so that data of a differently
    // named interface is not written into this entry's users.
    if (info.flags & HAL_BRX_ACL_IF_PORT) {
        char name[64] = "";
        hal_brx_if_key_to_ifname(&key, name, sizeof name);
        if (std::strncmp(name, entry->info.ifname, sizeof entry->info.ifname) != 0) {
            HAL_BRX_ERR("ERR if_str %s doesn't match with %s for lid %#x", name, entry->info.ifname, info.lid);
            return 0;
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "%s lid 0x%x rif %u", entry->info.ifname, info.lid, info.rif);
    hal_brx_acl_ifinfo &e = entry->info;
    // If nothing the keys depend on has changed, the regions are not marked, which avoids a
    // needless re-install.
    if (e.lid == info.lid && e.ext_vlan == info.ext_vlan && e.match_vlan == info.match_vlan && e.rif == info.rif &&
        e.flags == info.flags)
        return 1;
    // The entry is updated before the walks because the callbacks read the new values from it. The
    // name stays as it is.
    e.lid = info.lid;
    e.ext_vlan = info.ext_vlan;
    e.match_vlan = info.match_vlan;
    e.rif = info.rif;
    e.flags = info.flags;
    e.key = info.key;

    rule_user_walk w{entry, true};
    // Two walks, so that no key is rewritten unless each user's slot was found; a bad offset in
    // one user stops the update before the first write.
    hash_table_foreach(entry->users, rule_user_pre_update_cb, &w);
    if (!w.ok)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL_VERBOSE, "IF Name : %s", entry->info.ifname);
    hash_table_foreach(entry->users, rule_user_update_cb, &w);
    return w.ok ? 1 : 0;
}

} // extern "C"
