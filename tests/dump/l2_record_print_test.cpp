// The layer-2, bond and interface record printers: fixed text, the parts
// left out when absent, the VLAN bitmaps and the running byte total.
#include <cstdlib>
#include <cstring>
#include <string>

#include <hash_table.h>
#include <kestd_test.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "backend/brx/l2/hal_brx_l2_stg.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/show/hal_brx_if_record_print.h"
#include "backend/brx/show/hal_brx_l2_record_print.h"
#include "backend/brx/show/hal_brx_port_info_print.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "dump_fixture.h"

namespace dump {
namespace {

// Fills layer-2, bond and interface records by hand, runs their printers and compares text and
// byte totals. Some printers are reached as table callbacks through print_with; others are called
// directly, writing to a captured stream and adding to a total the test owns. The tests fill the
// hash tables the printers walk and free them once the printing is done. Where the text is not
// compared whole, prefix, tail and count checks stand in. One test brings up a backend instead, to
// check the size of the bitmaps the printers read.
bool l2_ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Moves on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
// The sibling checks rely on it for lines that repeat at different indents.
size_t l2_count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Sets bit v % 64 of word v / 64: VLAN 1000 lands in word 15, bit 40. The one is 64 bits wide
// because a plain int could not be shifted that far. With 64 words, v has to stay below 4096.
void set_vlan(uint64_t *words, uint32_t v)
{
    words[v / 64] |= uint64_t{1} << (v % 64);
}

// next_set_bit gives the first set bit at or after the start, or the limit when none is left. The
// VLANs cover both ends, the step from one word to the next (63 and 64) and a run of empty words
// before 1000.
TEST(l2_record_print, next_set_bit_walks_64_words_and_stops_at_4096)
{
    uint64_t words[64] = {};
    for (uint32_t v : {0u, 63u, 64u, 1000u, 4095u})
        set_vlan(words, v);
    std::vector<uint32_t> seen;
    // Each search starts at v + 1, as starting at v would find the same bit for ever. After 4095
    // it starts at the limit itself and must return 4096 without looking for a word 64.
    for (uint32_t v = hal_brx::show::next_set_bit(words, 4096, 0); v != 4096;
         v = hal_brx::show::next_set_bit(words, 4096, v + 1))
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 63, 64, 1000, 4095}));
    EXPECT_EQ(hal_brx::show::next_set_bit(words, 4096, 4096), 4096u);

    // A byte bitmap longer than 4096 bits shows nothing above 4095; a
    // shorter one is never read past its end.
    const int32_t long_bits = 8999;
    // 8999 bits round up to 1125 bytes. Bit 4095 is the top bit of byte 511, the last one that
    // fits in 64 words; bit 5000 is the lowest of byte 625 and has to be dropped.
    std::vector<uint8_t> bits((long_bits + 7) / 8, 0);
    bits[4095 / 8] |= 1u << (4095 % 8);
    bits[5000 / 8] |= 1u << (5000 % 8);
    // Left unset on purpose of the check: vlan_words_of has to write all 64 words, or stray bits
    // would print as VLANs.
    uint64_t w[64];
    hal_brx::show::vlan_words_of(bits.data(), long_bits, w);
    captured c;
    hal_brx::show::vlan_lines_print(w, c.out(), 0, "vid %d\n");
    EXPECT_EQ(c.text(), " vid 4095\n");
    uint8_t short_bits[2] = {0xff, 0x01}; // 9 bits
    // Bits 0 to 8 are set, so nine lines are due. w still holds 4095 from the call before; a tenth
    // line would mean the words past the short bitmap were not cleared.
    hal_brx::show::vlan_words_of(short_bits, 9, w);
    captured s;
    hal_brx::show::vlan_lines_print(w, s.out(), 0, "vid %d\n");
    EXPECT_EQ(l2_count_of(s.text(), "vid "), 9u);
}

