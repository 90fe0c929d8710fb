// Tunnels as the chip holds them, and the text of the SDK's tunnel records.
// The decapsulation rules are not listed by the SDK: their keys come from the
// VPN module's table and only their data is read back.
#include "hal_brx_hw_tunnel_print.h"

#include <cstring>

#include "core/hal_brx_backend.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_sdk_handle.h"
#include "overlay/hal_brx_vpn.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_mc_container_print.h"
#include "hal_brx_object_print.h"

namespace {

using hal_brx::hw::failed;
using hal_brx::hw::unread;

// Any non-zero value reads as "yes", not just 1.
const char *yes_no(uint32_t v)
{
    return v ? "yes" : "no";
}

// The ECN maps of a CoS record: {valid u32, ECN u8} in 8 bytes per
// encapsulation map, {valid u32, ECN u8, trap enable u32, trap priority u32}
// in 16 bytes per decapsulation map.
struct ecn_encap_map {
    // A 32-bit flag at offset 0; the ECN byte follows at offset 4.
    uint32_t valid;
    uint8_t egress_ecn;
    // Fills bytes 5 to 7, so that one map takes 8 bytes and the next starts where the SDK's next
    // one does.
    uint8_t pad[3];
};
// Starts like the encapsulation map, then adds the trap fields. The two are not interchangeable:
// with this type index 1 is at byte 16, with the other at byte 8.
struct ecn_decap_map {
    uint32_t valid;
    uint8_t egress_ecn;
    // Keeps trap_enable at offset 8 and trap_prio at 12, for a total of 16 bytes.
    uint8_t pad[3];
    uint32_t trap_enable;
    uint32_t trap_prio;
};
// Four encapsulation maps need 32 bytes and sixteen decapsulation maps need 256. These checks stop
// the build if the SDK's ecn area gets smaller than either, but they do not notice a change in the
// order of its fields.
static_assert(sizeof(ecn_encap_map) * 4 <= sizeof(kq_tunnel_cos_data_t::ecn));
static_assert(sizeof(ecn_decap_map) * 16 <= sizeof(kq_tunnel_cos_data_t::ecn));

// Copies map i out of the raw bytes: index 3 of the 8-byte map is bytes 24 to 31. memcpy is used
// because a byte array promises no alignment for a T. The index is not checked here, so the caller
// must keep it below 4 or 16.
template <class T>
T map_at(const uint8_t *ecn, size_t i)
{
    T m;
    std::memcpy(&m, ecn + i * sizeof(T), sizeof(T));
    return m;
}

// Tells which counter records have their encapsulation and decapsulation counts printed: the
// IP-in-GRE type and types 8 to 12. For other types the caller prints "unsupported" instead.
bool is_nve_counter_type(uint32_t type)
{
    return type == KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE || (type >= 8 && type <= 12);
}

// Carries the output and indent through the void pointer of hash_table_foreach. It lives on the
// stack of hal_brx_hw_tunnel_decap_rules_print, so it is valid only while that walk runs.
struct decap_walk {
    zof_out *out;
    uint32_t indent;
};

// Called for an entry of the VPN module's table. It returns 0 whatever the chip answered, so a
// rule that cannot be read leaves its error line without changing the result.
int decap_rule_cb(void *value, void *arg)
{
    auto *w = static_cast<decap_walk *>(arg);
    // Every entry of the table begins with its SDK key.
    hal_brx_hw_tunnel_decap_rule_print(&static_cast<const hal_brx_vpn_decap_entry *>(value)->key, w->out, w->indent);
    return 0;
}

} // namespace

extern "C" {

void hal_brx_hw_tunnel_object_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_tunnels_print(out, indent);
}

