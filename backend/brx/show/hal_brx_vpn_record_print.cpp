// Overlay records as the table dumps show them.  The printers only read;
// a child table that is absent is left out with its header, an empty one
// prints its header alone.
#include "hal_brx_vpn_record_print.h"

#include <arpa/inet.h>

#include <cstring>

#include <hal_route.h>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_zof.h"
#include "../utils/hal_brx_mc_container.h"
#include "hal_brx_hw_tunnel_print.h"
#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_mc_container_print.h"
#include "hal_brx_object_print.h"
#include "hal_brx_table_print.h"

namespace {

// Turns overlay records into indented text: a heading at the given indent, with the record's
// fields usually two columns further in. A printer calls others for the parts its record embeds or
// points to, and child hash tables are walked by callbacks that receive the output, the indent and
// the byte total in a child_walk. That total is one counter handed down the whole call tree. A
// record is counted either in its printer or in the callback that calls the printer, so a change
// must keep it to one of the two. The exported printers print nothing for a null record.
const char *yes_no(uint32_t v)
{
    return v ? "yes" : "no";
}

// The limit is tested before the lookup because the value comes straight from the record: 2 reads
// "encap", while 4 or more reads "invalid". A new action needs both its name in the array, at the
// index equal to its value, and a higher limit.
const char *dscp_action_name(uint32_t action)
{
    static const char *const names[] = {"preserve", "copy", "encap", "derive"};
    return action < 4 ? names[action] : "invalid";
}

// A 16-byte address slot: IPv6 when family is 10, otherwise IPv4 in its
// first four bytes (network order).
void addr_text(bool ipv6, const uint8_t *addr, char *buf, size_t len)
{
    // inet_ntop returns null when the text does not fit in len bytes; the "?" then keeps the line
    // complete instead of leaving the buffer's old content in it.
    if (!inet_ntop(ipv6 ? AF_INET6 : AF_INET, addr, buf, static_cast<socklen_t>(len)))
        std::snprintf(buf, len, "?");
}

// The values equal AF_INET6 and AF_INET on Linux. This one decides how the addresses of a logical
// VPN are read, while k_family_ipv4 decides only the word on its address-family line.
constexpr uint8_t k_family_ipv6 = 10;
constexpr uint8_t k_family_ipv4 = 2;

// Context of one table walk, passed to the callback as its void pointer. Entry is not used by any
// field: it only makes the types differ, so the callback must cast back to the same
// child_walk<Entry> that the caller built.
template <class Entry>
struct child_walk {
    zof_out *out;
    // Indent of the child lines themselves; whoever starts the walk has already added the step, so
    // callbacks use it as it is.
    uint32_t indent;
    uint64_t *total;
    // Owner of the walked table. Only tunnel_user_cb reads it; the walks over next-hop users and
    // decapsulation users pass null.
    const hal_brx_vpn_tunnel_entry *tunnel;
};

// Prints one line for a logical VPN that uses the tunnel, not the full record. The type name comes
// from the tunnel, and only the key number and the VPN id come from the user, so this callback
// needs w->tunnel set.
int tunnel_user_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_logical_vpn_entry> *>(arg);
    const auto *user = static_cast<const hal_brx_logical_vpn_entry *>(value);
    // Counted as a tunnel entry, as the table's memory has always been shown.
    hal_brx::zof::count_record<hal_brx_vpn_tunnel_entry>(w->total);
    hal_brx_print_line(w->out, w->indent, "vpn-id|key %08x|%s|%08x\n", user->vpn_id,
                       hal_brx_hal_ln_type_name_get(w->tunnel->ln_type), user->key.ln_key);
    return 0;
}

// The map entry is counted here because its printer takes no total.
int map_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_vpn_map_entry> *>(arg);
    hal_brx::zof::count_record<hal_brx_vpn_map_entry>(w->total);
    hal_brx_vpn_map_entry_print(static_cast<const hal_brx_vpn_map_entry *>(value), w->out, w->indent);
    return 0;
}

