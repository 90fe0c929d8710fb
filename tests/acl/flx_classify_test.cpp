// Classify of the daemon's rules into flex records: pe-classes, hooks and
// per-direction entry counts, the refusals that fail a rule, the engine's
// bitmaps and names, and the TCAM placeholder pool of chips without ATCAM.
#include <array>
#include <functional>

#include <kq_sim.h>

#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/acl/hal_brx_flx_acl.h"
#include "backend/brx/core/hal_brx_sdk_init_block.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"

namespace acl {
namespace {

using classify = acl_switch;

// Each row builds one rule in a container of its own, classifies it and compares the record that
// comes out: table, hook, pe-class bitmap, entry counts, failure text and egress mark. A new kind
// of rule can be covered by adding a row.
TEST_F(classify, RulesGetTheirChainClassesAndEntryCounts)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const hal_if_key rif = if_key(HAL_IF_TYPE_SVI_BR, 10, 5);
        struct expect {
            // False means classify leaves the rule without a backend record, and the remaining
            // fields of the row are then not looked at. The plain accept with no match and no
            // interface is such a rule.
            bool backend = true;
            uint32_t xxtables = HAL_BRX_IPTABLES_FILTER;
            uint32_t hook = HAL_BRX_HOOK_FORWARD;
            // Bits 0 and 2 go with directions 0 and 2, bits 4 and 6 with directions 1 and 3. Three
            // ports and a RIF as inputs therefore give 0x1 | 0x4 = 0x5, and the source NAT row
            // gives 0x40. A bit in the high nibble marks the rule as egress.
            uint32_t pe = 0;
            // Indexed by direction. In the rows, input ports count in 0, output ports in 1 and an
            // input RIF in 2, one entry per interface. A rule with no interface list still takes
            // one entry in its direction.
            std::array<uint32_t, 4> counts{};
            // A null here also demands that the message buffer stays empty, so an unexpected text
            // fails the row too.
            const char *error = nullptr;  // the rule fails with this text
        };
        struct row {
            const char *what;
            uint32_t table;  // 0 filter, 1 mangle, 2 nat
            std::function<void(flx_container &, hal_acl_rule &)> build;
            expect e;
        };
        const auto ports = [&](std::initializer_list<int> idx) {
            std::vector<hal_if_key> keys;
            for (int i : idx)
                keys.push_back(if_key(HAL_IF_TYPE_PORT, hp(static_cast<size_t>(i))));
            return keys;
        };
        const row rows[] = {
            {"three ports and a RIF in", 0,
             [&](flx_container &c, hal_acl_rule &r) {
                 auto keys = ports({0, 1, 2});
                 // The mixed list is split by interface type: the three ports become three entries
                 // in direction 0 and the RIF one entry in direction 2. The fixture copies the
                 // keys, so this local vector may go once the lambda returns.
                 keys.push_back(rif);
                 c.ifs(r, true, keys, "swp+");
             },
             {true, 3, 3, 0x5, {3, 0, 1, 0}}},
            {"two ports out", 0,
             [&](flx_container &c, hal_acl_rule &r) { c.ifs(r, false, ports({0, 1})); },
             {true, 3, 3, 0x10, {0, 2, 0, 0},
              "table iptables_filter chain forward rule can match on a single output interface only"}},
            {"plain accept", 0, [&](flx_container &, hal_acl_rule &) {}, {false}},
            {"mangle post-routing without interfaces", 1,
             [&](flx_container &, hal_acl_rule &r) {
                 // With no interface to decide the side, the hook does: post-routing in mangle
                 // lands in direction 1, while the forward rule of the next row lands in direction
                 // 0.
                 r.chain_index = HAL_ACL_CHAIN_POSTROUTING;
                 // The action has to be changed, because an accept that matches nothing gets no
                 // record to check.
                 r.action_flags = HAL_ACL_ACTION_DROP;
             },
             {true, HAL_BRX_IPTABLES_MANGLE, HAL_BRX_HOOK_POSTROUTING, 0x10, {0, 1, 0, 0}}},
            {"filter without interfaces", 0,
             [&](flx_container &, hal_acl_rule &r) { r.action_flags = HAL_ACL_ACTION_DROP; },
             {true, 3, 3, 0x1, {1, 0, 0, 0}}},
            {"destination NAT", 2,
             [&](flx_container &, hal_acl_rule &r) {
                 // NAT rules use directions of their own: destination NAT at pre-routing takes
                 // direction 2 and source NAT at post-routing direction 3, where the filter and
                 // mangle rows without interfaces use 0 and 1.
                 r.chain_index = HAL_ACL_CHAIN_PREROUTING;
                 r.action_flags = HAL_ACL_ACTION_DNAT_STATIC;
             },
             {true, HAL_BRX_IPTABLES_NAT, HAL_BRX_HOOK_PREROUTING, 0x4, {0, 0, 1, 0}}},
            {"hostapd at forward", 0,
             [&](flx_container &, hal_acl_rule &r) {
                 r.family = HAL_ACL_FAMILY_EB;
                 // The rule is still an accept, yet unlike the plain accept it gets a record. At
                 // the forward chain this name also moves it to the 802.1X hook.
                 r.match_flags = HAL_ACL_MATCH_NAME;
                 std::strcpy(r.name, "hostapd_rule");
             },
             {true, HAL_BRX_EBTABLES_FILTER, HAL_BRX_HOOK_FORWARD_DOT1X, 0x1, {1, 0, 0, 0}}},
            {"hostapd at input", 0,
             [&](flx_container &, hal_acl_rule &r) {
                 r.family = HAL_ACL_FAMILY_EB;
                 // The same name at the input chain keeps the ordinary input hook, so the move
                 // depends on both the name and the chain.
                 r.chain_index = HAL_ACL_CHAIN_INPUT;
                 r.match_flags = HAL_ACL_MATCH_NAME;
                 std::strcpy(r.name, "hostapd_rule");
             },
             {true, HAL_BRX_EBTABLES_FILTER, HAL_BRX_HOOK_INPUT, 0x1, {1, 0, 0, 0}}},
            {"SPAN of an IP rule (flow-based: it keeps its entry)", 0,
             [&](flx_container &c, hal_acl_rule &r) {
                 c.ifs(r, true, ports({0}));
                 // The mirror action alone changes the hook from forward to forward-span; the
                 // chain index of the rule is still forward.
                 r.action_flags = HAL_ACL_ACTION_SPAN;
             },
             {true, 3, HAL_BRX_HOOK_FORWARD_SPAN, 0x1, {1, 0, 0, 0}}},
            {"source NAT", 2,
             [&](flx_container &, hal_acl_rule &r) {
                 r.chain_index = HAL_ACL_CHAIN_POSTROUTING;
                 r.action_flags = HAL_ACL_ACTION_SNAT_STATIC;
             },
             {true, HAL_BRX_IPTABLES_NAT, HAL_BRX_HOOK_POSTROUTING, 0x40, {0, 0, 0, 1}}},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            // A new container for each row starts the chain counts at zero. That is why the
            // chain's count can be compared with the very same number as the rule's own.
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(c.table);
            c.build(box, r);
            // The message buffer outlives a row. Without this reset, the text of the failing
            // output-port row would still be there for the rows after it.
            hal_brx_acl_errlog_msg[0] = '\0';
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            ASSERT_EQ(c.e.backend, b != nullptr);
            if (!b)
                continue;
            ASSERT_NE(nullptr, b->chain_be);
            EXPECT_EQ(c.e.xxtables, b->chain_be->xxtables);
            EXPECT_EQ(c.e.hook, b->chain_be->hook);
            EXPECT_EQ(c.e.pe, b->pe_class_bmp);
            for (uint32_t d = 0; d < 4; ++d) {
                EXPECT_EQ(c.e.counts[d], b->desc[d]->entry_count) << "direction " << d;
                EXPECT_EQ(c.e.counts[d], b->chain_be->desc[d]->entry_count) << "the chain adds it";
            }
            // Failure is a flag beside the other results, not instead of them: the row with two
            // output ports is failed but still has its chain and its two counted entries.
            EXPECT_EQ(c.e.error != nullptr, (b->flags_b & HAL_BRX_FLX_B_FAILED) != 0);
            EXPECT_STREQ(c.e.error ? c.e.error : "", hal_brx_acl_errlog_msg);
            // The egress mark must agree with the bitmap: 0x10 and 0x40 give 1, while 0x1, 0x4 and
            // 0x5 give 0.
            EXPECT_EQ((c.e.pe & 0xF0) ? 1u : 0u, r.egress);
        }
    });
}

