// NAT rules through operations 242 to 248: the SNAT and DNAT entries they
// write, NAT ids, port ranges, ageing, and the failures that must leave no
// entry behind.
#include <gtest/gtest.h>
#include <kq_sim_objects.h>

#include <kestd_test.h>

#include "backend/brx/acl/hal_brx_flx_acl_private.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/nat/nat_fixture.h"

namespace nat {
namespace {

using rules = nat_switch;

// The tests compare whole ordered lists of these action ids, so a change in the order in which the
// backend adds actions fails them just as a missing action does.
constexpr uint32_t kCounter = 2, kTrap = 1, kForward = 0, kSetSip = 46, kSetDip = 47, kSetSport = 50,
                   kSetDport = 51;

// Reads the IPv4 address at byte 4, past the version word. A key the entry lacks gives 0, which
// differs from the addresses expected here, so the test reports a mismatch instead of
// dereferencing null.
uint32_t addr_key(const kq_flex_acl_key_desc_t *k)
{
    return k ? value_of<uint32_t>(k->key, 4) : 0;
}

// Follows one rule through both entries: the SNAT entry matches the first tuple and rewrites the
// source, the DNAT entry matches the reply and rewrites the destination. The second half deletes
// and adds the rule again to see what its counters hold.
TEST_F(rules, DynamicRuleWritesBothEntriesAtItsNatId)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(100, 42);
        ASSERT_EQ(add(r), 1);
        ASSERT_NE(record(100), nullptr);
        // The hardware id is also the offset of both entries: id 0 is why the SNAT and the DNAT
        // entry are each read at 0 below.
        EXPECT_EQ(record(100)->data.hw_id, 0);

        const entry s = read(snat(), 0);
        ASSERT_TRUE(s.present);
        // These are key ids, not values, and the two are easy to mix up below: key 1001 holds the
        // value 1000, while key 1000 holds 80.
        EXPECT_EQ(s.key_ids(), (std::vector<uint32_t>{1515, 501, 500, 505, 1001, 1000}));
        EXPECT_EQ(value_of<uint8_t>(s.key(1515)->key), 0);
        EXPECT_EQ(addr_key(s.key(501)), 0x0a000001u);
        EXPECT_EQ(value_of<uint32_t>(s.key(501)->mask, 4), 0xFFFFFFFFu);
        EXPECT_EQ(addr_key(s.key(500)), 0x14000001u);
        EXPECT_EQ(value_of<uint8_t>(s.key(505)->key), 6);
        EXPECT_EQ(value_of<uint16_t>(s.key(1001)->key), 1000);
        EXPECT_EQ(value_of<uint16_t>(s.key(1000)->key), 80);
        EXPECT_EQ(s.action_types(), (std::vector<uint32_t>{kSetSip, kSetSport, kCounter}));
        const kq_ip_addr_t new_sip = value_of<kq_ip_addr_t>(s.action(kSetSip)->fields.bytes);
        EXPECT_EQ(new_sip.addr.ipv4.s_addr, 0x1e000001u);
        EXPECT_EQ(value_of<uint16_t>(s.action(kSetSport)->fields.bytes), 5000);
        // The counter is looked up by kind and id, so the entry must carry the SNAT counter of
        // exactly this rule and not merely some counter.
        EXPECT_EQ(value_of<uint32_t>(s.action(kCounter)->fields.bytes),
                  hal_brx_flx_snat_counter_id_get(handle_, HAL_BRX_FLX_NAT_KIND_RULE, 0));
        // The rule's position, 42, becomes the entry's priority unchanged.
        EXPECT_EQ(s.priority, 42u);

        const entry d = read(dnat(), 0);
        ASSERT_TRUE(d.present);
        EXPECT_EQ(addr_key(d.key(501)), 0x14000001u);  // the reply
        EXPECT_EQ(d.action_types(), (std::vector<uint32_t>{kSetDip, kSetDport, kCounter}));

