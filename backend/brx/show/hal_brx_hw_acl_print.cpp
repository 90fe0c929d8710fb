// Printers of ACL, trap, policer and SPAN values and records.
#include "hal_brx_hw_acl_print.h"

#include "l2/hal_brx_l2.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_hw_value_text.h"

namespace {

using hal_brx::hw::print_value;
using hal_brx::hw::value_names;
using hal_brx::hw::yes_no;

// Labels carry their own separator, a space here and " : " in the SPAN and mirror tables, because
// label and text are printed back to back. A new table must do the same.
constexpr value_names kKeyWidth{"acl-region-width ", "invalid/none",
                                {{9, "width9"}, {18, "width18"}, {36, "width36"}, {54, "width54"}}};
// Numbered from 0, unlike the mirror directions below: 1 is egress here but ingress there, so the
// two tables can't stand in for each other.
constexpr value_names kAclDirection{
    "acl-direction ", "invalid", {{0, "ingress"}, {1, "egress"}, {2, "rif-ingress"}, {3, "rif-egress"}}};
// Shared by the string lookup and the line printer, so a trap action has the same name in both.
constexpr value_names kTrapAction{"trap-action ",
                                  "invalid-type",
                                  {{0, "ignore"},
                                   {1, "trap-to-cpu"},
                                   {2, "mirror-to-cpu"},
                                   {3, "discard"},
                                   {4, "soft-discard"},
                                   {5, "trap-soft-discard"},
                                   {6, "exception-trap"}}};
constexpr value_names kPolicerMeter{"policer-meter ", "invalid", {{0, "packets"}, {1, "traffic"}}};
constexpr value_names kPolicerAction{"policer-action ", "invalid",
                                     {{0, "forward"}, {1, "discard"}, {2, "forward-and-set-red-color"}}};
constexpr value_names kPolicerRateType{"policer-rate-type ", "invalid",
                                       {{0, "kq (legacy)"}, {1, "single-rate"}, {2, "dual-rate"}}};
// The scale of the information rates. The attribute printer shows cir and eir as stored, so a cir
// of 5 with units 0 reads as 5 times 10^6.
constexpr value_names kPolicerIrUnits{"policer-ir-units ", "invalid", {{0, "10^6"}, {1, "10^3"}}};
constexpr value_names kMirrorMode{"mirror-mode : ", "invalid", {{0, "disabled"}, {1, "enabled"}}};
// Starts at 1; 0 has no direction name here.
constexpr value_names kMirrorDirection{"mirror-direction : ", "invalid", {{1, "ingress"}, {2, "egress"}}};
constexpr value_names kSpanQosMode{"qos-mode : ", "invalid", {{0, "configured"}, {1, "maintain"}}};
constexpr value_names kUserKeyPacketType{"packet-type ", "invalid", {{0, "udp"}, {1, "tcp"}, {2, "udp|tcp"}}};
constexpr value_names kUserKeyPortDir{"port-dir ", "invalid", {{0, "src"}, {1, "dst"}, {2, "src|dst"}}};
constexpr value_names kUserKeyIpHeader{"ip-header ", "invalid", {{0, "outer"}, {1, "inner"}, {2, "outer|inner"}}};

// SPAN types and what each prints after its span-type line: every type
// prints the lines of the one before it, then its own.
constexpr uint32_t kSpanLocalEth = 2;
// The numeric order matters: the session printer tests ranges of these values to decide which
// lines to add. A type inserted between them, or renumbered, changes what the others print.
constexpr uint32_t kSpanRemoteEthVlan = 3;
constexpr uint32_t kSpanRemoteEthL2 = 4;
constexpr uint32_t kSpanRemoteEthL3 = 5;

// Names exactly the four types that the session printer's first range test lets through, so a type
// added to that range needs an entry here.
constexpr value_names kSpanType{"span-type : ",
                                "",
                                {{kSpanLocalEth, "local eth type1"},
                                 {kSpanRemoteEthVlan, "remote eth vlan type1"},
                                 {kSpanRemoteEthL2, "remote eth l2 type1"},
                                 {kSpanRemoteEthL3, "remote eth l3 type1"}}};

} // namespace

extern "C" {

// Adds the raw number after the name, so a width without a name can still be identified. A width
// of 36 prints "acl-region-width width36 (36)".
void hal_brx_hw_acl_key_width_print(uint32_t width, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "%s%s (%d)\n", kKeyWidth.label, kKeyWidth.text(width), width);
}

void hal_brx_hw_acl_direction_print(uint32_t direction, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kAclDirection, direction);
}

