// The field printers: names of enumerated values (listed, unlisted and the
// gaps in a table), the label styles, the indent rules and the records
// whose lines depend on their fields.
#include <gtest/gtest.h>

// SDK IPv4 addresses are held in host order.

#include <cstring>
#include <vector>

#include "backend/brx/show/hal_brx_hw_acl_print.h"
#include "backend/brx/show/hal_brx_hw_vlan_fdb_print.h"
#include "backend/brx/show/hal_brx_hw_nexthop_print.h"
#include "backend/brx/show/hal_brx_hw_port_print.h"
#include "hwdump_fixture.h"

namespace hwdump {
namespace {

using value_printer = void (*)(uint32_t, zof_out *, uint32_t);

// One call of a single-value printer with the exact text it must give. The comparison is of the
// whole string, so the leading blank, the separator and the closing newline are checked along with
// the name. A printer fits this table only if it takes the value, the stream and the indent in
// that order.
struct value_case {
    const char *name;
    value_printer print;
    uint32_t value;
    const char *want; // the whole line at indent 0
};

// The rows hold each printer to its own label style and its own fallback. The ACL, trap and
// policer lines put a single blank after the label where the others put " : ". An unlisted value
// gives "invalid", "unknown/unsupported", "invalid-type" or a text with the number in it, such as
// "unknown (0)". Values are not contiguous: FDB action 15 has a name while 4 has none, so a range
// check cannot stand in for the lookup.
const value_case kValues[] = {
    {"port type nve", hal_brx_hw_port_type_print, 8, " port-type : nve\n"},
    {"port type vport-lag", hal_brx_hw_port_type_print, 3, " port-type : vport-lag\n"},
    {"port type 5", hal_brx_hw_port_type_print, 5, " port-type : invalid\n"},
    {"oper state 3 is a gap", hal_brx_hw_port_oper_state_print, 3, " port-oper-state : invalid\n"},
    {"oper state 4", hal_brx_hw_port_oper_state_print, 4, " port-oper-state : down-by-fail\n"},
    {"module state 4", hal_brx_hw_port_module_state_print, 4, " port-module-state : plugged-disabled\n"},
    {"flow control 3", hal_brx_hw_port_flow_control_mode_print, 3, " port-flow-control-mode : tx-enabled rx-enabled\n"},
    {"loopback filter 0", hal_brx_hw_port_loopback_filter_mode_print, 0, " port-loopback-filter-mode : invalid\n"},
    {"swid type 1", hal_brx_hw_port_swid_type_print, 1, " port-swid-type : unknown/unsupported\n"},
    {"swid type 2", hal_brx_hw_port_swid_type_print, 2, " port-swid-type : ethernet\n"},
    {"phys loopback 3", hal_brx_hw_port_phys_loopback_print, 3, " port-physical-loopback : external-and-internal-enabled\n"},
    {"port mode 4", hal_brx_hw_port_mode_print, 4, " port-mode : nve\n"},
    {"port mode 0", hal_brx_hw_port_mode_print, 0, " port-mode : unknown (0)\n"},
    {"qinq 2", hal_brx_hw_vlan_qinq_mode_print, 2, " hw-vlan-qinq-mode : 802.1ad\n"},
    {"untagged prio 0", hal_brx_hw_untagged_prio_state_print, 0, " untagged-packets-sent-as : invalid\n"},
    {"fdb action 15", hal_brx_hw_bridge_fdb_action_print, 15, " fdb-action : discard\n"},
    {"fdb action 4", hal_brx_hw_bridge_fdb_action_print, 4, " fdb-action : invalid\n"},
    {"entry kind 2", hal_brx_hw_bridge_fdb_uc_mac_entry_type_print, 2, " fdb-uc-mac-entry-type : invalid\n"},
    {"entry kind 4", hal_brx_hw_bridge_fdb_uc_mac_entry_type_print, 4, " fdb-uc-mac-entry-type : invalid\n"},
    {"entry kind 6", hal_brx_hw_bridge_fdb_uc_mac_entry_type_print, 6, " fdb-uc-mac-entry-type : non-aged\n"},
    {"learn mode 2", hal_brx_hw_bridge_fdb_learn_mode_print, 2, " fdb-learn-mode : control-learn\n"},
    {"igmpv3 1", hal_brx_hw_bridge_fdb_igmpv3_state_print, 1, " fdb-igmv3-state : enable\n"},
    {"unreg flood 0", hal_brx_hw_bridge_fdb_unreg_flood_mode_print, 0, " fdb-unreg-flood-mode : invalid\n"},
    {"key width 12", hal_brx_hw_acl_key_width_print, 12, " acl-region-width invalid/none (12)\n"},
    {"key width 36", hal_brx_hw_acl_key_width_print, 36, " acl-region-width width36 (36)\n"},
    {"acl direction 3", hal_brx_hw_acl_direction_print, 3, " acl-direction rif-egress\n"},
    {"trap action 7", hal_brx_hw_trap_action_print, 7, " trap-action invalid-type\n"},
    {"trap action 6", hal_brx_hw_trap_action_print, 6, " trap-action exception-trap\n"},
    {"policer rate type 0", hal_brx_hw_policer_rate_type_print, 0, " policer-rate-type kq (legacy)\n"},
    {"mirror direction 0", hal_brx_hw_mirror_direction_print, 0, " mirror-direction : invalid\n"},
    {"mirror direction 2", hal_brx_hw_mirror_direction_print, 2, " mirror-direction : egress\n"},
    {"ecmp type 4", hal_brx_hw_ecmp_type_print, 4, " router-ecmp-type : adaptive-routing\n"},
    {"container type 4", hal_brx_hw_ecmp_container_type_print, 4, " router-ecmp-container-type : invalid\n"},
};

TEST(field_printers, values_print_their_names_and_unlisted_ones_the_default)
{
    // EXPECT rather than ASSERT lets the walk go on after a mismatch, so one run reports every
    // wrong row by its case name.
    for (const value_case &c : kValues)
        EXPECT_EQ(printed([&](FILE *f) { c.print(c.value, f, 0); }), c.want) << c.name;
}

// The egress-transmission line sits two columns deeper than the indent given.
TEST(field_printers, egress_transmission_prints_two_columns_deeper)
{
    // Indent 4 must come out as 6. The second check uses the unlisted value 9 at indent 0, so the
    // fallback text has to be shifted by the same two columns as a listed name.
    EXPECT_EQ(printed([](FILE *f) { hal_brx_hw_egress_transmission_mode_print(1, f, 4); }),
              line(6, "egress-transmission : untagged"));
    EXPECT_EQ(printed([](FILE *f) { hal_brx_hw_egress_transmission_mode_print(9, f, 0); }),
              line(2, "egress-transmission : invalid"));
}

// The top four bits of the id choose the kind, and the kind decides which further lines appear. In
// 0x20640003 the 2 means vport, the next twelve bits 0x064 are VLAN 100 and the low part is 3. In
// 0x0012fc05 the kind is 0, the device is 0x12 = 18, and the low ten bits of 0xfc05 are 5. Kind 5
// is unlisted and ends after its type line.
TEST(field_printers, lid_decoder_splits_the_id_by_kind)
{
    // The expected lines are kept without their first blank and newline, which the loop adds. The
    // two blanks inside the strings are the nesting below the heading.
    struct lid_case {
        uint32_t lid;
        std::vector<std::string> want;
    };
    const lid_case cases[] = {
        // bits 10..15 of a network port are neither device nor phy id
        {0x0012fc05, {"hw-logical-port 0x12fc05:", "  port-type : network", "  device-id : 18", "  phy-id : 5"}},
        {0x10000005, {"hw-logical-port 0x10000005:", "  port-type : lag", "  lag-id : 5"}},
        {0x20640003, {"hw-logical-port 0x20640003:", "  port-type : vport", "  vlan-id : 100", "  phy-id/lag-id : 3"}},
        {0x80010001, {"hw-logical-port 0x80010001:", "  port-type : nve", "  device-id : 1"}},
        {0x50000001, {"hw-logical-port 0x50000001:", "  port-type : invalid"}},
    };
    for (const lid_case &c : cases) {
        // Joining the lines into one string makes a surplus, absent or reordered line fail, which
        // a search for single lines would let pass.
        std::string want;
        for (const std::string &l : c.want)
            want += " " + l + "\n";
        // The id is shown in hex on a failure, as it is written in the table, since its fields can
        // be read off only in that form.
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_logical_print(c.lid, f, 0); }), want) << std::hex << c.lid;
    }
}

