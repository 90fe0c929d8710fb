// Internal ACL rules: the rule id allocator and region growth, the key table,
// the action branches, per-slot counters, and what a failed or removed rule
// gives back.
#include <arpa/inet.h>
#include <kq_sim_objects.h>

#include "tests/iacl/iacl_fixture.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl_rules.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"

namespace iacl_test {
namespace {

// Drives rules of one internal-ACL application through add, delete and update, then compares what
// the simulated chip holds with the application's own bookkeeping. A test works inside isolated()
// and calls ready() first, which brings the switch up and initialises the application; the last
// test brings it up itself to see the states before that. add() and del() wrap one-rule requests
// on the shared handle, and add() leaves the setup as the library wrote it back in last_. Ids are
// handed out lowest first, so tests name rules by the order in which they added them.
class rules : public iacl_switch {
protected:
    // With the default max of 1 the region starts with a single slot, so a second add already has
    // to grow it or be refused. A failed bring-up returns null, which the callers' ASSERT_TRUE
    // catches; a failed init is only an EXPECT here, and the handle is still returned.
    hal_brx_backend *ready(uint32_t flags = HAL_BRX_FLX_IACL_F_GROW, uint32_t max = 1)
    {
        if (!up_with_apps("corvane2"))
            return nullptr;
        // The chip refuses a rule key its region's key type lacks: the
        // writer's tests make every key of the table in this one region, so
        // its keys come from the test's table instead of the chip's callback.
        for (size_t i = 0; i < registered_rows().size(); ++i)
            if (registered_rows()[i].app.app_type == kQinqVni.app_type) {
                // This list has to cover the keys that the tests below expect in a rule, such as
                // 1522 for a port range or 1526 and 1527 for router interfaces. A new case that
                // uses another key needs it added here, or the chip refuses the rule.
                registered_rows()[i].keys = {1539, 1302, 1515, 500, 501, 505, 1000, 1001,
                                             1522, 1586, 21,   1504, 6,   1532, 20,  1505, 1506, 1526, 1527};
                entry(kQinqVni)->config.iacl_ops.iacl_key_list_get_cb = row_cb(i);
            }
        // The init comes after the key list is swapped, because the region exists once init is
        // done and its key type no longer follows later changes to the table.
        const hal_brx_flx_iacl_init_setup s{kQinqVni, flags, max};
        EXPECT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        return handle_;
    }
    // HAL_BRX_FLX_IACL_RULE_NONE leaves the choice of id to the add. A VNI of 0 adds no key at
    // all, so vni_rule(0) serves as a blank that tests fill with key flags of their own.
    static hal_brx_flx_iacl_rule_setup vni_rule(uint32_t vni)
    {
        hal_brx_flx_iacl_rule_setup s{};
        s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
        s.key.key_flags = HAL_BRX_FLX_IACL_KEY_VNI;
        s.key.vni = vni;
        s.action.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN;
        s.action.user_token = 20;
        return s;
    }
    // Adds one rule; its id, or 0xFFFFFFFF when refused.
    uint32_t add(hal_brx_flx_iacl_rule_setup s, hal_brx_flx_iacl_app app = kQinqVni)
    {
        hal_brx_flx_iacl_rule_req req;
        hal_brx_flx_iacl_rule_req_init(&req, &app, &s);
        const uint8_t ok = hal_brx_flx_iacl_rule_add(handle_, &req);
        // The chosen id is written back into the request's own item, not into the caller's setup.
        // The caller's setup therefore keeps its "no id" value and can be added again unchanged.
        const uint32_t id = ok ? req.rules.items[0].rule_id : HAL_BRX_FLX_IACL_RULE_NONE;
        // Copied on a refusal too, and before the request is freed, since the items belong to the
        // request.
        last_ = req.rules.items[0];
        hal_brx_flx_iacl_rule_req_free(&req);
        return id;
    }
    uint8_t del(uint32_t id, hal_brx_flx_iacl_app app = kQinqVni)
    {
        // Only the id is filled in: a delete finds its rule by the id, so key and action can stay
        // zero.
        hal_brx_flx_iacl_rule_setup s{};
        s.rule_id = id;
        hal_brx_flx_iacl_rule_req req;
        hal_brx_flx_iacl_rule_req_init(&req, &app, &s);
        const uint8_t ok = hal_brx_flx_iacl_rule_delete(handle_, &req);
        hal_brx_flx_iacl_rule_req_free(&req);
        return ok;
    }
    hal_brx_flx_iacl_rule_setup last_{};
};

TEST_F(rules, GrowingRegionAndLowestFreeId)
{
    isolated([&] {
        ASSERT_TRUE(ready());
        // Read before any growth, so that the later comparison shows the region was resized in
        // place and not replaced.
        const uint32_t region_id = region(kQinqVni);
        EXPECT_EQ(0u, add(vni_rule(100)));
        EXPECT_EQ(1u, add(vni_rule(101)));
        EXPECT_EQ(2u, add(vni_rule(102)));
        // Growth is by one slot: the region goes from 1 to 2 to 3 over the three adds. Doubling
        // would have ended at 4.
        EXPECT_EQ(3u, region_size(kQinqVni));
        EXPECT_EQ(region_id, region(kQinqVni)) << "the region keeps its id";
        EXPECT_EQ(2u, call_arg_num(calls_of("kq_api_acl_region_set").back(), "cmd"));
        EXPECT_EQ(1, del(0));
        EXPECT_FALSE(rule_of(kQinqVni, 0).present);
        EXPECT_EQ(0u, add(vni_rule(103))) << "lowest free id first";
        EXPECT_EQ(3u, region_size(kQinqVni)) << "no growth while an id is free";
        // Slot 0 held VNI 100 before its delete, so reading 103 shows that the reused slot was
        // written anew.
        EXPECT_EQ(103u, rule_of(kQinqVni, 0).value(1302, 4));
    });
}

TEST_F(rules, WithoutGrowthAFullRegionRefuses)
{
    isolated([&] {
        // No flags means no growth, and the default max of 1 makes the region full after the first
        // rule.
        ASSERT_TRUE(ready(0));
        EXPECT_EQ(0u, add(vni_rule(100)));
        EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(vni_rule(101)));
        EXPECT_TRUE(logged("ERR IACL: failed to allocate rule for application l2-qinq-vni-match|iacl-prologue|"
                           "ingress-rif-all"));
        EXPECT_EQ(1u, region_size(kQinqVni));
    });
}

TEST_F(rules, FailedGrowthKeepsThePreviousSize)
{
    isolated([&] {
        ASSERT_TRUE(ready());
        ASSERT_EQ(0u, add(vni_rule(100)));
        // Set after the first add, so the one failure falls on the region call that the second add
        // makes to grow. It is used up there, which is why the last add of this test can grow
        // without clearing the fault.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_region_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(vni_rule(101)));
        hal_brx_flx_iacl_entry *e = entry(kQinqVni);
        // The size is kept in four places: the configuration, the id bitmap, the rule list and the
        // region. A failed growth must leave all four at 1; if only the bitmap had grown, id 1
        // could be handed out with no slot behind it.
        EXPECT_EQ(1u, e->config.iacl_rules_max);
        EXPECT_EQ(1u, e->rule_ids.bits);
        EXPECT_EQ(1u, e->data.region.iacl_rule_list.count);
        EXPECT_EQ(1u, e->data.region.region_size);
        EXPECT_EQ(1u, add(vni_rule(101))) << "the next add grows";
    });
}

TEST_F(rules, KeysFollowTheTable)
{
    struct Case {
        const char *name;
        uint32_t flags;
        uint16_t sport_min, sport_max;
        uint16_t vlan, inner, vni;
        // The expected keys are in the order the rule carries them, as the vectors are compared
        // element by element.
        std::vector<uint32_t> keys;
    };
    const uint32_t proto = HAL_BRX_FLX_IACL_KEY_IP_PROTO;
    const Case cases[] = {
        {"source port", proto | HAL_BRX_FLX_IACL_KEY_L4_SPORT, 80, 80, 0, 0, 0, {505, 1001}},
        {"source range", proto | HAL_BRX_FLX_IACL_KEY_L4_SPORT, 80, 90, 0, 0, 0, {505, 1522}},
        {"ports need the protocol", HAL_BRX_FLX_IACL_KEY_L4_SPORT | HAL_BRX_FLX_IACL_KEY_AR_CLASS, 80, 80, 0, 0, 0,
         {1586}},
        {"addresses need L3", HAL_BRX_FLX_IACL_KEY_SIP | HAL_BRX_FLX_IACL_KEY_DIP | HAL_BRX_FLX_IACL_KEY_AR_CLASS, 0,
         0, 0, 0, 0, {1586}},
        {"L3 and addresses", HAL_BRX_FLX_IACL_KEY_L3 | HAL_BRX_FLX_IACL_KEY_SIP | HAL_BRX_FLX_IACL_KEY_DIP, 0, 0, 0,
         0, 0, {1515, 501, 500}},
        {"zero VLAN, inner VLAN, VNI add nothing",
         HAL_BRX_FLX_IACL_KEY_VLAN | HAL_BRX_FLX_IACL_KEY_INNER_VLAN | HAL_BRX_FLX_IACL_KEY_VNI |
             HAL_BRX_FLX_IACL_KEY_BUM,
         0, 0, 0, 0, 0, {21}},
        {"VLAN, inner VLAN, VNI",
         HAL_BRX_FLX_IACL_KEY_VLAN | HAL_BRX_FLX_IACL_KEY_INNER_VLAN | HAL_BRX_FLX_IACL_KEY_VNI, 0, 0, 10, 20, 30,
         {1504, 6, 1532, 20, 1539, 1302}},
    };
    isolated([&] {
        ASSERT_TRUE(ready());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Every case gets the same family, protocol and class values below, whether its flags
            // ask for them or not. What ends up in the rule is thus decided by the flags, and by
            // zero values that add nothing.
            hal_brx_flx_iacl_rule_setup s = vni_rule(0);
            s.key.key_flags = c.flags;
            s.key.family = 2;
            s.key.ip_proto = 6;
            s.key.sport_min = c.sport_min;
            s.key.sport_max = c.sport_max;
            s.key.vlan_id = c.vlan;
            s.key.inner_vlan_id = c.inner;
            s.key.vni = c.vni;
            s.key.ar_class = 1;
            // No rule is deleted inside the loop, so each id equals the index of its case and
            // every add after the first grows the region.
            const uint32_t id = add(s);
            ASSERT_NE(HAL_BRX_FLX_IACL_RULE_NONE, id);
            const sdk_rule r = rule_of(kQinqVni, id);
            EXPECT_EQ(c.keys, r.key_ids());
            // True for the first case only: the third has the same ports 80 to 80 but lacks the
            // protocol flag, so it has no port key to read.
            if (c.sport_min == 80 && c.sport_max == 80 && (c.flags & proto)) {
                EXPECT_EQ(80u, r.value(1001, 2));
            }
            if (c.vlan) {
                EXPECT_EQ(10u, r.value(6, 2));
                // The mask covers the 12 bits of a VLAN id.
                EXPECT_EQ(0xFFFu, r.mask(6, 2));
            }
        }
        // The source range took a checker; deleting its rule gives it back.
        EXPECT_EQ(1u, kq_sim_object_count("acl_port_range"));
        // Id 1 is the "source range" case, the second in the table. The single port 80 to 80 of
        // case 0 took no checker, which is why the count above is 1 and not 2.
        EXPECT_EQ(1, del(1));
        EXPECT_EQ(0u, kq_sim_object_count("acl_port_range"));
    });
}

