// Interface, vport and pending records as the table dumps show them.
#include "hal_brx_if_record_print.h"

#include <cstring>

#include <hal_brmac.h>
#include <hal_core.h>

#include "interface/hal_brx_if_keys.h"
#include "core/hal_brx_zof.h"
#include "hal_brx_l2_record_print.h"
#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_mc_container_print.h"
#include "hal_brx_object_print.h"

namespace {

// Turns interface, vport and pending records into indented text, reading the records without
// changing them. An interface record prints its embedded hal_if part first, then its vports, the
// programmed VLAN state and the optional features. Nested hash tables go through
// hash_table_foreach with a small callback, and a walk struct carries the output, the indent and
// the byte total to it. One total pointer is handed down through the nested calls, so a record's
// size and the sizes of the entries below it add up in the same counter.
constexpr size_t k_text = 256;

// Context for the table callbacks below, built on the caller's stack and used only during the
// hash_table_foreach call it is passed to.
struct walk {
    zof_out *out;
    uint32_t indent;
    // Shared with the caller and may be NULL. vmac_cb does not use it.
    uint64_t *total;
};

// Adds nothing to the total itself, because hal_brx_if_vport_entry_print already counts the vport;
// counting here too would double it.
int vport_cb(void *value, void *arg)
{
    auto *w = static_cast<walk *>(arg);
    hal_brx_if_vport_entry_print(static_cast<const hal_brx_if_vport_entry *>(value), w->out, w->indent, w->total);
    return 0;
}

// The table values are bare 32-bit port ids with no printer of their own, so the callback both
// counts and prints them.
int isolate_cb(void *value, void *arg)
{
    auto *w = static_cast<walk *>(arg);
    hal_brx::zof::count_record<uint32_t>(w->total);
    hal_brx_print_line(w->out, w->indent, "port-lid 0x%x\n", *static_cast<const uint32_t *>(value));
    return 0;
}

int vmac_cb(void *value, void *arg)
{
    auto *w = static_cast<walk *>(arg);
    // Room for the usual 17-character MAC text plus its terminator. The conversion call is given
    // no size, so the buffer must not shrink.
    char mac[18] = {};
    hal_mac_to_string(static_cast<const uint8_t *>(value), mac);
    hal_brx_print_line(w->out, w->indent, "%s\n", mac);
    return 0;
}

// Reads only the leading key of the stored entry, by copying 16 bytes into a local key, and counts
// those 16 bytes per entry. Three entries therefore add 48 to the total. The line reads
// vlan|bridge|mac, the same order as the L2 MAC table key.
int mac_user_cb(void *value, void *arg)
{
    auto *w = static_cast<walk *>(arg);
    hal_brx::show::mac_user_db_key key;
    std::memcpy(&key, value, sizeof(key));
    hal_brx::zof::count_record<hal_brx::show::mac_user_db_key>(w->total);
    char mac[18] = {};
    hal_mac_to_string(key.mac, mac);
    hal_brx_print_line(w->out, w->indent, "%d|%d|%s\n", static_cast<int>(key.vlan), static_cast<int>(key.bridge_id),
                       mac);
    return 0;
}

// Short form of a pending vport for the listing under its pending entry: no header line and no
// pending flags or vfid. Consecutive vports are told apart only by the vport-lid line that starts
// each group, so that line has to stay first.
int pending_vport_cb(void *value, void *arg)
{
    auto *w = static_cast<walk *>(arg);
    const auto *v = static_cast<const hal_brx_if_vport_pending_entry *>(value);
    hal_brx::zof::count_record<hal_brx_if_vport_pending_entry>(w->total);
    hal_brx_print_line(w->out, w->indent, "vport-lid 0x%x\n", v->vport_lid);
    hal_brx_print_line(w->out, w->indent, "internal-vid %d\n", v->int_vid);
    hal_brx_print_line(w->out, w->indent, "external-vid %d\n", v->ext_vid);
    hal_brx_print_line(w->out, w->indent, "bridge_id %d\n", static_cast<int>(v->bridge_id));
    return 0;
}

} // namespace