TEST_F(classify, RefusedChainIndexFailsTheRuleWithoutChain)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule(0, HAL_ACL_FAMILY_IP, 2);
        r.action_flags = HAL_ACL_ACTION_SPAN;  // a mirror rule would move to another hook
        box.classify(r);
        hal_brx_flx_rule_be *b = flx_container::rbe(r);
        // The refused rule does get a record, since the failed flag has to be kept somewhere. Its
        // chain pointer stays null, so code that walks records must test it before use.
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(nullptr, b->chain_be);
        EXPECT_TRUE(b->flags_b & HAL_BRX_FLX_B_FAILED);
        EXPECT_STREQ("unsupported chain index 2", hal_brx_acl_errlog_msg);
        // Nothing was counted in any chain.
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&box.table(0));
        ASSERT_NE(nullptr, tbe);
        // The chains are indexed by table and hook. All of them are walked, because an entry
        // counted under a wrong hook would not show in the rule's record, which names no chain.
        for (auto &row : tbe->chains)
            for (hal_brx_flx_chain_be *chain : row)
                for (hal_brx_flx_chain_desc *d : chain->desc)
                    EXPECT_EQ(0u, d->entry_count);
    });
}

TEST_F(classify, MirrorRulesMoveHooksAndMarkTheirKind)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The result is 1 in the rows with SPAN or ERSPAN and 0 for psample or the CPU mirror
        // alone. The inner mark needs psample together with a match on an inner header, which may
        // come from either match word; ERSPAN with the same inner match does not set it.
        struct row {
            uint64_t actions;
            uint64_t match;
            uint64_t match2;
            uint8_t result;
            uint8_t inner;
        };
        for (const row &c : {
                 row{HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_PSAMPLE, HAL_ACL_MATCH_INNER_DST_IP, 0, 1, 1},
                 row{HAL_ACL_ACTION_PSAMPLE, 0, HAL_ACL_MATCH2_INNER_SPORT, 0, 1},
                 row{HAL_ACL_ACTION_ERSPAN, HAL_ACL_MATCH_INNER_DST_IP, 0, 1, 0},
                 row{HAL_ACL_ACTION_MIRROR_CPU, 0, 0, 0, 0},
             }) {
            hal_acl_rule r{};
            r.action_flags = c.actions;
            r.match_flags = c.match;
            r.match_flags2 = c.match2;
            hal_brx_flx_rule_be b{};
            // Reset for each row so that a 1 can only come from this call.
            uint8_t inner = 0;
            EXPECT_EQ(c.result, hal_brx_flx_rule_be_mirror_flags_set(&r, &b, &inner)) << c.actions;
            EXPECT_EQ(c.inner, inner) << c.actions;
        }
        // An inner psample mirror goes to the inner-span hook.
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_PSAMPLE;
        // This inner match is what separates the inner-span hook from the forward-span hook that a
        // plain SPAN rule gets.
        r.match_flags = HAL_ACL_MATCH_INNER_DST_IP;
        box.classify(r);
        EXPECT_EQ(HAL_BRX_HOOK_INNER_SPAN, flx_container::rbe(r)->chain_be->hook);
        EXPECT_EQ(1u, flx_container::rbe(r)->desc[0]->entry_count) << "psample needs an entry";

        // Mirror counters of a table.
        hal_acl_table t{};
        hal_acl_rule span_cpu{};
        // One rule with three action bits raises the first counter by 2 and the fourth by 1, so a
        // single rule may add to a counter more than once. The table starts zeroed, which makes
        // the values below the exact increments.
        span_cpu.action_flags = HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_MIRROR_CPU | HAL_ACL_ACTION_POLICY_ROUTE;
        hal_brx_flx_table_mirror_counters_update(&t, &span_cpu);
        EXPECT_EQ(2u, t.mirror_counters[0]);
        EXPECT_EQ(0u, t.mirror_counters[1]);
        EXPECT_EQ(0u, t.mirror_counters[2]);
        EXPECT_EQ(1u, t.mirror_counters[3]);
    });
}