// Counts the next hop itself, which its printer does not do, and still hands the total on so that
// the users below it are added as well.
int nexthop_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_vpn_tunnel_nexthop_entry> *>(arg);
    hal_brx::zof::count_record<hal_brx_vpn_tunnel_nexthop_entry>(w->total);
    hal_brx_vpn_tunnel_nexthop_entry_print(static_cast<const hal_brx_vpn_tunnel_nexthop_entry *>(value), w->out,
                                           w->indent, w->total);
    return 0;
}

// The values of this table are pointers to plain 32-bit port ids rather than records, so the line
// is written here without a printer of its own.
int isolate_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<uint32_t> *>(arg);
    hal_brx::zof::count_record<uint32_t>(w->total);
    hal_brx_print_line(w->out, w->indent, "logical-port-id 0x%x\n", *static_cast<const uint32_t *>(value));
    return 0;
}

// Same line as tunnel_user_cb prints, with two differences: the type name comes from the user's
// own key, and the user is counted as a logical VPN entry.
int sip_user_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_logical_vpn_entry> *>(arg);
    const auto *user = static_cast<const hal_brx_logical_vpn_entry *>(value);
    hal_brx::zof::count_record<hal_brx_logical_vpn_entry>(w->total);
    hal_brx_print_line(w->out, w->indent, "vpn-id|key %08x|%s|%08x\n", user->vpn_id,
                       hal_brx_hal_ln_type_name_get(user->key.ln_type), user->key.ln_key);
    return 0;
}

// Runs inside the walk of nexthop_cb when a whole tunnel is printed: each next hop has its own
// table of users, and each user is counted here since its printer takes no total.
int nexthop_user_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_vpn_tunnel_nexthop_user> *>(arg);
    hal_brx::zof::count_record<hal_brx_vpn_tunnel_nexthop_user>(w->total);
    hal_brx_vpn_tunnel_nexthop_user_print(static_cast<const hal_brx_vpn_tunnel_nexthop_user *>(value), w->out,
                                          w->indent);
    return 0;
}

// Does no counting; decap_user_cb does it before the call. The key reads in decimal here, while
// the map and next-hop user printers show theirs in hexadecimal.
void decap_user_print(const hal_brx_vpn_decap_user *user, zof_out *out, uint32_t indent)
{
    // The conversion is given no buffer length, so the array has to hold the longest text it can
    // write; do not shrink it without checking hw_ip_addr_to_str.
    char sip[64] = {};
    hw_ip_addr_to_str(&user->sip, sip);
    hal_brx_print_line(out, indent, "vpn-decap-user-entry -\n");
    hal_brx_print_line(out, indent + 2, "ln-key %d\n", static_cast<int>(user->ln_key));
    hal_brx_print_line(out, indent + 2, "underlay-sip %s\n", sip);
}

int decap_user_cb(void *value, void *arg)
{
    auto *w = static_cast<child_walk<hal_brx_vpn_decap_user> *>(arg);
    hal_brx::zof::count_record<hal_brx_vpn_decap_user>(w->total);
    decap_user_print(static_cast<const hal_brx_vpn_decap_user *>(value), w->out, w->indent);
    return 0;
}

// Prints one child table of a tunnel: the heading at indent, the rows two columns further in.
// Entry must be the type that cb casts its context to, since the compiler cannot check this
// through the void pointer.
template <class Entry>
void children_print(hash_table_t *table, const char *header, hash_table_walk_cb cb, zof_out *out, uint32_t indent,
                    uint64_t *total, const hal_brx_vpn_tunnel_entry *tunnel)
{
    if (!table)
        return;
    // The heading is passed as an argument to "%s", so a percent sign in it would print as text
    // and not act as a format.
    hal_brx_print_line(out, indent, "%s", header);
    // The context lives on this stack frame and is good only for the walk; a callback must not
    // keep the pointer.
    child_walk<Entry> w{out, indent + 2, total, tunnel};
    hash_table_foreach(table, cb, &w);
}

