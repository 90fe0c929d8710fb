// Printers of the ACL family's backend records.  Nested walks over the
// daemon's hash tables carry their output, indent and total in a context
// passed as the walk's argument, so nothing here keeps state between calls.
#include "hal_brx_sw_acl_print_utils.h"
#include "core/hal_brx_status.h"

#include <cstring>

#include <hal_if.h>
#include <hal_route.h>
#include <hash_table.h>

#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "interface/hal_brx_if.h"
#include "core/hal_brx_log.h"
#include "hal_brx_hw_acl_print.h"
#include "hal_brx_object_print.h"

namespace {

// Prints the ACL backend's records as indented text: trap entries, flex ACL descriptors, internal
// ACL rules and the match tables built on them. Printers nest by calling one another with a deeper
// indent, and hash tables are walked with a context holding output, indent and an optional byte
// total. Nearly all of them return quietly on a null record, and rules are printed in full only
// where their valid flag is set. The records are only read; rule and action counters are fetched
// live while printing.
constexpr uint32_t kBitmapMaxBits = 4096;

const char *yes_no(bool v)
{
    return v ? "yes" : "no";
}

// What a nested walk prints with.
struct walk_ctx {
    zof_out *out;
    uint32_t indent;
    // Running sum of record sizes in bytes; null when the caller does not want one, so it is
    // tested before each addition.
    uint64_t *total;
};

// A byte bitmap of the ACL engine (bit i in byte i / 8) as 64-bit words, at
// most 4096 bits of it; answers the number of bits held in words.
int32_t to_words(const hal_brx_acl_bitmap &bmp, uint64_t (&words)[kBitmapMaxBits / 64])
{
    std::memset(words, 0, sizeof words);
    // A bitmap without storage answers 0 bits, which ends the caller's scan at once.
    if (!bmp.bytes)
        return 0;
    // Clamped to the size of words, so a larger bitmap cannot write past the array; its bits from
    // 4096 on are not shown.
    const uint32_t bits = bmp.bits < kBitmapMaxBits ? bmp.bits : kBitmapMaxBits;
    // Rounds up to whole bytes: 10 bits take 2 bytes. Byte 9 lands in word 1, shifted left by 8.
    // Stray bits after the last valid one are copied too, but the scan is bounded by the returned
    // bit count and ignores them.
    for (uint32_t byte = 0; byte < (bits + 7) / 8; ++byte)
        words[byte / 8] |= static_cast<uint64_t>(bmp.bytes[byte]) << (8 * (byte % 8));
    return static_cast<int32_t>(bits);
}

// One line per set bit of a byte bitmap.
void print_set_bits(const hal_brx_acl_bitmap &bmp, zof_out *out, uint32_t indent, const char *fmt)
{
    // Takes 512 bytes of stack, cleared by to_words before use.
    uint64_t words[kBitmapMaxBits / 64];
    const int32_t size = to_words(bmp, words);
    // The search answers size when no further bit is set, which ends the loop. Starting again at i
    // + 1 steps past the bit just printed. fmt must contain exactly one integer conversion, for
    // the bit number.
    for (int32_t i = hal_brx_flx_acl_bitmap_next_set(words, size, 0); i < size;
         i = hal_brx_flx_acl_bitmap_next_set(words, size, i + 1))
        hal_brx_print_line(out, indent, fmt, i);
}

// Types 6 and 7 have no name and give invalid, like everything above 8.
const char *xxtables_name(uint8_t type)
{
    switch (type) {
    case 0:
        return "iptables-mangle";
    case 1:
        return "ip6tables-mangle";
    case 2:
        return "ebtables-mangle";
    case 3:
        return "iptables-filter";
    case 4:
        return "ip6tables-filter";
    case 5:
        return "ebtables-filter";
    case 8:
        return "ebtables-nat";
    default:
        return "invalid";
    }
}

// Names the values 0, 1 and 2 in argument order; anything else gives invalid rather than an index
// out of range.
const char *choice3(uint32_t v, const char *a, const char *b, const char *c)
{
    switch (v) {
    case 0:
        return a;
    case 1:
        return b;
    case 2:
        return c;
    default:
        return "invalid";
    }
}

void trap_key_print(const kq_host_ifc_user_key_t &key, zof_out *out, uint32_t indent)
{
    // The type decides which member of value is read, so a new key type needs its own case here.
    // Types without a case print nothing.
    switch (key.type) {
    case KQ_HOST_IFC_USER_KEY_PACKET_TYPE:
        hal_brx_print_line(out, indent, "packet-type %s\n", choice3(key.value.packet_type, "udp", "tcp", "udp|tcp"));
        break;
    case KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE: {
        const auto &r = key.value.l4_port_range;
        hal_brx_print_line(out, indent, "port range %d-%d\n", r.port_min, r.port_max);
        hal_brx_print_line(out, indent, "port-dir %s\n", choice3(r.direction, "src", "dst", "src|dst"));
        hal_brx_print_line(out, indent, "ip-header %s\n", choice3(r.ip_header, "outer", "inner", "outer|inner"));
        hal_brx_print_line(out, indent, "ip-length %s\n", yes_no(r.ip_length != 0));
        break;
    }
    case KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE:
        hal_brx_print_line(out, indent, "icmpv6-type %d\n", key.value.icmpv6_type);
        break;
    case KQ_HOST_IFC_USER_KEY_NVE_DECAP_ETHERTYPE:
        hal_brx_print_line(out, indent, "nve-decap-eth-type %d\n", key.value.nve_decap_ethertype);
        break;
    default:
        break;
    }
}

int ifinfo_user_step(void *value, void *arg)
{
    auto *ctx = static_cast<walk_ctx *>(arg);
    // Counts the size of one pointer for each user, not the size of the user record.
    if (ctx->total)
        *ctx->total += sizeof(void *);
    hal_brx_flx_acl_ifinfo_user_entry_print(static_cast<const hal_brx_flx_ifinfo_user *>(value), ctx->out,
                                            ctx->indent);
    return 0;
}

// The SDK flow counter of a rule; false when the read failed.
HAL_BRX_NODISCARD bool counter_read(uint32_t counter_id, kq_flow_counter_set_t &set)
{
    // Cleared first so the caller does not see old values if the read fails. A nonzero answer from
    // the getter means success, and callers must test the result before using set.
    set = {};
    return hal_brx_acl_counter_get(hal_brx_backend_get(), counter_id, &set) != 0;
}

const char *family_text(uint8_t family)
{
    // Anything other than HAL_AF_INET is shown as ipv6.
    return family == HAL_AF_INET ? "ipv4" : "ipv6";
}

void prefix_line(zof_out *out, uint32_t indent, const char *fmt, uint8_t family, const uint8_t *addr,
                 const uint8_t *mask)
{
    // The copies take the full size of the prefix fields whatever the family is, so addr and mask
    // must each point to at least that many bytes. Only HAL_AF_INET6 selects the IPv6 text form.
    // fmt needs one string conversion.
    hal_ipprefix p{};
    std::memcpy(p.addr, addr, sizeof p.addr);
    std::memcpy(p.mask, mask, sizeof p.mask);
    char text[64] = {};
    hal_ip_prefix_to_string(family == HAL_AF_INET6, text, &p);
    hal_brx_print_line(out, indent, fmt, text);
}

void if_key_line(zof_out *out, uint32_t indent, const char *fmt, const hal_if_key &key)
{
    char text[256] = {};
    hal_brx_if_key_to_str(&key, text, sizeof text);
    hal_brx_print_line(out, indent, fmt, text);
}

void ipv4_text(uint32_t addr, char (&text)[16])
{
    std::memset(text, 0, sizeof text);
    hal_ipv4_to_string(addr, text);
}

void iacl_ref_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent, const char *label)
{
    // The label is printed even for a null reference, which leaves a heading with nothing under
    // it.
    hal_brx_print_line(out, indent, "%s -\n", label);
    if (!ref)
        return;
    hal_brx_print_line(out, indent + 2, "iacl-app %s\n", hal_brx_flx_iacl_app_to_string(&ref->app));
    hal_brx_print_line(out, indent + 2, "iacl-flags 0x%x\n", ref->iacl_flags);
}

