// Flex keys: each chain's key set and key handle, the key descriptors of a
// rule, port-range checkers, the key limit, and the placement of one copy per
// input interface with interface keys that follow their interfaces.
#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <kq_sim.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"

namespace acl {
namespace {

using keys = acl_switch;

// Source address 10.0.0.1 and TCP destination port 80.
void tcp80(hal_acl_rule &r)
{
    // The flags are OR-ed in, so match flags the rule already carries stay. The source address,
    // protocol and destination port bits are what lead the key classifiers to 501, 505 and 1000 in
    // the chain test below.
    r.match_flags |= HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_SRC_IP | HAL_ACL_MATCH_PROTO | HAL_ACL_MATCH_DPORT;
    r.protocol = 6;
    inet_pton(AF_INET, "10.0.0.1", r.src_ip);
    // Four bytes of 0xFF are a full mask for an IPv4 address. The field is shared with IPv6, so
    // the length is written out instead of taken from the array.
    std::memset(r.src_mask, 0xFF, 4);
    // Equal bounds mean one exact port. That takes a plain port key and no port-range checker, as
    // the single-port row of the checker test shows.
    r.dport_min = r.dport_max = 80;
    r.action_flags = HAL_ACL_ACTION_DROP;
}

// Classifying the rule collects the chain's keys, and setting the key handle then turns that list
// into one flex key in the chip. The test walks the handle through creation, a repeated request,
// release, and a creation that fails halfway.
TEST_F(keys, ChainKeySetMakesOneKeyHandle)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        tcp80(r);
        box.classify(r);
        hal_brx_flx_chain_be *chain = flx_container::rbe(r)->chain_be;
        // The count is asserted first because the next check builds a vector from the raw array
        // and its length. That comparison covers order as well as content, and the same order must
        // reach the chip call.
        ASSERT_EQ(4u, chain->keys.n);
        EXPECT_EQ((std::vector<uint32_t>{1515, 501, 505, 1000}),
                  std::vector<uint32_t>(chain->keys.a, chain->keys.a + chain->keys.n));

        // Calls are counted from here, after classification, so the lists below hold what the
        // handle functions did and not the setup traffic.
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_flx_chain_be_key_handle_set(handle_, chain));
        const auto sets = calls_since(from, "kq_api_acl_flex_key_set");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ("1515,501,505,1000", call_arg(sets[0], "keys"));
        EXPECT_EQ(9u, chain->key_width);
        EXPECT_EQ(9u, kq_sim_object_record<kq_sim_acl_key_t>("acl_key", chain->key_handle).width);
        EXPECT_EQ(0x1, hal_brx_flx_container_backend_get(box.tables())->key_widths);
        // With a handle already set, a second request succeeds without reaching the chip, so the
        // number of key-set calls stays at one.
        EXPECT_EQ(1, hal_brx_flx_chain_be_key_handle_set(handle_, chain));
        EXPECT_EQ(1u, calls_since(from, "kq_api_acl_flex_key_set").size()) << "made once";

        // A failing attribute read gives the handle back.
        hal_brx_flx_chain_be_key_handle_unset(chain);
        // Release must reset the handle to the none value. Otherwise the next request would take
        // the early success seen above and never reach the attribute read that is about to fail.
        EXPECT_EQ(HAL_BRX_ACL_ID_NONE, chain->key_handle);
        // The fault hits the attribute read, which comes after the flex key was created. The
        // function therefore has something to undo: it must delete the key, leave the chain
        // without a handle and return 0 with the chip's status in the error text.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_key_attr_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_flx_chain_be_key_handle_set(handle_, chain));
        EXPECT_EQ(std::string("table iptables_filter chain forward key attr query failed: ") +
                      kq_status_str(KQ_STATUS_ERROR),
                  hal_brx_acl_errlog_msg);
        EXPECT_EQ(HAL_BRX_ACL_ID_NONE, chain->key_handle);
        const auto after = calls_since(from, "kq_api_acl_flex_key_set");
        // The list still starts at the first creation, so the last call is the one to look at: it
        // has to be the delete, and the delete itself has to succeed.
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(after.back(), "cmd"));
        EXPECT_EQ(KQ_STATUS_SUCCESS, after.back().status);
    });
}