// Prints the tunnels the chip lists, then the decapsulation rules from the VPN module's table. How
// the first walk ends decides whether the rules follow: an error or a tunnel id of 0 returns at
// once, while a normal end goes on to them.
void hal_brx_hw_tunnels_print(zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-tunnels:\n");
    kq_tunnel_id_t key = 0;
    // Declared outside the loop, so it keeps the last tunnel's id when a call writes nothing to
    // it. Past the last tunnel the zero test then does not fire, and the status test breaks out
    // towards the rules. With no tunnel at all it is still 0 and the function returns.
    kq_tunnel_id_t got = 0;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        const int st = kq_api_tunnel_iter_get(brx_handle, cmd, &key, nullptr, &got, &count);
        // Printed at the indent of the tunnel entries. An error here also leaves out the rules
        // below.
        if (failed(out, indent + 2, "kq_api_tunnel_iter_get", st))
            return;
        // No tunnel id is 0: a walk that found none ends without the rules.
        if (got == 0)
            return;
        // Any other passing status returns no tunnel (the chip answers 21
        // past the last one): the walk is over, and a count left at 1 would
        // print the previous tunnel again, for as long as the chip answers so.
        if (st != KQ_STATUS_SUCCESS)
            break;
        if (count) {
            // A tunnel that fails part way ends only its own entry, because the printer returns
            // nothing and the walk goes on from got.
            hal_brx_hw_tunnel_print(got, out, indent + 2);
            hal_brx_print_line(out, indent + 2, "\n");
        }
        key = got;
        cmd = KQ_ACCESS_CMD_GET_NEXT;
    }
    // The rules are the VPN module's: none without a backend or the module.
    hal_brx_backend *backend = hal_brx_backend_get();
    // The engine is checked before its module data is asked for. Each step may have nothing to
    // give, and then the dump simply ends after the tunnels.
    if (!backend || !hal_brx_vpn_engine_get(backend))
        return;
    const hal_brx_vpn_module_data *vpn = hal_brx_vpn_module_data_get(backend);
    // The table pointer is tested here, so the heading and the separator line are not printed when
    // there is no table.
    if (!vpn || !vpn->decap_ht)
        return;
    hal_brx_hw_tunnel_decap_rules_print(vpn->decap_ht, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "\n");
}