TEST(l2_record_print, bonds_print_members_twice_and_count_them_twice)
{
    hal_brx_port_info_entry port{};
    std::snprintf(port.linux_intf, sizeof port.linux_intf, "swp3");
    hal_brx_bond_member_entry member{};
    member.port = &port;
    member.flags = 0x5;
    // Its port pointer stays null, so the printer has to stop after the flags.
    hal_brx_bond_member_entry bare{};
    bare.flags = 0x1;
    hal_brx_bond_info_entry bond{};
    bond.bond_id = 4;
    bond.lag_id = 0x10000004;
    std::snprintf(bond.name, sizeof bond.name, "bond4");
    // Just the value 1 prints as Y; 2 prints as N, the same as 0.
    bond.accepted_frame_types = {1, 0, 2};
    // The figure after the slash is the low bit of the second number: 2 gives 0, while 3 and 1
    // give 1.
    bond.storm_ctrl[0] = {1000, 2};
    bond.storm_ctrl[1] = {2000, 3};
    bond.storm_ctrl[2] = {3000, 1};
    bond.rep_member = &member;
    bond.members = hash_table_alloc(4);
    const uint32_t k1 = 1, k2 = 2;
    hash_table_add(bond.members, &k1, sizeof k1, &member);
    hash_table_add(bond.members, &k2, sizeof k2, &bare);

    printed p = print_with(hal_brx_bond_info_entry_zof_print_callback, nullptr, &bond);
    hash_table_free(bond.members);
    // rfind with position 0 can match at the very start alone, which makes this a prefix check. It
    // stops at the representative, because the order in which the table hands out its members is
    // left open.
    EXPECT_EQ(p.text.rfind(" bond-info-entry bond4 -\n   bond-id 4\n   lag-id 0x10000004\n   is_redirected 0\n"
                           "   redirect lag 0x0\n   accepted-frame-types U:Y P:N T:N\n"
                           "   storm-control BC:1000/0 MC:2000/1 DLF:3000/1\n   representative-member -\n"
                           "     bond-member -\n",
                           0),
              0u)
        << p.text;
    EXPECT_EQ(l2_count_of(p.text, "bond-member -\n"), 3u) << "the representative, then both members";
    EXPECT_NE(p.text.find("   bond-member -\n     flags 0x1\n"), std::string::npos) << "no port record: flags only";
    // One bond, three member prints, and the member's port record twice.
    uint64_t port_total = 0;
    captured scratch;
    // Measuring the port with its own printer keeps the sum right should that printer count more
    // than the bare record.
    hal_brx_port_info_entry_print(&port, scratch.out(), 0, &port_total);
    EXPECT_EQ(p.total, sizeof(bond) + 3 * sizeof(member) + 2 * port_total);
}

