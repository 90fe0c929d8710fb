// The NAT instance with its rules and live counters, and the reflexive twins.
#include <kestd_test.h>

#include "backend/brx/show/hal_brx_nat_print.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "print_fixture.h"
#include "tests/nat/nat_fixture.h"

namespace aclprint {
namespace {

// Compares the text that the NAT and reflexive printers write with expected lines, and checks the
// byte totals they report. Each printer gets a memory stream through print(); short layouts are
// compared whole, while has_line, after and count_of pick single lines out of longer ones. Tests
// that need a running switch bring it up inside isolated(), the others print records built on the
// stack. The steps of the NAT rule test depend on their order: rules are added, counters set, a
// record printed, the table node read, and only then is the NAT hardware de-initialised.
class nat_print : public nat::nat_switch {};

TEST_F(nat_print, rules_show_live_and_cached_counters_and_the_instance_counts_them_all)
{
    // A failing ASSERT only returns from this lambda, which must therefore return void; the rest
    // of the body is then skipped.
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r1 = rule(1), r2 = rule(2, 20);
        hal_nat_config_rule c = config_rule(3);
        ASSERT_EQ(add(r1), 1);
        ASSERT_EQ(add(r2), 1);
        ASSERT_EQ(add(c), 1);
        const hal_brx_nat_rule *rec = record(1);
        ASSERT_NE(rec, nullptr);
        // The id exists only once the rule has been added, and it addresses both flow counters, so
        // the expected text is built from it and not from a literal.
        const int32_t hw = rec->data.hw_id;
        // The two directions get different values, 5 and 9, so a printer that swapped them would
        // fail the comparison below.
        ASSERT_EQ(kq_sim_flow_counter_set(hal_brx_flx_snat_counter_id_get(handle_, HAL_BRX_FLX_NAT_KIND_RULE, hw), 5, 0),
                  0);
        ASSERT_EQ(kq_sim_flow_counter_set(hal_brx_flx_dnat_counter_id_get(handle_, HAL_BRX_FLX_NAT_KIND_RULE, hw), 9, 0),
                  0);
        uint64_t total = 0;
        const std::string text = print([&](FILE *out) { hal_brx_nat_rule_entry_print(rec, out, 0, &total); });
        EXPECT_EQ(total, sizeof(hal_brx_nat_rule));
        EXPECT_EQ(text, " nat-rule-entry -\n"
                        "   nat-rule-sw-id 1\n"
                        "   nat-rule-data -\n"
                        "     nat-rule-aged no\n"
                        "     nat-rule-position 10\n"
                        "     nat-rule-hw-id " + std::to_string(hw) + "\n"
                        "     snat-data -\n"
                        "       counter 5\n"
                        "       cached-counter 0\n"
                        "     dnat-data -\n"
                        "       counter 9\n"
                        "       cached-counter 0\n");

        // A hardware id that names no rule shows no live count, the cached ones stay.
        hal_brx_nat_rule stray = *rec;
        // Only the copy gets the stray id; the module's own record keeps its real one for the
        // table read further down.
        stray.data.hw_id = 999;
        // A nonzero cached value can be told apart from the live count of 0 printed on the line
        // above it.
        stray.data.snat_cached = 4;
        const std::string s = print([&](FILE *out) { hal_brx_nat_rule_entry_print(&stray, out, 0, nullptr); });
        EXPECT_EQ(after(s, "     snat-data -"), "       counter 0");
        // after() stops at the first match, and the snat block comes first, so this reads the line
        // below the snat counter and not the dnat one.
        EXPECT_EQ(after(s, "       counter 0"), "       cached-counter 4");
        EXPECT_EQ(after(s, "     dnat-data -"), "       counter 0");

        // The instance through its table: itself, two rules, one config rule.
        const std::string node = kestd::zof_read("/run/hal/tables/Backend_NAT_Table");
        // rfind with position 0 can match only at the very start, so the node has to begin with
        // this text.
        EXPECT_EQ(node.rfind(" nat-entry [initialiased] - \n   nat-config -\n     nat-mode 0\n", 0), 0u) << node;
        EXPECT_TRUE(has_line(node, "       nat-rules-table [2] -")) << node;
        EXPECT_TRUE(has_line(node, "       nat-config-rules-table [1] -")) << node;
        // The leading newline pins the indent. One hit fits the single config rule, because an
        // ordinary rule prints a plain counter line below snat-data, as the text compared above
        // shows.
        EXPECT_EQ(count_of(node, "\n               snat-counter "), 1u) << node;
        // The summary counts one entry, the instance, yet its bytes include the nested records:
        // the instance, two rules and one config rule.
        const uint64_t bytes =
            sizeof(hal_brx_nat_entry) + 2 * sizeof(hal_brx_nat_rule) + sizeof(hal_brx_nat_config_rule);
        EXPECT_NE(node.find(" 1 entries, " + std::to_string(bytes) + " bytes"), std::string::npos) << node;
        char acl_id[32];
        // The result is at most 18 bytes, nine characters of prefix, eight hex digits and the
        // terminator, so it fits the 32-byte buffer.
        std::snprintf(acl_id, sizeof acl_id, "acl-id 0x%x", snat().nat_acl_id_list.ids[0]);
        EXPECT_TRUE(has_line(node, std::string("           ") + acl_id)) << node;

        // After de-initialisation a direct call prints the header only.
        hal_brx_nat_entry copy = data()->nat;
        // The entry is copied before this call, so the printer still receives a filled one and the
        // bare header cannot come from an emptied argument. This has to stay the last step, as the
        // checks above read live state.
        ASSERT_EQ(hal_brx_nat_hw_deinit(handle_), 1);
        EXPECT_EQ(print([&](FILE *out) { hal_brx_nat_entry_print(&copy, 1, out, 0, nullptr); }),
                  " nat-entry [uninitialised] - \n");
    });
}