extern "C" {

// Prints a whole interface record and counts it with what hangs below it. For example, an
// interface with two vports in its table and a default vport adds one hal_brx_if_t and three
// hal_brx_if_vport_entry sizes. A null record prints and counts nothing.
void hal_brx_ifp_entry_print(const hal_brx_if_t *ifp, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!ifp)
        return;
    hal_brx::zof::count_record<hal_brx_if_t>(total);
    const uint32_t w = indent + 2;
    char name[k_text] = {};
    // Only a positive ifindex is looked up as an interface name; for zero or a negative one the
    // text form of the key labels the record instead.
    if (ifp->hal_if.ifindex > 0)
        get_ifname(ifp->hal_if.ifindex, name);
    else
        hal_brx_if_key_to_str(&ifp->hal_if.key, name, sizeof(name));
    hal_brx_print_line(out, indent, "ifp entry %s -\n", name);
    // The hal_if part is embedded in the record, so its size is already counted with it and the
    // call takes no total.
    hal_brx_if_entry_print(&ifp->hal_if, out, w);
    walk vw{out, w, total};
    if (ifp->ext_vlan_vport_ht)
        hash_table_foreach(ifp->ext_vlan_vport_ht, vport_cb, &vw);
    if (ifp->default_vport)
        hal_brx_if_vport_entry_print(ifp->default_vport, out, w, total);
    hal_brx_print_line(out, w, "lid 0x%x\n", ifp->lid);
    hal_brx_print_line(out, w, "l3-vlan %d\n", ifp->l3_vlan);
    hal_brx_print_line(out, w, "bridge-vlan %d\n", ifp->bridge_vlan);
    hal_brx_print_line(out, w, "l3-interface-id %d\n", ifp->l3_intf_id);
    hal_brx_print_line(out, w, "programmed -\n");
    hal_brx_print_line(out, w + 2, "internal-vid %d\n", ifp->pgm.int_vid);
    hal_brx_print_line(out, w + 2, "pvid %d\n", ifp->pgm.pvid);
    // A record without a bitmap skips the header as well. The words array needs no initial value
    // because vlan_words_of clears it before copying.
    if (ifp->pgm.vid_bmp.bits) {
        uint64_t words[hal_brx::show::k_vlan_bitmap_words];
        hal_brx::show::vlan_words_of(ifp->pgm.vid_bmp.bits, ifp->pgm.vid_bmp.nbits, words);
        hal_brx_print_line(out, w + 2, "vid bitmap -\n");
        hal_brx::show::vlan_lines_print(words, out, w + 4, "vid %d\n");
    }
    // The header depends on the table existing, not on its count, so an empty table still shows
    // the header with no lines below it.
    if (ifp->isolate_ports) {
        hal_brx_print_line(out, w + 2, "isolate-ports -\n");
        walk iw{out, w + 4, total};
        hash_table_foreach(ifp->isolate_ports, isolate_cb, &iw);
    }
    hal_brx_print_line(out, w, "ifp-flags 0x%x\n", ifp->ifp_flags);
    if (ifp->ps_enabled) {
        // Enabled without its MAC table: the record ends here.
        if (!ifp->ps_mac_ht)
            return;
        hal_brx_print_line(out, w, "port-security  enabled\n");
        hal_brx_print_line(out, w + 2, "mac-limit %d\n", static_cast<int>(ifp->ps_mac_limit));
        hal_brx_print_line(out, w + 2, "mac-count %d\n", static_cast<int>(hash_table_count(ifp->ps_mac_ht)));
        hal_brx_print_line(out, w + 2, "sticky-mac %s\n", ifp->ps_sticky_mac ? "enabled" : "disabled");
        // Zero is shown as shutdown and any other value as restrict.
        hal_brx_print_line(out, w + 2, "violation-mode %s\n", ifp->ps_violation_mode == 0 ? "shutdown" : "restrict");
    } else {
        hal_brx_print_line(out, w, "port-security disabled\n");
    }
    if (ifp->ar_enabled) {
        hal_brx_print_line(out, w, "adaptive-routing enabled\n");
        hal_brx_print_line(out, w + 2, "ar_link_util_thresh: %d\n", static_cast<int>(ifp->ar_link_util_thresh));
    } else {
        hal_brx_print_line(out, w, "adaptive-routing disabled\n");
    }
    hal_brx_print_line(out, w, "ecmp-pruned-count %d\n", static_cast<int>(ifp->ecmp_pruned_count));
    hal_brx_print_line(out, w, "if-mac-user-db-state 0x%x\n", ifp->mac_user_db_state);
    // The count is tested too, so an empty table leaves out its header, unlike the isolate-ports
    // section.
    if (ifp->mac_user_db && hash_table_count(ifp->mac_user_db) > 0) {
        hal_brx_print_line(out, w, "if-mac-user-db[%d] -\n", static_cast<int>(hash_table_count(ifp->mac_user_db)));
        walk mw{out, w + 2, total};
        hash_table_foreach(ifp->mac_user_db, mac_user_cb, &mw);
    }
}