TEST(l2_record_print, small_layer2_records)
{
    hal_brx_vfid_entry vfid{};
    vfid.vfid = 8;
    vfid.bridge_id = 10;
    vfid.vlan = 100;
    hal_brx_vfid_entry wide{};
    wide.vfid = 9;
    // The bridge id is padded to four digits but not cut: 10 prints as 0010 and 12345 in full.
    wide.bridge_id = 12345;
    wide.vlan = 4094;
    hal_brx_bridge_vlan_vfid map{};
    map.vlan = 20;
    map.bridge_id = 3;
    map.vfid = 77;
    // The values follow the struct's order, with the MAC first, while the printer puts the VLAN
    // line first.
    hal_brx_vlan_learned_l3mac_entry l3mac{{0, 1, 2, 3, 4, 5}, 30, 0, 0x10001, 0x1234};
    // The two printers read counter_type by different codes: 4 is invalid for a bridge but packets
    // and bytes for a vport, and 6 is packets for a bridge but invalid for a vport. The bridge key
    // 0x10008 also prints as 8, without its upper part, while the vport id prints whole.
    hal_brx_stats_counter_entry bridge_ctr{0x10008, 4, 0x99};
    hal_brx_stats_counter_entry vport_ctr{0x20000001, 4, 0x98};

    captured c;
    uint64_t total = 0;
    hal_brx_vfid_entry_print(&vfid, c.out(), 0, &total);
    hal_brx_vfid_entry_print(&wide, c.out(), 0, &total);
    hal_brx_bridge_vlan_vfid_print(&map, c.out(), 0, &total);
    hal_brx_vlan_learned_l3mac_entry_print(&l3mac, c.out(), 0, &total);
    hal_brx_stats_bridge_vfid_entry_zof_print(&bridge_ctr, c.out(), 0);
    hal_brx_stats_vport_entry_zof_print(&vport_ctr, c.out(), 0);
    bridge_ctr.counter_type = 6;
    vport_ctr.counter_type = 6;
    hal_brx_stats_bridge_vfid_entry_zof_print(&bridge_ctr, c.out(), 0);
    hal_brx_stats_vport_entry_zof_print(&vport_ctr, c.out(), 0);
    EXPECT_EQ(c.text(), " vfid-entry:\n   vfid-00000008 : bridge_id-0010 vlan-0100\n"
                        " vfid-entry:\n   vfid-00000009 : bridge_id-12345 vlan-4094\n"
                        " bridge_id, vlan to vfid mapping:\n   bridge_id-0003, vlan-0020 : vfid-00000077\n"
                        " vlan-learned-l3mac -\n   vlan 30\n   mac 00:01:02:03:04:05\n   logical-id 0x10001\n"
                        "   stamp-us 0x1234\n"
                        " vfid-stat-entry 8 -\n   bridge-vfid 0x8\n   counter-type invalid\n   counter-id 0x99\n"
                        " vport-stat-entry 0x20000001 -\n   vport-lid 0x20000001\n   counter-type packets and bytes\n"
                        "   counter-id 0x98\n"
                        " vfid-stat-entry 8 -\n   bridge-vfid 0x8\n   counter-type packets\n   counter-id 0x99\n"
                        " vport-stat-entry 0x20000001 -\n   vport-lid 0x20000001\n   counter-type invalid\n"
                        "   counter-id 0x98\n");
    // One total runs through all the calls. The counter printers take no total, so their records
    // are missing from the sum.
    EXPECT_EQ(total, 2 * sizeof(vfid) + sizeof(map) + sizeof(l3mac));
}

TEST(l2_record_print, layer2_mac_table_entry)
{
    hal_brx_l2_mac_table_entry e{};
    const uint8_t mac[6] = {0x0c, 0x42, 0xa1, 0, 0, 7};
    std::memcpy(e.key.mac, mac, sizeof mac);
    e.key.bridge_id = 4;
    e.key.vlan = 30;
    e.dest.type = HAL_IF_TYPE_BOND;
    e.dest.id = 3;
    e.type = 2;
    e.flags = 0x20;
    // The interface text comes from the same helper the key type has, so this test does not fix
    // how a bond is named.
    char dest[256] = {};
    hal_if_key_to_str(&e.dest, dest);

    captured c;
    uint64_t total = 0;
    // Indent 2 moves each line two columns right, so the header starts after three spaces and its
    // fields after five.
    hal_brx_l2_mac_table_entry_print(&e, c.out(), 2, &total);
    EXPECT_EQ(c.text(), std::string("   l2-mac-table-entry -\n     l2-mac-key 30|4|0c:42:a1:00:00:07\n") +
                            "     l2-mac-if " + dest + "\n     l2-mac-type 2\n     l2-mac-flags 0x20\n");
    EXPECT_EQ(total, sizeof e);
}