TEST(field_printers, records_print_only_what_their_fields_hold)
{
    // Numbers and flags are treated differently: the untouched deviation is still printed as 0,
    // whereas of the packet types only the one flag that is set gets a line.
    kq_port_sflow_params_t sflow{};
    sflow.ratio = 16000;
    sflow.packet_types.umc = 1;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_sflow_params_print(&sflow, f, 0); }),
              line(0, "hw-port-sflow-params:") + line(2, "ratio : 16000") + line(2, "deviation : 0") +
                  line(2, "hw-port-packet-types:") + line(4, "packet-type : uknown multicast"));

    // With no flag set the heading still appears, alone, so an empty record can be told from one
    // that was not printed.
    const kq_vlan_frame_types_t none{};
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_vlan_frame_types_print(&none, f, 2); }),
              line(2, "hw-vlan-frame-types:"));

    kq_port_mapping_info_t mapping{};
    // The initialiser goes by field position, and its six values all differ, so a printer that
    // read a neighbouring field would show the wrong number. Only two pairs of adjacent lines are
    // checked below; what stands between them is left open.
    mapping.mapping = {7, 3, 2, 4, 0xf, 0};
    const std::string m = printed([&](FILE *f) { hal_brx_hw_port_mapping_print(&mapping, f, 0); });
    EXPECT_TRUE(has(m, line(2, "mapping-mode : invalid") + line(2, "port-module : 2")));
    EXPECT_TRUE(has(m, line(2, "port-lane-bitmap : 0xf") + line(2, "hw-configure : no")));

    // The printing order is not the storage order: the second pair, 3 and 4, is the broadcast one
    // and comes out first, ahead of the unicast pair 1 and 2.
    kq_fdb_flood_counters_t flood{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_bridge_fdb_flood_counters_print(&flood, f, 0); }),
              line(0, "hw-bridge-fdb-flood-counters:") + line(2, "broadcast pkts/bytes : 3 / 4") +
                  line(2, "unicast pkts/bytes : 1 / 2") + line(2, "multicast pkts/bytes : 5 / 6"));

    // Nothing at all from the three capability printers.
    const kq_port_speed_capability_t speed{};
    const kq_port_fec_capability_t fec{};
    // All three share one capture, so output from any of them fails the check. The speed printer
    // is handed 100, which shows that its silence does not come from a zero argument.
    EXPECT_EQ(printed([&](FILE *f) {
                  hal_brx_hw_port_speed_capability_print(&speed, f, 0);
                  hal_brx_hw_port_oper_speed_print(100, f, 0);
                  hal_brx_hw_port_fec_capability_print(&fec, f, 0);
              }),
              "");
}