// Each row builds one rule, describes it into a region and inspects the single entry produced.
// Ranges must end up in key 1522 with the right number of checkers, while exact values must sit in
// their own keys.
TEST_F(keys, RuleKeysAndPortRangeCheckers)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            const char *what;
            std::function<void(hal_acl_rule &)> build;
            uint32_t checkers;
            std::vector<std::pair<uint32_t, uint32_t>> values;  // key id, value (u16)
            std::vector<uint32_t> absent;
        };
        auto ports = [](uint32_t smin, uint32_t smax, uint32_t dmin, uint32_t dmax) {
            return [=](hal_acl_rule &r) {
                // A destination minimum of 0 leaves the destination match out, so ports(1001,
                // 1001, 0, 0) matches on the source port alone. The flags are assigned, not OR-ed,
                // so the rule has exactly these matches.
                r.match_flags = HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_PROTO | HAL_ACL_MATCH_SPORT |
                                (dmin ? HAL_ACL_MATCH_DPORT : 0);
                r.protocol = 6;
                r.sport_min = smin;
                r.sport_max = smax;
                r.dport_min = dmin;
                r.dport_max = dmax;
            };
        };
        // The same range on both sides shares one checker: 1000-2000 twice counts 1, while
        // 1000-2000 with 3000-4000 counts 2. In both rows the plain port keys 1000 and 1001 must
        // be absent, since key 1522 carries the ranges.
        const row rows[] = {
            {"one range on both sides", ports(1000, 2000, 1000, 2000), 1, {}, {1000, 1001}},
            {"two ranges", ports(1000, 2000, 3000, 4000), 2, {}, {1000, 1001}},
            {"a single port", ports(1001, 1001, 0, 0), 0, {{1001, 1001}}, {1522}},
            {"TOS as DSCP",
             [](hal_acl_rule &r) {
                 r.match_flags = HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_TOS;
                 // DSCP is the upper six bits of the TOS byte, so value and mask both shift right
                 // by two: 0x28 becomes 0x0A and 0xFC becomes 0x3F. Those are the value and mask
                 // expected of key 502 below.
                 r.tos = 0x28;
                 r.tos_mask = 0xFC;
             },
             0,
             {{502, 0x0A}},
             {}},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            c.build(r);
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            // The region has to be there before the rule is described, because describing appends
            // the rule's entries to it. Four places are more than the one entry a row needs.
            hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, 0, 4);
            ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[0]));
            ASSERT_EQ(1u, rd->rule_entries.n);
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            // This counts the checkers in the whole simulator, not those of this rule. It holds
            // from row to row because each pass releases its container at the end.
            EXPECT_EQ(c.checkers, kq_sim_object_count("acl_port_range"));
            EXPECT_EQ(c.checkers != 0, key_of(e, 1522) != nullptr);
            if (c.checkers) {
                uint32_t count = 0;
                // The number of checkers is read from the four bytes at offset 16 of the key. It
                // must agree with the objects counted above, so an entry cannot name fewer
                // checkers than were allocated.
                std::memcpy(&count, key_of(e, 1522)->key + 16, 4);
                EXPECT_EQ(c.checkers, count);
            }
            for (auto [id, value] : c.values) {
                ASSERT_NE(nullptr, key_of(e, id)) << id;
                EXPECT_EQ(value, key_value<uint16_t>(key_of(e, id))) << id;
            }
            for (uint32_t id : c.absent)
                EXPECT_EQ(nullptr, key_of(e, id)) << id;
            // The mask checks run only where the key is present: 1001 in the single-port row,
            // where the port must match in full, and 502 in the TOS row, where the mask has six
            // bits.
            if (const auto *k = key_of(e, 1001)) {
                EXPECT_EQ(0xFFFF, key_mask<uint16_t>(k));
            }
            if (const auto *k = key_of(e, 502)) {
                EXPECT_EQ(0x3F, key_mask<uint8_t>(k));
            }
            // The container is released by hand, before its scope ends, so that the checker count
            // can be seen to drop to zero.
            box.release();
            EXPECT_EQ(0u, kq_sim_object_count("acl_port_range")) << "checkers go with the rule";
        }
        EXPECT_TRUE(logged("ACL: Tos match not supported, converted to DSCP match"));
    });
}

