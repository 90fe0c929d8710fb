// The tunnel dump and the tunnel record printers over the simulated chip:
// every tunnel with its settings, then the backend's decapsulation rules
// read back by their keys.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <kq_api_port_counter.h>
#include <kq_api_tunnel.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/show/hal_brx_hw_tunnel_print.h"
#include "dump_fixture.h"
#include "tests/support/call_log.h"

namespace dump {
namespace {

// Tests the tunnel dump from the outside in: first the whole node as read from /run/hw/tunnel/all,
// then the printers called directly with hand-filled records. For the node tests, tunnel_module_on
// must run before nve_tunnel creates anything, and both use the global brx_handle, so a handle has
// to be open first. tunnel_node writes the two switches and reads the node. The large dump is
// checked by order, by counts of headings and by the SDK call log, while the small printers are
// compared by exact text.
size_t tunnel_count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count too. A needle without its
    // leading spaces also matches at deeper indents, which some checks below use and others avoid
    // by starting with a newline.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Offsets of each needle in text, in the order given; -1 for a missing one.
std::vector<long> offsets(const std::string &text, std::initializer_list<const char *> needles)
{
    std::vector<long> out;
    for (const char *n : needles) {
        // Each search starts at the beginning of the text, so a heading printed several times is
        // placed by its first appearance.
        const size_t at = text.find(n);
        out.push_back(at == std::string::npos ? -1 : static_cast<long>(at));
    }
    return out;
}

// True only when each offset was found and lies strictly after the one before. {5, 9, 12} passes,
// {5, -1, 12} fails on the missing one and {5, 9, 9} on the repeat. An empty list passes.
bool ascending(const std::vector<long> &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] < 0 || (i && v[i] <= v[i - 1]))
            return false;
    return true;
}

// An already initialized module is accepted, so this can follow a bring-up that switched it on.
// ASSERT returns from this helper only, and the calling test runs on after a failure.
void tunnel_module_on()
{
    kq_tunnel_general_params_t params{};
    const kq_status_t st = kq_api_tunnel_init_set(brx_handle, &params);
    ASSERT_TRUE(st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ALREADY_INITIALIZED) << st;
}

kq_tunnel_id_t nve_tunnel(uint32_t type = KQ_TUNNEL_TYPE_NVE_VXLAN)
{
    kq_tunnel_attribute_t a{};
    a.type = type;
    a.direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
    a.encap_underlay_sip.version = 1;
    a.encap_underlay_sip.addr.ipv4.s_addr = htonl(0x0a000001);
    kq_tunnel_id_t id = 0;
    EXPECT_EQ(kq_api_tunnel_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &id), KQ_STATUS_SUCCESS);
    return id;
}

kq_tunnel_decap_key_t decap_key(uint32_t dip)
{
    kq_tunnel_decap_key_t k{};
    k.tunnel_type = KQ_TUNNEL_TYPE_NVE_VXLAN;
    k.underlay_dip.version = 1;
    k.underlay_dip.addr.ipv4.s_addr = htonl(dip);
    return k;
}

// Turns on hardware dumps and then the tunnel object before reading. The switches stay on, so a
// later read in the same test can go straight to the node.
std::string tunnel_node()
{
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/tunnel", "1"), 0);
    return kestd::zof_read("/run/hw/tunnel/all");
}

