// The shared ACL resources: range checkers, policers, PBS port lists, user
// tokens and marks, flow counters; each SDK object made by its first user
// and destroyed with its last.
#include <vector>
#include <kq_sim_objects.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/acl_fixture.h"
#include "tests/support/captured.h"

namespace acl {
namespace {

using resources = acl_switch;

// Follows one range through its use count: three sets of 1000-2000, two of them in direction 0,
// make two checkers, and the SDK calls are counted to show that sharing costs none. The test then
// takes up all the checkers and looks at both kinds of refusal and at the dump.
TEST_F(resources, RangeCheckersAreSharedUntilTheLastUser)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const uint8_t id = hal_brx_acl_l4_range_set(handle_, 1000, 2000, 0);
        // Ids run below 16; 16 itself is what a refused request returns, as further down.
        ASSERT_LT(id, 16);
        EXPECT_EQ(id, hal_brx_acl_l4_range_set(handle_, 1000, 2000, 0));
        EXPECT_NE(id, hal_brx_acl_l4_range_set(handle_, 1000, 2000, 1)) << "another direction, another checker";
        auto adds = calls_of("kq_api_acl_l4_port_range_set");
        ASSERT_EQ(2u, adds.size());
        // The log records commands as numbers: 1 when a checker is made, 3 when it is destroyed.
        EXPECT_EQ(1u, call_arg_num(adds[0], "cmd"));
        EXPECT_EQ(1000u, call_arg_num(adds[0], "min"));

        // Two users become one, so no SDK call is due. The 2 objects counted next are this checker
        // and the one of direction 1.
        hal_brx_acl_l4_range_unset(handle_, 1000, 2000, 0);
        EXPECT_EQ(2u, kq_sim_object_count("acl_port_range")) << "kept for its other user";
        hal_brx_acl_l4_range_unset(handle_, 1000, 2000, 0);
        adds = calls_of("kq_api_acl_l4_port_range_set");
        ASSERT_EQ(3u, adds.size());
        EXPECT_EQ(3u, call_arg_num(adds[2], "cmd"));
        EXPECT_EQ(id, call_arg_num(adds[2], "id"));
        // The entry went with the unset before, so this one finds nothing and the call count stays
        // at 3.
        hal_brx_acl_l4_range_unset(handle_, 1000, 2000, 0);
        EXPECT_EQ(3u, calls_of("kq_api_acl_l4_port_range_set").size()) << "an unknown range is nothing";

        // 16 checkers: the 17th distinct range is refused without a text.
        hal_brx_acl_errlog_msg[0] = '\0';
        // The direction 1 checker from above still holds a place, so 15 more, from 10-20 to 24-34,
        // make 16.
        for (uint16_t i = 0; i < 15; ++i)
            ASSERT_LT(hal_brx_acl_l4_range_set(handle_, 10 + i, 20 + i, 2), 16);
        EXPECT_EQ(16u, kq_sim_object_count("acl_port_range"));
        EXPECT_EQ(16, hal_brx_acl_l4_range_set(handle_, 1, 2, 2));
        EXPECT_STREQ("", hal_brx_acl_errlog_msg);

        // Any other refusal has one.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_l4_port_range_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The checkers are still all taken, so the injected error must be the status that is
        // reported; being out of checkers would leave no text.
        EXPECT_EQ(16, hal_brx_acl_l4_range_set(handle_, 3, 4, 0));
        EXPECT_EQ(std::string("range creation failed range dir - 0, min - 3, max - 4: ") +
                      kq_status_str(KQ_STATUS_ERROR),
                  hal_brx_acl_errlog_msg);

        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx_acl_l4_range_dump_all(handle_, out);
        // The 15 new ranges plus the direction 1 range that was never unset, which the dump calls
        // destination. The expected line stops before the hw_id value, as the SDK picks it.
        EXPECT_NE(nullptr, std::strstr(cap.text().c_str(), "Number of range checkers: 16\n"));
        EXPECT_NE(nullptr, std::strstr(cap.text().c_str(), "  dir: destination\tmin 1000\tmax 2000\thw_id "));
    });
}