TEST_F(rules, KeysOfAddressesAndInterfaces)
{
    isolated([&] {
        ASSERT_TRUE(ready());
        hal_brx_flx_iacl_rule_setup s = vni_rule(0);
        s.key.key_flags = HAL_BRX_FLX_IACL_KEY_L3 | HAL_BRX_FLX_IACL_KEY_SIP | HAL_BRX_FLX_IACL_KEY_OIF;
        s.key.family = 2;
        // The setup takes addresses in network order, while the chip's key is read back in host
        // order further down.
        const uint32_t addr = htonl(0x0A000001), mask = htonl(0xFFFFFF00);
        std::memcpy(s.key.sip, &addr, 4);
        std::memcpy(s.key.sip_mask, &mask, 4);
        s.key.oif = {HAL_BRX_FLX_IACL_IF_EGRESS_PORT, {HAL_IF_TYPE_PORT, hp(0), 0, 0, {}}};
        const uint32_t id = add(s);
        ASSERT_NE(HAL_BRX_FLX_IACL_RULE_NONE, id);
        const sdk_rule r = rule_of(kQinqVni, id);
        EXPECT_EQ(std::vector<uint32_t>({1515, 501, 1505}), r.key_ids());
        EXPECT_EQ(0u, r.value(1515, 1));
        EXPECT_EQ((uint64_t{0x0A000001} << 32) | 1u, r.value(501, 8)) << "version 1, host order";
        EXPECT_EQ(ports()[0]->lid, r.value(1505, 4));
    });
}