        // Each add restarts its counters.
        const kq_flow_counter_id_t c = hal_brx_flx_snat_counter_id_get(handle_, 0, 0);
        // Leaves 5 packets on the SNAT counter. The same counter id serves the rule again after
        // the delete, so without a restart the second add would begin at 5.
        ASSERT_EQ(kq_sim_flow_counter_hit(c, 5, 500), 0);
        // The delete has to come first: an add for a rule still installed takes the path that
        // rewrites it in place, which AddSentAgainKeepsTheInstalledRuleInPlace covers.
        ASSERT_EQ(del(r), 1);
        EXPECT_FALSE(read(snat(), 0).present);
        EXPECT_FALSE(read(dnat(), 0).present);
        ASSERT_EQ(add(r), 1);
        // Start at -1 because the getter leaves its outputs alone for an id not in use; reading 0
        // afterwards therefore proves that real counts came back.
        int64_t sp = -1, dp = -1;
        hal_brx_flx_nat_rule_counter_get(handle_, 0, &sp, &dp);
        EXPECT_EQ(sp, 0);
        EXPECT_EQ(dp, 0);
    });
}

// An update that brings neither keys nor actions (an IPv6 rule: neither is
// supported) moves the written entries to the rule's new position without
// rewriting them.
TEST_F(rules, UpdateWithoutKeysOrActionsOnlyMovesThePosition)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(100, 42);
        ASSERT_EQ(add(r), 1);
        const entry s = read(snat(), 0), d = read(dnat(), 0);
        // Drops the calls made by the bring-up and the add, so that the priority calls checked
        // below are the update's own.
        kq_sim_calls_clear();
        r.position = 50;
        // Keys come from the tuples and actions from the translations, so both families must
        // change for the update to carry neither.
        for (hal_nat_tuple *t : {&r.first, &r.second})
            t->family = HAL_AF_INET6;
        r.snat.family = r.dnat.family = HAL_AF_INET6;
        ASSERT_EQ(update(r), 1);
        // The chip call takes a difference, not the new priority: 50 - 42 = 8, once for the SNAT
        // entry and once for the DNAT entry.
        EXPECT_EQ((std::vector<unsigned long long>{8, 8}),
                  testsupport::call_arg_nums_of("kq_api_acl_flex_rules_priority_set", "change"));
        for (const auto &[was, now] : {std::pair{s, read(snat(), 0)}, std::pair{d, read(dnat(), 0)}}) {
            EXPECT_EQ(50u, now.priority);
            EXPECT_EQ(was.key_ids(), now.key_ids());
            EXPECT_EQ(was.action_types(), now.action_types());
        }
    });
}

// With swap set the SNAT entry matches the second tuple and the DNAT entry the first, yet each
// side keeps its own kind of action.
TEST_F(rules, SwapExchangesTheTuplesNotTheTranslationsAndTrapReplacesRewrites)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(1);
        r.nat_data.swap = 1;
        // Both flags are set on purpose: the trap wins, and the DNAT entry gets trap and forward
        // with no destination rewrite beside them.
        r.dnat.flags = HAL_NAT_XLATE_TRAP | HAL_NAT_XLATE_DIP;
        ASSERT_EQ(add(r), 1);
        const entry s = read(snat(), 0), d = read(dnat(), 0);
        EXPECT_EQ(addr_key(s.key(501)), 0x14000001u);  // second tuple
        EXPECT_EQ(addr_key(d.key(501)), 0x0a000001u);  // first tuple
        EXPECT_EQ(s.action_types(), (std::vector<uint32_t>{kSetSip, kSetSport, kCounter}));
        EXPECT_EQ(d.action_types(), (std::vector<uint32_t>{kTrap, kForward, kCounter}));
        EXPECT_EQ(d.actions[0].fields.raw[1], 465u);
        EXPECT_EQ(d.actions[1].fields.raw[0], 2u);
    });
}

