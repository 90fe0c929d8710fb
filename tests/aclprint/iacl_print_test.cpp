// Internal ACLs: their rules with live counters, rule specs, the "Backend
// IACL Table" and the ACL module's user blocks.
#include <arpa/inet.h>

#include <kestd_test.h>
#include <kq_api_counter.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/show/hal_brx_sw_acl_print_utils.h"
#include "print_fixture.h"
#include "tests/iacl/iacl_fixture.h"

namespace aclprint {
namespace {

using iacl_test::iacl_switch;

// Adds to the switch fixture a way to get a chip counter with known contents. The helper passes on
// the inherited handle_, and the test that uses it calls up() first.
class iacl_print : public iacl_switch {
protected:
    // A flow counter of the chip holding packets and bytes.
    uint32_t counter(uint64_t packets, uint64_t bytes)
    {
        kq_flow_counter_id_t id = 0;
        uint8_t reported = 0;
        // These checks are EXPECT because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one. After a failure the helper still goes on and
        // returns the id it has.
        EXPECT_EQ(hal_brx_acl_counter_set(handle_, &id, &reported), KQ_STATUS_SUCCESS);
        EXPECT_EQ(kq_sim_flow_counter_set(id, packets, bytes), 0);
        return id;
    }
};

// One rule record is printed in three states: without a counter, with a readable counter, and with
// a counter whose read fails. The action setup then goes through the failing and the working read
// in the opposite order.
TEST_F(iacl_print, rules_show_their_live_counter_or_the_failed_read)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        const uint32_t id = counter(7, 700);
        hal_brx_flx_iacl_rule rule{};
        rule.programmed = 1;
        rule.rule_id = 4;
        rule.priority = 0;
        const std::string head = " iacl-rule-entry -\n   iacl-rule-valid yes\n   iacl-rule-id 0x4\n";

        // Counter id 0 means no counter, so the id line shows 0x0 and no action-counter line
        // follows. The null total shows that a caller may print without counting bytes.
        EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_entry_print(&rule, out, 0, nullptr); }),
                  head + "   iacl-counter-id 0x0\n   iacl-rule-priority 0x0\n");

        rule.counter_id = id;
        char cid[32];
        // The id is handed out at run time, so the expected lines are built from it in the
        // printer's own hex form.
        std::snprintf(cid, sizeof cid, "0x%x", id);
        uint64_t total = 0;
        EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_entry_print(&rule, out, 0, &total); }),
                  head + "   iacl-counter-id " + cid + "\n   action-counter 7/700\n   iacl-rule-priority 0x0\n");
        EXPECT_EQ(total, sizeof rule);

        // The fault stays in force for every later read until it is cleared below, so it covers
        // both the rule print and the action print.
        ASSERT_EQ(kq_sim_fault_set("kq_api_flow_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
        // On a failed read the rule's text ends with the failure line: the priority line that
        // closed the two earlier prints is not expected here. The action setup below behaves
        // differently and continues.
        EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_entry_print(&rule, out, 0, nullptr); }),
                  head + "   iacl-counter-id " + cid + "\n   failed to get counter " + cid + " for rule 4\n");
        EXPECT_TRUE(testsupport::logged(std::string("ERR ACL: iacl counter get failed counter ") + cid +
                                        " for rule 4"));

        // The action setup goes on with its later actions.
        hal_brx_flx_iacl_action_setup action{};
        // A second action is set next to the counter so that there is something left to print
        // after the failed read. The push-vlan line at the end of the expected text shows that the
        // printer got that far.
        action.action_flags = HAL_BRX_FLX_IACL_ACT_COUNTER | HAL_BRX_FLX_IACL_ACT_PUSH_VLAN;
        action.counter_id = id;
        action.push_vlan_id = 30;
        action.nat_family = HAL_AF_INET;
        const std::string text =
            print([&](FILE *out) { hal_brx_flx_iacl_rule_action_setup_entry_print(&action, out, 0); });
        EXPECT_EQ(text, std::string(" iacl-rule-action-spec-entry -\n   iacl-rule-action-types 0x802\n"
                                    "   l3-protocol ipv4\n   action-counter-id ") +
                            cid + "\n   failed to get counter " + cid + "\n   action-push-vlan 30\n");
        EXPECT_TRUE(testsupport::logged(std::string("ERR ACL: action counter get failed counter ") + cid));
        // With the fault gone, the unchanged action record prints its live count again. The action
        // setup shows the packets alone, 7, where the rule shows packets and bytes, 7/700.
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(has_line(print([&](FILE *out) { hal_brx_flx_iacl_rule_action_setup_entry_print(&action, out, 0); }),
                             "   action-counter 7"));
    });
}

