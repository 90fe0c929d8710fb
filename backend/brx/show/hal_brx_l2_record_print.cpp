// Layer-2 and bond records as the table dumps show them.  The printers only
// read; absent parts are left out with their header lines, and no VLAN id of
// 4096 or above is ever shown, whatever a bitmap holds beyond it.
#include "hal_brx_l2_record_print.h"

#include <cstring>

#include <hal_brmac.h>

#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "port/hal_brx_port_storm.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_if_record_print.h"
#include "hal_brx_object_print.h"
#include "hal_brx_port_info_print.h"

namespace {

// Prints bridge, bond, VLAN and MAC table records as indented text, adding record sizes to a
// running total where the caller supplies one. VLAN bitmaps take a common path: vlan_words_of
// copies a byte bitmap into a fixed array of 64-bit words, next_set_bit finds the members, and
// vlan_lines_print writes one line for each. Bitmaps already held as words go straight to the last
// step. Tables are walked with callbacks whose context structs live on the caller's stack. Each
// size must be added in one place only, either in the callback or in the record printer it calls.
const char *yes_no(bool v)
{
    return v ? "yes" : "no";
}

// A walk over a table of 32-bit ids: one line each, one id's size added.
struct id_walk {
    zof_out *out;
    uint32_t indent;
    // Must contain exactly one conversion that takes an unsigned 32-bit value, because id_line_cb
    // passes nothing else.
    const char *fmt;
    uint64_t *total;
};

// Counts and prints one id. The stored value is read as a uint32_t, so the walk suits only tables
// whose values are plain 32-bit ids.
int id_line_cb(void *value, void *arg)
{
    auto *w = static_cast<id_walk *>(arg);
    hal_brx::zof::count_record<uint32_t>(w->total);
    hal_brx_print_line(w->out, w->indent, w->fmt, *static_cast<const uint32_t *>(value));
    return 0;
}

// Does not test the table for null; the caller does that, since it also has to decide whether to
// print the header line.
void ids_print(hash_table_t *table, zof_out *out, uint32_t indent, const char *fmt, uint64_t *total)
{
    id_walk w{out, indent, fmt, total};
    hash_table_foreach(table, id_line_cb, &w);
}

// Context for member_cb, valid only while the member table is being walked.
struct member_walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
};

// Leaves the counting to hal_brx_bond_member_entry_print, which adds the member and passes the
// total on to its port.
int member_cb(void *value, void *arg)
{
    auto *w = static_cast<member_walk *>(arg);
    hal_brx_bond_member_entry_print(static_cast<const hal_brx_bond_member_entry *>(value), w->out, w->indent,
                                    w->total);
    return 0;
}

struct vpn_walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
};

// Counts the id here because hal_brx_bridge_vpn_info_entry_print takes no total.
int vpn_id_cb(void *value, void *arg)
{
    auto *w = static_cast<vpn_walk *>(arg);
    hal_brx::zof::count_record<uint32_t>(w->total);
    hal_brx_bridge_vpn_info_entry_print(static_cast<const uint32_t *>(value), w->out, w->indent);
    return 0;
}

// Only the exact value 1 gives Y; 0 and any other value, such as 2, give N.
char allowed(uint32_t v)
{
    return v == 1 ? 'Y' : 'N';
}

} // namespace