// Fills ids 0 to 2, frees the middle one and expects the next add to take 1, not 3; then exhausts
// the ids.
TEST_F(rules, NatIdsComeLowestFirst)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        std::vector<hal_nat_rule> rs{rule(10), rule(11), rule(12), rule(13)};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(add(rs[i]), 1);
        EXPECT_EQ(record(12)->data.hw_id, 2);
        ASSERT_EQ(del(rs[1]), 1);
        EXPECT_FALSE(read(snat(), 1).present);
        ASSERT_EQ(add(rs[3]), 1);
        EXPECT_EQ(record(13)->data.hw_id, 1);
        // Three adds, one delete and one more add: 3 - 1 + 1 = 3 on each side.
        EXPECT_EQ(node("/run/nat_info/dynamic/snat_count"), 3u);
        EXPECT_EQ(node("/run/nat_info/dynamic/dnat_count"), 3u);
        // Every id of the kind taken: the next add fails cleanly.
        hal_brx_acl_bitmap &ids = flx().id_db.rule_ids;
        // A set bit in this map means a free id, so zeroing it marks every id taken without adding
        // that many rules. The size is rounded up to whole bytes: 9 bits would need 2.
        std::memset(ids.bytes, 0, (ids.bits + 7) / 8);
        EXPECT_EQ(hal_brx_flx_nat_id_alloc(handle_, 0), -1);
        hal_nat_rule more = rule(14);
        EXPECT_EQ(add(more), 0);
        EXPECT_TRUE(logged("ERR NAT: failed allocate nat rule id"));
        // The add gave up for want of an id, so it must not leave a record that a later delete or
        // ageing pass would find.
        EXPECT_EQ(record(14), nullptr);
    });
}

TEST_F(rules, ConfigRuleUsesARangeCheckerAndGivesItBack)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // Taken as a baseline, since the checks below are about the difference this rule makes and
        // not about the total.
        const uint32_t checkers = kq_sim_object_count("acl_port_range");
        hal_nat_config_rule c = config_rule(3);
        c.first.flags |= HAL_NAT_MATCH_IIF;
        c.first.if_key.type = HAL_IF_TYPE_PORT;
        // The add succeeds although an input interface is asked for, because this port yields no
        // interface key. One that reached the SNAT entry would be refused, as
        // InputInterfaceOnTheSnatSideIsRefusedByTheChip shows.
        c.first.if_key.id = 1;  // a port with no router interface
        c.snat_action = HAL_NAT_CONFIG_ACTION_TRAP;
        ASSERT_EQ(add(c), 1);
        EXPECT_EQ(kq_sim_object_count("acl_port_range"), checkers + 1);
        // Config rules have ids of their own, counted from 0, and their entries start at offset
        // 1024, so the first one lies at 1024 + 0 and cannot overwrite dynamic rule 0.
        const entry s = read(snat(), 1024);
        ASSERT_TRUE(s.present);
        EXPECT_EQ(s.key_ids(), (std::vector<uint32_t>{1515, 501, 505, 1522, 1000}));
        EXPECT_EQ(value_of<uint16_t>(s.key(1000)->key), 80);
        // A config rule matches a prefix: this mask covers the top 8 bits, where a dynamic rule's
        // entry has the full 0xFFFFFFFF.
        EXPECT_EQ(value_of<uint32_t>(s.key(501)->mask, 4), 0xFF000000u);
        EXPECT_EQ(s.action_types(), (std::vector<uint32_t>{kTrap, kForward, kCounter}));
        const entry d = read(dnat(), 1024);
        // The trap was asked for on the SNAT side alone; the DNAT entry is written all the same,
        // with nothing but its counter.
        EXPECT_EQ(d.action_types(), (std::vector<uint32_t>{kCounter}));
        EXPECT_EQ(node("/run/nat_info/config_rule/snat_count"), 1u);

        // Update keeps the keys and the range, rewrites the actions.
        c.snat_action = 0;
        c.position = 9;
        ASSERT_EQ(update(c), 1);
        const entry s2 = read(snat(), 1024);
        EXPECT_EQ(s2.key_ids(), s.key_ids());
        EXPECT_EQ(s2.action_types(), (std::vector<uint32_t>{kCounter}));
        EXPECT_EQ(s2.priority, 9u);
        // Still one checker more than the baseline: the update goes on using the one it has,
        // neither taking a second nor giving the first back.
        EXPECT_EQ(kq_sim_object_count("acl_port_range"), checkers + 1);

        ASSERT_EQ(del(c), 1);
        EXPECT_FALSE(read(snat(), 1024).present);
        // Back to the baseline. A checker kept after the delete would be lost to later rules.
        EXPECT_EQ(kq_sim_object_count("acl_port_range"), checkers);
    });
}