// Field lines common to the overlay part inside a GRE tunnel and to the standalone overlay record.
// It prints no heading and counts nothing, so both callers do that themselves. The address is read
// as IPv4.
void overlay_lines_print(const hal_brx_gre_tunnel_overlay_info_entry *o, zof_out *out, uint32_t indent)
{
    char ip[INET6_ADDRSTRLEN] = {};
    addr_text(false, o->overlay_ip, ip, sizeof(ip));
    hal_brx_print_line(out, indent, "ip %s\n", ip);
    hal_brx_print_line(out, indent, "router-id %d\n", o->router_id);
    hal_brx_print_line(out, indent, "rif %d\n", o->rif);
    hal_brx_print_line(out, indent, "ifindex %d\n", static_cast<int>(o->ifindex));
}

} // namespace

extern "C" {

// Prints the logical VPN, then whatever it points to, then its own settings. The same total goes
// to the tunnel and container printers, so the memory they count is added to that of the VPN.
void hal_brx_logical_vpn_entry_print(const hal_brx_logical_vpn_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx::zof::count_record<hal_brx_logical_vpn_entry>(total);
    hal_brx_print_line(out, indent, "logical-vpn-entry -\n");
    hal_brx_print_line(out, j, "vpn-key %s|%08x\n", hal_brx_hal_ln_type_name_get(entry->key.ln_type),
                       entry->key.ln_key);
    hal_brx_print_line(out, j, "vpn-id 0x%08x\n", entry->vpn_id);
    // Uses the info printer and not hal_brx_vpn_tunnel_entry_print, so the tunnel appears without
    // its child tables; otherwise each VPN would list the tunnel's other users, maps and next hops
    // too.
    if (entry->tunnel)
        hal_brx_vpn_tunnel_info_print(entry->tunnel, out, j, total);
    if (entry->flood_container)
        hal_brx_mc_container_print(entry->flood_container, out, j, total);
    if (entry->nh_list_template)
        hal_brx_mc_container_nh_list_print(entry->nh_list_template, out, j, total);
    // One family governs both addresses below. INET6_ADDRSTRLEN is large enough for either form,
    // so the buffers need no choice by family.
    const bool ipv6 = entry->address_family == k_family_ipv6;
    char local[INET6_ADDRSTRLEN] = {};
    char anycast[INET6_ADDRSTRLEN] = {};
    addr_text(ipv6, entry->local_ip, local, sizeof(local));
    addr_text(ipv6, entry->anycast_ip, anycast, sizeof(anycast));
    hal_brx_print_line(out, j, "local-ip %s\n", local);
    hal_brx_print_line(out, j, "anycast-ip %s\n", anycast);
    hal_brx_print_line(out, j, "admin-vlan-id %d\n", entry->admin_vid);
    hal_brx_print_line(out, j, "operational-vlan-id %d\n", entry->oper_vid);
    hal_brx_print_line(out, j, "vlan-proto 0x%x\n", entry->vlan_proto);
    // yes_no gets the masked bit, not 0 or 1; any non-zero value reads "yes", so the position of
    // the flag does not matter.
    hal_brx_print_line(out, j, "learn-enabled %s\n", yes_no(entry->flags & HAL_BRX_LVPN_LEARN));
    hal_brx_print_line(out, j, "pevra-dual-link %s\n", yes_no(entry->flags & HAL_BRX_LVPN_PEVRA_DUAL));
    hal_brx_print_line(out, j, "oper-up %s\n", yes_no(entry->flags & HAL_BRX_LVPN_OPER));
    hal_brx_print_line(out, j, "arp-suppress %s\n", (entry->flags & HAL_BRX_LVPN_ARP_SUPPRESS) ? "enabled" : "disabled");
    hal_brx_print_line(out, j, "flood-group-mapped %s\n", yes_no(entry->flags & HAL_BRX_LVPN_FLOOD_MAPPED));
    hal_brx_print_line(out, j, "flood-group-update-pending %s\n", yes_no(entry->flags & HAL_BRX_LVPN_FLOOD_PENDING));
    // Any family but IPv4 reads "ipv6" (while the addresses above print as
    // IPv4 unless the family is IPv6): both kept as they have always read.
    hal_brx_print_line(out, j, "address-family %s\n", entry->address_family == k_family_ipv4 ? "ipv4" : "ipv6");
    hal_brx_print_line(out, j, "ttl %d\n", entry->ttl);
    hal_brx_vxlan_dscp_info_print(&entry->dscp, out, j);
    hal_brx_hw_tunnel_attribute_print(&entry->tunnel_attr, out, j);
}

// The part of a tunnel that both the logical VPN printer and the full tunnel printer show. It
// counts the tunnel, so hal_brx_vpn_tunnel_entry_print must not count it again.
void hal_brx_vpn_tunnel_info_print(const hal_brx_vpn_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx::zof::count_record<hal_brx_vpn_tunnel_entry>(total);
    hal_brx_print_line(out, indent, "vpn-tunnel-entry -\n");
    hal_brx_hw_tunnel_type_print(entry->key.type, out, j);
    hal_brx_hw_tunnel_direction_print(entry->key.direction, out, j);
    char sip[64] = {};
    hw_ip_addr_to_str(&entry->underlay_sip, sip);
    hal_brx_print_line(out, j, "router-id %d\n", entry->key.router_id);
    hal_brx_print_line(out, j, "underlay-sip %s\n", sip);
    hal_brx_print_line(out, j, "ln-type %s\n", hal_brx_hal_ln_type_name_get(entry->ln_type));
    hal_brx_print_line(out, j, "tunnel-id 0x%x\n", entry->tunnel_id);
    hal_brx_print_line(out, j, "ttl %d\n", entry->ttl);
    hal_brx_print_line(out, j, "ttl-set %s\n", yes_no(entry->flags & HAL_BRX_VPN_TUNNEL_TTL_SET));
    hal_brx_vxlan_dscp_info_print(&entry->dscp, out, j);
    // A tunnel without a port simply has no port section; when there is one, its printer adds the
    // port to the total.
    if (entry->vpn_port)
        hal_brx_vpn_port_entry_print(entry->vpn_port, out, j, total);
}

// Prints the tunnel's own fields and then its five child tables. The table headings stand at the
// same indent as the tunnel's heading: at indent 0, "vpn-tunnel-entry -" and "tunnel-users -" both
// start in column 0, their lines in column 2.
void hal_brx_vpn_tunnel_entry_print(const hal_brx_vpn_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total)
{
    if (!entry)
        return;
    hal_brx_vpn_tunnel_info_print(entry, out, indent, total);
    children_print<hal_brx_logical_vpn_entry>(entry->ln_user_ht, "tunnel-users -\n", tunnel_user_cb, out, indent,
                                              total, entry);
    children_print<hal_brx_vpn_map_entry>(entry->map_ht, "tunnel-map-entries -\n", map_cb, out, indent, total, entry);
    children_print<hal_brx_vpn_tunnel_nexthop_entry>(entry->nexthop_ht, "tunnel-nexthop-entries -\n", nexthop_cb,
                                                     out, indent, total, entry);
    children_print<uint32_t>(entry->isolate_ht, "tunnel-isolate-ports-entries -\n", isolate_cb, out, indent, total,
                             entry);
    children_print<hal_brx_logical_vpn_entry>(entry->underlay_sip_user_ht, "tunnel-underlay-sip-users -\n",
                                              sip_user_cb, out, indent, total, entry);
}

// Takes no total: a caller that wants the entry in the memory figure counts it first, as map_cb
// does.
void hal_brx_vpn_map_entry_print(const hal_brx_vpn_map_entry *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "vpn-map-entry -\n");
    hal_brx_print_line(out, indent + 2, "vlan-id %d\n", entry->key.vid);
    hal_brx_print_line(out, indent + 2, "ln-key 0x%x\n", entry->ln_key);
    // The LN type reads in decimal after "0x", as it always has.
    hal_brx_print_line(out, indent + 2, "ln-type 0x%u\n", entry->ln_type);
    hal_brx_print_line(out, indent + 2, "created %s\n", yes_no(entry->flags & HAL_BRX_VPN_MAP_CREATED));
    hal_brx_hw_tunnel_map_entry_print(&entry->map, out, indent + 2);
}