TEST_F(dump_test, tunnel_node_prints_each_tunnel_then_the_backend_decap_rules)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        ASSERT_NE(hal_brx_vpn_engine_get(b), nullptr);
        tunnel_module_on();
        const kq_tunnel_id_t id = nve_tunnel();
        // The two entries differ in their last member, 0 and 1, and only the second prints its
        // direction as decap.
        kq_tunnel_map_entry_t maps[2] = {{KQ_TUNNEL_TYPE_NVE_VXLAN, 20, 0, 1020, 0},
                                         {KQ_TUNNEL_TYPE_NVE_VXLAN, 10, 0, 1010, 1}};
        ASSERT_EQ(kq_api_tunnel_map_set(brx_handle, KQ_ACCESS_CMD_ADD, id, maps, 2), KQ_STATUS_SUCCESS);
        // Two rules the backend keeps, programmed in the chip.
        hal_brx_vpn_module_data *vpn = hal_brx_vpn_module_data_get(b);
        ASSERT_NE(vpn->decap_ht, nullptr);
        hal_brx_vpn_decap_entry rules[2]{};
        rules[0].key = decap_key(0x0a000002);
        rules[1].key = decap_key(0x0a000003);
        // Each rule goes to two places under the same key. The table entry tells the dump which
        // keys to ask for, and the chip entry supplies the data it reads back.
        for (hal_brx_vpn_decap_entry &r : rules) {
            kq_tunnel_decap_data_t data{};
            data.tunnel_id = id;
            data.action = 2;
            ASSERT_EQ(kq_api_tunnel_decap_rules_set(brx_handle, KQ_ACCESS_CMD_CREATE, &r.key, &data), KQ_STATUS_SUCCESS);
            ASSERT_EQ(hash_table_add(vpn->decap_ht, &r.key, sizeof r.key, &r), 1);
        }

        const std::string text = tunnel_node();
        // The table was given addresses inside the local array, so the entries are taken out
        // before that array goes out of scope. The text is already saved by then.
        for (hal_brx_vpn_decap_entry &r : rules)
            hash_table_delete(vpn->decap_ht, &r.key, sizeof r.key, nullptr);

        char head[64];
        std::snprintf(head, sizeof head, "   hw-tunnel-entry 0x%x:\n     tunnel-id : 0x%x\n", id, id);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check: nothing may come before the banner, and the first tunnel must follow the
        // header directly.
        EXPECT_EQ(text.rfind(std::string("#Hardware tunnel object dumps is enabled\n hw-tunnels:\n") + head, 0), 0u)
            << text;
        // The decapsulation rules come last and are indented by three spaces like a tunnel entry,
        // not by five like the blocks inside one, because they belong to the backend and not to a
        // single tunnel.
        EXPECT_TRUE(ascending(offsets(text, {"     hw-tunnel-attribute-entry:\n", "     hw-tunnel-counter:\n",
                                             "       hw-tunnel-nve-counter:\n", "     hw-tunnel-map-entries:\n",
                                             "       hw-tunnel-map-entry 0:\n", "       hw-tunnel-map-entry 1:\n",
                                             "     hw-tunnel-ttl-data:\n", "     hw-tunnel-hash-data:\n",
                                             "     hw-tunnel-cos-data:\n", "   hw-tunnel-decap-rules:\n"})))
            << text;
        // The colon directly after the name picks the inner record titles. The numbered headings,
        // such as "hw-tunnel-map-entry 0:", do not match.
        EXPECT_EQ(tunnel_count_of(text, "hw-tunnel-map-entry:\n"), 2u);
        EXPECT_NE(text.find("           direction : decap\n"), std::string::npos) << "the second map's direction";
        // One TTL block for each of the two directions, and one CoS block for each of the two
        // parameter types.
        EXPECT_EQ(tunnel_count_of(text, "hw-tunnel-ttl-data:\n"), 2u);
        EXPECT_EQ(tunnel_count_of(text, "hw-tunnel-cos-data:\n"), 2u);
        // The leading newline and the exact indent tie the match to a whole line.
        EXPECT_EQ(tunnel_count_of(text, "\n     hw-tunnel-decap-entry-data:\n"), 2u) << "each rule's data, not its key";
        EXPECT_EQ(text.find("hw-tunnel-decap-entry-key"), std::string::npos);
        // Settings are read per direction and parameter type; each rule by
        // its own key.
        EXPECT_EQ(testsupport::call_arg_nums_of("kq_api_tunnel_ttl_get", "dir"),
                  (std::vector<unsigned long long>{1, 2}));
        // Hash settings are read once, for field 1 alone, unlike the paired TTL and CoS reads.
        EXPECT_EQ(testsupport::call_arg_nums_of("kq_api_tunnel_hash_get", "field"),
                  (std::vector<unsigned long long>{1}));
        EXPECT_EQ(testsupport::call_arg_nums_of("kq_api_tunnel_cos_get", "param_type"),
                  (std::vector<unsigned long long>{0, 1}));
        // The rules are read in the order the hash table yields them, so the addresses are sorted
        // before comparing. The log holds them in network order, hence htonl on the expected side.
        std::vector<unsigned long long> dips = testsupport::call_arg_nums_of("kq_api_tunnel_decap_rules_get", "dip");
        std::sort(dips.begin(), dips.end());
        EXPECT_EQ(dips, (std::vector<unsigned long long>{htonl(0x0a000002), htonl(0x0a000003)}));
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    });
}