// A table block's entries: the count line, then each entry two columns deeper.
template <class Entry, void (*Print)(const Entry *, zof_out *, uint32_t)>
void entries_print(hash_table_t *ht, zof_out *out, uint32_t indent, const char *count_fmt)
{
    // Without a table even the count line is missing, whereas an empty table prints a count of 0.
    if (!ht)
        return;
    hal_brx_print_line(out, indent, count_fmt, hash_table_count(ht));
    walk_ctx ctx{out, indent + 2, nullptr};
    // The lambda captures nothing, because the walk takes a plain function and one argument
    // pointer. That is why Print is a template parameter: it is fixed at compile time and needs no
    // place in the context.
    hash_table_foreach(
        ht,
        [](void *value, void *arg) {
            auto *c = static_cast<walk_ctx *>(arg);
            Print(static_cast<const Entry *>(value), c->out, c->indent);
            return 0;
        },
        &ctx);
}

// Users of a marker: interface keys, one line each.
void users_print(hash_table_t *ht, zof_out *out, uint32_t indent, const char *fmt)
{
    // There is no null check on ht here; both callers test their users table before calling.
    walk_ctx ctx{out, indent, nullptr};
    // Adds the line format to the walk context, since the callback gets just one pointer.
    struct user_walk {
        walk_ctx *ctx;
        const char *fmt;
    } w{&ctx, fmt};
    hash_table_foreach(
        ht,
        [](void *value, void *arg) {
            auto *uw = static_cast<user_walk *>(arg);
            if_key_line(uw->ctx->out, uw->ctx->indent, uw->fmt,
                        static_cast<const hal_brx_evpn_mh_non_df_user *>(value)->key);
            return 0;
        },
        &w);
}

void marker_rule_print(const hal_brx_evpn_mh_marker_rule &rule, const hal_brx_flx_iacl_ref &ref, zof_out *out,
                       uint32_t indent, const char *label)
{
    hal_brx_print_line(out, indent, "%s -\n", label);
    // The valid flag and the mark are shown for an unused rule too; the rule details and the ACL
    // reference follow only for a valid one.
    hal_brx_print_line(out, indent + 2, "non-df-marker-rule-valid %s\n", yes_no(rule.valid));
    hal_brx_print_line(out, indent + 2, "non-df-mark 0x%x\n", rule.mark);
    if (!rule.valid)
        return;
    hal_brx_flx_iacl_rule_setup_entry_print(&rule.acl_rule, out, indent + 2);
    hal_brx_flx_iacl_evpn_mh_entry_print(&ref, out, indent + 2);
}

} // namespace

extern "C" {

// ---- trap table --------------------------------------------------------------------

void hal_brx_trap_info_entry_print(const hal_brx_trap_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total)
{
    if (!entry)
        return;
    // Counts the entry itself; the separately held user attributes are added further down, and
    // only when they hold keys.
    if (total)
        *total += sizeof(*entry);
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "trap-info -\n");
    hal_brx_print_line(out, in, "trap-id %d\n", entry->trap_id);
    hal_brx_print_line(out, in, "trap-group %d\n", entry->trap_group);
    hal_brx_print_line(out, in, "trap-action %d\n", entry->trap_action);
    hal_brx_print_line(out, in, "trap-operational-action %d\n", entry->oper_action);
    hal_brx_print_line(out, in, "flags 0x%x\n", entry->flags);
    hal_brx_print_line(out, in, "swid-type %d\n", entry->swid_type);
    hal_brx_print_line(out, in, "programmed-swid-map 0x%x\n", entry->swid_map);
    const kq_host_ifc_user_defined_attributes_t *attr = entry->user_def;
    // Traps without user-defined keys end here, without the user-attributes heading.
    if (!attr || attr->key_count == 0)
        return;
    if (total)
        *total += sizeof(*attr);
    // Shows the stored count as it is, so it can be higher than the number of keys printed below.
    hal_brx_print_line(out, in, "user-attributes (key-list-count %d) -\n", attr->key_count);
    // The record holds two key slots, whatever its count says.
    for (uint32_t i = 0; i < attr->key_count && i < KQ_HOST_IFC_USER_KEYS; ++i)
        trap_key_print(attr->keys[i], out, indent + 4);
}

// ---- flex ACL descriptors -------------------------------------------------------------

