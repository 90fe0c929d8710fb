// Flex actions: what each rule action writes, the halves of a rule split
// between ingress and egress, and the refusals that fail a rule with a text.
#include <algorithm>
#include <functional>
#include <vector>

#include "backend/brx/host_ifc/hal_brx_flx_span.h"
#include "backend/brx/port/hal_brx_port_ids.h"

#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"

namespace acl {
namespace {

using actions = acl_switch;

// Reads one word of the action's fields through their raw view, so a single table can check every
// action type without knowing its field layout. The result is an integer, so the MAC and address
// expectations, which set only the first byte, hold on a little-endian host.
uint32_t param(const kq_flex_acl_action_t &a, size_t word)
{
    return a.fields.raw[word];
}

// Each row builds a rule, classifies it, writes one of its descriptors into a region and compares
// the entry with the expected actions. An ASSERT returns only from the enclosing lambda, which
// also skips the rows after it.
TEST_F(actions, EachActionWritesItsSdkActions)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            const char *what;
            uint32_t table;
            uint32_t chain;
            // Index into the rule backend's desc array. It has to be the direction that
            // classification gives a rule of this table and chain: 3 for the post-routing row, 0
            // for the forward rows.
            uint32_t dir;
            std::function<void(hal_acl_rule &)> build;
            std::vector<uint32_t> types;
            std::vector<std::pair<size_t, std::pair<size_t, uint32_t>>> params;  // action, word, value
            // Counter id handed to the region. With 500 the entry starts with action 2 carrying
            // 500; with the default 0 the expected lists hold no action 2 at all.
            kq_flow_counter_id_t counters = 0;
        };
        // The types stand in the order written, and params point into that order. In "set DSCP",
        // {0, {0, 10}} says word 0 of action 14 is 10 and {1, {0, 1}} says word 0 of action 31 is
        // 1. Action 0 carries 1 in word 0 when the rule only drops, but 2 when action 1 is written
        // with it.
        const row rows[] = {
            {"drop and trap", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) { r.action_flags = HAL_ACL_ACTION_DROP | HAL_ACL_ACTION_TRAP; },
             {0, 1},
             {{0, {0, 2}}, {1, {1, 466}}}},
            {"drop", 0, HAL_ACL_CHAIN_FORWARD, 0, [](hal_acl_rule &r) { r.action_flags = HAL_ACL_ACTION_DROP; },
             {0},
             {{0, {0, 1}}}},
            {"set DSCP", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) {
                 r.action_flags = HAL_ACL_ACTION_SET_DSCP;
                 r.set_dscp = 10;
             },
             {14, 31},
             {{0, {0, 10}}, {1, {0, 1}}}},
            {"set PCP", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) {
                 r.action_flags = HAL_ACL_ACTION_SET_PCP;
                 r.set_pcp = 5;
             },
             {9, 32},
             {{0, {0, 5}}, {1, {0, 1}}}},
            {"police class 3", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) {
                 r.action_flags = HAL_ACL_ACTION_POLICE;
                 r.action.police = {1, 0, 1000, 100, 3, 0};
             },
             {5, 1, 0},
             {{1, {1, 471}}, {2, {0, 2}}}},
            {"counter of a region with batches", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) { r.action_flags = HAL_ACL_ACTION_DROP; },
             {2, 0},
             {{0, {0, 500}}},
             500},
            {"static source NAT", 2, HAL_ACL_CHAIN_POSTROUTING, 3,
             [](hal_acl_rule &r) {
                 r.action_flags = HAL_ACL_ACTION_SNAT_STATIC;
                 hal_acl_snat &s = r.action.nat.snat;
                 s.flags = HAL_ACL_NAT_STATIC;
                 // Equal minimum and maximum make this a single address, and the next line does
                 // the same for the port. A minimum and maximum that differ are refused, as the
                 // static SNAT row of the refusal test shows.
                 s.src_ip_min.addr[0] = s.src_ip_max.addr[0] = 10;
                 s.src_port_min = s.src_port_max = 4000;
             },
             {46, 50},
             {{0, {0, 1}}, {1, {0, 4000}}}},
            {"MAC rewrite", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [](hal_acl_rule &r) {
                 r.action_flags = HAL_ACL_ACTION_SET_SMAC | HAL_ACL_ACTION_SET_DMAC;
                 r.action.mac.src[0] = 0xAA;
                 r.action.mac.dst[0] = 0xBB;
             },
             {12, 13},
             {{0, {0, 0xAA}}, {1, {0, 0xBB}}}},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            // A fresh container for each row keeps the region down to this rule's entry, which the
            // count of 1 below relies on.
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(c.table, HAL_ACL_FAMILY_IP, c.chain);
            c.build(r);
            // Classification comes after build, since it works from the finished rule, and before
            // the backend, its descriptors and its chain are used below.
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            ASSERT_EQ(1u, b->desc[c.dir]->entry_count);
            // The region has to exist before the descriptor is written: the write puts its entry
            // into this region's rule_entries.
            hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, c.dir, 1, c.counters);
            ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[c.dir])) << hal_brx_acl_errlog_msg;
            ASSERT_EQ(1u, rd->rule_entries.n);
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            // Compares the whole list, so a missing, extra or reordered action fails the row, not
            // just a wrong type.
            EXPECT_EQ(c.types, action_types(e));
            for (auto [index, wv] : c.params) {
                // Stops the row before an index past the written actions is read.
                ASSERT_LT(index, e.action_count);
                EXPECT_EQ(wv.second, param(e.action_list[index], wv.first)) << "action " << index;
            }
        }
    });
}