// Prints one tunnel through a chain of reads: attributes, counters, map entries, TTL, hash and
// CoS. Each section is written as soon as its read succeeds. Any status but 0 ends the entry with
// a status line, except in the map walk, where a passing status just means the list is over.
void hal_brx_hw_tunnel_print(kq_tunnel_id_t tunnel_id, zof_out *out, uint32_t indent)
{
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-tunnel-entry 0x%x:\n", tunnel_id);
    hal_brx_print_line(out, w, "tunnel-id : 0x%x\n", tunnel_id);
    kq_tunnel_attribute_t attr{};
    int st = kq_api_tunnel_get(brx_handle, tunnel_id, &attr);
    // unread, not failed: a tunnel removed since the walk found it answers a passing status, and
    // its zeroed record must not be printed as a tunnel of type 0.
    if (unread(out, w, "kq_api_tunnel_get", st))
        return;
    hal_brx_hw_tunnel_attribute_print(&attr, out, w);
    kq_tunnel_counter_t counter{};
    st = kq_api_tunnel_counter_get(brx_handle, KQ_ACCESS_CMD_READ, tunnel_id, &counter);
    if (unread(out, w, "kq_api_tunnel_counter_get", st))
        return;
    hal_brx_hw_tunnel_counter_print(&counter, out, w);

    hal_brx_print_line(out, w, "hw-tunnel-map-entries:\n");
    // A zeroed entry is the starting point for GET_FIRST.
    kq_tunnel_map_entry_t key{};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    // A running number for the reader, counted from 0 per tunnel. It is not an id from the chip.
    int number = 0;
    while (count) {
        kq_tunnel_map_entry_t entry = key;
        // The key goes in by value and the result comes back through entry, so the position of the
        // walk cannot change during the call.
        st = kq_api_tunnel_map_get(brx_handle, cmd, tunnel_id, key, &entry, &count);
        // An error returns, so TTL, hash and CoS are left out. The break below goes on to them
        // instead.
        if (failed(out, w + 2, "kq_api_tunnel_map_get", st))
            return;
        // A passing status other than 0 returns no entry: the walk is over.
        if (st != KQ_STATUS_SUCCESS)
            break;
        if (count) {
            hal_brx_print_line(out, w + 2, "hw-tunnel-map-entry %d:\n", number++);
            hal_brx_hw_tunnel_map_entry_print(&entry, out, w + 4);
        }
        // The whole entry returned becomes the next key, not just one field of it.
        key = entry;
        cmd = KQ_ACCESS_CMD_GET_NEXT;
    }

    for (uint32_t direction : {KQ_TUNNEL_DIRECTION_ENCAP, KQ_TUNNEL_DIRECTION_DECAP}) {
        kq_tunnel_ttl_data_t ttl{};
        // Set before the call, because the record also carries the question: the direction whose
        // TTL settings are wanted. Each direction gets its own zeroed record.
        ttl.direction = direction;
        st = kq_api_tunnel_ttl_get(brx_handle, tunnel_id, &ttl);
        if (unread(out, w, "kq_api_tunnel_ttl_get", st))
            return;
        hal_brx_hw_tunnel_ttl_data_print(&ttl, out, w);
    }
    kq_tunnel_hash_data_t hash{};
    // Also part of the request. 1 is the field type that hal_brx_hw_tunnel_hash_field_type_print
    // shows as "udp sport"; the other one it knows, 2, is not asked for here.
    hash.hash_field_type = 1;
    st = kq_api_tunnel_hash_get(brx_handle, tunnel_id, &hash);
    if (unread(out, w, "kq_api_tunnel_hash_get", st))
        return;
    hal_brx_hw_tunnel_hash_data_print(&hash, out, w);
    // 0 asks for the encapsulation settings and 1 for the decapsulation settings. The same number
    // later decides how hal_brx_hw_tunnel_cos_data_print reads the ECN bytes, so it must be set
    // before the read.
    for (uint32_t param_type : {0u, 1u}) {
        kq_tunnel_cos_data_t cos{};
        cos.param_type = param_type;
        st = kq_api_tunnel_cos_get(brx_handle, tunnel_id, &cos);
        if (unread(out, w, "kq_api_tunnel_cos_get", st))
            return;
        hal_brx_hw_tunnel_cos_data_print(&cos, out, w);
    }
}

// Prints the type, then the counts if is_nve_counter_type accepts it. Otherwise a second
// "tunnel-type" line says "unsupported", so a type without counts is not mistaken for one whose
// counts are 0.
void hal_brx_hw_tunnel_counter_print(const kq_tunnel_counter_t *counter, zof_out *out, uint32_t indent)
{
    if (!counter)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-counter:\n");
    hal_brx_hw_tunnel_type_print(counter->type, out, indent + 2);
    if (is_nve_counter_type(counter->type))
        hal_brx_hw_tunnel_nve_counter_print(counter, out, indent + 2);
    else
        hal_brx_print_line(out, indent + 2, "tunnel-type : unsupported\n");
}

void hal_brx_hw_tunnel_nve_counter_print(const kq_tunnel_counter_t *counter, zof_out *out, uint32_t indent)
{
    if (!counter)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-nve-counter:\n");
    // The casts make each argument match %lu whatever integer type the SDK gives the counter.
    hal_brx_print_line(out, indent + 2, "encap-packets : %lu\n", static_cast<unsigned long>(counter->encap_packets));
    hal_brx_print_line(out, indent + 2, "decap-packets : %lu\n", static_cast<unsigned long>(counter->decap_packets));
    hal_brx_print_line(out, indent + 2, "decap-errors : %lu\n", static_cast<unsigned long>(counter->decap_errors));
    hal_brx_print_line(out, indent + 2, "decap-discards : %lu\n", static_cast<unsigned long>(counter->decap_discards));
}