int32_t hal_brx_flx_acl_bitmap_next_set(const uint64_t *words, int32_t size, int32_t start)
{
    // Returns the first set bit at or after start, or size when there is none, so a loop can run
    // while the result is below size. That also holds for a null array or a size of 0 or less,
    // where size itself comes back.
    if (!words || size <= 0)
        return size;
    // Reads no word beyond bit 4095 however large size is; a search that runs into this limit
    // still answers size, not the limit.
    const int32_t limit = size < static_cast<int32_t>(kBitmapMaxBits) ? size : static_cast<int32_t>(kBitmapMaxBits);
    if (start < 0)
        start = 0;
    for (int32_t bit = start; bit < limit;) {
        const int32_t word = bit / 64;
        // Shifting drops the bits below the current one. For bit 70 this is word 1 shifted right
        // by 6, so bit 70 becomes the lowest bit of w.
        const uint64_t w = words[word] >> (bit % 64);
        // The test for zero is required: __builtin_ctzll is undefined for 0.
        if (w) {
            const int32_t found = bit + __builtin_ctzll(w);
            // The word may hold bits past the end. With size 10 and only bit 12 set, found is 12
            // and the answer is 10, meaning none.
            return found < limit ? found : size;
        }
        // Nothing left in this word, so jump to the first bit of the next: from bit 70 to bit 128.
        bit = (word + 1) * 64;
    }
    return size;
}

void hal_brx_flx_acl_region_desc_print(const hal_brx_flx_region_desc *desc, zof_out *out, uint32_t indent)
{
    if (!desc)
        return;
    hal_brx_print_line(out, indent, "flex-acl-region-description -\n");
    hal_brx_hw_acl_region_group_print(&desc->region_group, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "region-size %d\n", static_cast<int>(desc->size));
    hal_brx_print_line(out, indent + 2, "region-offset %d\n", static_cast<int>(desc->next_offset));
    // State flags of the region, each turned into yes or no by testing its bit.
    hal_brx_print_line(out, indent + 2, "installed %s\n", yes_no(desc->flags & HAL_BRX_FLX_REGION_INSTALLED));
    hal_brx_print_line(out, indent + 2, "need-reinstall %s\n", yes_no(desc->flags & HAL_BRX_FLX_REGION_REINSTALL));
}

void hal_brx_flx_acl_table_backend_print(const hal_brx_flx_acl_table_be *table_be, zof_out *out, uint32_t indent)
{
    if (!table_be)
        return;
    // A missing name prints as empty text, because a null pointer must not reach a %s conversion.
    hal_brx_print_line(out, indent, "flex-acl-table-backend (%s) -\n", table_be->name ? table_be->name : "");
    hal_brx_print_line(out, indent + 2, "table-id %d\n", static_cast<int>(table_be->table_id));
    hal_brx_print_line(out, indent + 2, "has-partial-mark-mask %s\n",
                       yes_no(table_be->flags & HAL_BRX_FLX_TABLE_PARTIAL_MARK));
    hal_brx_print_line(out, indent + 2, "mark-key-error-logged %s\n",
                       yes_no(table_be->flags & HAL_BRX_FLX_TABLE_MARK_ERR_LOGGED));
    // Returns before the heading, so a table without a session bitmap shows no span-sessions line
    // at all.
    if (!table_be->span_sessions.bytes)
        return;
    hal_brx_print_line(out, indent + 2, "span-sessions -\n");
    print_set_bits(table_be->span_sessions, out, indent + 2, "session-id %d\n");
}

void hal_brx_flx_acl_chain_backend_print(const hal_brx_flx_chain_be *chain_be, zof_out *out, uint32_t indent)
{
    if (!chain_be)
        return;
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "flex-acl-chain-backend -\n");
    hal_brx_print_line(out, in, "xxtables-name %s\n", chain_be->xxtables_name ? chain_be->xxtables_name : "");
    hal_brx_print_line(out, in, "hook-name %s\n", chain_be->hook_name ? chain_be->hook_name : "");
    // The table backend is nested one level deeper, under the chain that refers to it.
    if (chain_be->table_be)
        hal_brx_flx_acl_table_backend_print(chain_be->table_be, out, in);
    hal_brx_print_line(out, in, "pe-class-bitmap 0x%x\n", chain_be->pe_class_bmp);
    hal_brx_print_line(out, in, "xxtable-type %s\n", xxtables_name(chain_be->xxtables));
    hal_brx_print_line(out, in, "acl-key-list -\n");
    // Both the bitmap record and its storage may be absent; the acl-key-list heading then stands
    // alone, and the key width is printed regardless.
    if (chain_be->key_bmp && chain_be->key_bmp->bytes) {
        hal_brx_print_line(out, in, "key-bitmap -\n");
        print_set_bits(*chain_be->key_bmp, out, indent + 4, "key-bit %d\n");
    }
    hal_brx_hw_acl_key_width_print(chain_be->key_width, out, in);
}

void hal_brx_flx_acl_chain_desc_print(const hal_brx_flx_chain_desc *desc, zof_out *out, uint32_t indent)
{
    if (!desc)
        return;
    hal_brx_print_line(out, indent, "flex-acl-chain-description -\n");
    hal_brx_hw_acl_direction_print(desc->direction, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "num-rules %d\n", static_cast<int>(desc->entry_count));
    hal_brx_print_line(out, indent + 2, "acl-id %d\n", static_cast<int>(desc->acl_id));
}

void hal_brx_flx_acl_ifinfo_user_entry_print(const hal_brx_flx_ifinfo_user *user, zof_out *out, uint32_t indent)
{
    if (!user)
        return;
    hal_brx_print_line(out, indent, "flex-acl-ifinfo-user-entry -\n");
    hal_brx_print_line(out, indent + 2, "key-index %d\n", static_cast<int>(user->key_idx));
    hal_brx_print_line(out, indent + 2, "offset %d\n", static_cast<int>(user->offset));
}