// Prints the hal_if part of an interface under its key text. There is no total parameter, since
// the interface printer has already counted the enclosing record.
void hal_brx_if_entry_print(const hal_if *hif, zof_out *out, uint32_t indent)
{
    if (!hif)
        return;
    const uint32_t w = indent + 2;
    char key[k_text] = {};
    hal_brx_if_key_to_str(&hif->key, key, sizeof(key));
    char mac[18] = {};
    hal_mac_to_string(hif->mac, mac);
    hal_brx_print_line(out, indent, "if-entry %s -\n", key);
    hal_brx_print_line(out, w, "table-id %d\n", static_cast<int>(hif->tableid));
    hal_brx_print_line(out, w, "bridge-id %d\n", static_cast<int>(hif->bridge_id));
    hal_brx_print_line(out, w, "svi-parent %d\n", static_cast<int>(hif->svi_parent));
    hal_brx_print_line(out, w, "bond-id %d\n", hif->bond_id);
    hal_brx_print_line(out, w, "vlan-proto 0x%x\n", hif->vlan_proto);
    hal_brx_print_line(out, w, "fwd-state %d\n", static_cast<int>(hif->fwd_state));
    hal_brx_print_line(out, w, "mtu %d\n", static_cast<int>(hif->mtu));
    hal_brx_print_line(out, w, "mac %s\n", mac);
    hal_brx_print_line(out, w, "vmacs -\n");
    // The vmacs header above is printed even without a table. The total is null because vmac_cb
    // counts nothing.
    if (hif->vmacs) {
        walk vw{out, w + 2, nullptr};
        hash_table_foreach(hif->vmacs, vmac_cb, &vw);
    }
    hal_brx_print_line(out, w, "flags 0x%x\n", hif->flags);
    hal_brx_bridge_vlan_info_print(&hif->br_vlan_info, out, w);
    hal_brx_print_line(out, w, "bridge-vlan info\n");
    hal_brx_print_line(out, w, "ifindex %d\n", hif->ifindex);
    hal_brx_print_line(out, w, "ttl %d\n", static_cast<int>(hif->ttl));
}

// Used both for the entries of the ext-VLAN table and for the default vport, and counts the vport
// in either case.
void hal_brx_if_vport_entry_print(const hal_brx_if_vport_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_if_vport_entry>(total);
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "vport-entry -\n");
    hal_brx_print_line(out, w, "vport-lid 0x%x\n", entry->vport_lid);
    hal_brx_print_line(out, w, "lid 0x%x\n", entry->lid);
    hal_brx_print_line(out, w, "internal-vid %d\n", entry->int_vid);
    hal_brx_print_line(out, w, "bridge_id %d\n", static_cast<int>(entry->bridge_id));
    hal_brx_print_line(out, w, "programmed-vfid %d\n", entry->programmed_vfid);
    hal_brx_print_line(out, w, "vport-vlan -\n");
    hal_brx_print_line(out, w + 2, "vlan-id %d\n", entry->vlan);
    // The egress line is written two columns right of the indent given.
    hal_brx_hw_egress_transmission_mode_print(entry->egress_tag_mode, out, w);
    hal_brx_print_line(out, w, "pending flags 0x%x\n", entry->pending_flags);
}

// Full form of a pending vport, with its own header, flags and vfid, whereas pending_vport_cb
// prints the short one.
void hal_brx_if_pending_vport_entry_print(const hal_brx_if_vport_pending_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_if_vport_pending_entry>(total);
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "if-pending-vport-entry -\n");
    hal_brx_print_line(out, w, "vport-lid 0x%x\n", entry->vport_lid);
    hal_brx_print_line(out, w, "internal-vid %d\n", entry->int_vid);
    hal_brx_print_line(out, w, "external-vid %d\n", entry->ext_vid);
    hal_brx_print_line(out, w, "bridge_id %d\n", static_cast<int>(entry->bridge_id));
    hal_brx_print_line(out, w, "pending-flags 0x%x\n", entry->pending_flags);
    hal_brx_print_line(out, w, "pending-vfid %d\n", entry->pending_vfid);
    // The owner appears as two fields and is not counted. Calling hal_brx_if_pending_entry_print
    // here would add the owner's size and walk its whole vport table for each vport printed.
    if (entry->owner) {
        hal_brx_print_line(out, w, "if-pending-entry -\n");
        hal_brx_print_line(out, w + 2, "logical-id 0x%x\n", entry->owner->lid);
        hal_brx_print_line(out, w + 2, "swid %d\n", entry->owner->swid);
    }
}

// Counts the pending entry, then lets pending_vport_cb count and print each waiting vport under a
// single header.
void hal_brx_if_pending_entry_print(const hal_brx_if_pending_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_if_pending_entry>(total);
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "if-pending-entry -\n");
    hal_brx_print_line(out, w, "logical-id 0x%x\n", entry->lid);
    hal_brx_print_line(out, w, "swid %d\n", entry->swid);
    if (entry->pending_vports) {
        hal_brx_print_line(out, w, "if-vport-pending-entry -\n");
        walk pw{out, w + 2, total};
        hash_table_foreach(entry->pending_vports, pending_vport_cb, &pw);
    }
}

// The entry's key is the vport lid, hence the same value in the header and on the first line.
// Counter type 4 is the one accepted for vports; any other value prints as invalid. Nothing is
// added to a memory total.
void hal_brx_stats_vport_entry_zof_print(const hal_brx_stats_counter_entry *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "vport-stat-entry 0x%x -\n", entry->key);
    hal_brx_print_line(out, indent + 2, "vport-lid 0x%x\n", entry->key);
    hal_brx_print_line(out, indent + 2, "counter-type %s\n",
                       entry->counter_type == 4 ? "packets and bytes" : "invalid");
    hal_brx_print_line(out, indent + 2, "counter-id 0x%x\n", entry->counter_id);
}

} // extern "C"