// A rule that names a router interface on the way in and a port on the way out becomes two
// entries. The ingress half tags the packet with a token, and the egress half matches that token
// and carries the counter and the drop.
TEST_F(actions, SplitRulesWriteEachActionInTheHalfThatCanTakeIt)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(r, true, {if_key(HAL_IF_TYPE_SVI_BR, 10, 5)});
        box.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(0))});
        box.classify(r);
        hal_brx_flx_rule_be *b = flx_container::rbe(r);
        // 0x14 has bits 2 and 4 set, one for each side of the rule.
        ASSERT_EQ(0x14u, b->pe_class_bmp) << "router interface in, port out";
        ASSERT_TRUE(b->flags_c & HAL_BRX_FLX_C_COLLAPSE);
        hal_brx_flx_rule_desc *ingress = b->desc[HAL_BRX_ACL_DIR_RIF_INGRESS];
        hal_brx_flx_rule_desc *egress = b->desc[HAL_BRX_ACL_DIR_EGRESS];
        EXPECT_TRUE(eval_take_action(30, ingress)) << "UC_ROUTE cannot be taken at egress";
        EXPECT_FALSE(eval_take_action(30, egress));
        EXPECT_FALSE(eval_take_action(2, ingress)) << "COUNTER goes with the egress half";
        EXPECT_TRUE(eval_take_action(2, egress));
        // A half that declines an action, as both did above, does not mark the rule as failed.
        EXPECT_EQ(0, b->flags_b & HAL_BRX_FLX_B_ACTION_ERROR);

        // The halves as written, with the token install gives the rule.
        b->i2e_collapse_token = 5;
        // Both regions get a counter id, 100 here and 200 at egress, so the missing counter action
        // in the ingress entry comes from the split and not from a region without counters.
        hal_brx_flx_region_desc *in_rd = flx_container::region(b->chain_be, HAL_BRX_ACL_DIR_RIF_INGRESS, 1, 100);
        hal_brx_flx_region_desc *out_rd = flx_container::region(b->chain_be, HAL_BRX_ACL_DIR_EGRESS, 1, 200);
        ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, ingress));
        ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, egress));
        ASSERT_EQ(1u, in_rd->rule_entries.n);
        ASSERT_EQ(1u, out_rd->rule_entries.n);
        EXPECT_EQ((std::vector<uint32_t>{22}), action_types(in_rd->rule_entries.a[0])) << "the token tag only";
        EXPECT_EQ((std::vector<uint32_t>{2, 0}), action_types(out_rd->rule_entries.a[0]));
        const kq_flex_acl_rule_t &half = out_rd->rule_entries.a[0];
        EXPECT_EQ(5u, key_value<uint16_t>(key_of(half, 1531))) << "the egress half matches the token";
        // The mask covers 12 bits, so the whole token is compared.
        EXPECT_EQ(0xFFFu, key_mask<uint16_t>(key_of(half, 1531)));
        EXPECT_EQ(nullptr, key_of(half, 1526));
        EXPECT_EQ(hal_brx_hal2lid(handle_, hp(0)), key_value<uint32_t>(key_of(half, 1505)));
        b->i2e_collapse_token = 0;  // never allocated here
    });
}