void hal_brx_flx_acl_ifinfo_cache_entry_print(const hal_brx_flx_ifinfo_cache_entry *entry, zof_out *out,
                                              uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    // Counts the cache entry; its users are added one by one in ifinfo_user_step, through the
    // total passed in the walk context.
    if (total)
        *total += sizeof(*entry);
    const hal_brx_acl_ifinfo &i = entry->info;
    const uint32_t in = indent + 2;
    // A zeroed copy with one spare byte, so a name that fills its array is still terminated.
    char name[sizeof i.ifname + 1] = {};
    std::memcpy(name, i.ifname, sizeof i.ifname);
    char key[256] = {};
    hal_if_key_to_str(&i.key, key);
    hal_brx_print_line(out, indent, "flex-acl-ifinfo-cache-entry -\n");
    hal_brx_print_line(out, in, "ifname %s\n", name);
    hal_brx_print_line(out, in, "logical-id 0x%x\n", i.lid);
    hal_brx_print_line(out, in, "external-vlan %d\n", static_cast<int>(i.ext_vlan));
    hal_brx_print_line(out, in, "match-vlan %d\n", static_cast<int>(i.match_vlan));
    hal_brx_print_line(out, in, "router-interface %d\n", i.rif);
    // One line per classification bit. The bits are tested independently, so several can read yes
    // for the same interface.
    hal_brx_print_line(out, in, "is-port %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_PORT));
    hal_brx_print_line(out, in, "is-bond %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_BOND));
    hal_brx_print_line(out, in, "is-rif %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_RIF));
    hal_brx_print_line(out, in, "is-unknown %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_UNKNOWN));
    hal_brx_print_line(out, in, "is-l2vlan %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_L2VLAN));
    hal_brx_print_line(out, in, "is-pvid %s\n", yes_no(i.flags & HAL_BRX_ACL_IF_PVID));
    hal_brx_print_line(out, in, "if-key %s\n", key);
    // This flag comes from the cache entry itself, not from the interface info printed above.
    hal_brx_print_line(out, in, "bond-wildcard %s\n", yes_no(entry->flags & 0x1));
    if (!entry->users)
        return;
    hal_brx_print_line(out, in, "user-entries -\n");
    // Passes total on, so the walk adds to the same sum as this entry. Each user is printed two
    // columns below the user-entries heading.
    walk_ctx ctx{out, indent + 4, total};
    hash_table_foreach(entry->users, ifinfo_user_step, &ctx);
}

void hal_brx_acl_l4_range_entry_print(const hal_brx_acl_l4_range_entry *, zof_out *out, uint32_t indent, uint64_t *)
{
    hal_brx_print_line(out, indent, "acl-l4-range-entry -\n");
}

// Shows the drop count and its growth since the previous reading. With prev_drops 100 and drops
// 130 the diff is 30; after a clear, with drops at 7, it is 7. Unsigned subtraction without the
// comparison would wrap to a huge number there. The stored counts are not updated here, so
// printing twice gives the same diff.
void hal_brx_acl_policer_entry_print(const hal_brx_acl_policer_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *)
{
    if (!entry)
        return;
    // A clear between two reads leaves the last count below the one before:
    // the drops since the clear are the last count itself.
    const uint64_t diff = entry->drops >= entry->prev_drops ? entry->drops - entry->prev_drops : entry->drops;
    // Written at indent + 2 with no heading of its own.
    hal_brx_print_line(out, indent + 2, "policer-id: %lu cir/cbs: %u/%u drops:%lu diff: %lu\n", entry->policer_id,
                       entry->attr.cir, entry->attr.cbs, entry->drops, diff);
}

void hal_brx_acl_pbs_entry_print(const hal_brx_acl_pbs_entry *, zof_out *out, uint32_t indent, uint64_t *)
{
    hal_brx_print_line(out, indent, "acl-policer-entry -\n");
}

void hal_brx_acl_mark_token_entry_print(const hal_brx_acl_mark_token_entry *, zof_out *out, uint32_t indent,
                                        uint64_t *)
{
    hal_brx_print_line(out, indent, "acl-policer-entry -\n");
}

// ---- internal ACLs ---------------------------------------------------------------------

void hal_brx_flx_iacl_entry_print(const hal_brx_flx_iacl_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total)
{
    if (!entry)
        return;
    // The config's size is taken off because hal_brx_flx_iacl_config_entry_print adds it again.
    // The data part stays in, since its printer adds nothing for itself; without the subtraction
    // the config would count twice.
    if (total)
        *total += sizeof(*entry) - sizeof(entry->config);
    hal_brx_print_line(out, indent, "iacl-entry -\n");
    hal_brx_print_line(out, indent + 2, "iacl-initialised %s\n", yes_no(entry->initialised));
    hal_brx_print_line(out, indent + 2, "iacl-bound %s\n", yes_no(entry->iacl_bound));
    hal_brx_flx_iacl_config_entry_print(&entry->config, out, indent + 2, total);
    hal_brx_flx_iacl_data_entry_print(&entry->data, out, indent + 2, total);
}

void hal_brx_flx_iacl_config_entry_print(const hal_brx_flx_iacl_config *config, zof_out *out, uint32_t indent,
                                         uint64_t *total)
{
    if (!config)
        return;
    // Adds the length of the name, without its terminator, on top of the record.
    if (total)
        *total += sizeof(*config) + (config->name ? std::strlen(config->name) : 0);
    hal_brx_print_line(out, indent, "iacl-config-entry -\n");
    hal_brx_print_line(out, indent + 2, "iacl-name %s\n", config->name ? config->name : "");
    hal_brx_print_line(out, indent + 2, "iacl-app %s\n", hal_brx_flx_iacl_app_to_string(&config->app));
    hal_brx_print_line(out, indent + 2, "iacl-flags 0x%x\n", config->iacl_flags);
    hal_brx_print_line(out, indent + 2, "iacl-rules-max %d\n", static_cast<int>(config->iacl_rules_max));
}

void hal_brx_flx_iacl_data_entry_print(const hal_brx_flx_iacl_data *data, zof_out *out, uint32_t indent,
                                       uint64_t *total)
{
    if (!data)
        return;
    // Adds nothing to total here, as the data is embedded in the entry already counted. The
    // pointer is passed down for the rules, which live in a separate array.
    hal_brx_print_line(out, indent, "iacl-data-entry -\n");
    hal_brx_print_line(out, indent + 2, "iacl-id %d\n", static_cast<int>(data->acl_id));
    hal_brx_print_line(out, indent + 2, "iacl-key-type 0x%x\n", data->acl_key_type);
    hal_brx_hw_acl_direction_print(data->direction, out, indent + 2);
    hal_brx_hw_acl_key_width_print(data->key_width, out, indent + 2);
    hal_brx_flx_iacl_region_entry_print(&data->region, out, indent + 2, total);
}

void hal_brx_flx_iacl_region_entry_print(const hal_brx_flx_iacl_region *region, zof_out *out, uint32_t indent,
                                         uint64_t *total)
{
    if (!region)
        return;
    hal_brx_print_line(out, indent, "iacl-region-entry -\n");
    hal_brx_print_line(out, indent + 2, "iacl-region-offset %d\n", static_cast<int>(region->region_offset));
    hal_brx_print_line(out, indent + 2, "iacl-region-id 0x%x\n", region->iacl_region_group.region_id);
    hal_brx_print_line(out, indent + 2, "iacl-region-size %d\n", static_cast<int>(region->region_size));
    // The region may have no rule array yet; its own three fields are shown all the same.
    if (!region->iacl_rule_list.rules)
        return;
    // Runs over count, not over region_size, so it visits the elements the list says it has. Each
    // rule adds its own size to total.
    for (uint64_t i = 0; i < region->iacl_rule_list.count; ++i)
        hal_brx_flx_iacl_rule_entry_print(&region->iacl_rule_list.rules[i], out, indent + 4, total);
}

void hal_brx_flx_iacl_rule_entry_print(const hal_brx_flx_iacl_rule *rule, zof_out *out, uint32_t indent,
                                       uint64_t *total)
{
    if (!rule)
        return;
    if (total)
        *total += sizeof(*rule);
    hal_brx_print_line(out, indent, "iacl-rule-entry -\n");
    // Labelled valid, but the value shown is the rule's programmed flag.
    hal_brx_print_line(out, indent + 2, "iacl-rule-valid %s\n", yes_no(rule->programmed));
    hal_brx_print_line(out, indent + 2, "iacl-rule-id 0x%x\n", rule->rule_id);
    hal_brx_print_line(out, indent + 2, "iacl-counter-id 0x%x\n", rule->counter_id);
    // Counter id 0 means the rule has no counter, so no read is attempted.
    if (rule->counter_id) {
        kq_flow_counter_set_t set;
        // A failed read is both traced and shown in the output, and it ends the entry: the
        // priority line below is then missing.
        if (!counter_read(rule->counter_id, set)) {
            HAL_BRX_TRACE(tp_acl, err, "ERR ACL: iacl counter get failed counter 0x%x for rule %d", rule->counter_id,
                          static_cast<int>(rule->rule_id));
            hal_brx_print_line(out, indent + 2, "failed to get counter 0x%x for rule %d\n", rule->counter_id,
                               static_cast<int>(rule->rule_id));
            return;
        }
        // Packets first, then bytes.
        hal_brx_print_line(out, indent + 2, "action-counter %ld/%ld\n", static_cast<long>(set.flow_counter_packets),
                           static_cast<long>(set.flow_counter_bytes));
    }
    hal_brx_print_line(out, indent + 2, "iacl-rule-priority 0x%x\n", rule->priority);
}

void hal_brx_flx_iacl_rule_setup_entry_print(const hal_brx_flx_iacl_rule_setup *setup, zof_out *out, uint32_t indent)
{
    if (!setup)
        return;
    hal_brx_print_line(out, indent, "iacl-rule-spec-entry -\n");
    hal_brx_print_line(out, indent + 2, "iacl-rule-id %d\n", static_cast<int>(setup->rule_id));
    hal_brx_print_line(out, indent + 2, "iacl-rule-key -\n");
    // Key and action are members of the setup, so they are there for any non-null setup; their
    // printers decide from their own flag words which fields to show.
    hal_brx_flx_iacl_rule_key_setup_entry_print(&setup->key, out, indent + 2);
    hal_brx_flx_iacl_rule_action_setup_entry_print(&setup->action, out, indent + 2);
}

void hal_brx_flx_iacl_rule_if_type_print(uint32_t if_type, zof_out *out, uint32_t indent)
{
    static const char *const names[] = {"invalid",     "ingress-port", "egress-port", "ingress-bond",
                                        "egress-bond", "ingress-rif",  "egress-rif"};
    // Bounds the index by the seven names above. Type 0 and anything from 7 up both read invalid,
    // so the two cases look the same in the output.
    hal_brx_print_line(out, indent, "if-type %s\n", if_type < 7 ? names[if_type] : "invalid");
}

void hal_brx_flx_iacl_rule_key_setup_entry_print(const hal_brx_flx_iacl_key_setup *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    const uint32_t in = indent + 2;
    // Each bit says that the matching field takes part in the key. Fields whose bit is clear are
    // left out instead of being shown as 0, which could be taken for a match on 0. The raw word is
    // printed first, so bits without a line below remain visible.
    const uint32_t f = key->key_flags;
    hal_brx_print_line(out, indent, "iacl-rule-key-spec-entry -\n");
    hal_brx_print_line(out, in, "iacl-rule-key-types 0x%x\n", f);
    if (f & HAL_BRX_FLX_IACL_KEY_L3)
        hal_brx_print_line(out, in, "l3-protocol %s\n", family_text(key->family));
    // The address is formatted by the key's family even when the L3 bit is clear and no
    // l3-protocol line appears.
    if (f & HAL_BRX_FLX_IACL_KEY_SIP)
        prefix_line(out, in, "source-ip %s\n", key->family, key->sip, key->sip_mask);
    if (f & HAL_BRX_FLX_IACL_KEY_DIP)
        prefix_line(out, in, "destination-ip %s\n", key->family, key->dip, key->dip_mask);
    if (f & HAL_BRX_FLX_IACL_KEY_IP_PROTO)
        hal_brx_print_line(out, in, "l4-protocol %s\n", nfct_l4protocol_to_string(key->ip_proto));
    // Ports are matched as ranges; a single port shows the same number on both sides, such as
    // 80-80.
    if (f & HAL_BRX_FLX_IACL_KEY_L4_SPORT)
        hal_brx_print_line(out, in, "source-port %d-%d\n", key->sport_min, key->sport_max);
    if (f & HAL_BRX_FLX_IACL_KEY_L4_DPORT)
        hal_brx_print_line(out, in, "destination-port %d-%d\n", key->dport_min, key->dport_max);
    // An interface takes two lines, its type and then its key, and the output interface below does
    // the same.
    if (f & HAL_BRX_FLX_IACL_KEY_IIF) {
        hal_brx_flx_iacl_rule_if_type_print(key->iif.kind, out, in);
        if_key_line(out, in, "iif-key %s\n", key->iif.key);
    }
    if (f & HAL_BRX_FLX_IACL_KEY_OIF) {
        hal_brx_flx_iacl_rule_if_type_print(key->oif.kind, out, in);
        if_key_line(out, in, "oif-key %s\n", key->oif.key);
    }
    if (f & HAL_BRX_FLX_IACL_KEY_USER_TOKEN)
        hal_brx_print_line(out, in, "mark %d\n", key->user_token);
    if (f & HAL_BRX_FLX_IACL_KEY_VLAN)
        hal_brx_print_line(out, in, "vlan_id %d\n", key->vlan_id);
    if (f & HAL_BRX_FLX_IACL_KEY_INNER_VLAN)
        hal_brx_print_line(out, in, "inner vlan_id %d\n", key->inner_vlan_id);
    if (f & HAL_BRX_FLX_IACL_KEY_VNI)
        hal_brx_print_line(out, in, "vni %d\n", static_cast<int>(key->vni));
    if (f & HAL_BRX_FLX_IACL_KEY_BUM)
        hal_brx_print_line(out, in, "is-bum-valid %d\n", key->bum);
    // Only type 8 has a name here; all the rest read as other.
    if (f & HAL_BRX_FLX_IACL_KEY_TUNNEL_TYPE)
        hal_brx_print_line(out, in, "tunnel-type %s\n", key->tunnel_type == 8 ? "nve-vxlan" : "other");
    if (f & HAL_BRX_FLX_IACL_KEY_AR_CLASS)
        hal_brx_print_line(out, in, "ar-packet-class: %d\n", key->ar_class);
}

void hal_brx_flx_iacl_rule_action_setup_entry_print(const hal_brx_flx_iacl_action_setup *action, zof_out *out,
                                                   uint32_t indent)
{
    if (!action)
        return;
    const uint32_t in = indent + 2;
    // As with the key, one bit per action; several may be set, and the lines come in the fixed
    // order of the tests below, not in an order of execution.
    const uint32_t f = action->action_flags;
    const bool v6 = action->nat_family == HAL_AF_INET6;
    // Large enough for the longest IPv6 text, 45 characters and a terminator. Source and
    // destination NAT share it, which works because each address is printed before the next is
    // formatted.
    char ip[48];
    hal_brx_print_line(out, indent, "iacl-rule-action-spec-entry -\n");
    hal_brx_print_line(out, in, "iacl-rule-action-types 0x%x\n", f);
    // Printed whatever the flags say, so it appears for rules without NAT too.
    hal_brx_print_line(out, in, "l3-protocol %s\n", family_text(action->nat_family));
    if (f & HAL_BRX_FLX_IACL_ACT_DROP)
        hal_brx_print_line(out, in, "action-drop\n");
    if (f & HAL_BRX_FLX_IACL_ACT_COUNTER) {
        hal_brx_print_line(out, in, "action-counter-id 0x%x\n", action->counter_id);
        // An action may have its counter bit set with no counter assigned; id 0 is shown but not
        // read.
        if (action->counter_id) {
            kq_flow_counter_set_t set;
            // Unlike in the rule entry printer, a failed read does not return: the remaining
            // actions are still listed. Only packets are shown here.
            if (counter_read(action->counter_id, set)) {
                hal_brx_print_line(out, in, "action-counter %ld\n", static_cast<long>(set.flow_counter_packets));
            } else {
                HAL_BRX_TRACE(tp_acl, err, "ERR ACL: action counter get failed counter 0x%x", action->counter_id);
                hal_brx_print_line(out, in, "failed to get counter 0x%x\n", action->counter_id);
            }
        }
    }
    if (f & HAL_BRX_FLX_IACL_ACT_USER_TOKEN)
        hal_brx_print_line(out, in, "action-mark 0x%x/0x%x\n", action->user_token, action->token_applied);
    if (f & HAL_BRX_FLX_IACL_ACT_SNAT_IP)
        hal_brx_print_line(out, in, "action-source-nat-ip %s\n", hal_ip_to_string(v6, action->nat_sip, ip));
    if (f & HAL_BRX_FLX_IACL_ACT_DNAT_IP)
        hal_brx_print_line(out, in, "action-destination-nat-ip %s\n", hal_ip_to_string(v6, action->nat_dip, ip));
    if (f & HAL_BRX_FLX_IACL_ACT_SNAT_PORT)
        hal_brx_print_line(out, in, "action-source-nat-port 0x%x\n", action->nat_sport);
    if (f & HAL_BRX_FLX_IACL_ACT_DNAT_PORT)
        hal_brx_print_line(out, in, "action-destination-nat-port 0x%x\n", action->nat_dport);
    if (f & HAL_BRX_FLX_IACL_ACT_TRAP) {
        hal_brx_print_line(out, in, "action-punt2cpu\n");
        hal_brx_print_line(out, in, "trap-id 0x%x\n", action->trap_id);
    }
    // Shows the same two fields as action-mark above under another label; a rule with both bits
    // set prints the pair twice.
    if (f & HAL_BRX_FLX_IACL_ACT_MARK)
        hal_brx_print_line(out, in, "action-mark-alloc 0x%x/0x%x\n", action->user_token, action->token_applied);
    if (f & HAL_BRX_FLX_IACL_ACT_POP_VLAN)
        hal_brx_print_line(out, in, "action-pop-vlan\n");
    if (f & HAL_BRX_FLX_IACL_ACT_POP_INNER_VLAN)
        hal_brx_print_line(out, in, "action-pop-inner-vlan\n");
    if (f & HAL_BRX_FLX_IACL_ACT_PUSH_VLAN)
        hal_brx_print_line(out, in, "action-push-vlan %d\n", static_cast<int>(action->push_vlan_id));
    if (f & HAL_BRX_FLX_IACL_ACT_PUSH_INNER_VLAN)
        hal_brx_print_line(out, in, "action-push-inner-vlan %d\n", static_cast<int>(action->push_inner_vlan_id));
    if (f & HAL_BRX_FLX_IACL_ACT_SET_BRIDGE)
        hal_brx_print_line(out, in, "set-bridge-fid %d\n", action->bridge_fid);
    if (f & HAL_BRX_FLX_IACL_ACT_HASH)
        hal_brx_print_line(out, in, "set-hash command:%d type:%d\n", static_cast<int>(action->hash_cmd),
                           static_cast<int>(action->hash_type));
}

// ---- the ACL module's internal ACL users -------------------------------------------------

void hal_brx_flx_iacl_evpn_mh_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent)
{
    // This printer and the two below differ in their label alone. Keeping them apart gives each
    // user of internal ACLs its own heading for the same kind of reference.
    iacl_ref_print(ref, out, indent, "evpn-mh-iacl");
}

void hal_brx_flx_iacl_l2_qinq_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent)
{
    iacl_ref_print(ref, out, indent, "l2-qinq-iacl");
}

void hal_brx_flx_iacl_ar_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent)
{
    iacl_ref_print(ref, out, indent, "ar-iacl");
}

void hal_brx_evpn_mh_non_df_marker_entry_print(const hal_brx_evpn_mh_non_df_marker *marker, zof_out *out,
                                               uint32_t indent)
{
    if (!marker)
        return;
    // The mark and its mask come before the entry heading, at the same indent.
    hal_brx_print_line(out, indent, "non-df-mark 0x%x|0x%x\n", marker->non_df_mark, marker->non_df_mark_mask);
    hal_brx_print_line(out, indent, "evpn-mh-non-df-marker-entry -\n");
    // Both rules are printed with the marker's single ACL reference, so a valid pair shows that
    // reference twice.
    marker_rule_print(marker->ingr_repl, marker->iacl, out, indent + 2, "ingr-repl-non-df-marker-rule");
    marker_rule_print(marker->ul_mcast, marker->iacl, out, indent + 2, "ul-mcast-non-df-marker-rule");
    // The users table is optional; testing it here is what lets users_print and the count go
    // without a check.
    if (!marker->users)
        return;
    hal_brx_print_line(out, indent, "non-df-users[%d] -\n", hash_table_count(marker->users));
    users_print(marker->users, out, indent + 2, "non-df-user - %s\n");
}

void hal_brx_evpn_mh_sph_marker_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    // The match tables below share this shape: a heading, the reference to the ACL holding the
    // rules, then the count and the entries, both at their place below the heading. The entry
    // printer is a template argument and must match the element type stored in the table, since
    // the walk casts from void pointers.
    hal_brx_print_line(out, indent, "evpn-mh-sph-marker-table -\n");
    hal_brx_flx_iacl_evpn_mh_entry_print(&table->iacl, out, indent + 2);
    // A null table leaves out this part only; the heading and ACL reference above are already
    // printed.
    entries_print<hal_brx_evpn_mh_sph_marker_entry, hal_brx_evpn_mh_sph_marker_entry_print>(
        table->ht, out, indent + 2, "sph-marker-entries[%d] -\n");
}

void hal_brx_evpn_mh_bum_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    hal_brx_print_line(out, indent, "evpn-mh-bum-match-table -\n");
    hal_brx_flx_iacl_evpn_mh_entry_print(&table->iacl, out, indent + 2);
    entries_print<hal_brx_evpn_mh_bum_match_entry, hal_brx_evpn_mh_bum_match_entry_print>(
        table->ht, out, indent + 2, "bum-match-entries[%d] -\n");
}