// Each address match takes the key of its family and side, in the chain's
// key set and in the rule's key descriptors: a source address is never
// written as a destination, nor an IPv6 one as IPv4.
TEST_F(keys, AddressMatchesTakeTheKeyOfTheirFamilyAndSide)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // These are the keys of the eight rows taken together. Testing every one of them for each
        // rule shows that the right key is present and also that the seven others are not, which
        // catches a swapped side, family or inner header.
        const uint32_t kAddressKeys[] = {500, 501, 507, 508, 509, 510, 514, 515};
        struct row {
            uint32_t family;
            uint64_t match;
            uint32_t key;
        } const rows[] = {
            {HAL_ACL_FAMILY_IP, HAL_ACL_MATCH_SRC_IP, 501},
            {HAL_ACL_FAMILY_IP, HAL_ACL_MATCH_DST_IP, 500},
            {HAL_ACL_FAMILY_IP, HAL_ACL_MATCH_INNER_SRC_IP, 509},
            {HAL_ACL_FAMILY_IP, HAL_ACL_MATCH_INNER_DST_IP, 510},
            {HAL_ACL_FAMILY_IP6, HAL_ACL_MATCH_SRC_IP, 508},
            {HAL_ACL_FAMILY_IP6, HAL_ACL_MATCH_DST_IP, 507},
            {HAL_ACL_FAMILY_IP6, HAL_ACL_MATCH_INNER_SRC_IP, 514},
            {HAL_ACL_FAMILY_IP6, HAL_ACL_MATCH_INNER_DST_IP, 515},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(std::to_string(c.family) + " key " + std::to_string(c.key));
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(0, c.family);
            r.match_flags = HAL_ACL_MATCH_IP_HDR | c.match;
            // Both addresses and both masks are filled in for every row, though the flags match on
            // one address only. A key must follow from the match flag, not from a field that
            // happens to be non-zero. The differing bytes 0x20 and 0x30 keep the two sides apart.
            std::memset(r.src_ip, 0x20, sizeof r.src_ip);
            std::memset(r.dst_ip, 0x30, sizeof r.dst_ip);
            std::memset(r.src_mask, 0xFF, sizeof r.src_mask);
            std::memset(r.dst_mask, 0xFF, sizeof r.dst_mask);
            r.action_flags = HAL_ACL_ACTION_DROP;
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            const hal_brx_flx_chain_be *chain = b->chain_be;
            // The chain's keys are copied before the rule is described, so the check below sees
            // what classification alone put in the set.
            const std::vector<uint32_t> chain_keys(chain->keys.a, chain->keys.a + chain->keys.n);
            hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, 0, 4);
            ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[0]));
            ASSERT_EQ(1u, rd->rule_entries.n);
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            for (uint32_t id : kAddressKeys) {
                // Chain set and rule entry are held to the same answer. A key in the entry that
                // the chain's key set lacks would not be covered by the chain's key handle.
                const bool want = id == c.key;
                EXPECT_EQ(want, std::find(chain_keys.begin(), chain_keys.end(), id) != chain_keys.end()) << id;
                EXPECT_EQ(want, key_of(e, id) != nullptr) << id;
            }
            box.release();
        }
    });
}

// The descriptor is filled directly with arbitrary key ids, without going through real matches, to
// reach the limit of 30. Classification is still needed first, as it gives the rule the backend
// record that holds the too-many-keys flag.
TEST_F(keys, ThirtyKeysAtMostWithOneText)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.classify(r);
        hal_brx_flx_acl_rule_t fr;
        hal_brx_flx_acl_rule_t_init(&fr);
        for (uint32_t id = 1; id <= 30; ++id)
            ASSERT_NE(nullptr, hal_brx_flx_acl_rule_next_key_get(&r, &fr, id));
        // A repeated id and a full descriptor both return null, but only the second is an error of
        // size. The repeat is tried while the descriptor is already full, and the flag must still
        // be clear afterwards, so the duplicate test comes before the limit test.
        EXPECT_EQ(nullptr, hal_brx_flx_acl_rule_next_key_get(&r, &fr, 5)) << "a key occurs once";
        EXPECT_FALSE(flx_container::rbe(r)->flags_b & HAL_BRX_FLX_B_TOO_MANY_KEYS);
        EXPECT_EQ(nullptr, hal_brx_flx_acl_rule_next_key_get(&r, &fr, 31));
        // The second key over the limit is refused like the first, but the message is logged once
        // for the rule. The refused keys also leave the count at 30.
        EXPECT_EQ(nullptr, hal_brx_flx_acl_rule_next_key_get(&r, &fr, 32));
        EXPECT_TRUE(flx_container::rbe(r)->flags_b & HAL_BRX_FLX_B_TOO_MANY_KEYS);
        EXPECT_EQ(1u, log_count("too many keys in rule"));
        EXPECT_STREQ("table iptables_filter chain forward too many keys in rule", hal_brx_acl_errlog_msg);
        EXPECT_EQ(30u, fr.r.flx_rule.key_desc_count);
        hal_brx_flx_acl_rule_t_destroy(&fr);
    });
}