// The address keys of both entries, a dynamic rule's and a config rule's:
// the IPv4 form, the version word 1 before the address and its mask, both in
// host order, and nothing after them.
TEST_F(rules, AddressKeysTakeTheIpv4FormVersionThenHostOrderAddress)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule dyn = rule(100);
        ASSERT_EQ(add(dyn), 1);
        hal_nat_config_rule conf = config_rule(3);
        // Without this flag the config entry carries no destination key (500), and the last row
        // below would find nothing to compare.
        conf.first.flags |= HAL_NAT_MATCH_DIP;
        const uint32_t da = ipv4("172.16.0.0"), dm = ipv4("255.240.0.0");
        std::memcpy(conf.first.dst.addr, &da, 4);
        std::memcpy(conf.first.dst.mask, &dm, 4);
        ASSERT_EQ(add(conf), 1);

        // One expected address key: `key` is the key id to look up in the entry, while `addr` and
        // `mask` are the words expected after the version.
        struct row {
            const char *what;
            entry e;
            uint32_t key, addr, mask;
        };
        // The DNAT destination 0x1e000001 is the address the SNAT entry writes as the new source:
        // replies are matched on the translated address, before it is turned back.
        const row rows[] = {
            {"dynamic snat source", read(snat(), 0), 501, 0x0a000001u, 0xFFFFFFFFu},
            {"dynamic snat destination", read(snat(), 0), 500, 0x14000001u, 0xFFFFFFFFu},
            {"dynamic dnat source", read(dnat(), 0), 501, 0x14000001u, 0xFFFFFFFFu},
            {"dynamic dnat destination", read(dnat(), 0), 500, 0x1e000001u, 0xFFFFFFFFu},
            {"config source", read(snat(), 1024), 501, 0x0a000000u, 0xFF000000u},
            {"config destination", read(snat(), 1024), 500, 0xac100000u, 0xFFF00000u},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            const kq_flex_acl_key_desc_t *k = c.e.key(c.key);
            ASSERT_NE(nullptr, k);
            EXPECT_EQ(value_of<uint32_t>(k->key), 1u) << "version";
            EXPECT_EQ(value_of<uint32_t>(k->mask), 1u) << "version";
            EXPECT_EQ(value_of<uint32_t>(k->key, 4), c.addr);
            EXPECT_EQ(value_of<uint32_t>(k->mask, 4), c.mask);
            // The version and the address take 4 bytes each, so the rest starts at 8. Key and mask
            // are joined with OR, so a stray bit in either one fails the check.
            for (size_t i = 8; i < sizeof k->key; ++i)
                ASSERT_EQ(0, k->key[i] | k->mask[i]) << "byte " << i;
        }
    });
}