// The walk's ends: no tunnel at all prints the header alone (no rules
// either); a failing counter read ends that tunnel only; without a VPN
// module there is no rules block.
TEST_F(dump_test, tunnel_walk_ends_and_failures)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // Read before the tunnel module is switched on, and still no error line appears.
        EXPECT_EQ(tunnel_node(), "#Hardware tunnel object dumps is enabled\n hw-tunnels:\n");

        tunnel_module_on();
        const kq_tunnel_id_t first = nve_tunnel();
        const kq_tunnel_id_t second = nve_tunnel(12);
        // The first counter read after this belongs to the first tunnel, so the second tunnel's
        // read succeeds and serves as the comparison.
        ASSERT_EQ(kq_sim_fault_set("kq_api_tunnel_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
        const std::string text = kestd::zof_read("/run/hw/tunnel/all");
        char a[64], b[64];
        std::snprintf(a, sizeof a, "   hw-tunnel-entry 0x%x:\n", first);
        std::snprintf(b, sizeof b, "   hw-tunnel-entry 0x%x:\n", second);
        const size_t at_a = text.find(a), at_b = text.find(b);
        ASSERT_NE(at_a, std::string::npos);
        ASSERT_NE(at_b, std::string::npos);
        // Cuts out the first tunnel's part, up to the second tunnel's heading. This relies on
        // tunnels being printed in the order they were created.
        const std::string one = text.substr(at_a, at_b - at_a);
        EXPECT_NE(one.find(std::string("     ERROR_kq_api_tunnel_counter_get : ") + kq_status_str(KQ_STATUS_ERROR)),
                  std::string::npos);
        // Map entries follow the counters in the dump, so their absence shows that the rest of
        // this tunnel was skipped after the failure.
        EXPECT_EQ(one.find("hw-tunnel-map-entries"), std::string::npos) << one;
        const std::string two = text.substr(at_b);
        // Type 12 has a name in the type line but no attribute record of its own, so the attribute
        // block ends with the unsupported line while the tunnel's other blocks still print.
        EXPECT_NE(two.find("     hw-tunnel-attribute-entry:\n       tunnel-type : nve vxlan ipv6 (12)\n"
                           "       tunnel-direction : symmetric (3)\n       tunnel-type : unsupported\n"),
                  std::string::npos)
            << two;
        EXPECT_NE(two.find("hw-tunnel-nve-counter:"), std::string::npos) << "type 12 has NVE counters";
        // Only the decapsulation CoS block prints these, four underlay maps for each of four
        // overlay maps.
        EXPECT_EQ(tunnel_count_of(two, "underlay-ecn-map "), 16u);
        // The heading appears even with no rule to list and after a tunnel that failed.
        EXPECT_NE(text.find("   hw-tunnel-decap-rules:\n"), std::string::npos) << "the VPN module's table is empty";
    });
}