TEST(l2_record_print, spanning_tree_groups)
{
    // Serves as the nested group: type 9 is unknown and prints as invalid, method 0 prints as slow
    // path. It has no bitmap, ports or further group, so those headers are absent from its part of
    // the text.
    hal_brx_vlan_stg_mapping_entry inner{};
    inner.shared_key.type = 9;
    inner.stg = 3;
    hal_brx_vlan_stg_mapping_entry stg{};
    stg.shared_key.method = 1;
    stg.shared_key.mst_id = 2;
    stg.shared_key.type = HAL_BRX_STG_TYPE_L2;
    stg.stg = 5;
    stg.flags = 0x10;
    std::vector<uint8_t> bits((8999 + 7) / 8, 0);
    bits[4095 / 8] |= 1u << (4095 % 8);
    bits[5000 / 8] |= 1u << (5000 % 8);
    stg.vlans.nbits = 8999;
    stg.vlans.bits = bits.data();
    // An empty table still prints its ports header, with no lines below it.
    stg.ports = hash_table_alloc(4);
    stg.vlan_aware_stg = &inner;

    captured c;
    uint64_t total = 0;
    hal_brx_vlan_stg_mapping_entry_print(&stg, c.out(), 0, &total);
    EXPECT_EQ(c.text(), " vlan-stg-mapping-entry -\n   shared-key -\n     method fast path\n     mst-id 2\n"
                        "     stg-type l2\n   stg-group-index 5\n   flags 0x10\n vlans -\n   vid 4095\n ports -\n"
                        " vlan-aware-stg -\n   vlan-stg-mapping-entry -\n     shared-key -\n       method slow path\n"
                        "       mst-id 0\n       stg-type invalid\n     stg-group-index 3\n     flags 0x0\n");
    EXPECT_EQ(total, 2 * sizeof(stg));
    // The port id serves as key and as value, and the value's four bytes join the total once it is
    // printed.
    const uint32_t lid = 0x10003;
    hash_table_add(stg.ports, &lid, sizeof lid, const_cast<uint32_t *>(&lid));
    stg.vlans.bits = nullptr;
    stg.vlan_aware_stg = nullptr;
    captured p;
    total = 0;
    hal_brx_vlan_stg_mapping_entry_print(&stg, p.out(), 0, &total);
    hash_table_free(stg.ports);
    // Taking the text from the ports header to the end also shows that nothing follows when there
    // is no nested group. Were the header missing, substr would throw instead of comparing.
    EXPECT_EQ(p.text().substr(p.text().find(" ports")), " ports -\n   logical-port-id 0x10003\n");
    EXPECT_EQ(total, sizeof(stg) + sizeof(uint32_t));
}

TEST(l2_record_print, bridges_and_their_vpn_ids)
{
    hal_brx_bridge_info_entry br{};
    std::snprintf(br.name, sizeof br.name, "br0");
    br.bridge_id = 5;
    br.flags = HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
    br.mcast_snooping = 1;
    br.mac_ageing_time = 1800;
    br.vpn_ht = hash_table_alloc(4);
    const uint32_t vpn = 0x1000064;
    hash_table_add(br.vpn_ht, &vpn, sizeof vpn, const_cast<uint32_t *>(&vpn));
    printed p = print_with(hal_brx_bridge_info_entry_zof_print_callback, nullptr, &br);
    hash_table_free(br.vpn_ht);
    EXPECT_EQ(p.text, " bridge-info-entry [br0] -\n   bridge-id 5\n   mtu 0\n   vni 0\n   vpn-id 0x0\n"
                      "   bridge-vlan 0\n   fid-count 0\n   vlan-proto 0x0\n   bridge-vlan-mapped no\n"
                      "   bridge-vlan-aware yes\n   fwd-state 0\n   router-mac 00:00:00:00:00:00\n"
                      "   mcast-snooping enabled\n   has-access-ports no\n   mac-ageing-time 1800\n"
                      "   bridge-vpn-info -\n     vpn-id 0x1000064\n \n");
    EXPECT_EQ(p.total, sizeof(br) + sizeof(uint32_t));
}

// Every owner of a VLAN bitmap the printers read as 64 words makes it with
// at least 4096 bits, so no read runs past one.
TEST_F(dump_test, vlan_bitmaps_hold_4096_bits)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        // A failed ASSERT returns from the lambda alone and skips the destroy calls further down.
        ASSERT_NE(b, nullptr);
        hal_if_key key{HAL_IF_TYPE_PORT, 1, 0, 0, {}};
        hal_brx_if_t *ifp = hal_brx_ifp_create(b, &key);
        ASSERT_NE(ifp, nullptr);
        hal_brx_ifp_pgm_vid_bmp_need_create(b, ifp);
        // A longer bitmap is fine, such as the 8999 bits used above; a shorter one would end
        // before word 63.
        EXPECT_GE(ifp->pgm.vid_bmp.nbits, 4096);
        // These two are arrays inside the record, so their size can be checked when compiling.
        static_assert(sizeof(ifp->hal_if.br_vlan_info.vlans) * 8 >= 4096);
        static_assert(sizeof(ifp->hal_if.br_vlan_info.untagged) * 8 >= 4096);
        hal_brx_ifp_destroy(b, ifp);
        hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_create(b, HAL_BRX_STG_TYPE_L2, 0, 0, 0);
        ASSERT_NE(stg, nullptr);
        EXPECT_GE(stg->vlans.nbits, 4096);
        hal_brx_stg_destroy(b, stg);
    });
}

