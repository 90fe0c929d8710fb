// The overlay record printers: logical VPNs, VPN tunnels with their child
// tables, VNI maps, decapsulation rules and the GRE records.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <hash_table.h>

#include "backend/brx/overlay/hal_brx_gre.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "backend/brx/show/hal_brx_vpn_record_print.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// Comparing the sizes first keeps text.size() - tail.size() from wrapping below zero when the tail
// is the longer string. An empty tail matches every text.
bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Returned by value with all else zero, so the child-table pointers are null and a caller adds
// just the tables it wants printed. DSCP actions 4 and 9 are both expected to print as "invalid",
// which exercises the fallback name in the two directions.
hal_brx_vpn_tunnel_entry nve()
{
    hal_brx_vpn_tunnel_entry t{};
    t.key = {KQ_TUNNEL_TYPE_NVE_VXLAN, KQ_TUNNEL_DIRECTION_SYMMETRIC, 0, 0};
    t.ln_type = 1;
    t.tunnel_id = 0x11;
    t.ttl = 64;
    t.flags = 1;
    t.dscp.encap_action = 4;
    t.dscp.decap_action = 9;
    return t;
}

const char *const kTunnelInfo = " vpn-tunnel-entry -\n"
                                "   tunnel-type : nve vxlan (8)\n"
                                "   tunnel-direction : symmetric (3)\n"
                                "   router-id 0\n";