// Without a backend (so without its VPN module) the tunnels still print.
TEST_F(dump_test, no_vpn_module_no_decap_rules)
{
    isolated([&] {
        kq_api_handle_t h = 0;
        ASSERT_EQ(kq_api_open(nullptr, &h), KQ_STATUS_SUCCESS);
        // tunnel_module_on and nve_tunnel work on this global, which bring_up would otherwise have
        // set, so it must be assigned before they run.
        brx_handle = h;
        tunnel_module_on();
        nve_tunnel();
        captured c;
        hal_brx_hw_tunnels_print(c.out(), 0);
        const std::string text = c.text();
        EXPECT_NE(text.find("hw-tunnel-entry"), std::string::npos);
        EXPECT_EQ(text.find("hw-tunnel-decap-rules"), std::string::npos) << text;
    });
}

// The counter record names its tunnel's type, which decides whether it
// holds NVE counters; the chip fills it in and a read-and-clear keeps it.
TEST_F(dump_test, tunnel_counters_by_the_type_their_record_carries)
{
    struct row {
        uint32_t type;
        const char *type_line;
        bool nve;
    };
    // The name of a type and the choice of NVE counters are separate decisions. Type 9 prints as
    // invalid yet has the counters, while 0, 5 and 13 are invalid and have none.
    const row rows[] = {
        {0, "   tunnel-type : invalid (0)\n", false}, {1, "   tunnel-type : ip gre (1)\n", true},
        {5, "   tunnel-type : invalid (5)\n", false}, {8, "   tunnel-type : nve vxlan (8)\n", true},
        {9, "   tunnel-type : invalid (9)\n", true},  {12, "   tunnel-type : nve vxlan ipv6 (12)\n", true},
        {13, "   tunnel-type : invalid (13)\n", false},
    };
    for (const row &r : rows) {
        kq_tunnel_counter_t counter{};
        counter.type = r.type;
        counter.encap_packets = 7;
        captured c;
        hal_brx_hw_tunnel_counter_print(&counter, c.out(), 0);
        // A record without NVE counters ends in the unsupported line, and its encap_packets of 7
        // is not printed.
        const std::string tail = r.nve ? "   hw-tunnel-nve-counter:\n     encap-packets : 7\n"
                                         "     decap-packets : 0\n     decap-errors : 0\n     decap-discards : 0\n"
                                       : "   tunnel-type : unsupported\n";
        EXPECT_EQ(c.text(), std::string(" hw-tunnel-counter:\n") + r.type_line + tail) << r.type;
    }

    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        tunnel_module_on();
        const kq_tunnel_id_t id = nve_tunnel(12);
        kq_sim_tunnel_counter_add(id, 3);
        // The order matters: READ_CLEAR returns the 3 packets and resets them, so the READ after
        // it sees 0. The record is zeroed for each read, so the type 12 can come only from the
        // chip.
        for (kq_access_cmd_t cmd : {KQ_ACCESS_CMD_READ_CLEAR, KQ_ACCESS_CMD_READ}) {
            kq_tunnel_counter_t counter{};
            ASSERT_EQ(kq_api_tunnel_counter_get(brx_handle, cmd, id, &counter), KQ_STATUS_SUCCESS);
            EXPECT_EQ(counter.type, 12u) << cmd;
            EXPECT_EQ(counter.encap_packets, cmd == KQ_ACCESS_CMD_READ ? 0u : 3u);
        }
    });
}