// Prints one bridge to VNI mapping. A null entry prints nothing, not even the heading.
void hal_brx_hw_tunnel_map_entry_print(const kq_tunnel_map_entry_t *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-map-entry:\n");
    hal_brx_hw_tunnel_type_print(entry->type, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "bridge-id : %d\n", entry->bridge_id);
    hal_brx_print_line(out, indent + 2, "vni : %d\n", static_cast<int>(entry->vni));
    // Mapping entries number their directions differently from hal_brx_hw_tunnel_direction_print:
    // 1 is "decap" here but "encap" there, so the two cannot share a printer.
    const char *dir = entry->direction == 0 ? "bidir" : entry->direction == 1 ? "decap" : "invalid";
    hal_brx_print_line(out, indent + 2, "direction : %s\n", dir);
}

// Prints one heading, then lets hash_table_foreach call decap_rule_cb for the entries. The rules
// follow the order of that walk and are not sorted.
void hal_brx_hw_tunnel_decap_rules_print(hash_table_t *table, zof_out *out, uint32_t indent)
{
    if (!table)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-decap-rules:\n");
    // Entries go 2 further in than the heading. The address of w is handed to the walk, so w must
    // outlive the call below.
    decap_walk w{out, indent + 2};
    hash_table_foreach(table, decap_rule_cb, &w);
}

// Looks the rule up on the chip by its key and prints the data found. The key serves only for the
// lookup and is not printed.
void hal_brx_hw_tunnel_decap_rule_print(const kq_tunnel_decap_key_t *key, zof_out *out, uint32_t indent)
{
    kq_tunnel_decap_data_t data{};
    // A rule the chip does not know (a VPN entry not programmed yet, or one
    // the chip lost) has no data: its status line, never a zeroed record that
    // would read as a rule decapsulating into tunnel 0.
    const int st = kq_api_tunnel_decap_rules_get(brx_handle, key, &data);
    if (unread(out, indent, "kq_api_tunnel_decap_rules_get", st))
        return;
    hal_brx_hw_tunnel_decap_entry_data_print(&data, out, indent);
}

// Prints a key as text without asking the chip. Both addresses are shown whichever fields the key
// uses; the "tunnel-decap-key" line tells whether the source address takes part in the match.
void hal_brx_hw_tunnel_decap_entry_key_print(const kq_tunnel_decap_key_t *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    // Both buffers are zeroed, so the lines below have terminated strings even if a conversion
    // writes nothing.
    char sip[64] = {};
    char dip[64] = {};
    hw_ip_addr_to_str(&key->underlay_sip, sip);
    hw_ip_addr_to_str(&key->underlay_dip, dip);
    hal_brx_print_line(out, indent, "hw-tunnel-decap-entry-key:\n");
    hal_brx_hw_tunnel_type_print(key->tunnel_type, out, indent + 2);
    const char *fields = key->key_fields_type == 0 ? "dip" : key->key_fields_type == 1 ? "dip|sip" : "invalid";
    hal_brx_print_line(out, indent + 2, "tunnel-decap-key : %s\n", fields);
    hal_brx_print_line(out, indent + 2, "underlay-router-id : %d\n", key->underlay_vrid);
    hal_brx_print_line(out, indent + 2, "underlay-sip : %s\n", sip);
    hal_brx_print_line(out, indent + 2, "underlay-dip : %s\n", dip);
}

// The data of one rule: the tunnel it decapsulates into, the action, and the counter, trap and
// span settings. The action uses the router's text table, so its words match those of routes and
// neighbours.
void hal_brx_hw_tunnel_decap_entry_data_print(const kq_tunnel_decap_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-decap-entry-data:\n");
    hal_brx_print_line(out, indent + 2, "tunnel-id : 0x%x\n", data->tunnel_id);
    hal_brx_hw_router_action_print(data->action, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "counter-id : %d\n", static_cast<int>(data->counter_id));
    hal_brx_print_line(out, indent + 2, "trap-prio : %d\n", static_cast<int>(data->trap_prio));
    // The session id is a byte.
    hal_brx_print_line(out, indent + 2, "span-session-id : %d\n", static_cast<uint8_t>(data->span_session_id));
}