TEST(iacl_setup_print, key_setup_bits_print_in_bit_order)
{
    hal_brx_flx_iacl_key_setup none{};
    EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_key_setup_entry_print(&none, out, 0); }),
              " iacl-rule-key-spec-entry -\n   iacl-rule-key-types 0x0\n");

    hal_brx_flx_iacl_key_setup k{};
    // 0x7fff sets the low fifteen bits, so every field filled in below is expected in the text.
    // With no bits set, as in the record above, just the heading and the zero flags are printed.
    k.key_flags = 0x7fff;
    k.family = HAL_AF_INET;
    inet_pton(AF_INET, "10.1.0.0", k.sip);
    inet_pton(AF_INET, "255.255.0.0", k.sip_mask);
    inet_pton(AF_INET, "10.2.0.1", k.dip);
    inet_pton(AF_INET, "255.255.255.255", k.dip_mask);
    k.ip_proto = 17;
    k.sport_min = 10;
    k.sport_max = 20;
    // Equal bounds are still printed as a range, 4789-4789.
    k.dport_min = k.dport_max = 4789;
    k.iif = {HAL_BRX_FLX_IACL_IF_INGRESS_BOND, {}};
    // Kind 7 has no name and prints as invalid, but the interface key line still follows it.
    k.oif = {7, {}};
    k.user_token = 9;
    k.vlan_id = 100;
    k.inner_vlan_id = 200;
    k.vni = 5000;
    k.bum = 1;
    k.tunnel_type = 8;
    k.ar_class = 3;
    const auto got = lines(print([&](FILE *out) { hal_brx_flx_iacl_rule_key_setup_entry_print(&k, out, 0); }));
    // Entries 9 and 11 are copied from the output itself, so this comparison pins their position
    // and not their text. The size tests keep the copy within bounds: if the output is too short
    // an empty string goes in, and the comparison fails instead of reading past the end.
    const std::vector<std::string> want = {
        " iacl-rule-key-spec-entry -",
        "   iacl-rule-key-types 0x7fff",
        "   l3-protocol ipv4",
        "   source-ip 10.1.0.0/16",
        "   destination-ip 10.2.0.1/32",
        "   l4-protocol udp",
        "   source-port 10-20",
        "   destination-port 4789-4789",
        "   if-type ingress-bond",
        got.size() > 9 ? got[9] : "",  // the interface key's own text
        "   if-type invalid",
        got.size() > 11 ? got[11] : "",
        "   mark 9",
        "   vlan_id 100",
        "   inner vlan_id 200",
        "   vni 5000",
        "   is-bum-valid 1",
        "   tunnel-type nve-vxlan",
        "   ar-packet-class: 3",
    };
    EXPECT_EQ(got, want);
    ASSERT_GT(got.size(), 11u);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // line begins with this label.
    EXPECT_EQ(got[9].rfind("   iif-key ", 0), 0u);
    EXPECT_EQ(got[11].rfind("   oif-key ", 0), 0u);

    // Types out of range, another tunnel, another family.
    k.key_flags = HAL_BRX_FLX_IACL_KEY_L3 | HAL_BRX_FLX_IACL_KEY_IIF | HAL_BRX_FLX_IACL_KEY_TUNNEL_TYPE;
    k.family = 10;
    k.iif.kind = 0;
    k.tunnel_type = 16;
    const std::string other = print([&](FILE *out) { hal_brx_flx_iacl_rule_key_setup_entry_print(&k, out, 0); });
    EXPECT_TRUE(has_line(other, "   l3-protocol ipv6"));
    EXPECT_TRUE(has_line(other, "   if-type invalid"));
    EXPECT_TRUE(has_line(other, "   tunnel-type other"));
}