TEST(vpn_record_print, tunnel_entries_and_their_child_tables)
{
    hal_brx_vpn_tunnel_entry t = nve();
    captured bare;
    uint64_t total = 0;
    hal_brx_vpn_tunnel_entry_print(&t, bare.out(), 0, &total);
    const std::string info = bare.text();
    // rfind with position 0 can match only at the very start, so a result of 0 means the output
    // begins with the expected text. The other prefix checks here work the same way.
    EXPECT_EQ(info.rfind(kTunnelInfo, 0), 0u) << info;
    EXPECT_NE(info.find("   ln-type VXLAN\n   tunnel-id 0x11\n   ttl 64\n   ttl-set yes\n   vxlan-dscp-info -\n"
                        "     encap-dscp-action invalid\n     encap-dscp-value 0\n     decap-dscp-action invalid\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(info.find("tunnel-users"), std::string::npos) << "no child table, no header";
    EXPECT_EQ(total, sizeof(t));

    // Empty tables print their headers alone, in order, at the tunnel's column.
    t.ln_user_ht = hash_table_alloc(4);
    t.map_ht = hash_table_alloc(4);
    t.nexthop_ht = hash_table_alloc(4);
    t.isolate_ht = hash_table_alloc(4);
    t.underlay_sip_user_ht = hash_table_alloc(4);
    captured empty;
    // Passing no total checks that the printer works without a byte counter.
    hal_brx_vpn_tunnel_entry_print(&t, empty.out(), 0, nullptr);
    // The expected text reuses the output of the bare tunnel, so adding empty tables must leave
    // the tunnel's own lines unchanged and append five headers after them.
    EXPECT_EQ(empty.text(), info + " tunnel-users -\n tunnel-map-entries -\n tunnel-nexthop-entries -\n"
                                   " tunnel-isolate-ports-entries -\n tunnel-underlay-sip-users -\n");

    // A user counts as a tunnel entry under the users, as a logical VPN
    // under the underlay-address users.
    hal_brx_logical_vpn_entry user{};
    user.key = {1, 0x64};
    // Set by hand and printed as stored, in eight hex digits: 0x1000064 appears as 01000064. The
    // bar-separated parts after it match the key, 1 as VXLAN and 0x64 as 00000064.
    user.vpn_id = 0x1000064;
    hash_table_add(t.ln_user_ht, &user.key, sizeof user.key, &user);
    hash_table_add(t.underlay_sip_user_ht, &user.key, sizeof user.key, &user);
    const uint32_t lid = 0x10002;
    hash_table_add(t.isolate_ht, &lid, sizeof lid, const_cast<uint32_t *>(&lid));
    hal_brx_vpn_map_entry map{};
    map.key.vid = 10;
    map.ln_key = 0x64;
    map.ln_type = 7;
    // Flags of 2 leave the lowest bit clear and "created no" is expected, so a printer that took
    // any non-zero flags as created would fail.
    map.flags = 2;
    hash_table_add(t.map_ht, &map.key, sizeof map.key, &map);
    captured full;
    // Cleared because it still holds sizeof(t) from the bare print, which would spoil the sum
    // checked at the end.
    total = 0;
    hal_brx_vpn_tunnel_entry_print(&t, full.out(), 0, &total);
    // The captured text outlives the tables, so they can go before the checks. The five pointers
    // in t are stale from here on, so t must not be printed again.
    for (hash_table_t *h : {t.ln_user_ht, t.map_ht, t.nexthop_ht, t.isolate_ht, t.underlay_sip_user_ht})
        hash_table_free(h);
    const std::string text = full.text();
    EXPECT_NE(text.find(" tunnel-users -\n   vpn-id|key 01000064|VXLAN|00000064\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" tunnel-map-entries -\n   vpn-map-entry -\n     vlan-id 10\n     ln-key 0x64\n"
                        "     ln-type 0x7\n     created no\n     hw-tunnel-map-entry:\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" tunnel-isolate-ports-entries -\n   logical-port-id 0x10002\n"), std::string::npos);
    EXPECT_NE(text.find(" tunnel-underlay-sip-users -\n   vpn-id|key 01000064|VXLAN|00000064\n"), std::string::npos);
    // The tunnel counts once for itself and once more for the user printed as a tunnel entry. The
    // map, the four-byte port id and the underlay-address user add one record each, and the empty
    // next-hop table adds nothing.
    EXPECT_EQ(total, 2 * sizeof(t) + sizeof(map) + sizeof(uint32_t) + sizeof(user));
}

TEST(vpn_record_print, logical_vpns)
{
    hal_brx_vpn_tunnel_entry t = nve();
    hal_brx_logical_vpn_entry l{};
    // Type 7 has no printed name, so the text before the bar in "vpn-key |0000000a" is empty, and
    // 10 follows as eight hex digits.
    l.key = {7, 10};
    l.vpn_id = 0x70000a;
    l.tunnel = &t;
    l.address_family = 0;
    const uint32_t local = htonl(0x0a000001);
    // Only the first four bytes are filled, 0a 00 00 01 on any host thanks to htonl. The rest stay
    // zero, which the later IPv6 check relies on.
    std::memcpy(l.local_ip, &local, 4);
    l.admin_vid = 10;
    l.flags = HAL_BRX_LVPN_ARP_SUPPRESS | HAL_BRX_LVPN_FLOOD_PENDING;
    l.ttl = 32;
    l.tunnel_attr.type = KQ_TUNNEL_TYPE_NVE_VXLAN;
    printed p = print_with(hal_brx_logical_vpn_entry_zof_print_callback, nullptr, &l);
    EXPECT_EQ(p.text.rfind(std::string(" logical-vpn-entry -\n   vpn-key |0000000a\n   vpn-id 0x0070000a\n") +
                               "   vpn-tunnel-entry -\n",
                           0),
              0u)
        << p.text;
    EXPECT_NE(p.text.find("   local-ip 10.0.0.1\n   anycast-ip 0.0.0.0\n   admin-vlan-id 10\n"
                          "   operational-vlan-id 0\n   vlan-proto 0x0\n   learn-enabled no\n   pevra-dual-link no\n"
                          "   oper-up no\n   arp-suppress enabled\n   flood-group-mapped no\n"
                          "   flood-group-update-pending yes\n   address-family ipv6\n   ttl 32\n   vxlan-dscp-info -\n"),
              std::string::npos)
        << p.text;
    EXPECT_NE(p.text.find("   hw-tunnel-attribute-entry:\n"), std::string::npos);
    // The tunnel reached through the pointer is counted along with the VPN itself.
    EXPECT_EQ(p.total, sizeof(l) + sizeof(t));
    // With family 10 the same bytes are read as an IPv6 address: 0a00:0001 followed by zeros
    // prints as a00:1::.
    l.address_family = 10;
    l.tunnel = nullptr;
    printed six = print_with(hal_brx_logical_vpn_entry_zof_print_callback, nullptr, &l);
    EXPECT_NE(six.text.find("   local-ip a00:1::\n"), std::string::npos) << six.text;
}

TEST(vpn_record_print, decap_rules_gre_records_and_ports)
{
    hal_brx_vpn_decap_entry decap{};
    decap.flags = 2;
    decap.ln_key_ht = hash_table_alloc(4);
    hal_brx_vpn_decap_user user{};
    user.ln_key = 100;
    // The whole record serves as the key, not ln_key alone.
    hash_table_add(decap.ln_key_ht, &user, sizeof user, &user);
    printed d = print_with(hal_brx_vpn_decap_entry_zof_print_callback, nullptr, &decap);
    hash_table_free(decap.ln_key_ht);
    EXPECT_EQ(d.text.rfind(" vpn-decap-entry -\n   created no\n   hw-tunnel-decap-entry-data:\n", 0), 0u) << d.text;
    // The leading newline pins the indentation to exactly five spaces; without it, a more deeply
    // indented line would match too.
    EXPECT_NE(d.text.find("\n     vpn-decap-user-entry -\n       ln-key 100\n       underlay-sip "), std::string::npos)
        << d.text;
    EXPECT_EQ(d.text.find("hw-tunnel-decap-entry-key"), std::string::npos);
    EXPECT_EQ(d.total, sizeof(decap) + sizeof(user));

    hal_brx_gre_tunnel_decap_entry gd{};
    gd.key = {1, 42};
    // Unlike the flags of 2 above, a created field of 2 is expected to print "yes".
    gd.created = 2;
    printed g = print_with(hal_brx_gre_tunnel_decap_entry_zof_print_callback, nullptr, &gd);
    EXPECT_EQ(g.text.rfind(" gre-tunnel-decap-entry -\n   tunnel-type : ip gre (1)\n   output-ifindex 42\n"
                           "   hw-tunnel-decap-entry-key:\n",
                           0),
              0u)
        << g.text;
    EXPECT_TRUE(ends_with(g.text, "   created yes\n \n")) << g.text;
    EXPECT_EQ(g.total, sizeof(gd));

    hal_brx_gre_tunnel_entry gt{};
    gt.key = {1, 42};
    gt.tunnel_id = 3;
    const uint32_t sip = htonl(0x0a000001), dip = htonl(0x0a000002);
    std::memcpy(gt.ulay_local_ip, &sip, 4);
    std::memcpy(gt.ulay_remote_ip, &dip, 4);
    gt.ttl = 255;
    gt.overlay_info.rif = 9;
    gt.overlay_info.ifindex = 42;
    gt.attr.type = 1;
    printed t = print_with(hal_brx_gre_tunnel_entry_zof_print_callback, nullptr, &gt);
    // The fields under overlay-info stay at column three, level with their header, while those
    // under tunnel-info are indented two further.
    EXPECT_EQ(t.text.rfind(" gre-tunnel-entry -\n   tunnel-type : ip gre (1)\n   output-ifindex 42\n   tunnel-id 0x3\n"
                           "   tunnel-info -\n     underlay-sip 10.0.0.1\n     underlay-dip 10.0.0.2\n"
                           "     pmtu-disc 0\n     ttl 255\n   overlay-info -\n   ip 0.0.0.0\n   router-id 0\n"
                           "   rif 9\n   ifindex 42\n   hw-tunnel-attribute-entry:\n",
                           0),
              0u)
        << t.text;
    printed o = print_with(hal_brx_gre_tunnel_overlay_info_entry_zof_print_callback, nullptr, &gt.overlay_info);
    // This record has no hardware section, so its full text can be compared, down to the closing
    // line that holds a single space.
    EXPECT_EQ(o.text, " gre-tunnel-overlay-info-entry -\n   ip 0.0.0.0\n   router-id 0\n   rif 9\n   ifindex 42\n \n");
    EXPECT_EQ(o.total, sizeof(gt.overlay_info));

    // The id has its top bit set, so printing it as a signed number would fail the check below.
    hal_brx_vpn_port_entry port{4, 0x80000001, 2};
    captured pc;
    uint64_t total = 0;
    hal_brx_vpn_port_entry_print(&port, pc.out(), 0, &total);
    const std::string pt = pc.text();
    EXPECT_EQ(pt.rfind(" vpn-port-entry -\n", 0), 0u);
    EXPECT_TRUE(ends_with(pt, "   port-logical-id 0x80000001\n   ref-count 2\n")) << pt;
    EXPECT_EQ(total, sizeof(port));
}

} // namespace
} // namespace dump