// Three rules in one table use a mask that covers part of the mark. Marks of 4096 and above are
// then refused, while a smaller mark is written to the key unchanged.
TEST_F(keys, PartialMarkMasksNeedMarksThatAreTheirOwnTokens)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        std::vector<hal_acl_rule *> rules;
        // 5000 and 6000 are over the limit of 4096 and 7 is under it. Two bad marks are needed to
        // show that the message comes once for the table and not once for each rule.
        for (uint32_t mark : {5000u, 6000u, 7u}) {
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            r.match_flags = HAL_ACL_MATCH_MARK;
            r.mark = mark;
            r.mark_mask = 0x0F0F;
            // All three rules are classified before the first is described, because the
            // partial-mark flag belongs to the table and decides how the descriptions below
            // behave.
            box.classify(r);
            rules.push_back(&r);
        }
        hal_brx_flx_rule_be *b = flx_container::rbe(*rules[0]);
        ASSERT_TRUE(b->chain_be->table_be->flags & HAL_BRX_FLX_TABLE_PARTIAL_MARK);
        hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, 0, 3);
        // A refused rule returns 0 and adds no entry. That is why the region holds one entry after
        // three attempts, and why the entry at index 0 belongs to the third rule.
        EXPECT_EQ(0, hal_brx_flx_acl_rule_desc_set(handle_, rules[0], b->desc[0]));
        EXPECT_EQ(0, hal_brx_flx_acl_rule_desc_set(handle_, rules[1], flx_container::rbe(*rules[1])->desc[0]));
        EXPECT_EQ(1u, log_count("Mark values must be less than 4096 when partial mask is in use")) << "once per table";
        ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, rules[2], flx_container::rbe(*rules[2])->desc[0]));
        ASSERT_EQ(1u, rd->rule_entries.n);
        const kq_flex_acl_key_desc_t *k = key_of(rd->rule_entries.a[0], 1531);
        EXPECT_EQ(7u, key_value<uint16_t>(k));
        EXPECT_EQ(0xF0Fu, key_mask<uint16_t>(k));
    });
}

// A rule with three input interfaces and one output interface is written as three entries in the
// egress region. Each copy has its own input key and repeats the output key, and each interface
// key registers as a user of the cached interface it was resolved from.
TEST_F(keys, OneCopyPerInputInterfaceEachACacheUser)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(r, true, {if_key(HAL_IF_TYPE_PORT, hp(0)), if_key(HAL_IF_TYPE_PORT, hp(1)),
                          if_key(HAL_IF_TYPE_PORT, hp(2))});
        box.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(3))}, "swp4");
        box.classify(r);
        hal_brx_flx_rule_be *b = flx_container::rbe(r);
        ASSERT_EQ(3u, b->desc[HAL_BRX_ACL_DIR_EGRESS]->entry_count);
        // The region gets exactly as many places as the rule has copies, so that describing the
        // rule a second time at the end runs over the limit.
        hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, HAL_BRX_ACL_DIR_EGRESS, 3);
        ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[HAL_BRX_ACL_DIR_EGRESS]));
        ASSERT_EQ(3u, rd->rule_entries.n);
        const uint32_t out_lid = hal_brx_hal2lid(handle_, hp(3));
        hal_brx_flx_container_be *cbe = hal_brx_flx_container_backend_get(box.tables());
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[i];
            EXPECT_EQ(i, rd->offsets.a[i]);
            EXPECT_EQ(&r, rd->rules.a[i]);
            EXPECT_EQ(1, e.valid);
            EXPECT_EQ(hal_brx_hal2lid(handle_, hp(i)), key_value<uint32_t>(key_of(e, 1506)));
            EXPECT_EQ(out_lid, key_value<uint32_t>(key_of(e, 1505)));
            // A mask of 1 makes the interface key count in the match. A mask of 0, as seen on
            // unresolved interfaces in the next test, lets the entry match whatever the interface
            // is.
            EXPECT_EQ(1u, key_mask<uint32_t>(key_of(e, 1505)));
            const std::string name = "swp" + std::to_string(i + 1);
            hal_brx_flx_ifinfo_cache_entry *ce = hal_brx_flx_ifinfo_cache_find(handle_, name.c_str(), cbe);
            ASSERT_NE(nullptr, ce) << name;
            // Each input interface is named by one copy, so it has one user. The output interface
            // is named by all three copies and is counted apart, after the loop.
            EXPECT_EQ(1, hash_table_count(ce->users));
        }
        hal_brx_flx_ifinfo_cache_entry *out = hal_brx_flx_ifinfo_cache_find(handle_, "swp4", cbe);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(3, hash_table_count(out->users)) << "the output key of every copy";

        // A full region takes no more (the next offset is checked against the allocated size).
        EXPECT_EQ(0, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[HAL_BRX_ACL_DIR_EGRESS]));
        EXPECT_STREQ("table iptables_filter chain forward region egress size 3 offset 3 too large",
                     hal_brx_acl_errlog_msg);
    });
}