// Does not count the next hop itself; nexthop_cb does. The total is needed here only for the
// printers and the walk further down.
void hal_brx_vpn_tunnel_nexthop_entry_print(const hal_brx_vpn_tunnel_nexthop_entry *entry, zof_out *out,
                                            uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx_print_line(out, indent, "vpn-tunnel-nexthop-entry -\n");
    hal_brx_hw_mc_nexthop_print(&entry->key, out, j, total);
    hal_route_entry_print(&entry->route, out, static_cast<int>(j), 0);
    // Unlike the tables of children_print, the users get no heading and stand four columns inside
    // the next hop's heading: called with indent 2, the fields are at 4, the users at 6 and their
    // fields at 8.
    if (entry->users_ht) {
        child_walk<hal_brx_vpn_tunnel_nexthop_user> w{out, j + 2, total, nullptr};
        hash_table_foreach(entry->users_ht, nexthop_user_cb, &w);
    }
}

void hal_brx_vpn_tunnel_nexthop_user_print(const hal_brx_vpn_tunnel_nexthop_user *user, zof_out *out,
                                           uint32_t indent)
{
    if (!user)
        return;
    // The local address is IPv4, for which INET_ADDRSTRLEN holds the longest text, 15 characters
    // and the terminating zero.
    char ip[INET_ADDRSTRLEN] = {};
    hal_ipv4_to_string(user->local_ip, ip);
    hal_brx_print_line(out, indent, "vpn-tunnel-nexthop-user-entry -\n");
    hal_brx_print_line(out, indent + 2, "ln-key 0x%x\n", user->ln_key);
    hal_brx_print_line(out, indent + 2, "local-ip %s\n", ip);
    hal_brx_print_line(out, indent + 2, "mtu %d\n", static_cast<int>(user->mtu));
    hal_brx_print_line(out, indent + 2, "ttl %d\n", user->ttl);
    hal_brx_print_line(out, indent + 2, "is-replication-node %s\n", yes_no(user->flags & HAL_BRX_VPN_NH_USER_REPL_NODE));
    hal_brx_print_line(out, indent + 2, "learning-enabled %s\n", yes_no(user->flags & HAL_BRX_VPN_NH_USER_LEARN));
}