// Runs the attribute builder over meters 1 to 5, then the builder that starts from a rule. Neither
// needs a switch: the first is given plain numbers, the second a null backend.
TEST_F(resources, PolicerAttributesFollowTheMeter)
{
    struct row {
        uint32_t meter;
        uint32_t pir, cir, cbs, ebs;
        uint32_t want_meter, want_units, want_rate_type;
        uint32_t want_cir, want_eir, want_cbs;
    };
    // Worked for meter 2: 50 x 8 = 400, and 400 x 10^3 / 512 = 781, whose largest power of two is
    // 2^9 = 512, so cbs is 9. For meter 4: 2 x 8000 = 16000, and 16000 x 10^6 / 512 = 31250000,
    // which lies between 2^24 and 2^25, so cbs is 24.
    for (const row &r : {
             // Bursts are the SDK's exponents: of the packet meter (2^6 >= 50),
             // else floor(log2(burst x 10^3 or 10^6 / 512)) by the rate units.
             row{1, 0, 100, 50, 50, 0, 0, 1, 100, 0, 6},            // packets, unscaled
             row{2, 0, 100, 50, 50, 1, 1, 1, 800, 0, 9},            // scaled by 8, units 10^3
             row{3, 10, 100, 50, 60, 1, 0, 2, 800, 80, 19},         // scaled by 8, dual rate
             row{4, 0, 1, 2, 3, 1, 0, 1, 8000, 0, 24},              // scaled by 8000
             row{5, 20, 10, 5, 5, 1, 0, 2, 10, 20, 13},             // two-rate three-colour
         }) {
        SCOPED_TRACE(r.meter);
        kq_policer_attributes_t a{};
        ASSERT_EQ(1, hal_brx_acl_policer_attrib_t_init(r.meter, 2, r.pir, r.cir, r.cbs, r.ebs, &a));
        EXPECT_EQ(r.want_meter, a.meter_type);
        EXPECT_EQ(r.want_units, a.ir_units);
        // The rate type is 1 in the rows with pir 0 and 2 in those with a peak rate. The peak rate
        // then comes out as eir, scaled like cir: 10 x 8 = 80 for meter 3.
        EXPECT_EQ(r.want_rate_type, a.rate_type);
        EXPECT_EQ(r.want_cir, a.cir);
        EXPECT_EQ(r.want_eir, a.eir);
        EXPECT_EQ(r.want_cbs, a.cbs);
        EXPECT_EQ(1u, a.color_aware);
        EXPECT_EQ(2u, a.yellow_action);
        EXPECT_EQ(1u, a.red_action);
    }

    // A rule's two-rate three-colour police takes its bursts in bytes.
    hal_acl_rule rule{};
    rule.action_flags = HAL_ACL_ACTION_POLICE | HAL_ACL_ACTION_POLICE_TRTCM;
    // The rates 100 and 200 come out as they are, while the bursts 10 and 20 are multiplied by 8
    // first.
    rule.action.police = {1, 0, 100, 200, 10, 20};
    kq_policer_attributes_t a{};
    ASSERT_EQ(1, hal_brx_acl_rule_policer_attrib_get(nullptr, &rule, &a));
    EXPECT_EQ(100u, a.cir);
    EXPECT_EQ(200u, a.eir);
    // 80 x 10^6 / 512 = 156250, at least 2^17 = 131072 and below 2^18, so 17. The other burst is
    // twice as large, which adds one to the exponent.
    EXPECT_EQ(17u, a.cbs) << "80 bytes";
    EXPECT_EQ(18u, a.ebs) << "160 bytes";
    // The meter table above expects 1 here; a police taken from this rule gives 0.
    EXPECT_EQ(0u, a.color_aware);
}