// The number is printed next to the text, so a type without a text of its own can still be told
// apart: 9 prints "invalid (9)".
void hal_brx_hw_tunnel_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    const char *text = "invalid";
    switch (type) {
    case 1: text = "ip gre"; break;
    case 8: text = "nve vxlan"; break;
    case 11: text = "nve gre"; break;
    case 12: text = "nve vxlan ipv6"; break;
    default: break;
    }
    hal_brx_print_line(out, indent, "tunnel-type : %s (%d)\n", text, static_cast<int>(type));
}

// Directions start at 1: 1 is "encap", 2 "decap" and 3 "symmetric", so a zeroed record shows
// "invalid (0)". The number is printed too, to keep unknown values readable.
void hal_brx_hw_tunnel_direction_print(uint32_t direction, zof_out *out, uint32_t indent)
{
    const char *text = direction == 1 ? "encap" : direction == 2 ? "decap" : direction == 3 ? "symmetric" : "invalid";
    hal_brx_print_line(out, indent, "tunnel-direction : %s (%d)\n", text, static_cast<int>(direction));
}

// ---- attributes and settings --------------------------------------------------------------

void hal_brx_hw_tunnel_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent)
{
    // Comes before the type is read, since the switch below depends on it.
    if (!attr)
        return;
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-tunnel-attribute-entry:\n");
    hal_brx_hw_tunnel_type_print(attr->type, out, w);
    hal_brx_hw_tunnel_direction_print(attr->direction, out, w);
    // The type decides which layout the record has: 0 and 1 are read as IP-in-IP, 8 to 11 as NVE.
    // Type 12 has a name in the type line but no attribute printer, and other values print their
    // number.
    switch (attr->type) {
    case 0:
    case 1: {
        kq_tunnel_ipinip_attribute_t p;
        // The same bytes are read through the IP-in-IP layout. Copying them into a real object of
        // that type avoids casting the pointer, but it relies on the SDK record holding at least
        // sizeof(p) bytes.
        std::memcpy(&p, attr, sizeof(p));
        hal_brx_hw_tunnel_ipinip_p2p_attribute_print(&p, out, w);
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11:
        hal_brx_hw_tunnel_nve_attribute_print(attr, out, w);
        break;
    case 12:
        hal_brx_print_line(out, w, "tunnel-type : unsupported\n");
        break;
    default:
        hal_brx_print_line(out, w, "attr-type : invalid-type %d\n", static_cast<int>(attr->type));
        break;
    }
}

// Prints the IP-in-IP view of an attribute record, as copied out by
// hal_brx_hw_tunnel_attribute_print. The encapsulation and decapsulation fields are grouped under
// their own headings, 2 further in.
void hal_brx_hw_tunnel_ipinip_p2p_attribute_print(const kq_tunnel_ipinip_attribute_t *attr, zof_out *out,
                                                  uint32_t indent)
{
    if (!attr)
        return;
    char sip[64] = {};
    hw_ip_addr_to_str(&attr->encap_underlay_sip, sip);
    hal_brx_print_line(out, indent, "hw-tunnel-ipinip-p2p-attribute-entry:\n");
    hal_brx_print_line(out, indent + 2, "overlay-rif : %d\n", attr->overlay_rif);
    hal_brx_print_line(out, indent + 2, "underlay-rif : %d\n", attr->underlay_rif);
    hal_brx_print_line(out, indent + 2, "encap:\n");
    hal_brx_print_line(out, indent + 4, "underlay-router-id : %d\n", attr->encap_underlay_vrid);
    hal_brx_print_line(out, indent + 4, "underlay-sip : %s\n", sip);
    static const char *const gre_modes[] = {"enabled", "enabled with key", "enabled with key hash"};
    // The bound must equal the number of texts in gre_modes. A mode of 2 gives "enabled with key
    // hash" and 3 gives "invalid".
    hal_brx_print_line(out, indent + 4, "gre-mode : %s\n", attr->gre_mode < 3 ? gre_modes[attr->gre_mode] : "invalid");
    hal_brx_print_line(out, indent + 4, "gre-key : 0x%x\n", attr->gre_key);
    hal_brx_print_line(out, indent + 2, "decap:\n");
    // The expected key on the next line is printed even when this says "no", so read the two
    // together.
    hal_brx_print_line(out, indent + 4, "gre-check-key : %s\n", yes_no(attr->decap_gre_check_key));
    hal_brx_print_line(out, indent + 4, "gre-expected-key : 0x%x\n", attr->decap_gre_expected_key);
    hal_brx_hw_tunnel_underlay_domain_type_print(attr->underlay_domain_type, out, indent + 2);
}

// Encapsulation and decapsulation are printed from the same record by two helpers, each under its
// own heading. The logical port and the underlay domain, which belong to neither side, follow.
void hal_brx_hw_tunnel_nve_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent)
{
    if (!attr)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-nve-attribute-entry:\n");
    hal_brx_hw_tunnel_nve_encap_attribute_print(attr, out, indent + 2);
    hal_brx_hw_tunnel_nve_decap_attribute_print(attr, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "nve-logical-port : 0x%x\n", attr->nve_log_port);
    hal_brx_hw_tunnel_underlay_domain_type_print(attr->underlay_domain_type, out, indent + 2);
}