TEST_F(classify, BitmapsAllowedActionsAndNames)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_flx_key_bmp *bmp = hal_brx_flx_key_bmp_alloc();
        // 2032 is the last id the bitmap takes. Setting 2033 must be ignored without harm to its
        // neighbour: both ids lie in byte 254, as bit 0 and bit 1.
        hal_brx_flx_key_bmp_set(bmp, 2032);
        hal_brx_flx_key_bmp_set(bmp, 2033);
        EXPECT_TRUE(hal_brx_flx_key_bmp_get(bmp, 2032));
        EXPECT_FALSE(hal_brx_flx_key_bmp_get(bmp, 2033));
        EXPECT_FALSE(hal_brx_flx_key_bmp_get(nullptr, 1));
        // The getter answers false for 2033 whatever the memory holds, so the raw byte is read to
        // prove that the setter wrote nothing.
        EXPECT_EQ(0, bmp->bytes[2033 / 8] & (1 << (2033 % 8))) << "nothing written past the last id";
        hal_brx_flx_key_bmp_free(bmp);

        // An action id without a name gives an empty string and not a null pointer; EXPECT_STREQ
        // tells the two apart.
        EXPECT_STREQ("", hal_brx_flx_action_name_get(3));
        EXPECT_STREQ("", hal_brx_flx_action_name_get(60));
        EXPECT_STREQ("KQ_FLEX_ACL_ACTION_UC_ROUTE", hal_brx_flx_action_name_get(30));
        EXPECT_STREQ("KQ_FLEX_ACL_ACTION_SET_L4_DST_PORT", hal_brx_flx_action_name_get(51));
        struct row {
            uint32_t action;
            std::array<bool, 4> allowed;
        };
        // Rows for an action of directions 0 and 2, one of direction 1 alone, one of direction 3
        // alone and one allowed in all four.
        for (const row &c : {row{30, {true, false, true, false}}, row{33, {false, true, false, false}},
                             row{46, {false, false, false, true}}, row{2, {true, true, true, true}}}) {
            for (uint32_t d = 0; d < 4; ++d)
                EXPECT_EQ(c.allowed[d], hal_brx_flx_allowed_action_test(c.action, d)) << c.action << "/" << d;
        }
    });
}