namespace hal_brx::show {

// Returns the index of the first set bit at or after start, or not_found if there is none, if
// words is null or if start is past the end. With bits 5 and 130 set and start 6, word 0 is empty
// after masking, word 1 is zero, and bit 2 of word 2 gives 2 * 64 + 2 = 130.
uint32_t next_set_bit(const uint64_t *words, uint32_t not_found, uint32_t start)
{
    if (!words || start >= k_vlan_bitmap_bits)
        return not_found;
    uint32_t w = start / 64;
    // Clears the bits below start in the first word only. For start 70 that is word 1 with its low
    // 6 bits masked off. The shift stays within 0 to 63, as a 64-bit shift requires.
    uint64_t bits = words[w] & (~uint64_t{0} << (start % 64));
    for (;;) {
        // The zero test has to come first, because __builtin_ctzll has no defined result for 0.
        if (bits)
            return w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
        // The index is advanced and checked before the next word is read, so the scan never reads
        // beyond the last word.
        if (++w >= k_vlan_bitmap_words)
            return not_found;
        bits = words[w];
    }
}

// Converts a byte bitmap of nbits bits into the fixed word array. The parameter is a reference to
// an array, so sizeof(words) is the size of the whole array; with a plain pointer the clearing and
// the size limit would cover only the size of a pointer. VLAN 10 is bit 2 of byte 1, which on a
// little-endian host becomes bit 10 of word 0.
void vlan_words_of(const uint8_t *bits, int32_t nbits, uint64_t (&words)[k_vlan_bitmap_words])
{
    // Callers pass an uninitialised array, so it is cleared before the early return; a null or
    // empty bitmap then reads as no VLANs.
    std::memset(words, 0, sizeof(words));
    if (!bits || nbits <= 0)
        return;
    // Never past the bitmap: a shorter one leaves the higher VLANs clear.
    size_t bytes = (static_cast<size_t>(nbits) + 7) / 8;
    // Limits the copy to the destination when the source bitmap is longer than the VLAN range.
    if (bytes > sizeof(words))
        bytes = sizeof(words);
    std::memcpy(words, bits, bytes);
    // Drops the unused high bits of the last copied byte. With nbits 100, 13 bytes are copied and
    // the mask 0x0f keeps bits 96 to 99 of byte 12. A bitmap at or over the limit must skip this
    // step: with nbits 4100 the same mask would remove the valid VLANs 4092 to 4095.
    if (static_cast<uint32_t>(nbits) < k_vlan_bitmap_bits && nbits % 8) {
        auto *b = reinterpret_cast<uint8_t *>(words);
        b[bytes - 1] &= static_cast<uint8_t>((1u << (nbits % 8)) - 1);
    }
}

// Prints the set bits in ascending order, one line each; a null words pointer prints nothing. fmt
// must take a single int.
void vlan_lines_print(const uint64_t *words, zof_out *out, uint32_t indent, const char *fmt)
{
    // k_vlan_bitmap_bits serves as the end marker because no valid index can equal it. After the
    // highest VLAN, v + 1 reaches that limit and the search returns the marker at once.
    for (uint32_t v = next_set_bit(words, k_vlan_bitmap_bits, 0); v != k_vlan_bitmap_bits;
         v = next_set_bit(words, k_vlan_bitmap_bits, v + 1))
        hal_brx_print_line(out, indent, fmt, static_cast<int>(v));
}

} // namespace hal_brx::show