// Takes the whole attribute record but prints just its encapsulation fields. The underlay
// interface here is a separate field from the one in the decapsulation part, and the two may
// differ.
void hal_brx_hw_tunnel_nve_encap_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent)
{
    if (!attr)
        return;
    char sip[64] = {};
    hw_ip_addr_to_str(&attr->encap_underlay_sip, sip);
    hal_brx_print_line(out, indent, "hw-tunnel-nve-encap-attribute-entry:\n");
    hal_brx_print_line(out, indent + 2, "underlay-vrid : %d\n", attr->encap_underlay_vrid);
    hal_brx_print_line(out, indent + 2, "underlay-sip : %s\n", sip);
    hal_brx_print_line(out, indent + 2, "underlay-rif : %d\n", attr->encap_underlay_rif);
}

void hal_brx_hw_tunnel_nve_decap_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent)
{
    if (!attr)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-nve-decap-attribute-entry:\n");
    hal_brx_print_line(out, indent + 2, "underlay-rif         : %d\n", static_cast<int>(attr->decap_underlay_rif));
    // The texts for the tag mode and the reserved bits mode come from the SDK's own functions, not
    // from a table here.
    hal_brx_print_line(out, indent + 2, "vlan tag mode        : %s\n", kq_vlan_tag_mode_str(attr->decap_vlan_tag_mode));
    hal_brx_print_line(out, indent + 2, "egress ethertype set : %d\n",
                       static_cast<int>(attr->decap_egress_ethertype_set));
    // The second line break leaves an empty line after the decapsulation block, before the logical
    // port.
    hal_brx_print_line(out, indent + 2, "reserved bits mode : (%s)\n\n",
                       kq_tunnel_nve_reserved_bits_mode_str(attr->decap_reserved_bits_mode));
}

// Shared by the IP-in-IP and NVE printers: 0 is "vrid", 1 is "rif" and anything else "invalid".
void hal_brx_hw_tunnel_underlay_domain_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "underlay-domain-type : %s\n", type == 0 ? "vrid" : type == 1 ? "rif" : "invalid");
}