// The l3-protocol line does not depend on an action bit: with no bits set it is still printed from
// nat_family, where 10 gives ipv6.
TEST(iacl_setup_print, action_setup_without_bits_still_names_its_family)
{
    hal_brx_flx_iacl_action_setup a{};
    a.nat_family = 10;
    EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_action_setup_entry_print(&a, out, 0); }),
              " iacl-rule-action-spec-entry -\n   iacl-rule-action-types 0x0\n   l3-protocol ipv6\n");

    // The four flags together make 0x408c. The trap flag yields two lines, action-punt2cpu and the
    // trap id, while the token flag puts the requested and the applied token on one line as
    // 0x12/0x812.
    a.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN | HAL_BRX_FLX_IACL_ACT_SNAT_IP | HAL_BRX_FLX_IACL_ACT_TRAP |
                     HAL_BRX_FLX_IACL_ACT_HASH;
    a.nat_family = HAL_AF_INET;
    a.user_token = 0x12;
    a.token_applied = 0x812;
    inet_pton(AF_INET, "30.0.0.1", a.nat_sip);
    a.trap_id = 0x1c0;
    a.hash_cmd = 1;
    a.hash_type = 2;
    EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_rule_action_setup_entry_print(&a, out, 0); }),
              " iacl-rule-action-spec-entry -\n"
              "   iacl-rule-action-types 0x408c\n"
              "   l3-protocol ipv4\n"
              "   action-mark 0x12/0x812\n"
              "   action-source-nat-ip 30.0.0.1\n"
              "   action-punt2cpu\n"
              "   trap-id 0x1c0\n"
              "   set-hash command:1 type:2\n");
}

// The data and region printers read the record they are handed, not an
// entry around it: a data record of its own prints its ACL, its region and
// the region's rules; a region alone prints from its own fields.  Only the
// rules count bytes.
TEST(iacl_setup_print, data_and_region_print_the_record_they_are_given)
{
    hal_brx_flx_iacl_rule rules[2]{};
    rules[0].programmed = 1;
    rules[0].rule_id = 3;
    rules[1].rule_id = 9;
    hal_brx_flx_iacl_data data{};
    data.acl_id = 17;
    data.acl_key_type = 0x2b;
    data.region.region_offset = 5;
    data.region.iacl_region_group.region_id = 0x44;
    data.region.region_size = 12;
    data.region.iacl_rule_list.count = 2;
    data.region.iacl_rule_list.capacity = 2;
    // The list holds a pointer to the local array, so the array has to outlive each print of data
    // and of the region copied from it.
    data.region.iacl_rule_list.rules = rules;

    uint64_t total = 0;
    const std::string text = print([&](FILE *out) { hal_brx_flx_iacl_data_entry_print(&data, out, 0, &total); });
    EXPECT_EQ(text.rfind(" iacl-data-entry -\n   iacl-id 17\n   iacl-key-type 0x2b\n", 0), 0u) << text;
    // The indentation is part of the check. Nested in the data record, the region's fields stand
    // at five spaces and its rules' fields at nine; in the print of the region alone below they
    // stand at three and seven.
    for (const char *line : {"   iacl-region-entry -", "     iacl-region-offset 5", "     iacl-region-id 0x44",
                             "     iacl-region-size 12", "         iacl-rule-id 0x3", "         iacl-rule-id 0x9"})
        EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    EXPECT_EQ(count_of(text, "iacl-rule-entry -"), 2u) << text;
    EXPECT_EQ(total, 2 * sizeof(hal_brx_flx_iacl_rule));

    // This copies the region's fields but shares the rule array. Lowering the count to 1 hides
    // rule 9 from this print without touching data, and offset 6 in the text shows that the copy
    // was read, not the original with its 5.
    hal_brx_flx_iacl_region region = data.region;
    region.region_offset = 6;
    region.iacl_rule_list.count = 1;
    EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_iacl_region_entry_print(&region, out, 0, nullptr); }),
              " iacl-region-entry -\n   iacl-region-offset 6\n   iacl-region-id 0x44\n   iacl-region-size 12\n"
              "     iacl-rule-entry -\n       iacl-rule-valid yes\n       iacl-rule-id 0x3\n"
              "       iacl-counter-id 0x0\n       iacl-rule-priority 0x0\n");
}

// The chip's registered applications print with their rules; each byte is
// counted once.
TEST_F(iacl_print, the_iacl_table_prints_registered_applications)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hash_table_t *table = data()->iacl.table;
        // An empty table would let the heading count below pass as 0 against 0, so at least one
        // application has to be registered.
        ASSERT_GT(hash_table_count(table), 0);
        uint64_t bytes = 0;
        hash_table_foreach(
            table,
            [](void *value, void *arg) {
                // An entry's share is its own size, the length of its name without the terminator,
                // and one rule size per rule in its list. An entry without a name adds nothing for
                // it.
                const auto *e = static_cast<const hal_brx_flx_iacl_entry *>(value);
                *static_cast<uint64_t *>(arg) += sizeof(*e) + (e->config.name ? std::strlen(e->config.name) : 0) +
                                                  e->data.region.iacl_rule_list.count * sizeof(hal_brx_flx_iacl_rule);
                return 0;
            },
            &bytes);
        const std::string text = kestd::zof_read("/run/hal/tables/Backend_IACL_Table");
        // The pattern takes in the line after the heading, so other text that merely mentions an
        // entry is not counted.
        EXPECT_EQ(count_of(text, " iacl-entry -\n   iacl-initialised "), static_cast<size_t>(hash_table_count(table)))
            << text;
        const hal_brx_flx_iacl_entry *e = entry(iacl_test::kSphMarker);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(has_line(text, std::string("     iacl-name ") + e->config.name)) << text;
        // The leading space ties the match to the whole number: " 2 entries" is not found inside "
        // 12 entries".
        EXPECT_NE(text.find(" " + std::to_string(hash_table_count(table)) + " entries, " + std::to_string(bytes) +
                            " bytes"),
                  std::string::npos)
            << text;
    });
}