// The router-interface kinds take the RIF of the interface's record, in
// the ingress or the egress RIF key.
TEST_F(rules, RouterInterfaceKeysOfAnInterfaceRecord)
{
    isolated([&] {
        ASSERT_TRUE(ready());
        hal_if_key port{HAL_IF_TYPE_PORT, hp(1), 0, 0, {}};
        hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &port);
        if (!ifp) {
            ifp = hal_brx_ifp_create(handle_, &port);
            ASSERT_NE(nullptr, ifp);
            // Creating the record does not make it findable here; it has to be put into the
            // interface table, where the rule's key lookup can reach it.
            ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof port, ifp));
        }
        // One record serves both directions, so both passes must read 42 and differ only in the
        // key, 1526 for ingress and 1527 for egress.
        ifp->l3_intf_id = 42;
        for (bool ingress : {true, false}) {
            SCOPED_TRACE(ingress);
            hal_brx_flx_iacl_rule_setup s = vni_rule(10100);
            // Adding to the flags keeps the VNI key of vni_rule(), so its keys 1539 and 1302 are
            // expected after the router-interface key.
            s.key.key_flags |= ingress ? HAL_BRX_FLX_IACL_KEY_IIF : HAL_BRX_FLX_IACL_KEY_OIF;
            (ingress ? s.key.iif : s.key.oif) = {
                ingress ? HAL_BRX_FLX_IACL_IF_INGRESS_RIF : HAL_BRX_FLX_IACL_IF_EGRESS_RIF, port};
            const uint32_t id = add(s);
            ASSERT_NE(HAL_BRX_FLX_IACL_RULE_NONE, id);
            const uint32_t key = ingress ? 1526 : 1527;
            const sdk_rule r = rule_of(kQinqVni, id);
            EXPECT_EQ(std::vector<uint32_t>({key, 1539, 1302}), r.key_ids());
            EXPECT_EQ(42u, r.value(key, 2));
            ASSERT_EQ(1, del(id));
        }
    });
}