// Unlike range checkers, two policers with equal attributes are two SDK objects, and one unset
// destroys its policer. The test then reads drops, refuses a create and compares the dump.
TEST_F(resources, PolicersBelongToOneRuleAndReadTheirDrops)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // Bring-up has already made policers, so the later count is taken relative to this one.
        const size_t trap_policers = kq_sim_object_count("policer");  // the CPU trap groups' own
        kq_policer_attributes_t a{};
        ASSERT_EQ(1, hal_brx_acl_policer_attrib_t_init(1, 1, 0, 100, 64, 64, &a));
        const uint64_t id = hal_brx_acl_policer_set(handle_, &a);
        const uint64_t id2 = hal_brx_acl_policer_set(handle_, &a);
        ASSERT_NE(HAL_BRX_ACL_POLICER_NONE, id);
        EXPECT_NE(id, id2) << "never shared by attributes";
        ASSERT_NE(nullptr, hal_brx_acl_policer_find_by_id(handle_, id));

        kq_sim_policer_drops_set(id, 42);
        uint64_t drops = 1;
        EXPECT_EQ(1, hal_brx_acl_policer_counter_get(handle_, id, &drops));
        EXPECT_EQ(42u, drops);
        const size_t reads = kq_sim_call_count_of("kq_api_policer_counters_get");
        // No policer counts as no drops: the call succeeds without an SDK read, as the unchanged
        // call count shows. drops still held 42, so the 0 was written by this call.
        EXPECT_EQ(1, hal_brx_acl_policer_counter_get(handle_, HAL_BRX_ACL_POLICER_NONE, &drops));
        EXPECT_EQ(0u, drops);
        EXPECT_EQ(reads, kq_sim_call_count_of("kq_api_policer_counters_get"));

        hal_brx_acl_policer_unset(handle_, id);
        EXPECT_EQ(nullptr, hal_brx_acl_policer_find_by_id(handle_, id));
        EXPECT_EQ(trap_policers + 1, kq_sim_object_count("policer"));
        // A released id fails with a text, unlike HAL_BRX_ACL_POLICER_NONE above.
        EXPECT_EQ(0, hal_brx_acl_policer_counter_get(handle_, id, &drops));
        EXPECT_NE(nullptr, std::strstr(hal_brx_acl_errlog_msg, "counter failed"));

        // Running out of policers does leave a text, whereas running out of range checkers leaves
        // none.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(HAL_BRX_ACL_POLICER_NONE, hal_brx_acl_policer_set(handle_, &a));
        EXPECT_NE(nullptr, std::strstr(hal_brx_acl_errlog_msg, "policer creation failed, type 0 eid 0 cir 100"));

        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx_acl_policer_dump_all(handle_, out);
        char want[96];
        // The cast makes the id fit %lu whatever type uint64_t is on the platform. cbs comes from
        // the built attributes because the dump shows the stored exponent, not the 64 asked for.
        std::snprintf(want, sizeof want, "  type: packet\tcir 100\tcbs %u\thw_id %lu\trefcount 1\n", a.cbs,
                      static_cast<unsigned long>(id2));
        // The whole text is compared, so nothing else may be listed: id2 is the one policer left,
        // and the trap groups' policers don't appear though the SDK holds them too.
        EXPECT_EQ(std::string("Number of policers: 1\n") + want + "\n", cap.text());
    });
}