// The ACL module entry on each chip.
TEST_F(iacl_print, the_module_table_prints_the_acl_users_on_chips_with_a_print_operation)
{
    for (const char *chip : {"corvane", "corvane2", "corvane3"}) {
        SCOPED_TRACE(chip);
        // The chip has to be chosen before up() starts it.
        board(chip);
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            const std::string text = kestd::zof_read("/run/hal/tables/Backend_Module_Table");
            // The summary starts at this title, so what is cut off before it is the entries' text
            // alone.
            const std::string body = text.substr(0, text.find("Backend Module Table: "));
            if (std::string(chip) == "corvane") {
                EXPECT_EQ(body, "");
                // This leaves the lambda, not the test, so the loop goes on with the next chip.
                return;
            }
            // The expected text is built from the module's live data, so marks, flags and table
            // counts follow what the start produced on each chip.
            const hal_brx_flx_iacl_mdata &m = data()->iacl;
            // A reference prints its label at indent + 1 spaces and its two fields at indent + 3.
            // The calls below use 4, which gives 5 and 7.
            auto ref = [](const char *label, const hal_brx_flx_iacl_ref &r, int indent) {
                const std::string pad(static_cast<size_t>(indent) + 1, ' ');
                const std::string in(static_cast<size_t>(indent) + 3, ' ');
                char flags[16];
                std::snprintf(flags, sizeof flags, "0x%x", r.iacl_flags);
                return pad + label + " -\n" + in + "iacl-app " + hal_brx_flx_iacl_app_to_string(&r.app) + "\n" +
                       in + "iacl-flags " + flags + "\n";
            };
            char mark[32];
            std::snprintf(mark, sizeof mark, "0x%x|0x%x", m.non_df_marker.non_df_mark, m.non_df_marker.non_df_mark_mask);
            // The rule blocks are expected as not valid. A valid rule would also print its setup
            // and the reference, which the last test covers.
            auto rule = [&](const char *label, uint32_t value) {
                char v[16];
                std::snprintf(v, sizeof v, "0x%x", value);
                return std::string("     ") + label + " -\n       non-df-marker-rule-valid no\n       non-df-mark " + v +
                       "\n";
            };
            // A table block is its label, the reference, and a count line if the hash table
            // exists. No entry lines are added after the count, so the text fits tables that are
            // still empty after the start.
            auto table = [&](const char *label, const char *iacl, const hal_brx_flx_iacl_ref &r, hash_table_t *ht,
                             const char *count) {
                std::string s = std::string("   ") + label + " -\n" + ref(iacl, r, 4);
                if (ht)
                    s += std::string("     ") + count + "[" + std::to_string(hash_table_count(ht)) + "] -\n";
                return s;
            };
            // With users present the marker would print a non-df-users block, which the expected
            // text below does not have.
            ASSERT_EQ(m.non_df_marker.users, nullptr) << "no users yet";
            // Each user block ends in a line holding a single space, and the module closes with
            // one more, hence the two at the end. The QinQ match table takes its reference from
            // ingress where the other tables use iacl.
            const std::string want =
                " acl-module-entry -\n"
                "   non-df-mark " + std::string(mark) + "\n   evpn-mh-non-df-marker-entry -\n" +
                rule("ingr-repl-non-df-marker-rule", m.non_df_marker.ingr_repl.mark) +
                rule("ul-mcast-non-df-marker-rule", m.non_df_marker.ul_mcast.mark) + " \n" +
                table("evpn-mh-sph-marker-table", "evpn-mh-iacl", m.sph_marker.iacl, m.sph_marker.ht,
                      "sph-marker-entries") + " \n" +
                table("evpn-mh-bum-match-table", "evpn-mh-iacl", m.bum_match.iacl, m.bum_match.ht,
                      "bum-match-entries") + " \n" +
                table("evpn-mh-es-peer-match-table", "evpn-mh-iacl", m.es_peer_match.iacl, m.es_peer_match.ht,
                      "es-peer-match-entries") + " \n" +
                table("l2-qinq-match-table", "l2-qinq-iacl", m.qinq_match.ingress, m.qinq_match.ht,
                      "l2-qinq-match-entries") + " \n" +
                table("l2-qinq-vni-match-table", "l2-qinq-iacl", m.qinq_vni.iacl, m.qinq_vni.ht,
                      "l2-qinq-vni-match-entries") + " \n" +
                "   ar-packet-hash\n" + ref("ar-iacl", m.ar_packet_hash.iacl, 4) +
                "     ar-packet-hash-entry -\n       ar-packet-hash rule-valid no\n \n" + " \n";
            EXPECT_EQ(body, want);
            EXPECT_NE(text.find(" entries, 0 bytes\n"), std::string::npos) << "the module entry counts nothing";
        });
    }
}