// The one-line printers' values, and the records' fixed text.
TEST(tunnel_print, value_lines)
{
    using fn = void (*)(uint32_t, zof_out *, uint32_t);
    struct row {
        fn print;
        uint32_t value;
        const char *want;
    };
    // Most printers are tried with a known value, an unknown one or both. Type and direction
    // repeat the number in parentheses, while the others print only the word, so an unknown value
    // there leaves no trace of what it was. The valid range need not start at 1: for the DSCP
    // rewrite 1 is invalid and 3 is enable.
    const row rows[] = {
        {hal_brx_hw_tunnel_type_print, 1, " tunnel-type : ip gre (1)\n"},
        {hal_brx_hw_tunnel_type_print, 9, " tunnel-type : invalid (9)\n"},
        {hal_brx_hw_tunnel_type_print, 12, " tunnel-type : nve vxlan ipv6 (12)\n"},
        {hal_brx_hw_tunnel_direction_print, 3, " tunnel-direction : symmetric (3)\n"},
        {hal_brx_hw_tunnel_direction_print, 0, " tunnel-direction : invalid (0)\n"},
        {hal_brx_hw_tunnel_ttl_cmd_print, 2, " ttl-cmd : copy\n"},
        {hal_brx_hw_tunnel_ttl_cmd_print, 3, " ttl-cmd : invalid\n"},
        {hal_brx_hw_tunnel_hash_field_type_print, 2, " tunnel-hash-field-type : ipv6 flow label\n"},
        {hal_brx_hw_tunnel_hash_command_print, 0, " tunnel-hash-cmd : invalid\n"},
        {hal_brx_hw_tunnel_cos_param_type_print, 1, " tunnel-cos-param-type : decap\n"},
        {hal_brx_hw_cos_dscp_rewrite_print, 1, " cos-dscp-rewrite : invalid\n"},
        {hal_brx_hw_cos_dscp_rewrite_print, 3, " cos-dscp-rewrite : enable\n"},
        {hal_brx_hw_tunnel_cos_dscp_action_print, 2, " tunnel-cos-dscp-action : set\n"},
        {hal_brx_hw_tunnel_cos_dscp_action_print, 4, " tunnel-cos-dscp-action : invalid\n"},
        {hal_brx_hw_tunnel_underlay_domain_type_print, 2, " underlay-domain-type : invalid\n"},
    };
    for (const row &r : rows) {
        captured c;
        r.print(r.value, c.out(), 0);
        EXPECT_EQ(c.text(), r.want) << r.value;
    }
}

TEST(tunnel_print, attribute_records_by_type)
{
    struct row {
        uint32_t type;
        const char *want; // the line after the type and direction lines
    };
    // There are three outcomes: a record for the type, the unsupported line for 12, and the
    // invalid-type line for 5. Types 0 and 9 print a record here, although the type line calls
    // both of them invalid.
    const row rows[] = {
        {0, "   hw-tunnel-ipinip-p2p-attribute-entry:\n"},
        {1, "   hw-tunnel-ipinip-p2p-attribute-entry:\n"},
        {9, "   hw-tunnel-nve-attribute-entry:\n"},
        {11, "   hw-tunnel-nve-attribute-entry:\n"},
        {12, "   tunnel-type : unsupported\n"},
        {5, "   attr-type : invalid-type 5\n"},
    };
    for (const row &r : rows) {
        kq_tunnel_attribute_t a{};
        a.type = r.type;
        a.direction = 2;
        captured c;
        hal_brx_hw_tunnel_attribute_print(&a, c.out(), 0);
        const std::string text = c.text();
        const size_t at = text.find("   tunnel-direction : decap (2)\n");
        ASSERT_NE(at, std::string::npos) << text;
        // 32 is the length of the direction line searched for above, newline included, so the
        // comparison starts on the line after it. It must change if that line does. Only as many
        // characters as the expected line has are compared.
        EXPECT_EQ(text.substr(at + 32, std::strlen(r.want)), r.want) << r.type;
    }

    // The mode names are taken from the SDK's own string functions, so what is fixed here is the
    // layout: the uneven alignment of the colons, the parentheses around the reserved bits mode
    // and the empty line at the end.
    kq_tunnel_attribute_t nve{};
    nve.decap_underlay_rif = 7;
    nve.decap_vlan_tag_mode = 2;
    nve.decap_egress_ethertype_set = 1;
    nve.decap_reserved_bits_mode = 1;
    captured d;
    hal_brx_hw_tunnel_nve_decap_attribute_print(&nve, d.out(), 0);
    EXPECT_EQ(d.text(), std::string(" hw-tunnel-nve-decap-attribute-entry:\n"
                                    "   underlay-rif         : 7\n"
                                    "   vlan tag mode        : ") +
                            kq_vlan_tag_mode_str(2) + "\n   egress ethertype set : 1\n   reserved bits mode : (" +
                            kq_tunnel_nve_reserved_bits_mode_str(1) + ")\n\n");

    kq_tunnel_ipinip_attribute_t gre{};
    gre.gre_mode = 3;
    gre.gre_key = 0x2a;
    // 5 prints as yes, so the field is read as zero or not zero and is not compared with 1. The
    // key above it prints in hex.
    gre.decap_gre_check_key = 5;
    gre.underlay_domain_type = 1;
    captured g;
    hal_brx_hw_tunnel_ipinip_p2p_attribute_print(&gre, g.out(), 0);
    const std::string gt = g.text();
    EXPECT_NE(gt.find("     gre-mode : invalid\n     gre-key : 0x2a\n   decap:\n     gre-check-key : yes\n"),
              std::string::npos)
        << gt;
    EXPECT_NE(gt.find("   underlay-domain-type : rif\n"), std::string::npos);
}