TEST_F(classify, PlaceholderPoolReservesTheTcamInHalves)
{
    // The board is chosen before bring-up, because the pool is made at start and depends on the
    // chip.
    board("corvane");
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_acl_module_data *d = data();
        ASSERT_NE(nullptr, d->tcam_placeholder_pool) << "a chip without ATCAM has the pool";
        // Empty the pool made at start, then build it for 2000 entries with two taken by others.
        while (hal_brx_flx_tcam_resource *res = hal_brx_flx_acl_resource_obtain(handle_))
            std::free(res);
        // The budget works out as 2000 - 2 = 1998 entries, split in two halves of 999. The regions
        // are then created with 998, one less than the logged resource size.
        hal_brx::sdk_cfg_set<uint32_t>(hal_brx_platform_sdk_config_get(handle_), HAL_BRX_SDK_CFG_ACL_MAX, 2000);
        d->resource_subtractive = 2;
        // Remembers the position in the call log, so that calls made at start or while emptying
        // the pool are not counted below.
        const size_t from = kq_sim_call_count();
        hal_brx_flx_acl_resource_init(handle_);
        const auto keys = calls_since(from, "kq_api_acl_flex_key_set");
        // One key set serves both regions: a single key call against two region calls.
        ASSERT_EQ(1u, keys.size());
        EXPECT_EQ("507,508,506,505,1511,1517,1513,1510,1518,1506,1505,502,503,1002,1003,1522,1515,1530",
                  call_arg(keys[0], "keys"));
        auto regions = calls_since(from, "kq_api_acl_region_set");
        ASSERT_EQ(2u, regions.size());
        for (const auto &c : regions) {
            EXPECT_EQ(KQ_ACCESS_CMD_CREATE, call_arg_num(c, "cmd"));
            EXPECT_EQ(998u, call_arg_num(c, "size"));
        }
        EXPECT_TRUE(logged_containing("resource_split_count: 2 resource_size : 999"));

        // Taking one destroys its region; giving it back makes it again.
        hal_brx_flx_tcam_resource *res = hal_brx_flx_acl_resource_obtain(handle_);
        ASSERT_NE(nullptr, res);
        // The region id is cleared as the resource is handed out, so its holder cannot name a
        // region that has just been destroyed.
        EXPECT_EQ(HAL_BRX_ACL_ID_NONE, res->region_id);
        EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, call_arg_num(calls_of("kq_api_acl_region_set").back(), "cmd"));
        // The next region call is the create made by the release. Failing it shows that the
        // resource goes back to the head of the pool even when its region could not be made again.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_region_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        hal_brx_flx_acl_resource_release(handle_, res);
        EXPECT_TRUE(logged_containing("create failed"));
        EXPECT_EQ(res, d->tcam_placeholder_pool) << "kept in the pool without its region";
        EXPECT_EQ(HAL_BRX_ACL_ID_NONE, res->region_id);
    });
}

} // namespace
} // namespace acl