void hal_brx_evpn_mh_es_peer_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    hal_brx_print_line(out, indent, "evpn-mh-es-peer-match-table -\n");
    hal_brx_flx_iacl_evpn_mh_entry_print(&table->iacl, out, indent + 2);
    entries_print<hal_brx_evpn_mh_es_peer_match_entry, hal_brx_evpn_mh_es_peer_match_entry_print>(
        table->ht, out, indent + 2, "es-peer-match-entries[%d] -\n");
}

void hal_brx_l2_qinq_match_print(const hal_brx_l2_qinq_matcher *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    hal_brx_print_line(out, indent, "l2-qinq-match-table -\n");
    // The egress application is made and torn down with the ingress one.
    hal_brx_flx_iacl_l2_qinq_entry_print(&table->ingress, out, indent + 2);
    // Each entry can carry an ingress and an egress rule, and both are printed from this one
    // table.
    entries_print<hal_brx_l2_qinq_match_entry, hal_brx_flx_l2_qinq_entry_print>(table->ht, out, indent + 2,
                                                                              "l2-qinq-match-entries[%d] -\n");
}

void hal_brx_l2_qinq_vni_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    hal_brx_print_line(out, indent, "l2-qinq-vni-match-table -\n");
    hal_brx_flx_iacl_l2_qinq_entry_print(&table->iacl, out, indent + 2);
    entries_print<hal_brx_l2_qinq_vni_match_entry, hal_brx_flx_l2_qinq_vni_entry_print>(
        table->ht, out, indent + 2, "l2-qinq-vni-match-entries[%d] -\n");
}