// An interface key that resolves to nothing refuses the rule: written
// without it, the rule would match on every port.
TEST_F(rules, AnInterfaceThatDoesNotResolveRefusesTheRule)
{
    struct Case {
        const char *name;
        uint32_t flag;
        hal_brx_flx_iacl_if_setup iface;  // the interface the key names
    };
    const Case cases[] = {
        {"port without an SDK port", HAL_BRX_FLX_IACL_KEY_OIF,
         {HAL_BRX_FLX_IACL_IF_EGRESS_PORT, {HAL_IF_TYPE_PORT, 4000, 0, 0, {}}}},
        {"bond the backend does not know", HAL_BRX_FLX_IACL_KEY_IIF,
         {HAL_BRX_FLX_IACL_IF_INGRESS_BOND, {HAL_IF_TYPE_BOND, 77, 0, 0, {}}}},
        {"router interface of a port without one", HAL_BRX_FLX_IACL_KEY_IIF,
         {HAL_BRX_FLX_IACL_IF_INGRESS_RIF, {HAL_IF_TYPE_PORT, 4000, 0, 0, {}}}},
        {"interface of another type", HAL_BRX_FLX_IACL_KEY_OIF,
         {HAL_BRX_FLX_IACL_IF_EGRESS_PORT, {HAL_IF_TYPE_SVI, 20, 0, 0, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case brings up its own switch, so the log lines and the count of one rule belong to
        // that case and not to an earlier one.
        isolated([&] {
            ASSERT_TRUE(ready());
            // A rule already in the chip lets the checks below tell a clean refusal from one that
            // added a second rule or overwrote slot 0.
            ASSERT_NE(HAL_BRX_FLX_IACL_RULE_NONE, add(vni_rule(10100)));
            // A key before the interface's: the rule is refused, not
            // written with the keys built so far.
            hal_brx_flx_iacl_rule_setup s = vni_rule(10200);
            s.key.key_flags |= HAL_BRX_FLX_IACL_KEY_L3 | c.flag;
            s.key.family = 2;
            (c.flag == HAL_BRX_FLX_IACL_KEY_IIF ? s.key.iif : s.key.oif) = c.iface;
            EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(s));
            EXPECT_TRUE(logged_containing("does not resolve"));
            EXPECT_TRUE(logged("ERR IACL: failed to set rule key"));
            EXPECT_EQ(1, rules_in(kQinqVni)) << "only the first rule is in the chip";
            EXPECT_EQ(10100u, rule_of(kQinqVni, 0).value(1302, 4));
        });
    }
}

TEST_F(rules, ActionBranches)
{
    struct Case {
        const char *name;
        uint32_t flags;
        std::vector<uint32_t> types;
    };
    const Case cases[] = {
        {"drop wins over trap and modify",
         HAL_BRX_FLX_IACL_ACT_DROP | HAL_BRX_FLX_IACL_ACT_TRAP | HAL_BRX_FLX_IACL_ACT_USER_TOKEN, {0}},
        {"trap then forward", HAL_BRX_FLX_IACL_ACT_TRAP | HAL_BRX_FLX_IACL_ACT_USER_TOKEN, {1, 0}},
        {"modify in order",
         HAL_BRX_FLX_IACL_ACT_HASH | HAL_BRX_FLX_IACL_ACT_PUSH_VLAN | HAL_BRX_FLX_IACL_ACT_SET_BRIDGE |
             HAL_BRX_FLX_IACL_ACT_USER_TOKEN | HAL_BRX_FLX_IACL_ACT_SNAT_PORT,
         {50, 22, 15, 7, 52}},
        {"counter first", HAL_BRX_FLX_IACL_ACT_COUNTER | HAL_BRX_FLX_IACL_ACT_DROP, {2, 0}},
    };
    isolated([&] {
        ASSERT_TRUE(ready());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // All cases use the same VNI, so the rules share one key and differ only in their
            // actions; equal keys in different slots are accepted.
            hal_brx_flx_iacl_rule_setup s = vni_rule(5);
            s.action.action_flags = c.flags;
            s.action.trap_id = 466;
            s.action.hash_cmd = 3;
            s.action.hash_type = 1;
            const uint32_t id = add(s);
            ASSERT_NE(HAL_BRX_FLX_IACL_RULE_NONE, id);
            const sdk_rule r = rule_of(kQinqVni, id);
            EXPECT_EQ(c.types, r.action_types());
            // Type 0 appears for a drop and also for the forward after a trap, so the type alone
            // does not prove a drop. Its first field must be 1.
            if (c.types == std::vector<uint32_t>{0}) {
                EXPECT_EQ(1u, r.actions[0].fields.raw[0]);
            }
            if (c.flags & HAL_BRX_FLX_IACL_ACT_COUNTER) {
                EXPECT_NE(0u, last_.action.counter_id);
            }
        }
        // A rule's own counter goes with the rule.
        const uint32_t counter = entry(kQinqVni)->data.region.iacl_rule_list.rules[3].counter_id;
        ASSERT_NE(0u, counter);
        EXPECT_EQ(1, del(3));
        EXPECT_EQ(0u, entry(kQinqVni)->data.region.iacl_rule_list.rules[3].counter_id);
    });
}

TEST_F(rules, PerSlotCountersStayWithTheSlot)
{
    isolated([&] {
        ASSERT_TRUE(ready(HAL_BRX_FLX_IACL_F_GROW | HAL_BRX_FLX_IACL_F_COUNTERS));
        // Under the counters flag the slot has its counter right after init, before any rule is
        // added.
        const uint32_t counter = entry(kQinqVni)->data.region.iacl_rule_list.rules[0].counter_id;
        ASSERT_NE(0u, counter);
        EXPECT_EQ(0u, add(vni_rule(100)));
        EXPECT_EQ(counter, last_.action.counter_id);
        // The rule asked only for the user token, yet the slot's counter action 2 is put ahead of
        // it.
        EXPECT_EQ((std::vector<uint32_t>{2, 22}), rule_of(kQinqVni, 0).action_types());
        EXPECT_EQ(1, del(0));
        // Unlike a counter the rule asked for itself, which is cleared with the rule, the slot's
        // counter must survive the delete and serve the next rule in that slot.
        EXPECT_EQ(counter, entry(kQinqVni)->data.region.iacl_rule_list.rules[0].counter_id);
        EXPECT_EQ(0u, add(vni_rule(100)));
        EXPECT_EQ(1u, add(vni_rule(101)));
        EXPECT_NE(0u, entry(kQinqVni)->data.region.iacl_rule_list.rules[1].counter_id) << "a grown slot gets one too";
    });
}

TEST_F(rules, FailuresGiveBackWhatTheyTook)
{
    isolated([&] {
        ASSERT_TRUE(ready());
        hal_brx_flx_iacl_rule_setup s = vni_rule(5);
        s.key.key_flags = HAL_BRX_FLX_IACL_KEY_IP_PROTO | HAL_BRX_FLX_IACL_KEY_L4_DPORT;
        s.key.dport_min = 100;
        s.key.dport_max = 200;
        // This one rule needs three things besides its slot: a range checker for ports 100 to 200,
        // a mark for token 77 and a counter.
        s.action.action_flags = HAL_BRX_FLX_IACL_ACT_MARK | HAL_BRX_FLX_IACL_ACT_COUNTER;
        s.action.user_token = 77;
        // The failure hits the write of the rule itself, so whatever was taken to build the rule
        // has to be undone by the add.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(s));
        EXPECT_TRUE(logged_containing("ERR IACL: failed to program flx rule at offset 0 rv="));
        EXPECT_EQ(0u, kq_sim_object_count("acl_port_range"));
        EXPECT_EQ(nullptr, hal_brx_acl_mark_find(handle_, 77));
        EXPECT_EQ(0u, entry(kQinqVni)->data.region.iacl_rule_list.rules[0].counter_id);
        // The id is free again, and a working write holds all three.
        EXPECT_EQ(0u, add(s));
        EXPECT_EQ(1u, kq_sim_object_count("acl_port_range"));
        ASSERT_NE(nullptr, hal_brx_acl_mark_find(handle_, 77));
        // The token put into the chip is the one held by the mark's record, which is found by the
        // requested 77; the two numbers need not be equal.
        EXPECT_EQ(hal_brx_acl_mark_find(handle_, 77)->token, last_.action.token_applied);
        EXPECT_EQ(1, del(0));
        EXPECT_EQ(nullptr, hal_brx_acl_mark_find(handle_, 77));
        EXPECT_EQ(0u, kq_sim_object_count("acl_port_range"));
    });
}

TEST_F(rules, RequestsAnswerByApplicationState)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(vni_rule(5))) << "not initialised";
        EXPECT_TRUE(logged("ERR IACL: application l2-qinq-vni-match|iacl-prologue|ingress-rif-all is not initialised"));
        // Nothing can be there to delete, so this answers success, while an add in the same state
        // is refused.
        EXPECT_EQ(1, del(0)) << "deleting from an uninitialised application";
        EXPECT_EQ(HAL_BRX_FLX_IACL_RULE_NONE, add(vni_rule(5), kArHash)) << "not registered";
        const hal_brx_flx_iacl_init_setup s{kQinqVni, 1, 1};
        ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        ASSERT_EQ(0u, add(vni_rule(5)));

        // A delete request skips the rule description without a rule id and goes on.
        hal_brx_flx_iacl_rule_setup rules[2] = {vni_rule(0), vni_rule(0)};
        rules[0].rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
        rules[1].rule_id = 0;
        hal_brx_flx_iacl_rule_req req;
        // The request starts with the entry that has no id, and the valid one is appended behind
        // it. In this order the delete of rule 0 proves that the bad entry did not end the loop.
        hal_brx_flx_iacl_rule_req_init(&req, &kQinqVni, &rules[0]);
        *hal_brx::iacl::grow_one(req.rules.count, req.rules.capacity, req.rules.items) = rules[1];
        EXPECT_EQ(1, hal_brx_flx_iacl_rule_delete(handle_, &req));
        // The 0 in the message is the entry's position in the request, not a rule id, since that
        // entry has none.
        EXPECT_TRUE(logged("ERR IACL: invalid rule 0 for application l2-qinq-vni-match|iacl-prologue|ingress-rif-all"));
        EXPECT_FALSE(rule_of(kQinqVni, 0).present);

        // Update rewrites in place.
        EXPECT_EQ(0u, add(vni_rule(5)));
        // The request is used again for the update: cutting the count to 1 drops the second entry,
        // and the first is overwritten.
        req.rules.count = 1;
        req.rules.items[0] = vni_rule(6);
        // An update needs the id of an existing rule, and vni_rule() leaves it unset.
        req.rules.items[0].rule_id = 0;
        EXPECT_EQ(1, hal_brx_flx_iacl_rule_update(handle_, &req));
        EXPECT_EQ(6u, rule_of(kQinqVni, 0).value(1302, 4));
        hal_brx_flx_iacl_rule_req_free(&req);
    });
}

} // namespace
} // namespace iacl_test