// Counts the port at each print, so a port reached through several printed tunnels adds to the
// total once for each of them.
void hal_brx_vpn_port_entry_print(const hal_brx_vpn_port_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_vpn_port_entry>(total);
    hal_brx_print_line(out, indent, "vpn-port-entry -\n");
    hal_brx_hw_port_mode_print(entry->port_mode, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "port-logical-id 0x%x\n", entry->port_logical_id);
    hal_brx_print_line(out, indent + 2, "ref-count %d\n", static_cast<int>(entry->ref_count));
}

// The printers here pass the address of a member, which is not null; the test serves callers
// holding a pointer. The block is part of its owner's record, so it takes no total.
void hal_brx_vxlan_dscp_info_print(const hal_ln_dscp *dscp, zof_out *out, uint32_t indent)
{
    if (!dscp)
        return;
    hal_brx_print_line(out, indent, "vxlan-dscp-info -\n");
    hal_brx_print_line(out, indent + 2, "encap-dscp-action %s\n", dscp_action_name(dscp->encap_action));
    hal_brx_print_line(out, indent + 2, "encap-dscp-value %d\n", dscp->dscp);
    hal_brx_print_line(out, indent + 2, "decap-dscp-action %s\n", dscp_action_name(dscp->decap_action));
    hal_brx_print_line(out, indent + 2, "decap-dscp-value %d\n", dscp->dscp_ext);
}