TEST(field_printers, policer_prints_in_its_order_with_actions_nested)
{
    // Fields left at zero are printed too: the excess burst size and the committed rate appear as
    // 0, and the unset meter and rate type as "packets" and "kq (legacy)".
    kq_policer_attributes_t p{};
    p.cbs = 10;
    p.eir = 7;
    // Red gets a listed action and yellow an unlisted one, so both the name and the fallback are
    // seen in the nested line, two columns below the label of its colour.
    p.red_action = 2;
    p.yellow_action = 9;
    p.ir_units = 1;
    p.color_aware = 1;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_policer_attributes_print(&p, f, 0); }),
              line(0, "hw-policer-attributes -") + line(2, "policer-meter packets") +
                  line(2, "committed-burst-size (cbs) 10") + line(2, "excess-burst-size (ebs) 0") +
                  line(2, "committed-information-rate (cir) 0") + line(2, "excess-information-rate (eir) 7") +
                  line(2, "policer-ir-units 10^3") + line(2, "policer-yellow-action -") +
                  line(4, "policer-action invalid") + line(2, "policer-red-action -") +
                  line(4, "policer-action forward-and-set-red-color") + line(2, "policer-rate-type kq (legacy)") +
                  line(2, "color-aware yes") + line(2, "is-host-ifc-policer no"));
}