// Called once per direction by hal_brx_hw_tunnel_print, so the direction line is what tells the
// two blocks apart. The value is printed for each command, "copy" included.
void hal_brx_hw_tunnel_ttl_data_print(const kq_tunnel_ttl_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-ttl-data:\n");
    hal_brx_hw_tunnel_direction_print(data->direction, out, indent + 2);
    hal_brx_hw_tunnel_ttl_cmd_print(data->ttl_cmd, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "ttl-value : %d\n", data->ttl);
}

void hal_brx_hw_tunnel_ttl_cmd_print(uint32_t cmd, zof_out *out, uint32_t indent)
{
    // Commands start at 1, so a command left at 0 shows as "invalid" instead of passing for "set".
    hal_brx_print_line(out, indent, "ttl-cmd : %s\n", cmd == 1 ? "set" : cmd == 2 ? "copy" : "invalid");
}

// Prints the field type the caller asked about together with the command the chip holds for it.
void hal_brx_hw_tunnel_hash_data_print(const kq_tunnel_hash_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-hash-data:\n");
    hal_brx_hw_tunnel_hash_field_type_print(data->hash_field_type, out, indent + 2);
    hal_brx_hw_tunnel_hash_command_print(data->hash_cmd, out, indent + 2);
}

void hal_brx_hw_tunnel_hash_field_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    // Numbered from 1 like the TTL command: 1 is "udp sport", 2 is "ipv6 flow label" and 0 is
    // "invalid".
    hal_brx_print_line(out, indent, "tunnel-hash-field-type : %s\n",
                       type == 1 ? "udp sport" : type == 2 ? "ipv6 flow label" : "invalid");
}

void hal_brx_hw_tunnel_hash_command_print(uint32_t cmd, zof_out *out, uint32_t indent)
{
    // 1 means the field is set to zero and 2 that it is calculated. A value of 0 is not "set-zero"
    // but "invalid".
    hal_brx_print_line(out, indent, "tunnel-hash-cmd : %s\n",
                       cmd == 1 ? "set-zero" : cmd == 2 ? "calculate" : "invalid");
}

// Prints the settings common to both sides, then the ECN maps in the layout that param_type
// selects.
void hal_brx_hw_tunnel_cos_data_print(const kq_tunnel_cos_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    const uint32_t w = indent + 2;
    // Priority and colour are the two bytes after the parameter type.
    uint8_t prio_color[2];
    // Two bytes are copied, starting at reserved0. hal_brx_hw_cos_priority_color_print then takes
    // the first as the priority and the second as the colour.
    std::memcpy(prio_color, &data->reserved0, sizeof(prio_color));
    hal_brx_print_line(out, indent, "hw-tunnel-cos-data:\n");
    hal_brx_hw_tunnel_cos_param_type_print(data->param_type, out, w);
    hal_brx_print_line(out, w, "update-priority-color : %s\n", yes_no(data->prio_update));
    hal_brx_hw_cos_priority_color_print(prio_color, out, w);
    hal_brx_hw_cos_dscp_rewrite_print(data->dscp_rewrite, out, w);
    hal_brx_hw_tunnel_cos_dscp_action_print(data->dscp_action, out, w);
    hal_brx_print_line(out, w, "dscp-value : %d\n", static_cast<int>(data->dscp_value));
    // The same ecn bytes hold either 4 maps of 8 bytes or 16 maps of 16 bytes. Choosing the wrong
    // printer would give plausible but meaningless values, so any other parameter type prints no
    // maps.
    if (data->param_type == 0)
        hal_brx_hw_tunnel_cos_ecn_encap_params_print(data->ecn, out, w);
    else if (data->param_type == 1)
        hal_brx_hw_tunnel_cos_ecn_decap_params_print(data->ecn, out, w);
}

void hal_brx_hw_tunnel_cos_param_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "tunnel-cos-param-type : %s\n",
                       type == 0 ? "encap" : type == 1 ? "decap" : "invalid");
}