void hal_brx_ar_packet_hash_print(const hal_brx_ar_packet_hash *hash, zof_out *out, uint32_t indent)
{
    if (!hash)
        return;
    // There is a single rule here and no table, so the same record goes to the ACL reference
    // printer and to the entry printer.
    hal_brx_print_line(out, indent, "ar-packet-hash\n");
    hal_brx_flx_iacl_ar_entry_print(&hash->iacl, out, indent + 2);
    hal_brx_flx_ar_packet_hash_entry_print(hash, out, indent + 2);
}

void hal_brx_evpn_mh_sph_marker_entry_print(const hal_brx_evpn_mh_sph_marker_entry *entry, zof_out *out,
                                            uint32_t indent)
{
    if (!entry)
        return;
    // Filled by ipv4_text, which clears it first; no initialiser is needed.
    char peer[16];
    ipv4_text(entry->peer, peer);
    hal_brx_print_line(out, indent, "evpn-mh-sph-marker-entry -\n");
    hal_brx_print_line(out, indent + 2, "sph-key %s\n", peer);
    hal_brx_print_line(out, indent + 2, "sph-mark 0x%x\n", entry->token);
    hal_brx_print_line(out, indent + 2, "sph-marker-rule-valid %s\n", yes_no(entry->valid));
    // The rule setup is printed only while the entry says it is valid; the key, mark and flag
    // lines above are shown either way.
    if (entry->valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->acl_rule, out, indent + 2);
    if (!entry->users)
        return;
    hal_brx_print_line(out, indent + 2, "sph-users[%d] -\n", hash_table_count(entry->users));
    users_print(entry->users, out, indent + 4, "sph-user - %s\n");
}