// A SPAN rule mirrors through its session with the action of its direction:
// the ingress mirror where the rule matches on the way in, the egress mirror
// where it matches on the way out.
TEST_F(actions, SpanRulesMirrorWithTheActionOfTheirDirection)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_flx_span_session session{};
        // The id the mirror action must carry in its first word, checked at the end of each row.
        session.sdk_session_id = 5;
        struct row {
            const char *what;
            uint32_t dir;
            uint32_t mirror;  // the SDK action type
            bool out_port;
        } const rows[] = {
            {"forward, no interface", HAL_BRX_ACL_DIR_INGRESS, 4, false},
            {"forward, out through a port", HAL_BRX_ACL_DIR_EGRESS, 33, true},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            // an address match: a flow-based rule, which keeps its entry
            r.action_flags = HAL_ACL_ACTION_SPAN;
            r.match_flags |= HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_DST_IP;
            std::memset(r.dst_ip, 0x0a, 4);
            std::memset(r.dst_mask, 0xff, 4);
            if (c.out_port)
                box.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(0))});
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            ASSERT_EQ(1u, b->desc[c.dir]->entry_count);
            // Set by hand after classification and before the write, because no install runs here
            // to make a session for the rule.
            b->span_session = &session;
            hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, c.dir, 1);
            ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[c.dir])) << hal_brx_acl_errlog_msg;
            ASSERT_EQ(1u, rd->rule_entries.n);
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            const std::vector<uint32_t> types = action_types(e);
            // The mirror is searched for, not expected at a fixed place, as other actions may
            // stand beside it. Its position then gives the index into action_list.
            const auto at = std::find(types.begin(), types.end(), c.mirror);
            ASSERT_NE(types.end(), at);
            // The other direction's mirror must be absent: 33 when 4 is expected, 4 when 33 is.
            EXPECT_EQ(types.end(), std::find(types.begin(), types.end(), c.mirror == 4 ? 33u : 4u));
            EXPECT_EQ(5u, param(e.action_list[at - types.begin()], 0));
            // The session is a local of this lambda and not the rule's own, so the pointer is
            // taken back before the container goes out of scope.
            b->span_session = nullptr;
        }
    });
}