// Expects at least two bytes: the priority at index 0 and the colour at index 1. Only a null
// pointer is checked, not the length.
void hal_brx_hw_cos_priority_color_print(const uint8_t *prio_color, zof_out *out, uint32_t indent)
{
    if (!prio_color)
        return;
    hal_brx_print_line(out, indent, "cos-priority-color:\n");
    hal_brx_print_line(out, indent + 2, "priority : %d\n", prio_color[0]);
    hal_brx_print_line(out, indent + 2, "color : %d\n", prio_color[1]);
}

void hal_brx_hw_cos_dscp_rewrite_print(uint32_t rewrite, zof_out *out, uint32_t indent)
{
    // The codes have a gap: 0, 2 and 3 have a text, while 1 prints "invalid". A table indexed by
    // the value would need a filler there.
    const char *text = rewrite == 0 ? "preserve" : rewrite == 2 ? "disable" : rewrite == 3 ? "enable" : "invalid";
    hal_brx_print_line(out, indent, "cos-dscp-rewrite : %s\n", text);
}

void hal_brx_hw_tunnel_cos_dscp_action_print(uint32_t action, zof_out *out, uint32_t indent)
{
    // Numbered without a gap, unlike the rewrite codes above: 2 means "set" here but "disable"
    // there.
    const char *text = action == 0 ? "preserve" : action == 1 ? "copy" : action == 2 ? "set" : "invalid";
    hal_brx_print_line(out, indent, "tunnel-cos-dscp-action : %s\n", text);
}

// ecn must point to at least 32 bytes, four maps of 8.
void hal_brx_hw_tunnel_cos_ecn_encap_params_print(const uint8_t *ecn, zof_out *out, uint32_t indent)
{
    if (!ecn)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-cos-ecn-encap-params-entry:\n");
    for (int i = 0; i < 4; ++i) {
        // Map i starts at byte 8 * i, so the last one, i = 3, is bytes 24 to 31. The index i is
        // also the ECN number in the heading.
        const auto m = map_at<ecn_encap_map>(ecn, static_cast<size_t>(i));
        hal_brx_print_line(out, indent + 2, "ecn-encap-map %d:\n", i);
        hal_brx_print_line(out, indent + 4, "valid : %s\n", yes_no(m.valid));
        hal_brx_print_line(out, indent + 4, "egress-ecn : %d\n", m.egress_ecn);
    }
}

// Prints a 4 by 4 table: for each overlay ECN value, the result for each underlay ECN value. ecn
// must point to at least 256 bytes.
void hal_brx_hw_tunnel_cos_ecn_decap_params_print(const uint8_t *ecn, zof_out *out, uint32_t indent)
{
    if (!ecn)
        return;
    hal_brx_print_line(out, indent, "hw-tunnel-cos-ecn-decap-params-entry:\n");
    for (int i = 0; i < 4; ++i) {
        hal_brx_print_line(out, indent + 2, "overlay-ecn-map %d:\n", i);
        for (int j = 0; j < 4; ++j) {
            // The table is stored row by row, with the overlay value as the row. Overlay 2 with
            // underlay 3 is map 2 * 4 + 3 = 11, which starts at byte 11 * 16 = 176.
            const auto m = map_at<ecn_decap_map>(ecn, static_cast<size_t>(i * 4 + j));
            hal_brx_print_line(out, indent + 2, "underlay-ecn-map %d:\n", j);
            hal_brx_print_line(out, indent + 4, "valid : %s\n", yes_no(m.valid));
            hal_brx_print_line(out, indent + 4, "egress-ecn : %d\n", m.egress_ecn);
            hal_brx_print_line(out, indent + 4, "trap-enable : %s\n", yes_no(m.trap_enable));
            hal_brx_print_line(out, indent + 4, "trap-prio : %d\n", static_cast<int>(m.trap_prio));
        }
    }
}

} // extern "C"

namespace {
// Forwards to the extern "C" printer, so the macro below and direct callers produce the same dump.
void tunnel_objects_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_tunnel_object_print(out, indent);
}
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_TUNNEL, tunnel_objects_print);
} // namespace