// Uses the VLAN as internal VLAN id too, which is the key the interface test files a vport under.
// The programmed VFID 0xffff shows as 65535 in the text.
hal_brx_if_vport_entry vport(uint32_t lid, uint16_t vlan, uint32_t tag_mode)
{
    hal_brx_if_vport_entry v{};
    v.vport_lid = lid;
    v.lid = 0x10001;
    v.vlan = vlan;
    v.egress_tag_mode = tag_mode;
    v.int_vid = vlan;
    v.programmed_vfid = 0xffff;
    return v;
}

TEST(if_record_print, interface_records)
{
    // The name table is shared by the whole process, so the entry is taken out again at the end of
    // the test.
    kestd_ifname_set(7, "swp7");
    hal_brx_if_t ifp{};
    ifp.hal_if.key = {HAL_IF_TYPE_PORT, 7, 0, 0, {}};
    ifp.hal_if.bond_id = -1;
    ifp.hal_if.br_vlan_info.pvid = 1;
    set_vlan(ifp.hal_if.br_vlan_info.vlans, 10);
    set_vlan(ifp.hal_if.br_vlan_info.untagged, 1);
    hal_brx_if_vport_entry ext = vport(0x20000001, 100, 0);
    hal_brx_if_vport_entry def = vport(0x20000002, 1, 1);
    ifp.ext_vlan_vport_ht = hash_table_alloc(4);
    hash_table_add(ifp.ext_vlan_vport_ht, &ext.int_vid, sizeof ext.int_vid, &ext);
    ifp.default_vport = &def;
    std::vector<uint8_t> bits(1125, 0);
    ifp.pgm.vid_bmp.nbits = 8999;
    ifp.pgm.vid_bmp.bits = bits.data();
    ifp.mac_user_db = hash_table_alloc(4);

    struct row {
        const char *name;
        int32_t ifindex;
        uint32_t ps_enabled;
        bool ps_table;
    };
    // A positive ifindex prints the kernel name; 0 and -1 fall back to the text of the key. The
    // last two rows both have port security on, but just one of them has the table that goes with
    // it.
    const row rows[] = {{"kernel name", 7, 0, false}, {"key text, port security on", 0, 1, true},
                        {"negative ifindex, security without table", -1, 1, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ifp.hal_if.ifindex = r.ifindex;
        ifp.ps_enabled = r.ps_enabled;
        ifp.ps_mac_ht = r.ps_table ? hash_table_alloc(4) : nullptr;
        printed p = print_with(hal_brx_if_entry_zof_print_callback, nullptr, &ifp);
        if (ifp.ps_mac_ht)
            hash_table_free(ifp.ps_mac_ht);
        const std::string name = r.ifindex > 0 ? "swp7" : "port 7 vlan 0.0";
        EXPECT_EQ(p.text.rfind(" ifp entry " + name + " -\n   if-entry port 7 vlan 0.0 -\n", 0), 0u) << p.text;
        EXPECT_NE(p.text.find("     bond-id -1\n"), std::string::npos);
        EXPECT_NE(p.text.find("     mac 00:00:00:00:00:00\n     vmacs -\n     flags 0x0\n     bridge-vlan info -\n"
                              "       pvid 1\n       vid 10\n       uvid 1\n     bridge-vlan info\n     ifindex "),
                  std::string::npos)
            << "vmacs always, then the membership and the bare line";
        // Table vports first, then the default vport.
        const size_t a = p.text.find("vport-lid 0x20000001"), b = p.text.find("vport-lid 0x20000002");
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b);
        EXPECT_NE(p.text.find("     vid bitmap -\n   ifp-flags 0x0\n"), std::string::npos) << "an empty bitmap";
        // Port security switched on without its table ends the print right after the flags: no
        // adaptive-routing line, only the closing blank one.
        const bool ends_early = r.ps_enabled && !r.ps_table;
        EXPECT_EQ(p.text.find("adaptive-routing") == std::string::npos, ends_early);
        if (ends_early) {
            EXPECT_TRUE(l2_ends_with(p.text, "   ifp-flags 0x0\n \n")) << p.text;
        }
        if (r.ps_enabled && r.ps_table) {
            EXPECT_NE(p.text.find("   port-security  enabled\n     mac-limit 0\n     mac-count 0\n"),
                      std::string::npos);
        }
        if (!r.ps_enabled) {
            EXPECT_NE(p.text.find("   port-security disabled\n   adaptive-routing disabled\n"), std::string::npos);
        }
        EXPECT_EQ(p.text.find("if-mac-user-db["), std::string::npos) << "an empty database prints no header";
        // Holds for the early end as well, since both vports are printed before the port security
        // part.
        EXPECT_EQ(p.total, sizeof(ifp) + 2 * sizeof(hal_brx_if_vport_entry));
    }
    hash_table_free(ifp.ext_vlan_vport_ht);
    hash_table_free(ifp.mac_user_db);
    kestd_ifname_set(7, nullptr);
}