void hal_brx_evpn_mh_bum_match_entry_print(const hal_brx_evpn_mh_bum_match_entry *entry, zof_out *out,
                                           uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "evpn-mh-bum-match-entry -\n");
    if_key_line(out, indent + 2, "bum-match-key %s\n", entry->key);
    // Both flags are listed before either rule, so the two setups that may follow can be told
    // apart: ingress replication comes first, then underlay multicast. With only one flag set, the
    // single setup below belongs to that one.
    hal_brx_print_line(out, indent + 2, "bum-match-ingr-repl-rule-valid %s\n", yes_no(entry->ingr_repl_valid));
    hal_brx_print_line(out, indent + 2, "bum-match-ul-mcast-rule-valid %s\n", yes_no(entry->ul_mcast_valid));
    if (entry->ingr_repl_valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->ingr_repl, out, indent + 2);
    if (entry->ul_mcast_valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->ul_mcast, out, indent + 2);
}

void hal_brx_evpn_mh_es_peer_match_entry_print(const hal_brx_evpn_mh_es_peer_match_entry *entry, zof_out *out,
                                               uint32_t indent)
{
    if (!entry)
        return;
    char peer[16];
    // The key is a pair, a peer address and an interface, so both parts are turned into text and
    // printed on one line, separated by a bar.
    ipv4_text(entry->key.peer, peer);
    char key[256] = {};
    hal_brx_if_key_to_str(&entry->key.key, key, sizeof key);
    hal_brx_print_line(out, indent, "evpn-mh-es-peer-match-entry -\n");
    hal_brx_print_line(out, indent + 2, "es-peer-match-key %s | %s\n", peer, key);
    hal_brx_print_line(out, indent + 2, "es-peer-match-rule-valid %s\n", yes_no(entry->valid));
    // An entry without a valid rule ends after its key and flag.
    if (entry->valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->acl_rule, out, indent + 2);
}