// An entry whose input interface is unknown is stored disabled with an unmasked key. When the
// interface appears, the update of its cache entry fills in the key, enables the entry in place
// and flags the region for reinstall.
TEST_F(keys, CopiesOfAnInterfaceNotYetThereAreEnabledWhenItComes)
{
    isolated([&] {
        ASSERT_TRUE(up(9));
        const hal_if_key swp9 = if_key(HAL_IF_TYPE_PORT, hp(8));
        const uint32_t lid9 = hal_brx_hal2lid(handle_, hp(8));
        // Zero must be ruled out here, or the later comparison with lid9 could pass on a key that
        // was never filled in.
        ASSERT_NE(0u, lid9);
        struct row {
            const char *what;
            bool with_swp1;
        };
        for (const row &c : {row{"alone", false}, row{"before swp1", true}}) {
            SCOPED_TRACE(c.what);
            // This has to come before classification, so the name does not resolve at that point.
            // It also undoes the previous row, which left swp9 known under index 90.
            kestd_ifindex_add("swp9", 0, nullptr);  // the daemon does not know swp9 yet
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            std::vector<hal_if_key> in{if_key(HAL_IF_TYPE_UNKNOWN, 0)};
            if (c.with_swp1)
                in.push_back(if_key(HAL_IF_TYPE_PORT, hp(0)));
            box.ifs(r, true, in, "swp9");
            box.classify(r);
            hal_brx_flx_rule_be *b = flx_container::rbe(r);
            hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, 0, 2);
            ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[0]));
            ASSERT_EQ(in.size(), rd->rule_entries.n);
            // The entry exists, so its place in the region is kept, but it must not be valid: its
            // interface key has mask 0 and would match traffic from any port.
            EXPECT_EQ(0, rd->rule_entries.a[0].valid) << "written disabled";
            EXPECT_TRUE(b->flags_c & HAL_BRX_FLX_C_UNRESOLVED_IF);
            EXPECT_EQ(0u, key_mask<uint32_t>(key_of(rd->rule_entries.a[0], 1506)));
            if (c.with_swp1) {
                // One unresolved interface does not hold back the rule's other copies: the entry
                // for swp1 is enabled right away.
                EXPECT_EQ(1, rd->rule_entries.a[1].valid);
            }

            hal_brx_flx_ifinfo_cache_entry *ce =
                hal_brx_flx_ifinfo_cache_find(handle_, "swp9", hal_brx_flx_container_backend_get(box.tables()));
            ASSERT_NE(nullptr, ce);
            // An update that finds nothing new succeeds and leaves the reinstall flag clear, so a
            // needless event causes no region write.
            EXPECT_EQ(1, hal_brx_flx_ifinfo_rule_user_update(handle_, ce)) << "nothing changed yet";
            EXPECT_EQ(0, rd->flags & HAL_BRX_FLX_REGION_REINSTALL);

            kestd_ifindex_add("swp9", 90, &swp9);
            EXPECT_EQ(1, hal_brx_flx_ifinfo_rule_user_update(handle_, ce));
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            EXPECT_EQ(1, e.valid);
            EXPECT_EQ(lid9, key_value<uint32_t>(key_of(e, 1506)));
            EXPECT_EQ(1u, key_mask<uint32_t>(key_of(e, 1506)));
            // The update changes the stored entry, and this flag records that the region in the
            // chip no longer agrees with it.
            EXPECT_TRUE(rd->flags & HAL_BRX_FLX_REGION_REINSTALL);
        }
    });
}

// The rules the chip holds in a region, by offset, as it reads them back.
std::map<uint32_t, kq_sim_acl_rule_t> chip_rules(const hal_brx_flx_region_desc *rd)
{
    std::map<uint32_t, kq_sim_acl_rule_t> out;
    // Places without a rule are skipped, so an empty map means the chip holds nothing for the
    // region, even where the stored descriptor has a disabled entry.
    for (uint32_t offset = 0; offset < rd->size; ++offset) {
        kq_sim_acl_rule_t rule{};
        if (kq_sim_object_get("acl_rule", kq_sim_acl_rule_id(rd->region_group.region_id, offset), rule))
            out[offset] = rule;
    }
    return out;
}
// Returns a pointer into the given rule, or null when the rule lacks the key. The rule must
// outlive the result, which is why the tests keep the map from chip_rules in a local variable
// while they read keys.
const kq_flex_acl_key_desc_t *chip_key(const kq_sim_acl_rule_t &r, uint32_t id)
{
    // The loop is bounded by the array size as well as by the rule's own count, so a count larger
    // than the record can hold does not read past the array.
    for (uint32_t i = 0; i < r.key_count && i < KQ_SIM_ACL_RULE_KEYS_MAX; ++i)
        if (r.keys[i].key_id == id)
            return &r.keys[i];
    return nullptr;
}