// Prints which regions back an ACL. Null prints nothing, not even the heading.
void hal_brx_hw_acl_region_group_print(const kq_acl_region_group_t *group, zof_out *out, uint32_t indent)
{
    if (!group)
        return;
    hal_brx_print_line(out, indent, "hw-acl-region-group -\n");
    // The type decides which member holds the ids: a packet-agnostic ACL has the single region_id,
    // a packet-sensitive one has the region_ids array.
    switch (group->acl_type) {
    case 0:
        hal_brx_print_line(out, indent + 2, "packet-types agnostic\n");
        hal_brx_print_line(out, indent + 2, "region-id %d\n", group->region_id);
        break;
    case 1:
        hal_brx_print_line(out, indent + 2, "packet-types sensitive\n");
        // The array is positional: 0 for non-IP, 1 for IPv4 and 2 for IPv6.
        hal_brx_print_line(out, indent + 2, "non-ip-region-id %d\n", group->region_ids[0]);
        hal_brx_print_line(out, indent + 2, "ipv4-region-id %d\n", group->region_ids[1]);
        hal_brx_print_line(out, indent + 2, "ipv6-region-id %d\n", group->region_ids[2]);
        break;
    // With an unknown type neither id member can be relied on, so no region id is printed.
    default:
        hal_brx_print_line(out, indent + 2, "packet-types invalid\n");
        break;
    }
}

// Gives the name without its label or a line end, for callers that build their own text.
const char *hal_brx_hw_trap_action_to_str(uint32_t action)
{
    return kTrapAction.text(action);
}

void hal_brx_hw_trap_action_print(uint32_t action, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kTrapAction, action);
}

// The key's type says which member of value is filled in, so exactly one is read. Null prints
// nothing.
void hal_brx_trap_id_user_defined_key_print(const kq_host_ifc_user_key_t *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    switch (key->type) {
    case KQ_HOST_IFC_USER_KEY_PACKET_TYPE:
        print_value(out, indent, kUserKeyPacketType, key->value.packet_type);
        break;
    // A port range takes several lines: ports 1000 to 2000 with direction 1 give "port range
    // 1000-2000" and "port-dir dst", followed by the header and ip-length lines.
    case KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE: {
        const auto &r = key->value.l4_port_range;
        hal_brx_print_line(out, indent, "port range %d-%d\n", r.port_min, r.port_max);
        print_value(out, indent, kUserKeyPortDir, r.direction);
        print_value(out, indent, kUserKeyIpHeader, r.ip_header);
        hal_brx_print_line(out, indent, "ip-length %s\n", yes_no(r.ip_length));
        break;
    }
    case KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE:
        hal_brx_print_line(out, indent, "icmpv6-type %d\n", key->value.icmpv6_type);
        break;
    case KQ_HOST_IFC_USER_KEY_NVE_DECAP_ETHERTYPE:
        hal_brx_print_line(out, indent, "nve-decap-eth-type %d\n", key->value.nve_decap_ethertype);
        break;
    // An unknown type prints a marker line and leaves the value unread.
    default:
        hal_brx_print_line(out, indent, "user-defined-key invalid\n");
        break;
    }
}

void hal_brx_trap_id_user_defined_attributes_print(const kq_host_ifc_user_defined_attributes_t *attr, zof_out *out,
                                                   uint32_t indent)
{
    if (!attr)
        return;
    // Prints the count as stored, before it is limited. A record that claims 5 keys shows 5 here
    // but lists no more than KQ_HOST_IFC_USER_KEYS of them, which makes a bad count visible.
    hal_brx_print_line(out, indent, "user-attributes (key-list-count %d) -\n", attr->key_count);
    // The count comes with the record; the list has only its two places.
    const uint32_t n = attr->key_count < KQ_HOST_IFC_USER_KEYS ? attr->key_count : KQ_HOST_IFC_USER_KEYS;
    for (uint32_t i = 0; i < n; ++i)
        hal_brx_trap_id_user_defined_key_print(&attr->keys[i], out, indent + 2);
}

void hal_brx_hw_policer_meter_print(uint32_t meter, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPolicerMeter, meter);
}

void hal_brx_hw_policer_action_print(uint32_t action, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPolicerAction, action);
}

void hal_brx_hw_policer_rate_type_print(uint32_t rate_type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPolicerRateType, rate_type);
}

void hal_brx_hw_policer_ir_units_print(uint32_t units, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPolicerIrUnits, units);
}