// Tokens run from 1 to 4095, and 0 means failure. Each allocation depends on those before it, so
// the order of the rows matters, and the tokens are handed back before the test turns to marks.
TEST_F(resources, TokensAndMarks)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            uint32_t hint;
            uint32_t want;
        };
        // Token 1 is the lowest free; hint 0 means token 2.
        for (const row &r : {row{0, 2}, row{5000, 1}, row{0xFFFFFFFF, 3}, row{9, 9}, row{9, 4}}) {
            SCOPED_TRACE(r.hint);
            // Hint 5000 is past the range, so it gets the lowest free token, 1. 0xFFFFFFFF then
            // gets 3, as 1 and 2 are in use. The second 9 finds its token taken and falls back to
            // 4.
            EXPECT_EQ(r.want, hal_brx_acl_user_token_alloc(handle_, r.hint));
        }
        hal_brx_acl_user_token_free(handle_, 3);
        // 0 and 4096 lie outside the range, so freeing them changes nothing, and the next
        // allocation gives 3 rather than 0.
        hal_brx_acl_user_token_free(handle_, 0);
        hal_brx_acl_user_token_free(handle_, 4096);
        EXPECT_EQ(3u, hal_brx_acl_user_token_alloc(handle_, 0xFFFFFFFF));
        uint32_t last = 0;
        // Ends when 0 comes back. The lowest free token is given each time, so the last one is the
        // top of the range.
        while (uint32_t t = hal_brx_acl_user_token_alloc(handle_, 0xFFFFFFFF))
            last = t;
        EXPECT_EQ(4095u, last);
        // The hint 0xFFFFFFFF is printed as a signed number, hence -1.
        EXPECT_STREQ("user tokens exhausted token-hint -1", hal_brx_acl_errlog_msg);
        // Empties the pool, so that 77 is free for the mark below.
        for (uint32_t t = 1; t < 4096; ++t)
            hal_brx_acl_user_token_free(handle_, t);

        // A mark used by two rules goes (with its token) after the second put.
        hal_brx_acl_mark_token_entry *m = hal_brx_acl_mark_get(handle_, 77);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(77u, m->token) << "a mark gets the token of its value";
        // A second get of the same value returns the same entry and adds a use.
        EXPECT_EQ(m, hal_brx_acl_mark_get(handle_, 77));
        EXPECT_EQ(2u, m->ref_count);
        hal_brx_acl_mark_put(handle_, m);
        EXPECT_EQ(m, hal_brx_acl_mark_find(handle_, 77));
        // m must not be read after this put, which drops the last use; the check below goes by the
        // mark's value instead.
        hal_brx_acl_mark_put(handle_, m);
        EXPECT_EQ(nullptr, hal_brx_acl_mark_find(handle_, 77));
        EXPECT_EQ(77u, hal_brx_acl_user_token_alloc(handle_, 77)) << "its token came back";
    });
}

// Takes one counter from set to unset, and shows how id 0 is treated: reading it fails, but
// clearing it succeeds.
TEST_F(resources, FlowCountersOfRules)
{
    isolated([&] {
        ASSERT_TRUE(up());
        kq_flow_counter_id_t id = 0;
        uint8_t reported = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_acl_counter_set(handle_, &id, &reported));
        ASSERT_NE(0u, id);
        kq_flow_counter_set_t set{};
        EXPECT_EQ(1, hal_brx_acl_counter_get(handle_, id, &set));
        EXPECT_EQ(0, hal_brx_acl_counter_get(handle_, 0, &set));
        EXPECT_EQ(1, hal_brx_acl_counter_clear(handle_, 0));
        EXPECT_EQ(1, hal_brx_acl_counter_clear(handle_, id));
        hal_brx_acl_counter_unset(handle_, id);
        // Once unset, the old id fails to read just as 0 does.
        EXPECT_EQ(0, hal_brx_acl_counter_get(handle_, id, &set));
    });
}

// Adds what the port list tests need on top of the switch: keys and interface records for ports,
// and a view of the list the SDK holds. A port may have a key without a record, and the tests rely
// on both states.
class pbs : public acl_switch {
protected:
    // A port interface with its record (as VLAN membership makes it).
    hal_if_key port_key(uint32_t hal_port)
    {
        hal_if_key k{};
        k.type = HAL_IF_TYPE_PORT;
        k.id = hal_port;
        return k;
    }
    // Files a record for a port under its own key and gives it the port's lid. up() must have run,
    // as handle_ is used. The check is an EXPECT because ASSERT can't be used in a function that
    // returns a value.
    hal_brx_if_t *add_port_if(uint32_t hal_port)
    {
        const hal_if_key k = port_key(hal_port);
        hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &k);
        ifp->lid = hal_brx_hal2lid(handle_, hal_port);
        EXPECT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof k, ifp));
        return ifp;
    }
    // Returns the ports in the order the SDK holds them; count says how much of the array is
    // filled.
    std::vector<uint32_t> sdk_ports(uint32_t pbs_id)
    {
        const auto p = kq_sim_object_record<kq_sim_acl_pbs_t>("acl_pbs", pbs_id);
        return std::vector<uint32_t>(p.ports, p.ports + p.count);
    }
};