extern "C" {

// Adds the member and, when a port is attached, whatever the port printer counts. The flags line
// is printed with or without a port.
void hal_brx_bond_member_entry_print(const hal_brx_bond_member_entry *member, zof_out *out, uint32_t indent,
                                     uint64_t *total)
{
    if (!member)
        return;
    hal_brx::zof::count_record<hal_brx_bond_member_entry>(total);
    hal_brx_print_line(out, indent, "bond-member -\n");
    if (member->port)
        hal_brx_port_info_entry_print(member->port, out, indent + 2, total);
    hal_brx_print_line(out, indent + 2, "flags 0x%x\n", member->flags);
}

// Prints a bond, then the interface record, representative member and member table that it has.
// Sizes below the bond are added by the nested printers, not here.
void hal_brx_bond_info_entry_print(const hal_brx_bond_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_bond_info_entry>(total);
    const uint32_t w = indent + 2;
    // One byte longer than the stored name and zero-filled, so a name that uses its whole field
    // still ends in a terminator when printed with %s.
    char name[sizeof(entry->name) + 1] = {};
    std::memcpy(name, entry->name, sizeof(entry->name));
    hal_brx_print_line(out, indent, "bond-info-entry %s -\n", name);
    hal_brx_print_line(out, w, "bond-id %d\n", static_cast<int>(entry->bond_id));
    hal_brx_print_line(out, w, "lag-id 0x%x\n", entry->lag_id);
    hal_brx_print_line(out, w, "is_redirected %d\n", entry->is_redirected);
    hal_brx_print_line(out, w, "redirect lag 0x%x\n", entry->redirect_lag);
    const kq_vlan_frame_types_t &ft = entry->accepted_frame_types;
    hal_brx_print_line(out, w, "accepted-frame-types U:%c P:%c T:%c\n", allowed(ft.allow_untagged),
                       allowed(ft.allow_priotagged), allowed(ft.allow_tagged));
    // The array is indexed by storm-control type. Each pair is the pps value and bit 0 of that
    // type's flags, so pps 1000 with flags 3 shows as 1000/1.
    const hal_brx_storm_ctrl_attr *sc = entry->storm_ctrl;
    hal_brx_print_line(out, w, "storm-control BC:%d/%d MC:%d/%d DLF:%d/%d\n",
                       static_cast<int>(sc[PORT_STORM_CTRL_TYPE_BC].pps), sc[PORT_STORM_CTRL_TYPE_BC].flags & 1,
                       static_cast<int>(sc[PORT_STORM_CTRL_TYPE_MC].pps), sc[PORT_STORM_CTRL_TYPE_MC].flags & 1,
                       static_cast<int>(sc[PORT_STORM_CTRL_TYPE_DLF].pps), sc[PORT_STORM_CTRL_TYPE_DLF].flags & 1);
    // The total goes down with the interface, so its vports and other counted tables are included
    // in the bond's sum.
    if (entry->ifp)
        hal_brx_ifp_entry_print(entry->ifp, out, w, total);
    // The representative member is also in the member table: it shows (and
    // counts) twice, once here and once in the walk.
    if (entry->rep_member) {
        hal_brx_print_line(out, w, "representative-member -\n");
        hal_brx_bond_member_entry_print(entry->rep_member, out, w + 2, total);
    }
    if (entry->members) {
        member_walk mw{out, w, total};
        hash_table_foreach(entry->members, member_cb, &mw);
    }
}

// Shows the mapping from a vfid to its bridge and VLAN. Numbers are padded with zeros to a minimum
// width: vfid 4097 on bridge 3, VLAN 10 gives vfid-00004097 : bridge_id-0003 vlan-0010.
void hal_brx_vfid_entry_print(const hal_brx_vfid_entry *entry, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_vfid_entry>(total);
    hal_brx_print_line(out, indent, "vfid-entry:\n");
    hal_brx_print_line(out, indent + 2, "vfid-%08d : bridge_id-%04d vlan-%04d\n", entry->vfid,
                       static_cast<int>(entry->bridge_id), entry->vlan);
}

// The opposite direction of hal_brx_vfid_entry_print, with the bridge and VLAN first and the vfid
// as the result.
void hal_brx_bridge_vlan_vfid_print(const hal_brx_bridge_vlan_vfid *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_bridge_vlan_vfid>(total);
    hal_brx_print_line(out, indent, "bridge_id, vlan to vfid mapping:\n");
    hal_brx_print_line(out, indent + 2, "bridge_id-%04d, vlan-%04d : vfid-%08d\n", static_cast<int>(entry->bridge_id),
                       entry->vlan, entry->vfid);
}

// Prints one learned MAC with its VLAN and port. The time stamp is written in hex, unlike the
// VLAN.
void hal_brx_vlan_learned_l3mac_entry_print(const hal_brx_vlan_learned_l3mac_entry *entry, zof_out *out,
                                            uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_vlan_learned_l3mac_entry>(total);
    char mac[18] = {};
    hw_mac_addr_to_str(entry->mac, mac);
    hal_brx_print_line(out, indent, "vlan-learned-l3mac -\n");
    hal_brx_print_line(out, indent + 2, "vlan %d\n", entry->vlan);
    hal_brx_print_line(out, indent + 2, "mac %s\n", mac);
    hal_brx_print_line(out, indent + 2, "logical-id 0x%x\n", entry->lid);
    hal_brx_print_line(out, indent + 2, "stamp-us 0x%lx\n", static_cast<unsigned long>(entry->stamp_us));
}

// Prints and counts the entry's own fields without following its links.
// hal_brx_vlan_stg_mapping_entry_print uses it for the main entry and for the linked ones, which
// keeps the output to one level of links.
void hal_brx_vlan_stg_mapping_entry_info_print(const hal_brx_vlan_stg_mapping_entry *entry, zof_out *out,
                                               uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_vlan_stg_mapping_entry>(total);
    const hal_brx_stg_shared_key &k = entry->shared_key;
    hal_brx_print_line(out, indent, "vlan-stg-mapping-entry -\n");
    hal_brx_print_line(out, indent + 2, "shared-key -\n");
    hal_brx_print_line(out, indent + 4, "method %s\n", k.method == 0 ? "slow path" : "fast path");
    hal_brx_print_line(out, indent + 4, "mst-id %d\n", static_cast<int>(k.mst_id));
    // The unused first slot lets the type value index the table directly. The range check below
    // keeps that null slot, and anything past 3, from reaching %s.
    static const char *const types[] = {nullptr, "l2", "l3", "vlan aware internal vlan"};
    if (k.type >= 1 && k.type <= 3)
        hal_brx_print_line(out, indent + 4, "stg-type %s\n", types[k.type]);
    else
        hal_brx_print_line(out, indent + 4, "stg-type invalid\n");
    hal_brx_print_line(out, indent + 2, "stg-group-index %d\n", entry->stg);
    hal_brx_print_line(out, indent + 2, "flags 0x%x\n", entry->flags);
}

// Adds the VLANs, ports and linked entries to the basic form. The entry is counted inside the info
// printer, so it must not be counted again here. The section headers sit at indent, level with the
// entry's own header.
void hal_brx_vlan_stg_mapping_entry_print(const hal_brx_vlan_stg_mapping_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx_vlan_stg_mapping_entry_info_print(entry, out, indent, total);
    if (entry->vlans.bits) {
        uint64_t words[hal_brx::show::k_vlan_bitmap_words];
        hal_brx::show::vlan_words_of(entry->vlans.bits, entry->vlans.nbits, words);
        hal_brx_print_line(out, indent, "vlans -\n");
        hal_brx::show::vlan_lines_print(words, out, indent + 2, "vid %d\n");
    }
    if (entry->ports) {
        hal_brx_print_line(out, indent, "ports -\n");
        ids_print(entry->ports, out, indent + 2, "logical-port-id 0x%x\n", total);
    }
    // Linked entries are printed through the info form, so their VLANs, ports and further links
    // are not shown.
    if (entry->vlan_aware_stg) {
        hal_brx_print_line(out, indent, "vlan-aware-stg -\n");
        hal_brx_vlan_stg_mapping_entry_info_print(entry->vlan_aware_stg, out, indent + 2, total);
    }
    if (entry->ext_vlan_stg) {
        hal_brx_print_line(out, indent, "ext-vlan-stg -\n");
        hal_brx_vlan_stg_mapping_entry_info_print(entry->ext_vlan_stg, out, indent + 2, total);
    }
}

void hal_brx_bridge_vlan_info_print(const hal_bridge_vlan_info *info, zof_out *out, uint32_t indent)
{
    if (!info)
        return;
    // vlan_lines_print takes a bare pointer and reads k_vlan_bitmap_words words, so both arrays
    // must have exactly that size. A change of layout then fails to compile instead of reading
    // past an array.
    static_assert(sizeof(info->vlans) == hal_brx::show::k_vlan_bitmap_words * sizeof(uint64_t));
    static_assert(sizeof(info->untagged) == hal_brx::show::k_vlan_bitmap_words * sizeof(uint64_t));
    hal_brx_print_line(out, indent, "bridge-vlan info -\n");
    hal_brx_print_line(out, indent + 2, "pvid %d\n", info->pvid);
    hal_brx::show::vlan_lines_print(info->vlans, out, indent + 2, "vid %d\n");
    hal_brx::show::vlan_lines_print(info->untagged, out, indent + 2, "uvid %d\n");
}

// Prints a single id and does no counting. A null pointer gives no line.
void hal_brx_bridge_vpn_info_entry_print(const uint32_t *vpn_id, zof_out *out, uint32_t indent)
{
    if (vpn_id)
        hal_brx_print_line(out, indent, "vpn-id 0x%x\n", *vpn_id);
}

// Prints the bridge's settings, then its VPN ids if it has a table for them; vpn_id_cb adds each
// id's size to the total.
void hal_brx_bridge_info_entry_print(const hal_brx_bridge_info_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_bridge_info_entry>(total);
    const uint32_t w = indent + 2;
    char mac[18] = {};
    hal_mac_to_string(entry->router_mac, mac);
    hal_brx_print_line(out, indent, "bridge-info-entry [%s] -\n", entry->name);
    hal_brx_print_line(out, w, "bridge-id %d\n", static_cast<int>(entry->bridge_id));
    hal_brx_print_line(out, w, "mtu %d\n", static_cast<int>(entry->mtu));
    hal_brx_print_line(out, w, "vni %d\n", static_cast<int>(entry->vni));
    hal_brx_print_line(out, w, "vpn-id 0x%x\n", entry->vpn_id);
    hal_brx_print_line(out, w, "bridge-vlan %d\n", static_cast<int>(entry->bridge_vlan));
    hal_brx_print_line(out, w, "fid-count %d\n", entry->fid_count);
    hal_brx_print_line(out, w, "vlan-proto 0x%x\n", entry->vlan_proto);
    // The masked flag becomes a bool in the call, so any nonzero bit reads as yes whatever its
    // position.
    hal_brx_print_line(out, w, "bridge-vlan-mapped %s\n", yes_no(entry->flags & HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED));
    hal_brx_print_line(out, w, "bridge-vlan-aware %s\n", yes_no(entry->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE));
    hal_brx_print_line(out, w, "fwd-state %d\n", static_cast<int>(entry->fwd_state));
    hal_brx_print_line(out, w, "router-mac %s\n", mac);
    hal_brx_print_line(out, w, "mcast-snooping %s\n", entry->mcast_snooping ? "enabled" : "disabled");
    hal_brx_print_line(out, w, "has-access-ports %s\n", yes_no(entry->has_access_ports));
    hal_brx_print_line(out, w, "mac-ageing-time %d\n", static_cast<int>(entry->mac_ageing_time));
    if (entry->vpn_ht) {
        hal_brx_print_line(out, w, "bridge-vpn-info -\n");
        vpn_walk vw{out, w + 2, total};
        hash_table_foreach(entry->vpn_ht, vpn_id_cb, &vw);
    }
}

void hal_brx_stats_bridge_vfid_entry_zof_print(const hal_brx_stats_counter_entry *entry, zof_out *out,
                                               uint32_t indent)
{
    if (!entry)
        return;
    // Only the low 16 bits of the key are used as the vfid: a key of 0x10005 shows as 5. The
    // header prints it in decimal and the next line in hex.
    const uint16_t vfid = static_cast<uint16_t>(entry->key);
    hal_brx_print_line(out, indent, "vfid-stat-entry %d -\n", vfid);
    hal_brx_print_line(out, indent + 2, "bridge-vfid 0x%x\n", vfid);
    // Type 6 is the one accepted for vfid counters, while the vport printer expects type 4.
    hal_brx_print_line(out, indent + 2, "counter-type %s\n", entry->counter_type == 6 ? "packets" : "invalid");
    hal_brx_print_line(out, indent + 2, "counter-id 0x%x\n", entry->counter_id);
}

// Prints a MAC table entry with its key as vlan|bridge|mac and its destination interface as key
// text, then counts nothing beyond the entry itself.
void hal_brx_l2_mac_table_entry_print(const hal_brx_l2_mac_table_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_l2_mac_table_entry>(total);
    char mac[18] = {};
    hw_mac_addr_to_str(entry->key.mac, mac);
    char dest[256] = {};
    hal_if_key_to_str(&entry->dest, dest);
    hal_brx_print_line(out, indent, "l2-mac-table-entry -\n");
    hal_brx_print_line(out, indent + 2, "l2-mac-key %d|%d|%s\n", static_cast<int>(entry->key.vlan),
                       static_cast<int>(entry->key.bridge_id), mac);
    hal_brx_print_line(out, indent + 2, "l2-mac-if %s\n", dest);
    hal_brx_print_line(out, indent + 2, "l2-mac-type %d\n", static_cast<int>(entry->type));
    hal_brx_print_line(out, indent + 2, "l2-mac-flags 0x%x\n", entry->flags);
}

} // extern "C"