// The session type, not the content of the fields, decides which lines are printed. The same
// record is reused throughout with only some fields changed, so values left from one type must not
// bring their lines into another.
TEST(field_printers, span_session_lines_grow_with_the_type)
{
    kq_span_session_params_t s{};
    s.truncate = 1;
    s.truncate_size = 128;
    // For these three types the truncation pair is the whole body; not even the span-type line is
    // printed.
    for (uint32_t type : {0u, 1u, 6u}) {
        s.span_type = type;
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_span_session_params_print(&s, f, 0); }),
                  line(0, "hw-span-session-params:") + line(2, "truncate : yes") + line(2, "truncate-size : 128"))
            << type;
    }
    // Type 5 adds the addressing lines ahead of the truncation pair. QoS mode 7 is unlisted and
    // must read "invalid" without stopping the lines after it.
    s.span_type = 5;
    s.qos_mode = 7;
    s.vid = 10;
    s.ttl = 64;
    s.src_ip.version = KQ_IP_VERSION_IPV4;
    // Host order puts the first octet in the top byte: 0x0a000001 reads 10.0.0.1. A printer that
    // swapped the bytes would show 1.0.0.10.
    s.src_ip.addr.ipv4.s_addr = 0x0a000001;
    const std::string l3 = printed([&](FILE *f) { hal_brx_hw_span_session_params_print(&s, f, 0); });
    EXPECT_TRUE(has(l3, line(2, "span-type : remote eth l3 type1") + line(2, "qos-mode : invalid") +
                            line(2, "switch-prio : 0") + line(2, "vid : 10")));
    EXPECT_TRUE(has(l3, line(2, "source-ip : 10.0.0.1")));
    EXPECT_TRUE(has(l3, line(2, "ttl : 64") + line(2, "truncate : yes")));
    // The address, TTL and VLAN id from type 5 are still in the record here. The dei line must be
    // followed directly by the truncation pair.
    s.span_type = 3;
    const std::string vlan = printed([&](FILE *f) { hal_brx_hw_span_session_params_print(&s, f, 0); });
    EXPECT_TRUE(has(vlan, line(2, "dei : 0") + line(2, "truncate : yes")));
    EXPECT_FALSE(has(vlan, "tp :"));
}