// "-i swp9 -o swp10 DROP" written before the daemon knows either port: the
// chip holds no rule until both have come, in either order, since a copy
// whose output key matches every port would drop all of swp9's traffic; it
// leaves the chip when one of them goes and comes back with it.
TEST_F(keys, ACopyWaitsForEveryInterfaceItNames)
{
    struct row {
        const char *what;
        bool swp9_first;
        bool refused;  // the write as the second comes is refused once, and the event sent again
    };
    for (const row &c : {row{"swp9 first", true, false}, row{"swp10 first", false, false},
                         row{"swp9 first, the write refused", true, true}}) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(up(10));
            const hal_if_key swp9 = if_key(HAL_IF_TYPE_PORT, hp(8)), swp10 = if_key(HAL_IF_TYPE_PORT, hp(9));
            const uint32_t lid9 = hal_brx_hal2lid(handle_, hp(8)), lid10 = hal_brx_hal2lid(handle_, hp(9));
            // Both names are made unknown before the rule is built, so both interface keys start
            // unresolved and the install has to write the copy disabled.
            kestd_ifindex_add("swp9", 0, nullptr);
            kestd_ifindex_add("swp10", 0, nullptr);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            box.ifs(r, true, {if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp9");
            box.ifs(r, false, {if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp10");
            hal_acl_table *n = box.classified();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, n, nullptr))
                << hal_acl_get_hal_acl_err_str();
            // The descriptor is taken once and used across all the events below. Comparing it with
            // chip_rules separates what the backend has stored from what the chip really holds.
            const hal_brx_flx_region_desc *rd =
                flx_container::rbe(r)->chain_be->desc[HAL_BRX_ACL_DIR_EGRESS]->region_desc;
            ASSERT_EQ(1u, rd->rule_entries.n);
            EXPECT_TRUE(chip_rules(rd).empty()) << "written disabled";
            auto event = [&] {
                return hal_brx::backend_slot<slot::acl_event_handler>(handle_)(handle_, n, 0x4);
            };

            if (c.swp9_first)
                kestd_ifindex_add("swp9", 90, &swp9);
            else
                kestd_ifindex_add("swp10", 91, &swp10);
            EXPECT_EQ(1, event());
            EXPECT_EQ(0, rd->rule_entries.a[0].valid);
            EXPECT_TRUE(chip_rules(rd).empty()) << "one interface still missing";

            // Both names are registered whichever came first, so the same two lines serve every
            // row. For the one already known this repeats the values it has.
            kestd_ifindex_add("swp9", 90, &swp9);
            kestd_ifindex_add("swp10", 91, &swp10);
            if (c.refused) {
                // The fault strikes a single write. The event must report failure with the chip
                // still empty, and the next event must write the region although no interface has
                // changed in between.
                kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
                EXPECT_EQ(0, event());
                EXPECT_TRUE(chip_rules(rd).empty());
            }
            EXPECT_EQ(1, event());
            const auto chip = chip_rules(rd);
            ASSERT_EQ(1u, chip.size());
            const kq_sim_acl_rule_t &e = chip.begin()->second;
            // The keys are read back from the chip. Both must carry their interface and have mask
            // 1, since one unmasked key would widen the drop to other ports.
            EXPECT_EQ(lid9, key_value<uint32_t>(chip_key(e, 1506)));
            EXPECT_EQ(1u, key_mask<uint32_t>(chip_key(e, 1506)));
            EXPECT_EQ(lid10, key_value<uint32_t>(chip_key(e, 1505)));
            EXPECT_EQ(1u, key_mask<uint32_t>(chip_key(e, 1505)));

            // swp10 goes: the event answers failure (a key lost its
            // interface), the daemon's next event takes the copy out of the
            // chip, and it comes back with swp10.
            kestd_ifindex_add("swp10", 0, nullptr);
            EXPECT_EQ(0, event());
            EXPECT_EQ(1, event());
            EXPECT_TRUE(chip_rules(rd).empty());
            kestd_ifindex_add("swp10", 91, &swp10);
            EXPECT_EQ(1, event());
            EXPECT_EQ(1u, chip_rules(rd).size());
        });
    }
}