// A refused rule answers 0, leaves its reason in hal_brx_acl_errlog_msg and has
// HAL_BRX_FLX_B_ACTION_ERROR set in its backend.
TEST_F(actions, RulesTheChipCannotExpressFailWithTheirText)
{
    isolated([&] {
        ASSERT_TRUE(up());
        uint32_t session_id = 3;
        hal_brx_acl_pbs_entry pbs{9, 1, nullptr};
        struct row {
            const char *what;
            uint32_t table;
            uint32_t chain;
            uint32_t dir;
            // Runs after classification, unlike build in the first test, because some rows change
            // the backend that classification provides.
            std::function<void(hal_acl_rule &, hal_brx_flx_rule_be *)> build;
            const char *text;
        };
        const row rows[] = {
            {"PBS and SPAN", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [&](hal_acl_rule &, hal_brx_flx_rule_be *b) {
                 b->span_session = &session_id;
                 b->pbs_entry = &pbs;
             },
             "Valid PBS as well as span rules present"},
            {"psample without group", 0, HAL_ACL_CHAIN_FORWARD, 0,
             [&](hal_acl_rule &, hal_brx_flx_rule_be *b) { b->span_session = &session_id; },
             "Psampling input missing with action of Mirror Psampling"},
            {"static SNAT of an address range", 2, HAL_ACL_CHAIN_POSTROUTING, 3,
             [&](hal_acl_rule &r, hal_brx_flx_rule_be *) {
                 // The maximum now ends in 9 while the minimum stays as it was, so the two no
                 // longer name one address.
                 r.action.nat.snat.src_ip_max.addr[3] = 9;
             },
             "table iptables_nat chain post-routing SNAT rule not supported"},
            {"dynamic DNAT without the NAT feature", 2, HAL_ACL_CHAIN_PREROUTING, 2, nullptr,
             "table iptables_nat chain pre-routing DNAT rule not supported"},
        };
        // Runs parallel to rows and is read by position through i, so a row added or moved there
        // needs the same change here.
        const uint64_t actions_of[] = {HAL_ACL_ACTION_SPAN, HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_PSAMPLE,
                                       HAL_ACL_ACTION_SNAT_STATIC, HAL_ACL_ACTION_DNAT_DYNAMIC};
        size_t i = 0;
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(c.table, HAL_ACL_FAMILY_IP, c.chain);
            r.action_flags = actions_of[i++];
            r.action.nat.snat.flags = HAL_ACL_NAT_STATIC;
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            // The last row has no build step, and calling an empty std::function would throw.
            if (c.build)
                c.build(r, b);
            flx_container::region(b->chain_be, c.dir, 1);
            // Cleared so that a text left by an earlier row cannot satisfy the comparison below.
            hal_brx_acl_errlog_msg[0] = '\0';
            EXPECT_EQ(0, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[c.dir]));
            EXPECT_STREQ(c.text, hal_brx_acl_errlog_msg);
            EXPECT_TRUE(b->flags_b & HAL_BRX_FLX_B_ACTION_ERROR);
        }
    });
}

// A rule holds at most 20 actions: the twenty-first request gets none and
// says so once per rule backend, however often it is asked again.
TEST_F(actions, ARuleTakesTwentyActionsAndSaysOnceWhenAskedForMore)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const char *line = "ERR table iptables_filter chain forward too many actions in rule";
        flx_container box(handle_);
        hal_acl_rule &first = box.rule(0, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_FORWARD);
        // A second rule in the same chain shows that the limit is reported per rule, not once per
        // chain.
        hal_acl_rule &second = box.rule(0, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_FORWARD);
        for (hal_acl_rule *r : {&first, &second}) {
            r->action_flags = HAL_ACL_ACTION_DROP;
            box.classify(*r);
        }
        // Lines expected in the log so far: 0 while the first rule fills up, 1 after its refusals
        // and through the second rule's twenty, 2 at the end.
        size_t said = 0;
        for (hal_acl_rule *r : {&first, &second}) {
            // Starts with no actions and no list; the calls below supply the list as they hand out
            // actions.
            hal_brx_flx_acl_rule_t fr{};
            for (uint32_t n = 1; n <= 20; ++n) {
                EXPECT_NE(nullptr, hal_brx_flx_acl_rule_next_action_get(r, &fr)) << n;
                EXPECT_EQ(n, fr.r.flx_rule.action_count);
            }
            EXPECT_EQ(said, log_count(line)) << "twenty fit";
            for (int again = 0; again < 3; ++again) {
                EXPECT_EQ(nullptr, hal_brx_flx_acl_rule_next_action_get(r, &fr)) << again;
                // A refused request leaves the count at 20, so the actions already handed out stay
                // valid.
                EXPECT_EQ(20u, fr.r.flx_rule.action_count);
            }
            EXPECT_EQ(++said, log_count(line)) << "once per rule backend";
            EXPECT_TRUE(flx_container::rbe(*r)->flags_b & HAL_BRX_FLX_B_TOO_MANY_ACTIONS);
            // This entry is never put into a region, so the test releases the action list itself.
            std::free(fr.action_list.a);
        }
    });
}

} // namespace
} // namespace acl