// Decapsulation CoS prints four overlay maps of four underlay maps, all at
// one column; encapsulation four maps; the decap key's fields by type.
TEST(tunnel_print, cos_maps_and_decap_key)
{
    // param_type alone chooses which maps are printed. The same record is printed three times with
    // only that member changed: 1 gives the decapsulation maps, 0 the encapsulation maps and 2
    // neither.
    kq_tunnel_cos_data_t cos{};
    cos.param_type = 1;
    cos.dscp_rewrite = 2;
    captured c;
    hal_brx_hw_tunnel_cos_data_print(&cos, c.out(), 0);
    const std::string text = c.text();
    EXPECT_EQ(tunnel_count_of(text, "\n     overlay-ecn-map "), 4u);
    EXPECT_EQ(tunnel_count_of(text, "\n     underlay-ecn-map "), 16u);
    // Each of the 4 x 4 = 16 underlay maps carries its own trap priority, one level deeper than
    // its heading.
    EXPECT_EQ(tunnel_count_of(text, "\n       trap-prio : 0\n"), 16u);
    EXPECT_NE(text.find("   cos-dscp-rewrite : disable\n"), std::string::npos);
    cos.param_type = 0;
    captured e;
    hal_brx_hw_tunnel_cos_data_print(&cos, e.out(), 0);
    EXPECT_EQ(tunnel_count_of(e.text(), "ecn-encap-map "), 4u);
    cos.param_type = 2;
    captured n;
    hal_brx_hw_tunnel_cos_data_print(&cos, n.out(), 0);
    EXPECT_EQ(n.text().find("ecn"), std::string::npos) << "no maps for an unknown type";

    // The value also indexes want[] below, so a new value here needs an entry there. 0 and 1
    // select the key's fields, and 2 stands for a value outside the known ones, which still prints
    // the router id after it.
    for (uint32_t fields : {0u, 1u, 2u}) {
        kq_tunnel_decap_key_t k{};
        k.tunnel_type = 1;
        k.key_fields_type = fields;
        k.underlay_vrid = 3;
        captured kc;
        hal_brx_hw_tunnel_decap_entry_key_print(&k, kc.out(), 0);
        const char *want[] = {"dip", "dip|sip", "invalid"};
        EXPECT_NE(kc.text().find(std::string("   tunnel-decap-key : ") + want[fields] + "\n   underlay-router-id : 3\n"),
                  std::string::npos)
            << kc.text();
    }
}

} // namespace
} // namespace dump