TEST_F(rules, InputInterfaceOnTheSnatSideIsRefusedByTheChip)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // A precondition of the test: were 5 the invalid id, the key set below would name no
        // interface and the refusal would prove nothing.
        ASSERT_NE(hal_brx_rif_invalid_id(), 5);
        hal_nat_config_rule c = config_rule(4);
        // Assigned, not added with OR, so that the interface is the one match left from the
        // request.
        c.first.flags = HAL_NAT_MATCH_IIF;
        c.first.if_key.type = HAL_IF_TYPE_PORT;
        c.first.if_key.id = 1;
        hal_brx_flx_nat_rule_setup setup;
        hal_brx_nat_config_rule_to_setup(handle_, &c, &setup);
        // The interface key is put in by hand, after the conversion, because port 1 has no router
        // interface from which the conversion could make one.
        setup.snat.key.flags |= HAL_BRX_FLX_NAT_KEY_IN_RIF;
        setup.snat.key.in_rif = 5;
        const uint32_t checkers = kq_sim_object_count("acl_port_range");
        EXPECT_EQ(hal_brx_flx_nat_rule_add(handle_, &setup), 0);
        EXPECT_TRUE(logged_containing("ERR NAT: failed to program nat flx rule at offset 1024"));
        EXPECT_TRUE(logged("ERR NAT: failed to add nat rule"));
        EXPECT_FALSE(read(snat(), 1024).present);
        // A refused add must hand back what it took on the way: the id here, and the range checker
        // count below is the same as before.
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, 1, 0), 0);
        EXPECT_EQ(kq_sim_object_count("acl_port_range"), checkers);
    });
}

// Ageing compares the packet counts with those remembered from the pass before: any difference
// means active, none means aged. The counts go 0, 1, 1 and, after the update, 0.
TEST_F(rules, AgeingFollowsThePacketCounts)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(20);
        ASSERT_EQ(add(r), 1);
        // Only the DNAT counter is hit in this test, which shows that traffic on one side is
        // enough to keep the rule active.
        const kq_flow_counter_id_t dnat_counter = hal_brx_flx_dnat_counter_id_get(handle_, 0, 0);

        ASSERT_EQ(age(r), 1);  // no packet since the add
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_AGED);
        EXPECT_EQ(record(20)->data.aged, 1);
        ASSERT_EQ(kq_sim_flow_counter_hit(dnat_counter, 1, 64), 0);
        ASSERT_EQ(age(r), 1);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ACTIVE);
        EXPECT_EQ(record(20)->data.aged, 0);
        // No packet since the last pass: 1 against the remembered 1, so the rule is quiet again.
        ASSERT_EQ(age(r), 1);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_AGED);

        // The update clears the counters: cached 1 against 0 is a change.
        ASSERT_EQ(update(r), 1);
        EXPECT_EQ(read(snat(), 0).key_ids(), (std::vector<uint32_t>{1515, 501, 500, 505, 1001, 1000}));
        // Active without a new packet: the comparison is for a difference, not for growth, so a
        // count that falls from 1 to 0 also reads as traffic.
        ASSERT_EQ(age(r), 1);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ACTIVE);

        // A rule with no record gets the error state as well as the failed answer, so that a
        // caller looking at the state alone does not take it for aged.
        hal_nat_rule unknown = rule(99);
        EXPECT_EQ(age(unknown), 0);
        EXPECT_EQ(unknown.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ERROR);
        EXPECT_TRUE(logged("ERR NAT: failed to find nat rule id 99 in nat rule db"));
    });
}