void hal_brx_flx_l2_qinq_entry_print(const hal_brx_l2_qinq_match_entry *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    char key[256] = {};
    hal_brx_if_key_to_str(&entry->key.key, key, sizeof key);
    hal_brx_print_line(out, indent, "l2-qinq-match-entry -\n");
    // The key pairs an interface with a bridge VLAN, so the same interface can appear in several
    // entries.
    hal_brx_print_line(out, indent + 2, "l2-qinq-entry-match-key %s | %d\n", key,
                       static_cast<int>(entry->key.bridge_vlan));
    hal_brx_print_line(out, indent + 2, "l2-qinq-ingress-rule-valid %s\n", yes_no(entry->ingress_valid));
    hal_brx_print_line(out, indent + 2, "l2-qinq-egress-rule-valid %s\n", yes_no(entry->egress_valid));
    // Ingress and egress have separate flags and are tested separately. When both are set, the
    // ingress setup is printed first; the setups carry no direction in their heading, so the flag
    // lines above are needed to read them.
    if (entry->ingress_valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->ingress, out, indent + 2);
    if (entry->egress_valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->egress, out, indent + 2);
}

void hal_brx_flx_l2_qinq_vni_entry_print(const hal_brx_l2_qinq_vni_match_entry *entry, zof_out *out,
                                         uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "l2-qinq-vni-match-entry -\n");
    // Here the VNI takes the interface's place in the key, and there is one rule instead of two.
    hal_brx_print_line(out, indent + 2, "l2-qinq-entry-match-key %d | %d\n", static_cast<int>(entry->key.vni),
                       static_cast<int>(entry->key.bridge_vlan));
    hal_brx_print_line(out, indent + 2, "l2-qinq-vni-rule-valid %s\n", yes_no(entry->valid));
    if (entry->valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&entry->acl_rule, out, indent + 2);
}

void hal_brx_flx_ar_packet_hash_entry_print(const hal_brx_ar_packet_hash *hash, zof_out *out, uint32_t indent)
{
    if (!hash)
        return;
    hal_brx_print_line(out, indent, "ar-packet-hash-entry -\n");
    hal_brx_print_line(out, indent + 2, "ar-packet-hash rule-valid %s\n", yes_no(hash->valid));
    // An invalid rule shows just the flag line.
    if (hash->valid)
        hal_brx_flx_iacl_rule_setup_entry_print(&hash->acl_rule, out, indent + 2);
}

void hal_brx_acl_module_entry_print(hal_brx_module *acl_module, zof_out *out, uint32_t indent)
{
    // Printed before the module is checked, so a missing module or missing module data gives this
    // heading alone.
    hal_brx_print_line(out, indent, "acl-module-entry -\n");
    const hal_brx_acl_module_data *data = acl_module ? hal_brx::data_of<HAL_BRX_MODULE_ACL>(acl_module) : nullptr;
    if (!data)
        return;
    const hal_brx_flx_iacl_mdata &m = data->iacl;
    const uint32_t in = indent + 2;
    // The sections are members of the module data, so their addresses are never null and each one
    // prints at least its heading. An empty line at indent 0 follows each section, the last one
    // included.
    hal_brx_evpn_mh_non_df_marker_entry_print(&m.non_df_marker, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_evpn_mh_sph_marker_print(&m.sph_marker, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_evpn_mh_bum_match_print(&m.bum_match, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_evpn_mh_es_peer_match_print(&m.es_peer_match, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_l2_qinq_match_print(&m.qinq_match, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_l2_qinq_vni_match_print(&m.qinq_vni, out, in);
    hal_brx_print_line(out, 0, "\n");
    hal_brx_ar_packet_hash_print(&m.ar_packet_hash, out, in);
    hal_brx_print_line(out, 0, "\n");
}

} // extern "C"