// "-i vlan10 -o vlan11 DROP" on router interfaces, one of which has no
// router interface yet: the copy in the router interfaces' egress region
// stays out of the chip while the other's name moves to another router
// interface, since with either key unmasked it would drop what every router
// interface on that side routes, and goes in once both have one, whichever
// side came first.
TEST_F(keys, ARouterInterfaceCopyWaitsForBothRouterInterfaces)
{
    for (const uint32_t first : {0u, 1u}) {
        SCOPED_TRACE(first ? "vlan11 first" : "vlan10 first");
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", 5, 3000, 1, 0x8100, 3, 0, 0,
                                                                         0, 0, nullptr, 0, 0, 300, nullptr));
            // The rule names the first two interfaces. The third stands outside the rule and gives
            // the name that is already resolved another router interface to move to.
            const hal_if_key svi[3] = {if_key(HAL_IF_TYPE_SVI_BR, 10, 5), if_key(HAL_IF_TYPE_SVI_BR, 11, 5),
                                       if_key(HAL_IF_TYPE_SVI_BR, 12, 5)};
            const char *const name[2] = {"vlan10", "vlan11"};
            // Creates the SVI and returns the id of its router interface, or 0 if the interface
            // cannot be found afterwards. Until this runs for an SVI, its key exists but no router
            // interface stands behind it.
            auto make = [&](uint32_t i) {
                const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
                EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &svi[i], 5, 3, 0, 9000,
                                                                                  mac, 0x6000, 7));
                const hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &svi[i]);
                return ifp ? ifp->l3_intf_id : uint16_t{0};
            };
            const uint32_t other = 1 - first;
            make(first);
            const uint16_t moved = make(2);
            // Both names lead to a known key from the start, unlike in the port test above. What
            // is missing is the router interface of one side.
            kestd_ifindex_add(name[0], 100, &svi[0]);
            kestd_ifindex_add(name[1], 101, &svi[1]);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            box.ifs(r, true, {svi[0]}, name[0]);
            box.ifs(r, false, {svi[1]}, name[1]);
            hal_acl_table *n = box.classified();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, n, nullptr))
                << hal_acl_get_hal_acl_err_str();
            const hal_brx_flx_region_desc *rd =
                flx_container::rbe(r)->chain_be->desc[HAL_BRX_ACL_DIR_RIF_EGRESS]->region_desc;
            ASSERT_EQ(1u, rd->rule_entries.n);
            EXPECT_TRUE(chip_rules(rd).empty()) << "written disabled";
            auto event = [&] {
                return hal_brx::backend_slot<slot::acl_event_handler>(handle_)(handle_, n, 0x4);
            };

            // The name with a router interface moves to another one.
            kestd_ifindex_add(name[first], 100 + first, &svi[2]);
            EXPECT_EQ(1, event());
            EXPECT_EQ(0, rd->rule_entries.a[0].valid);
            EXPECT_TRUE(chip_rules(rd).empty()) << "one router interface still missing";

            // Nothing changes in the daemon's name table here. The event has to find the new
            // router interface by resolving the unchanged key again.
            const uint16_t made = make(other);
            EXPECT_EQ(1, event());
            const auto chip = chip_rules(rd);
            ASSERT_EQ(1u, chip.size());
            // Key 1526 is the input side and 1527 the output side. With vlan10 first, 1526 must
            // hold the interface it moved to and 1527 the one just made; with vlan11 first it is
            // the other way round. The id vlan10 or vlan11 had before the move must not appear.
            EXPECT_EQ(first == 0 ? moved : made, key_value<uint16_t>(chip_key(chip.begin()->second, 1526)));
            EXPECT_EQ(first == 1 ? moved : made, key_value<uint16_t>(chip_key(chip.begin()->second, 1527)));
        });
    }
}

// An input and an output sub-interface carry their VLANs in the one VLAN
// key: on different VLANs the rule cannot be written (the copy would match
// the input's VLAN only), on the same VLAN it matches that VLAN.
TEST_F(keys, SubInterfacesOfTwoVlansFailTheRule)
{
    struct row {
        const char *what;
        uint32_t out_vlan;
        uint8_t installed;
    };
    for (const row &c : {row{"same vlan", 10, 1}, row{"another vlan", 20, 0}}) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(up());
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(0, HAL_ACL_FAMILY_EB);
            r.action_flags = HAL_ACL_ACTION_DROP;
            // The third argument of the key is the VLAN. The input is on VLAN 10 in both rows, and
            // the output is on 10 or 20.
            box.ifs(r, true, {if_key(HAL_IF_TYPE_PORT, hp(0), 10)}, "swp1.10");
            box.ifs(r, false, {if_key(HAL_IF_TYPE_PORT, hp(1), c.out_vlan)}, "swp2.x");
            // The picture is taken before classification and install, so comparing it after a
            // failure covers whatever either of them put into the chip.
            const std::vector<std::string> before = kq_sim_picture();
            hal_acl_table *n = box.classified();
            EXPECT_EQ(c.installed, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, n, nullptr))
                << hal_acl_get_hal_acl_err_str();
            if (!c.installed) {
                EXPECT_EQ(before, kq_sim_picture()) << "a failed install leaves nothing";
                // This leaves the lambda, not the loop, so the other row is unaffected. The checks
                // below need an installed rule.
                return;
            }
            const hal_brx_flx_region_desc *rd =
                flx_container::rbe(r)->chain_be->desc[HAL_BRX_ACL_DIR_EGRESS]->region_desc;
            const auto chip = chip_rules(rd);
            ASSERT_EQ(1u, chip.size());
            EXPECT_EQ(10u, key_value<uint16_t>(chip_key(chip.begin()->second, 6)));
        });
    }
}