TEST(field_printers, acl_region_groups_and_trap_keys_by_kind)
{
    // The place in region_ids gives each id its label: 4, 5 and 6 in places 0, 1 and 2 are the
    // non-IP, IPv4 and IPv6 regions.
    kq_acl_region_group_t g{};
    g.acl_type = 1;
    g.region_ids[0] = 4;
    g.region_ids[1] = 5;
    g.region_ids[2] = 6;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_acl_region_group_print(&g, f, 0); }),
              line(0, "hw-acl-region-group -") + line(2, "packet-types sensitive") + line(2, "non-ip-region-id 4") +
                  line(2, "ipv4-region-id 5") + line(2, "ipv6-region-id 6"));
    // The three ids are still set, yet an unlisted type ends the record after its fallback line,
    // because the places have no known meaning then.
    g.acl_type = 2;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_acl_region_group_print(&g, f, 0); }),
              line(0, "hw-acl-region-group -") + line(2, "packet-types invalid"));

    kq_host_ifc_user_defined_attributes_t attr{};
    attr.keys[0].type = KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE;
    // By position: ports 10 to 20, direction 2 (src|dst), an unlisted IP header 5, and the IP
    // length flag on. The second key has an unlisted type and gives one fallback line. Both keys
    // are filled while the count is 0, so the first check proves that the count limits the walk.
    attr.keys[0].value.l4_port_range = {10, 20, 2, 5, 1};
    attr.keys[1].type = 9;
    attr.key_count = 0;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_trap_id_user_defined_attributes_print(&attr, f, 0); }),
              line(0, "user-attributes (key-list-count 0) -"));
    // A count past the two places prints the two keys and no more.
    attr.key_count = 7;
    // The heading repeats the stored count of 7 unchanged, while the walk must be capped
    // separately; going by the count alone would read past the key array.
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_trap_id_user_defined_attributes_print(&attr, f, 0); }),
              line(0, "user-attributes (key-list-count 7) -") + line(2, "port range 10-20") +
                  line(2, "port-dir src|dst") + line(2, "ip-header invalid") + line(2, "ip-length yes") +
                  line(2, "user-defined-key invalid"));
}

// Builds an MPLS next hop with every label place filled, whatever count is asked for. The count is
// stored unchecked so that a caller can claim more labels than the stack holds. Seven-digit labels
// give each entry a known length: "label 0: 1000000 " is 17 characters.
kq_next_hop_t mpls_next_hop(uint32_t label_count)
{
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 4;
    auto &m = nh.next_hop_key.next_hop_key_entry.mpls;
    for (uint32_t i = 0; i < KQ_NEXT_HOP_MPLS_LABELS_MAX; ++i)
        m.labels[i].label = 1000000 + i;
    m.label_count = label_count;
    m.address.version = KQ_IP_VERSION_IPV4;
    m.address.addr.ipv4.s_addr = 0xc0a80001;
    m.rif = 12;
    return nh;
}

TEST(field_printers, mpls_labels_stop_at_the_stack_and_the_text_buffer)
{
    // A count beyond the stack's places: the text stops at 191 characters.
    const kq_next_hop_t many = mpls_next_hop(1000);
    // Ten entries of 17 characters make 170 and the eleventh, with its two-digit index, 188, so
    // the limit of 191 falls inside the twelfth entry. The count line still shows the full 1000.
    const std::string text = printed([&](FILE *f) { hal_brx_hw_nexthop_key_print(&many.next_hop_key, f, 0); });
    ASSERT_TRUE(has(text, line(0, "nh-type-mpls : ip 192.168.0.1 rif 12") + line(0, "label count 1000")));
    const size_t at = text.find("label 0: 1000000 ");
    // The length below is measured from this position, so a label text that was not found has to
    // end the test here.
    ASSERT_NE(at, std::string::npos);
    // The extra 1 taken off is the newline that closes the line.
    EXPECT_EQ(text.size() - at - 1, 191u) << text;

    // An empty stack prints no label line at all, not a blank one.
    const kq_next_hop_t none = mpls_next_hop(0);
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_nexthop_key_print(&none.next_hop_key, f, 0); }),
              line(0, "nh-type-mpls : ip 192.168.0.1 rif 12") + line(0, "label count 0"));

    const kq_next_hop_t two = mpls_next_hop(2);
    // Each label is followed by a blank, the last one included, so the expected line ends in one.
    EXPECT_TRUE(has(printed([&](FILE *f) { hal_brx_hw_nexthop_key_print(&two.next_hop_key, f, 0); }),
                    line(0, "label 0: 1000000 label 1: 1000001 ")));
}