// A list is known by its set of interfaces: the key is sorted and freed of duplicates, so the
// order of the rule's keys doesn't matter. Users of the entry are counted, and the SDK list lives
// as long as one remains.
TEST_F(pbs, OneEntryPerSetOfInterfaces)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_if_t *swp1 = add_port_if(hp(1));
        ASSERT_NE(nullptr, swp1);
        hal_if_key k1 = port_key(hp(1)), k2 = port_key(hp(2));  // swp2 has no record yet
        // Three keys out of order with swp2 twice, so the key built from them must come down to
        // two.
        hal_if_key *first[] = {&k2, &k1, &k2};
        hal_if_key *second[] = {&k1, &k2};

        hal_brx_acl_pbs_key *key = hal_brx_acl_pbs_key_alloc(handle_, 3, first);
        ASSERT_NE(nullptr, key);
        ASSERT_EQ(2u, key->key.num_if_keys);
        EXPECT_EQ(0, std::memcmp(&key->key.if_keys[0], &k1, sizeof k1)) << "sorted";
        EXPECT_EQ(swp1->lid, key->lids[0]) << "the port stays with its interface";
        // swp2 keeps its slot with lid 0, so a later scan can fill it in place.
        EXPECT_EQ(0u, key->lids[1]);
        // On success the entry takes the key over: the caller doesn't free it, and the scan test
        // reads it as e->key.
        hal_brx_acl_pbs_entry *e = hal_brx_acl_pbs_entry_alloc(handle_, key);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ((std::vector<uint32_t>{swp1->lid}), sdk_ports(e->pbs_id)) << "a port without lid is left out";

        hal_brx_acl_pbs_key *again = hal_brx_acl_pbs_key_alloc(handle_, 2, second);
        // The same interfaces in the other order make an equal key. A key used for searching stays
        // the caller's and is freed next.
        ASSERT_EQ(e, hal_brx_acl_pbs_entry_find_by_key(handle_, again));
        hal_brx_acl_pbs_key_free(handle_, again);
        // Makes the second user. Finding the entry didn't add one, since two puts are enough to
        // delete it.
        hal_brx_acl_pbs_entry_hold(handle_, e);
        EXPECT_EQ(1u, kq_sim_object_count("acl_pbs"));
        EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_acl_policy_based_switching_set"));

        hal_brx_acl_pbs_entry_put(handle_, e);
        EXPECT_EQ(1u, kq_sim_object_count("acl_pbs"));
        hal_brx_acl_pbs_entry_put(handle_, e);
        EXPECT_EQ(0u, kq_sim_object_count("acl_pbs")) << "deleted with its last user";
        const auto del = calls_of("kq_api_acl_policy_based_switching_set").back();
        EXPECT_EQ(3u, call_arg_num(del, "cmd"));

        // A refused create leaves no entry; the key stays the caller's.
        key = hal_brx_acl_pbs_key_alloc(handle_, 2, second);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_policy_based_switching_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(nullptr, hal_brx_acl_pbs_entry_alloc(handle_, key));
        EXPECT_EQ(nullptr, hal_brx_acl_pbs_entry_find_by_key(handle_, key));
        hal_brx_acl_pbs_key_free(handle_, key);
        EXPECT_EQ(nullptr, hal_brx_acl_pbs_key_alloc(handle_, 0, second));
    });
}

TEST_F(pbs, MixedSwidsAreRefused)
{
    isolated([&] {
        ASSERT_TRUE(up());
        add_port_if(hp(1));
        hal_brx_if_t *other = add_port_if(hp(2));
        ASSERT_NE(nullptr, other);
        // The swid is changed on the record alone while swp1 stays at 0, so the key builder has to
        // compare the records. With no key returned, no entry can be made from the mix.
        other->swid = 1;
        hal_if_key k1 = port_key(hp(1)), k2 = port_key(hp(2));
        hal_if_key *keys[] = {&k1, &k2};
        EXPECT_EQ(nullptr, hal_brx_acl_pbs_key_alloc(handle_, 2, keys));
        EXPECT_NE(nullptr, std::strstr(hal_brx_acl_errlog_msg, "mixing PBS ports in different swids 1 and 0"));
    });
}