// An interface event in which a rule's interface no longer resolves (its
// name now leads to a port without logical port, or to a layer-3-only
// interface) fails: the
// slot answers 0 with the reason, the stored entry keeps its key and stays
// enabled, and nothing is written; once the name leads back, the event
// succeeds.
TEST_F(keys, AnInterfaceThatNoLongerResolvesFailsTheEventAndKeepsItsEntry)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const hal_if_key swp1 = if_key(HAL_IF_TYPE_PORT, hp(0));
        const uint32_t lid1 = hal_brx_hal2lid(handle_, hp(0));
        kestd_ifindex_add("swp1", 90, &swp1);
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(r, true, {swp1}, "swp1");
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, hal_brx::backend_slot<hal_brx::slot::acl_install>(handle_)(handle_, n, nullptr))
            << hal_acl_get_hal_acl_err_str();
        const hal_brx_flx_region_desc *rd = flx_container::rbe(r)->chain_be->desc[0]->region_desc;
        ASSERT_EQ(1u, rd->rule_entries.n);
        auto event = [&] { return hal_brx::backend_slot<hal_brx::slot::acl_event_handler>(handle_)(handle_, n, 0x4); };

        const struct {
            const char *what;
            hal_if_key key;
            const char *text;
        } rows[] = {{"a port without logical port", if_key(HAL_IF_TYPE_PORT, 9999), "invalid interface "},
                    {"a layer-3-only interface", if_key(HAL_IF_TYPE_L3_ONLY, 7), "unsupported interface type: "}};
        for (const auto &c : rows) {
            SCOPED_TRACE(c.what);
            // The name keeps index 90 while the key behind it becomes one that cannot be used.
            // This differs from an interface that has gone away, which disables the copy in the
            // earlier test.
            kestd_ifindex_add("swp1", 90, &c.key);
            const size_t from = kq_sim_call_count();
            EXPECT_EQ(0, event());
            EXPECT_TRUE(logged_containing(c.text));
            const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
            // The entry is compared field by field with its state after the install. Clearing the
            // key's mask while the entry stayed valid would make the rule drop traffic from every
            // port.
            EXPECT_EQ(1, e.valid);
            EXPECT_EQ(lid1, key_value<uint32_t>(key_of(e, 1506)));
            EXPECT_EQ(1u, key_mask<uint32_t>(key_of(e, 1506)));
            EXPECT_EQ(0, rd->flags & HAL_BRX_FLX_REGION_REINSTALL);
            // The reinstall flag shows what is planned, and this loop shows what was done: no rule
            // write may have reached the chip since the name changed.
            for (const kq_sim_call_t &call : calls(from))
                EXPECT_STRNE("kq_api_acl_flex_rules_set", call.func);
            // Leading the name back must be enough for the event to succeed, and it also gives the
            // next row a resolved interface to start from.
            kestd_ifindex_add("swp1", 90, &swp1);
            EXPECT_EQ(1, event());
        }
    });
}

// Each key classifier adds its keys to the chain's key set once: an ICMP
// match without a protocol match still brings the protocol key, a TCP rule
// its flags, a UDP rule only its port.
TEST_F(keys, ClassifiersAddTheirKeysToTheChain)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const struct {
            const char *what;
            std::function<void(hal_acl_rule &)> match;
            std::vector<uint32_t> keys;
        } rows[] = {
            {"ICMP type and code",
             [](hal_acl_rule &r) {
                 // Type and code together add the single key 1001, the same id a source port match
                 // uses in the checker test. No protocol match is set, yet 505 is expected.
                 r.match_flags2 |= HAL_ACL_MATCH2_ICMP_TYPE | HAL_ACL_MATCH2_ICMP_CODE;
                 r.icmp_type = 8;
             },
             {1515, 505, 1001}},
            {"TCP flags",
             [](hal_acl_rule &r) {
                 // The TCP and UDP rows use their own match flags and not the general protocol
                 // match, so 505 is absent from their expected keys.
                 r.match_flags |= HAL_ACL_MATCH_TCP | HAL_ACL_MATCH_TCP_FLAGS;
                 r.tcp_flags = r.tcp_flags_mask = 2;
             },
             {1515, 1002}},
            {"UDP destination port",
             [](hal_acl_rule &r) {
                 r.match_flags |= HAL_ACL_MATCH_UDP | HAL_ACL_MATCH_DPORT;
                 r.dport_min = r.dport_max = 53;
             },
             {1515, 1000}},
        };
        for (const auto &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            hal_acl_rule &r = box.rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            c.match(r);
            box.classify(r);
            const hal_brx_flx_chain_be *chain = flx_container::rbe(r)->chain_be;
            // Comparing whole vectors checks order and also shows that no key was added twice or
            // beyond the expected ones.
            EXPECT_EQ(c.keys, std::vector<uint32_t>(chain->keys.a, chain->keys.a + chain->keys.n));
        }
    });
}

} // namespace
} // namespace acl