// Prints a policer as one indented block, using the single-value printers above for the coded
// fields. Null prints nothing.
void hal_brx_hw_policer_attributes_print(const kq_policer_attributes_t *attr, zof_out *out, uint32_t indent)
{
    if (!attr)
        return;
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-policer-attributes -\n");
    hal_brx_hw_policer_meter_print(attr->meter_type, out, in);
    hal_brx_print_line(out, in, "committed-burst-size (cbs) %d\n", attr->cbs);
    hal_brx_print_line(out, in, "excess-burst-size (ebs) %d\n", attr->ebs);
    hal_brx_print_line(out, in, "committed-information-rate (cir) %d\n", attr->cir);
    hal_brx_print_line(out, in, "excess-information-rate (eir) %d\n", attr->eir);
    hal_brx_hw_policer_ir_units_print(attr->ir_units, out, in);
    // Both actions go through the same printer and so carry the same "policer-action" label. This
    // heading and the red one below, with the action two columns deeper, are what tell them apart.
    hal_brx_print_line(out, in, "policer-yellow-action -\n");
    hal_brx_hw_policer_action_print(attr->yellow_action, out, in + 2);
    hal_brx_print_line(out, in, "policer-red-action -\n");
    hal_brx_hw_policer_action_print(attr->red_action, out, in + 2);
    hal_brx_hw_policer_rate_type_print(attr->rate_type, out, in);
    hal_brx_print_line(out, in, "color-aware %s\n", yes_no(attr->color_aware));
    hal_brx_print_line(out, in, "is-host-ifc-policer %s\n", yes_no(attr->is_host_ifc_policer));
}

void hal_brx_hw_mirror_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kMirrorMode, mode);
}

void hal_brx_hw_mirror_direction_print(uint32_t direction, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kMirrorDirection, direction);
}

// Lines build up with the SPAN type: each range test below adds a group, and a higher type passes
// more of them. Type 3, for example, prints the span-type, QoS and VLAN groups but no MAC or IP
// lines. Null prints nothing.
void hal_brx_hw_span_session_params_print(const kq_span_session_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    const uint32_t in = indent + 2;
    const uint32_t type = params->span_type;
    hal_brx_print_line(out, indent, "hw-span-session-params:\n");
    // A type outside 2 to 5 fails this test and all those that follow, leaving just the heading
    // and the two truncate lines. The type number itself is not shown then.
    if (type >= kSpanLocalEth && type <= kSpanRemoteEthL3) {
        print_value(out, in, kSpanType, type);
        print_value(out, in, kSpanQosMode, params->qos_mode);
        hal_brx_print_line(out, in, "switch-prio : %d\n", params->switch_prio);
    }
    if (type >= kSpanRemoteEthVlan && type <= kSpanRemoteEthL3) {
        hal_brx_print_line(out, in, "vid : %d\n", params->vid);
        hal_brx_print_line(out, in, "vlan-ethertype-id : %d\n", params->vlan_ethertype_id);
        hal_brx_print_line(out, in, "pcp : %d\n", params->pcp);
        hal_brx_print_line(out, in, "dei : %d\n", params->dei);
    }
    // Both layer-2 and layer-3 remote sessions have a destination MAC; the source MAC and the IP
    // addresses come with layer 3 alone.
    if (type >= kSpanRemoteEthL2 && type <= kSpanRemoteEthL3) {
        char mac[32] = {};
        hw_mac_addr_to_str(params->mac_dest, mac);
        hal_brx_print_line(out, in, "tp : %d\n", params->tp);
        hal_brx_print_line(out, in, "mac : %s\n", mac);
    }
    if (type == kSpanRemoteEthL3) {
        // One buffer serves the source MAC and both IP addresses in turn, so each must be printed
        // before the next conversion overwrites it.
        char text[64] = {};
        hw_mac_addr_to_str(params->mac_src, text);
        hal_brx_print_line(out, in, "smac : %s\n", text);
        hw_ip_addr_to_str(&params->src_ip, text);
        hal_brx_print_line(out, in, "source-ip : %s\n", text);
        hw_ip_addr_to_str(&params->dest_ip, text);
        hal_brx_print_line(out, in, "destination-ip : %s\n", text);
        hal_brx_print_line(out, in, "dscp : %d\n", params->dscp);
        hal_brx_print_line(out, in, "ecn : %d\n", params->ecn);
        hal_brx_print_line(out, in, "ttl : %d\n", params->ttl);
    }
    // Outside the type tests, so truncation is reported for every session, known type or not.
    hal_brx_print_line(out, in, "truncate : %s\n", yes_no(params->truncate));
    hal_brx_print_line(out, in, "truncate-size : %d\n", params->truncate_size);
}

} // extern "C"