// Needs no switch: the record is zero-initialised, so its id list is empty, and the printer shows
// 0xffffffff in place of an id.
TEST(nat_acl_print, an_acl_without_ids_prints_none)
{
    hal_brx_flx_nat_acl acl{};
    acl.acl_key_type = 0x12;
    acl.region = {0, {0, 7}, 64, {}};
    // The two sub-regions fill the 64 entries of the whole region: rules take 48 from offset 0,
    // config rules the remaining 16 from offset 48.
    acl.rule_region = {0, {0, 7}, 48, {}};
    acl.config_rule_region = {48, {0, 7}, 16, {}};
    const std::string text = print([&](FILE *out) { hal_brx_flx_nat_acl_print(&acl, out, 0); });
    EXPECT_EQ(after(text, " nat-flx-acl -"), "   acl-id 0xffffffff");
    EXPECT_TRUE(has_line(text, "   acl-key-type 0x12"));
    // Only the end of the text is compared, so lines between the key type and the regions can
    // change without breaking this test.
    const std::string tail = "   nat-flx-acl-region -\n"
                             "     region-start-offset 0\n"
                             "     region-size 64\n"
                             "     region-id 0x7\n"
                             "   nat-flx-rule-region -\n"
                             "     nat-flx-acl-region -\n"
                             "       region-start-offset 0\n"
                             "       region-size 48\n"
                             "       region-id 0x7\n"
                             "   nat-flx-config-rule-region -\n"
                             "     nat-flx-acl-region -\n"
                             "       region-start-offset 48\n"
                             "       region-size 16\n"
                             "       region-id 0x7\n";
    // Without this guard a shorter text would make the unsigned subtraction wrap, and substr would
    // throw instead of reporting a failed check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(rflx_print, the_reflexive_twins)
{
    hal_brx_rflx_config cfg{20480, 40};
    EXPECT_EQ(print([&](FILE *out) { hal_brx_rflx_config_print(&cfg, out, 0); }),
              " rflx-config -\n   rflx-rules-max 20480\n   rflx-config-rules-max 40\n");
    // A config rule counts no bytes: its entry printer takes no total.
    hal_brx_rflx_config_rule c{5, {3, 1}};
    // Shared by the direct print and the dump callback below, which must produce the same lines.
    const std::string entry = " rflx-config-rule-entry -\n"
                              "   rflx-rule-sw-id 5\n"
                              "   rflx-config-rule-data -\n"
                              "     rflx-rule-position 3\n"
                              "     rflx-rule-hw-id 1\n"
                              "       irflx-counter 0\n"
                              "       erflx-counter 0\n";
    EXPECT_EQ(print([&](FILE *out) { hal_brx_rflx_config_rule_entry_print(&c, out, 0); }), entry);
    // The table's dump writes each rule at the table's own indent, then the
    // line that closes an entry.
    EXPECT_EQ(dump::print_with(hal_brx_rflx_config_rule_entry_zof_print_callback, nullptr, &c).text, entry + " \n");
    // A line starts with one space plus the indent, so indent 2 puts this header at column three,
    // where it also stands inside an entry printed at indent 0.
    EXPECT_EQ(print([&](FILE *out) { hal_brx_rflx_config_rule_data_print(&c.data, out, 2); }),
              "   rflx-config-rule-data -\n"
              "     rflx-rule-position 3\n"
              "     rflx-rule-hw-id 1\n"
              "       irflx-counter 0\n"
              "       erflx-counter 0\n");
    // The rule database lists its table one step in from its own header.
    hash_table_t *rules = hash_table_alloc(4);
    // The key and the value both point into c on the stack, which stays in scope until the table
    // has been freed.
    ASSERT_TRUE(hash_table_add(rules, &c.sw_id, sizeof c.sw_id, &c));
    const std::string db = print([&](FILE *out) { hal_brx_rflx_config_rule_db_print(rules, out, 0); });
    hash_table_free(rules);
    EXPECT_TRUE(has_line(db, " rflx-config-rule-db -")) << db;
    EXPECT_TRUE(has_line(db, "   rflx-config-rules-table [1] -")) << db;
    hal_brx_flx_rflx_data data{};
    EXPECT_EQ(print([&](FILE *out) { hal_brx_flx_rflx_data_print(&data, out, 0); }), " rflx-flx-data -\n");
}

class rflx_uninit : public dump::dump_test {};

TEST_F(rflx_uninit, an_instance_that_is_not_initialised_prints_its_header_only)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        hal_brx_rflx_entry e{};
        uint64_t total = 0;
        EXPECT_EQ(print([&](FILE *out) { hal_brx_rflx_entry_print(&e, 1, out, 0, &total); }),
                  " rflx-entry [uninitialised] - \n");
        // The header-only path adds nothing to the total, not even the size of the entry itself.
        EXPECT_EQ(total, 0u);
    });
}

} // namespace
} // namespace aclprint