TEST_F(rules, AgeingOfNatModeOneReadsTheDaemonsNatAclRules)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(30);
        ASSERT_EQ(add(r), 1);
        // The daemon's NAT table with two NAT ACL rules (ids 0 and 1).
        hal_acl_table tables[HAL_ACL_TABLES_PER_CONTAINER] = {};
        // Each table gets its own index as id, so a lookup by id and one by position lead to the
        // same table.
        for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
            tables[t].table_id = t;
        hal_acl_rule acl_rules[2] = {};
        void *list[2] = {&acl_rules[0], &acl_rules[1]};
        for (hal_acl_rule &a : acl_rules)
            a.action.nat.snat.nat_action_id = 1;
        tables[2].rules = {2, 2, list};
        kestd_acl_table_set(tables, nullptr);
        hal_brx_nat_config_get(handle_)->nat_mode = 1;
        r.nat_data.snat_acl_rule_id = 0;
        r.nat_data.dnat_acl_rule_id = 1;

        EXPECT_EQ(age(r), 1);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_AGED);
        // The registered table points at these local rules, so a change made here is seen by the
        // next pass without registering it again. The DNAT count goes from 0 to 3, which makes the
        // rule active.
        acl_rules[1].last_packets = 3;  // as a pull of a rule without flex record leaves it
        EXPECT_EQ(age(r), 1);
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ACTIVE);

        // A rule id at or past the table's rule count names no rule of it.
        const struct {
            uint32_t snat, dnat;
            const char *line;
        } past[] = {{2, 1, "ERR NAT: failed to find acl snat rule id 2 for nat rule id 30"},
                    {0, 2, "ERR NAT: failed to find acl dnat rule id 2 for nat rule id 30"}};
        // With two rules the valid ids are 0 and 1, so 2 is the first one past the end. Each case
        // keeps the other side valid, so the logged line must name the side that failed.
        for (const auto &p : past) {
            SCOPED_TRACE(p.line);
            // Reset before each pass; otherwise an error state left by the case before would
            // satisfy the check below.
            r.nat_data.nat_rule_state = HAL_NAT_RULE_STATE_ACTIVE;
            r.nat_data.snat_acl_rule_id = p.snat;
            r.nat_data.dnat_acl_rule_id = p.dnat;
            EXPECT_EQ(age(r), 0);
            EXPECT_TRUE(logged(p.line));
            EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ERROR);
        }
        r.nat_data.snat_acl_rule_id = 0;
        r.nat_data.dnat_acl_rule_id = 7;
        EXPECT_EQ(age(r), 0);
        EXPECT_TRUE(logged("ERR NAT: failed to find acl dnat rule id 7 for nat rule id 30"));
        EXPECT_EQ(r.nat_data.nat_rule_state, HAL_NAT_RULE_STATE_ERROR);
        // The all-ones id is turned away with a message of its own, before any lookup. It is
        // printed signed, hence -1, and the 7 is the DNAT id left from the step above.
        r.nat_data.snat_acl_rule_id = 0xFFFFFFFFu;
        EXPECT_EQ(age(r), 0);
        EXPECT_TRUE(logged_containing("ERR NAT: invalid acl rule id -1/7 for nat rule id 30"));
        hal_brx_nat_config_get(handle_)->nat_mode = 0;
        // The tables live on this lambda's stack, so the daemon must let go of them before it
        // returns.
        kestd_acl_table_set(nullptr, nullptr);
    });
}

TEST_F(rules, FailedDnatWriteLeavesBothSlotsEmptyAndTheIdFree)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule r = rule(40);
        // The SNAT write passes, the DNAT write is refused.
        ASSERT_EQ(kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
        EXPECT_EQ(add(r), 0);
        EXPECT_TRUE(logged("ERR NAT: failed to set dnat rule"));
        EXPECT_TRUE(logged_containing("ERR NAT: nat rule add failed ["));
        EXPECT_FALSE(read(snat(), 0).present);
        EXPECT_FALSE(read(dnat(), 0).present);
        // The backend's own copy of the slot must be emptied with the chip's: keys or actions left
        // here would make the slot look occupied to the next add.
        EXPECT_EQ(snat().rule_region.nat_flx_rules.flx_rules[0].key_desc_list, nullptr);
        EXPECT_EQ(dnat().rule_region.nat_flx_rules.flx_rules[0].action_list, nullptr);
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, 0, 0), 0);
        EXPECT_EQ(record(40), nullptr);
        // The fault is spent, so the same add now passes, and it gets id 0 again because the
        // failed one gave it back.
        ASSERT_EQ(add(r), 1);
        EXPECT_EQ(record(40)->data.hw_id, 0);
    });
}