// A NULL entries table prints no count line, an empty one a count of 0;
// a user's interface is listed under its marker.
TEST_F(iacl_print, entry_tables_and_users)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_flx_iacl_table t{};
        // The print with a null table serves as the base: allocating an empty table is expected to
        // add the count line and change nothing before it.
        const std::string none = print([&](FILE *out) { hal_brx_evpn_mh_sph_marker_print(&t, out, 0); });
        EXPECT_EQ(count_of(none, "sph-marker-entries"), 0u);
        t.ht = hash_table_alloc(4);
        EXPECT_EQ(print([&](FILE *out) { hal_brx_evpn_mh_sph_marker_print(&t, out, 0); }),
                  none + "   sph-marker-entries[0] -\n");

        hal_brx_evpn_mh_sph_marker_entry sph{};
        inet_pton(AF_INET, "10.0.0.9", &sph.peer);
        sph.token = 0x21;
        sph.users = hash_table_alloc(4);
        hal_brx_evpn_mh_sph_user user{};
        user.key.type = HAL_IF_TYPE_BOND;
        user.key.id = 3;
        // The user is keyed by its interface key alone, and the marker below by its peer address.
        // Both records are locals that the prints reach through the tables.
        ASSERT_EQ(hash_table_add(sph.users, &user.key, sizeof user.key, &user), 1);
        ASSERT_EQ(hash_table_add(t.ht, &sph.peer, sizeof sph.peer, &sph), 1);
        const auto got = lines(print([&](FILE *out) { hal_brx_evpn_mh_sph_marker_print(&t, out, 0); }));
        char key[256];
        hal_brx_if_key_to_str(&user.key, key, sizeof key);
        const std::vector<std::string> tail = {"   sph-marker-entries[1] -",
                                               "     evpn-mh-sph-marker-entry -",
                                               "       sph-key 10.0.0.9",
                                               "       sph-mark 0x21",
                                               "       sph-marker-rule-valid no",
                                               "       sph-users[1] -",
                                               std::string("         sph-user - ") + key};
        // Stepping back from the end by more lines than there are would leave the vector, so the
        // size is asserted first. Comparing the tail leaves out the reference lines that come
        // before the count.
        ASSERT_GE(got.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(tail.size()), got.end()), tail);

        // A valid non-DF marker rule prints its setup and the reference; both
        // rules valid print the reference twice.
        hal_brx_evpn_mh_non_df_marker marker{};
        marker.ingr_repl.valid = 1;
        marker.ul_mcast.valid = 1;
        // The marker borrows the table of the sph entry, so the same bond is listed again, this
        // time under the non-df labels.
        marker.users = sph.users;
        const std::string text =
            print([&](FILE *out) { hal_brx_evpn_mh_non_df_marker_entry_print(&marker, out, 0); });
        EXPECT_EQ(count_of(text, "\n     evpn-mh-iacl -\n"), 2u);
        EXPECT_EQ(count_of(text, "\n     iacl-rule-spec-entry -\n"), 2u);
        EXPECT_TRUE(has_line(text, " non-df-users[1] -"));
        EXPECT_TRUE(has_line(text, std::string("   non-df-user - ") + key));
        // Both sph and marker point at this table, so it is freed once, and after the last print
        // that walks it.
        hash_table_free(sph.users);
        hash_table_free(t.ht);
    });
}

} // namespace
} // namespace aclprint