// Counts the rule here, while its users are counted one by one in decap_user_cb.
void hal_brx_vpn_decap_entry_print(const hal_brx_vpn_decap_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx::zof::count_record<hal_brx_vpn_decap_entry>(total);
    hal_brx_print_line(out, indent, "vpn-decap-entry -\n");
    hal_brx_print_line(out, j, "created %s\n", yes_no(entry->flags & HAL_BRX_VPN_DECAP_CREATED));
    hal_brx_hw_tunnel_decap_entry_data_print(&entry->data, out, j);
    // The users follow without a heading of their own, each bringing a "vpn-decap-user-entry -"
    // line: with indent 0 that line is at 4 and its fields are at 6.
    if (entry->ln_key_ht) {
        child_walk<hal_brx_vpn_decap_user> w{out, j + 2, total, nullptr};
        hash_table_foreach(entry->ln_key_ht, decap_user_cb, &w);
    }
}

// The overlay part is a member of this record and not a separate one, so only the GRE entry is
// counted, and overlay_lines_print is called in place of the counting overlay printer.
void hal_brx_gre_tunnel_entry_print(const hal_brx_gre_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx::zof::count_record<hal_brx_gre_tunnel_entry>(total);
    hal_brx_print_line(out, indent, "gre-tunnel-entry -\n");
    hal_brx_hw_tunnel_type_print(entry->key.tunnel_type, out, j);
    hal_brx_print_line(out, j, "output-ifindex %d\n", static_cast<int>(entry->key.ifindex));
    hal_brx_print_line(out, j, "tunnel-id 0x%x\n", entry->tunnel_id);
    char sip[INET6_ADDRSTRLEN] = {};
    char dip[INET6_ADDRSTRLEN] = {};
    // Both underlay addresses are read as IPv4 whatever the tunnel type, so only the first four
    // bytes of each slot are shown.
    addr_text(false, entry->ulay_local_ip, sip, sizeof(sip));
    addr_text(false, entry->ulay_remote_ip, dip, sizeof(dip));
    hal_brx_print_line(out, j, "tunnel-info -\n");
    hal_brx_print_line(out, j + 2, "underlay-sip %s\n", sip);
    hal_brx_print_line(out, j + 2, "underlay-dip %s\n", dip);
    hal_brx_print_line(out, j + 2, "pmtu-disc %d\n", entry->pmtu_disc);
    hal_brx_print_line(out, j + 2, "ttl %d\n", entry->ttl);
    hal_brx_print_line(out, j, "overlay-info -\n");
    overlay_lines_print(&entry->overlay_info, out, j);
    hal_brx_hw_tunnel_attribute_print(&entry->attr, out, j);
}

// Shows the hardware key and the hardware data of the rule through separate printers, since the
// record keeps them as two members.
void hal_brx_gre_tunnel_decap_entry_print(const hal_brx_gre_tunnel_decap_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    const uint32_t j = indent + 2;
    hal_brx::zof::count_record<hal_brx_gre_tunnel_decap_entry>(total);
    hal_brx_print_line(out, indent, "gre-tunnel-decap-entry -\n");
    hal_brx_hw_tunnel_type_print(entry->key.tunnel_type, out, j);
    hal_brx_print_line(out, j, "output-ifindex %d\n", static_cast<int>(entry->key.ifindex));
    hal_brx_hw_tunnel_decap_entry_key_print(&entry->hw_key, out, j);
    hal_brx_hw_tunnel_decap_entry_data_print(&entry->hw_data, out, j);
    hal_brx_print_line(out, j, "created %s\n", yes_no(entry->created));
}

// For an overlay record that stands alone: adds the heading and the count that overlay_lines_print
// leaves out.
void hal_brx_gre_tunnel_overlay_info_entry_print(const hal_brx_gre_tunnel_overlay_info_entry *entry, zof_out *out,
                                                 uint32_t indent, uint64_t *total)
{
    if (!entry)
        return;
    hal_brx::zof::count_record<hal_brx_gre_tunnel_overlay_info_entry>(total);
    hal_brx_print_line(out, indent, "gre-tunnel-overlay-info-entry -\n");
    overlay_lines_print(entry, out, indent + 2);
}

} // extern "C"