// The daemon sends an add again when it timed out waiting for the answer:
// the installed rule stays, written again in place with what the add carries.
TEST_F(rules, AddSentAgainKeepsTheInstalledRuleInPlace)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // Same rule id, but another position and another port, so that a rewrite can be told from
        // an add that is merely ignored.
        hal_nat_rule first = rule(50), again = rule(50, 12);
        again.snat.port = 6000;
        ASSERT_EQ(add(first), 1);
        ASSERT_EQ(add(again), 1);
        ASSERT_NE(record(50), nullptr);
        EXPECT_EQ(record(50)->data.hw_id, 0);
        EXPECT_EQ(record(50)->data.position, 12u);
        // Id 1 is still free: the second add reused id 0 and did not install a copy of the rule
        // beside the first.
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, 0, 1), 0);
        const entry s = read(snat(), 0);
        ASSERT_TRUE(s.present);
        EXPECT_EQ(value_of<uint16_t>(s.action(kSetSport)->fields.bytes), 6000);
        EXPECT_EQ(s.priority, 12u);
        EXPECT_TRUE(read(dnat(), 0).present);
        EXPECT_EQ(node("/run/nat_info/dynamic/snat_count"), 1u);

        // A refused rewrite answers failure and keeps the rule; the add sent
        // once more writes it.
        ASSERT_EQ(kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
        // Unlike a failed first add, a failed rewrite must not remove the record or its id, or the
        // retry would have no rule to write again.
        EXPECT_EQ(add(first), 0);
        ASSERT_NE(record(50), nullptr);
        EXPECT_EQ(record(50)->data.hw_id, 0);
        ASSERT_EQ(add(first), 1);
        EXPECT_EQ(value_of<uint16_t>(read(snat(), 0).action(kSetSport)->fields.bytes), 5000);
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, 0, 1), 0);

        hal_nat_config_rule c = config_rule(7);
        ASSERT_EQ(add(c), 1);
        ASSERT_EQ(add(c), 1);
        EXPECT_TRUE(read(snat(), 1024).present);
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, HAL_BRX_FLX_NAT_KIND_CONFIG_RULE, 1), 0);
        EXPECT_FALSE(logged_containing("already exists"));
    });
}

// A delete whose entry the chip keeps answers failure and keeps the rule, so
// the daemon's retry removes the entry still rewriting traffic.
TEST_F(rules, RefusedEntryDeleteKeepsTheRuleForTheRetry)
{
    struct refusal {
        bool config;
        uint32_t nth;  // the SNAT entry's delete, or the DNAT one's
    };
    // Covers both kinds of rule, and for each a refusal of the first delete (SNAT) and of the
    // second (DNAT).
    for (const refusal c : {refusal{false, 1}, refusal{false, 2}, refusal{true, 1}, refusal{true, 2}}) {
        SCOPED_TRACE(testing::Message() << "config " << c.config << " nth " << c.nth);
        isolated([&] {
            ASSERT_NE(up(), nullptr);
            hal_nat_rule r = rule(7);
            hal_nat_config_rule cr = config_rule(7);
            const uint8_t kind = c.config ? HAL_BRX_FLX_NAT_KIND_CONFIG_RULE : HAL_BRX_FLX_NAT_KIND_RULE;
            const uint32_t at = c.config ? 1024 : 0;  // the config rules' view starts at 1024
            auto remove = [&] { return c.config ? del(cr) : del(r); };
            ASSERT_EQ(c.config ? add(cr) : add(r), 1);
            ASSERT_EQ(kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
            EXPECT_EQ(remove(), 0);
            // Just the refused entry stays. With nth 1 the SNAT entry remains and the DNAT one is
            // gone, so the delete goes on to the second side even after the first has failed.
            EXPECT_EQ(read(snat(), at).present, c.nth == 1);
            EXPECT_EQ(read(dnat(), at).present, c.nth == 2);
            // The id stays taken while an entry is left; if it were freed, the next add could be
            // given a slot the chip still uses.
            EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, kind, 0), 1);
            if (!c.config) {
                EXPECT_NE(record(7), nullptr);
            }
            // The retry has to succeed although one of the two entries was already removed the
            // first time.
            EXPECT_EQ(remove(), 1);
            EXPECT_FALSE(read(snat(), at).present);
            EXPECT_FALSE(read(dnat(), at).present);
            EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, kind, 0), 0);
            EXPECT_EQ(record(7), nullptr);
            // A third delete finds no rule and answers failure, which shows that the retry removed
            // the rule itself and not just its entries.
            EXPECT_EQ(remove(), 0);
            EXPECT_TRUE(logged(c.config ? "ERR NAT: failed to find nat config rule 7" : "ERR NAT: failed to find nat rule 7"));
        });
    }
}