// VLAN membership moves an interface's port in and out of the lists that
// name it, slot by slot.
TEST_F(pbs, ScanUpdateFollowsMembership)
{
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, nullptr, 0)) << "no entries: nothing to do";
        add_port_if(hp(1));
        hal_if_key k1 = port_key(hp(1)), k2 = port_key(hp(2)), k3 = port_key(hp(3));
        hal_if_key *keys[] = {&k1, &k2};
        // The entry owns the key made in the same expression. swp2 has no record yet, so its slot
        // starts without a lid.
        hal_brx_acl_pbs_entry *e = hal_brx_acl_pbs_entry_alloc(handle_, hal_brx_acl_pbs_key_alloc(handle_, 2, keys));
        ASSERT_NE(nullptr, e);
        const uint32_t lid1 = hal_brx_hal2lid(handle_, hp(1)), lid2 = hal_brx_hal2lid(handle_, hp(2));

        // swp2 gets its record: its lid joins (23).
        hal_brx_if_t *swp2 = add_port_if(hp(2));
        // Taken after the record is made, so that calls_since sees the calls of the scan alone.
        size_t from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, &k2, 0));
        auto sets = calls_since(from, "kq_api_acl_policy_based_switching_set");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(23u, call_arg_num(sets[0], "cmd"));
        // The order follows the sorted key: slot 0 is swp1, slot 1 is swp2.
        EXPECT_EQ((std::vector<uint32_t>{lid1, lid2}), sdk_ports(e->pbs_id));

        // Unchanged: nothing.  A default vport replaces the lid: 24 then 23.
        from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, &k2, 0));
        EXPECT_EQ(from, kq_sim_call_count());
        hal_brx_if_vport_entry vport{};
        vport.vport_lid = 0x20000042;
        // While a default vport is set, its lid is used in place of the record's own. vport is a
        // local variable, so the pointer is cleared again further down.
        swp2->default_vport = &vport;
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, &k2, 0));
        sets = calls_since(from, "kq_api_acl_policy_based_switching_set");
        ASSERT_EQ(2u, sets.size());
        // 24 takes ports out and 23 puts them in: the old lid leaves before the new one joins.
        EXPECT_EQ(24u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(23u, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ((std::vector<uint32_t>{lid1, 0x20000042u}), sdk_ports(e->pbs_id));

        // Removed: 24 with the slot's port, the slot becomes 0.
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, &k2, 1));
        EXPECT_EQ((std::vector<uint32_t>{lid1}), sdk_ports(e->pbs_id));
        EXPECT_EQ(0u, e->key->lids[1]);
        swp2->default_vport = nullptr;

        // An interface no list names is skipped.
        from = kq_sim_call_count();
        // Still a success: there was nothing to change, and no SDK call is made.
        EXPECT_EQ(1, hal_brx_acl_pbs_scan_update(handle_, &k3, 0));
        EXPECT_EQ(from, kq_sim_call_count());

        // Two entries name swp1; the first update fails: the scan fails.
        hal_if_key *only1[] = {&k1};
        // swp1 has its record, so slot 0 of both entries starts out with lid1.
        hal_brx_acl_pbs_entry *e2 = hal_brx_acl_pbs_entry_alloc(handle_, hal_brx_acl_pbs_key_alloc(handle_, 1, only1));
        ASSERT_NE(nullptr, e2);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_policy_based_switching_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The fault strikes once, so e, scanned first, fails while e2 is still updated. One
        // failure doesn't stop the scan, but it turns the overall result to 0.
        EXPECT_EQ(0, hal_brx_acl_pbs_scan_update(handle_, &k1, 1));
        EXPECT_EQ(lid1, e->key->lids[0]) << "a failed update keeps its slot";
        EXPECT_EQ(0u, e2->key->lids[0]);
        EXPECT_NE(nullptr, std::strstr(hal_brx_acl_errlog_msg, "DELETE_PORTS failed for pbs_id"));
        // Each entry has the one user it was made with, so a single put releases it.
        hal_brx_acl_pbs_entry_put(handle_, e);
        hal_brx_acl_pbs_entry_put(handle_, e2);
    });
}

} // namespace
} // namespace acl