TEST(field_printers, next_hop_keys_by_type_and_data_four_columns_deeper)
{
    // The key type selects which member of the key entry is read and how it is worded. The data
    // block hangs below "nhdata:" at column 2, which puts its fields at column 6.
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 2;
    nh.next_hop_key.next_hop_key_entry.tunnel.underlay_dip.version = KQ_IP_VERSION_IPV4;
    nh.next_hop_key.next_hop_key_entry.tunnel.underlay_dip.addr.ipv4.s_addr = 0x01020304;
    nh.next_hop_key.next_hop_key_entry.tunnel.tunnel_id = 0x2a;
    nh.next_hop_data = {3, 1, 9, 4};
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_nexthop_print(&nh, f, 0); }),
              line(0, "nexthop-entry:") + line(2, "nh-type-encap : underlay-ip 1.2.3.4 tunnel-id 0x2a") +
                  line(2, "nhdata:") + line(6, "weight : 3") + line(6, "action : 1") + line(6, "cid : 9") +
                  line(6, "trap-prio : 4"));
    nh.next_hop_key.type = 3;
    nh.next_hop_key.next_hop_key_entry.mc.container_id = 77;
    // Only the text is searched for, so this check does not fix the indent of the container line.
    EXPECT_TRUE(has(printed([&](FILE *f) { hal_brx_hw_nexthop_key_print(&nh.next_hop_key, f, 0); }),
                    "nh-type-mc-container mc-container-id : 77"));
    // The container id is still in the key, but an unlisted type must print the fallback alone.
    nh.next_hop_key.type = 0;
    EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_nexthop_key_print(&nh.next_hop_key, f, 0); }),
              line(0, "nh-type : nh-type-invalid"));
}

// dest_type picks what follows the destination label: 0 the decoded logical port, 1 a next hop,
// anything else nothing. The three parts reuse one entry, so each later part still carries the
// earlier destination's fields.
TEST(field_printers, unicast_mac_entry_destination_by_kind)
{
    kq_fdb_uc_mac_addr_params_t e{};
    // 4097 does not fit in a 12-bit VLAN id, so the heading has to print the field at its full
    // width.
    e.fid_vid = 4097;
    const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(e.mac_addr, mac, 6);
    e.log_port = 0x10003;
    e.action = 15;
    e.dest_type = 0;
    const std::string port = printed([&](FILE *f) { hal_brx_hw_bridge_fdb_uc_mac_address_params_print(&e, f, 0); });
    EXPECT_TRUE(has(port, line(0, "hw-bridge-fdb-uc-mac-address-params 00:01:02:03:04:05 4097:")));
    EXPECT_TRUE(has(port, line(2, "fdb-action : discard") + line(2, "fdb-uc-mac-dest-type : logical-port") +
                              line(2, "hw-logical-dst-logical-properties:") + line(4, "hw-logical-port 0x10003:")));

    e.dest_type = 1;
    // Type 2 is the tunnel form of the next hop, the same as in the next-hop key test, and its
    // tunnel id is printed in hex.
    e.dest.next_hop.type = 2;
    e.dest.next_hop.tunnel_id = 5;
    const std::string nh = printed([&](FILE *f) { hal_brx_hw_bridge_fdb_uc_mac_address_params_print(&e, f, 0); });
    EXPECT_TRUE(has(nh, line(2, "hw-logical-dst-logical-properties:") + line(4, "nexthop-entry:")));
    EXPECT_TRUE(has(nh, "tunnel-id 0x5"));

    e.dest_type = 2;
    const std::string other = printed([&](FILE *f) { hal_brx_hw_bridge_fdb_uc_mac_address_params_print(&e, f, 0); });
    // Comparing the tail proves that nothing follows the label for an unlisted kind, though the
    // port and the next hop are both still set. Should the output be shorter than the label, the
    // subtraction wraps and substr throws, which also fails the test.
    EXPECT_EQ(other.substr(other.size() - line(2, "hw-logical-dst-logical-properties:").size()),
              line(2, "hw-logical-dst-logical-properties:"));
}

} // namespace
} // namespace hwdump