TEST_F(rules, RefusedRequestsAnswerZero)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_nat_rule unknown = rule(60);
        EXPECT_EQ(del(unknown), 0);
        EXPECT_TRUE(logged("ERR NAT: failed to find nat rule 60"));
        EXPECT_TRUE(logged_containing("ERR NAT: nat rule delete failed ["));
        EXPECT_EQ(update(unknown), 0);

        // Marks the number of SDK calls so far. It must be the same after the six requests below:
        // an invalid rule id is turned away before anything reaches the chip.
        const size_t mark = kq_sim_call_count();
        hal_nat_rule none = rule(HAL_NAT_SW_ID_INVALID);
        hal_nat_config_rule cnone = config_rule(HAL_NAT_SW_ID_INVALID);
        EXPECT_EQ(add(none), 0);
        EXPECT_EQ(update(none), 0);
        EXPECT_EQ(del(none), 0);
        EXPECT_EQ(age(none), 0);
        EXPECT_EQ(add(cnone), 0);
        EXPECT_EQ(del(cnone), 0);
        EXPECT_EQ(kq_sim_call_count(), mark);
        EXPECT_TRUE(logged_containing("ERR NAT: invalid nat rule sw id"));

        // A rule removed twice: the id is no longer in use.
        EXPECT_EQ(hal_brx_flx_nat_rule_delete(handle_, 0, 3), 0);
        EXPECT_TRUE(logged("ERR NAT: invalid nat rule 3"));
        // 77 is an arbitrary mark: for an id not in use the getter must leave both outputs as they
        // were, so callers have to set them beforehand.
        int64_t s = 77, d = 77;
        hal_brx_flx_nat_rule_counter_get(handle_, 3, &s, &d);
        EXPECT_EQ(s, 77);
        EXPECT_EQ(d, 77);
    });
}

// An update may come without keys because the written entry still has its own; an empty slot has
// none to fall back on, so the add is refused.
TEST_F(rules, EmptyKeysOnAnEmptySlotAreInvalidParams)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_flx_nat_rule_setup setup{};
        setup.kind = HAL_BRX_FLX_NAT_KIND_RULE;
        setup.nat_id = -1;
        EXPECT_EQ(hal_brx_flx_nat_rule_add(handle_, &setup), 0);
        EXPECT_TRUE(
            logged("ERR NAT: invalid params valid:1 key:None-0 action:Present-1 rule key:None action None"));
        EXPECT_EQ(hal_brx_flx_nat_id_in_use(handle_, 0, 0), 0);
        // The log line shows that one action had been prepared before the refusal, so the list
        // must be dropped again and not stay behind in the free slot.
        EXPECT_EQ(snat().rule_region.nat_flx_rules.flx_rules[0].action_list, nullptr);
    });
}

} // namespace
} // namespace nat