TEST(if_record_print, vports_and_pending_records)
{
    hal_brx_if_vport_entry v = vport(0x20000003, 200, 1);
    v.pending_flags = 1;
    captured c;
    hal_brx_if_vport_entry_print(&v, c.out(), 0, nullptr);
    // The egress-transmission line between VLAN and flags is the port
    // printers' own.
    const std::string text = c.text();
    EXPECT_EQ(text.rfind(" vport-entry -\n   vport-lid 0x20000003\n   lid 0x10001\n   internal-vid 200\n"
                         "   bridge_id 0\n   programmed-vfid 65535\n   vport-vlan -\n     vlan-id 200\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(l2_ends_with(text, "   pending flags 0x1\n")) << text;

    // The owner's table holds the pending vport and the vport points back to its owner. Each
    // printer shows the other record in a short form: the owner without its vports, the vport
    // without flags, VFID or owner. That keeps the two from printing each other without end.
    hal_brx_if_pending_entry owner{};
    owner.lid = 0x10001;
    owner.swid = 0;
    hal_brx_if_vport_pending_entry pv{};
    pv.owner = &owner;
    pv.vport_lid = 0x20000004;
    pv.int_vid = 10;
    pv.ext_vid = 20;
    pv.bridge_id = 5;
    pv.pending_vfid = 6;
    pv.pending_flags = 1;
    owner.pending_vports = hash_table_alloc(4);
    hash_table_add(owner.pending_vports, &pv.vport_lid, sizeof pv.vport_lid, &pv);
    printed alone = print_with(hal_brx_if_pending_vport_entry_zof_print_callback, nullptr, &pv);
    printed inside = print_with(hal_brx_if_pending_entry_zof_print_callback, nullptr, &owner);
    hash_table_free(owner.pending_vports);
    EXPECT_EQ(alone.text, " if-pending-vport-entry -\n   vport-lid 0x20000004\n   internal-vid 10\n"
                          "   external-vid 20\n   bridge_id 5\n   pending-flags 0x1\n   pending-vfid 6\n"
                          "   if-pending-entry -\n     logical-id 0x10001\n     swid 0\n \n");
    EXPECT_EQ(inside.text, " if-pending-entry -\n   logical-id 0x10001\n   swid 0\n   if-vport-pending-entry -\n"
                           "     vport-lid 0x20000004\n     internal-vid 10\n     external-vid 20\n     bridge_id 5\n \n");
    // The owner printed inside a vport is not counted, whereas a vport printed inside its owner
    // is.
    EXPECT_EQ(alone.total, sizeof(pv));
    EXPECT_EQ(inside.total, sizeof(owner) + sizeof(pv));
}

} // namespace
} // namespace dump
