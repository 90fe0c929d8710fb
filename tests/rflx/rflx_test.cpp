// Reflexive ACLs: initialisation and tear-down (slots 250, 251), the nodes
// and keys, flows written into their slots (256 to 258), ageing (259),
// config rules (253, 255), limits, failures and re-install.
#include <algorithm>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/host_ifc/hal_brx_trap_groups.h"
#include "tests/rflx/rflx_fixture.h"

namespace slot = hal_brx::slot;

namespace rflx {
namespace {

using ids = std::vector<uint32_t>;

// Adds nothing to the fixture; it gives these tests a suite name apart from that of the dump
// tests, which use the same base class.
class rflx : public rflx_switch {};

// Follows one enabled instance from start to tear-down without handing over regions, so it pins
// what init builds by itself and that deinit returns all of it.
TEST_F(rflx, EnabledInitBuildsKeyTypesCountersBitmapsAndWaitsForRegions)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        // Taken after bring-up and before init, so the later checks measure what init adds,
        // whatever the switch already holds.
        const size_t counters = kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS);
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, init());
        EXPECT_TRUE(logged("BRX Reflex ACLs HW initialized"));
        std::vector<std::string> keys;
        for (const kq_sim_call_t &c : calls_since(from, "kq_api_acl_flex_key_set"))
            keys.push_back(*call_arg(c, "keys"));
        // Ingress is created first, then egress. The lists differ in the interface key, 1526 for
        // ingress and 1527 for egress, and in their order, which is pinned as it reaches the SDK.
        EXPECT_EQ((std::vector<std::string>{"1515,1522,500,501,505,1000,1001,1526,1002",
                                             "1515,1522,1527,505,1002,500,501,1000,1001"}),
                  keys);
        // One counter per flow slot and direction: 1024 * 2 = 2048. The ten config slots add none
        // to this figure.
        EXPECT_EQ(counters + 2048, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
        const hal_brx_flx_rflx_id_db &db = g_rflx.flx.id_db;
        // A set bit is a free slot, so a fresh bitmap of 1024 bits is 1024 / 8 = 128 bytes of
        // 0xFF.
        ASSERT_EQ(1024u, db.rules.bits);
        EXPECT_TRUE(std::all_of(db.rules.bytes, db.rules.bytes + 128, [](uint8_t b) { return b == 0xFF; }));
        // Ten slots need two bytes: eight bits in the first, and bits 0 and 1 of the second, which
        // gives 0x03. The six spare bits stay clear, so that no slot past 9 can be handed out.
        ASSERT_EQ(10u, db.config_rules.bits);
        EXPECT_EQ(0xFF, db.config_rules.bytes[0]);
        EXPECT_EQ(0x03, db.config_rules.bytes[1]);
        // View 0 is the flows' and view 1 the config rules', as the sizes below show. Neither has
        // a region until the hand-over, and a valid id here would mean entries could be written to
        // a region nobody gave.
        for (uint8_t which : {0, 1}) {
            EXPECT_EQ(HAL_BRX_RFLX_REGION_NONE, hal_brx_flx_irflx_region_get(handle_, which)->region_group.region_id);
            EXPECT_EQ(HAL_BRX_RFLX_REGION_NONE, hal_brx_flx_erflx_region_get(handle_, which)->region_group.region_id);
        }
        EXPECT_EQ(1024u, hal_brx_flx_irflx_region_get(handle_, 0)->size);
        EXPECT_EQ(10u, hal_brx_flx_irflx_region_get(handle_, 1)->size);
        // Both views of a direction point at the same rule array, so code that changes an entry
        // through one view must not assume the other has its own storage.
        EXPECT_EQ(hal_brx_flx_irflx_region_get(handle_, 0)->rules, hal_brx_flx_irflx_region_get(handle_, 1)->rules);

        // A second initialisation changes nothing.
        const size_t again = kq_sim_call_count();
        // Answers 1 again, but without a single SDK call; otherwise a repeated start would make a
        // second set of keys and counters.
        ASSERT_EQ(1, init());
        EXPECT_EQ(again, kq_sim_call_count());
        EXPECT_EQ(counters + 2048, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));

        // Slot 252 fills the daemon's record; slot 254 answers 0.
        hal_rflx_config cfg{};
        // The limits travel from the backend to the caller: the zeroed record comes back holding
        // 1024 and 10.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::rflx_config_hw_set>(handle_)(handle_, &cfg));
        EXPECT_EQ(1024u, cfg.rules_max);
        EXPECT_EQ(10u, cfg.config_rules_max);
        hal_rflx_config_rule cr{};
        EXPECT_EQ(0, hal_brx::backend_slot<slot::rflx_config_rule_hw_update>(handle_)(handle_, &cr));

        // Tear-down with empty id lists: both unbind texts, 1, everything back.
        ASSERT_EQ(1, deinit());
        // No ACL was bound here, which is logged for each direction but does not turn the
        // tear-down's answer into a failure.
        EXPECT_TRUE(logged("ERR RFLX: no irflx acl to unbind"));
        EXPECT_TRUE(logged("ERR RFLX: no erflx acl to unbind"));
        EXPECT_EQ(counters, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
        // The null pointer shows the bitmap was released, and the count node must still be
        // readable afterwards, answering 0 without the databases.
        EXPECT_EQ(nullptr, g_rflx.flx.id_db.rules.bytes);
        EXPECT_EQ(0, hal_brx_rflx_initialised(handle_));
        EXPECT_EQ(0u, node("/run/rflx_info/reflexive/irflx_count"));
    });
}

// With the feature off, init still answers 1. What tells this state from a real start is
// hal_brx_rflx_initialised, which stays 0, and the absence of SDK calls.
TEST_F(rflx, DisabledInitRegistersNodesOnly)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx(false));
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, init());
        EXPECT_TRUE(logged("RFLX: dynamic rflx is not enabled"));
        EXPECT_EQ(from, kq_sim_call_count());
        EXPECT_EQ(0, hal_brx_rflx_initialised(handle_));
        EXPECT_EQ(0u, node("/run/rflx_info/reflexive/irflx_count"));
        EXPECT_EQ(0u, node("/run/rflx_info/reflexive/erflx_count"));
        EXPECT_EQ(0u, node("/run/rflx_info/config_rule/rflx_count"));
        // The limits come from the configuration, not from the databases, so these nodes show 10
        // and 1024 even though nothing was built.
        EXPECT_EQ(10u, node("/run/rflx_info/config_rule/rflx_max"));
        EXPECT_EQ(1024u, node("/run/rflx_info/reflexive/irflx_max"));
        EXPECT_EQ(1024u, node("/run/rflx_info/reflexive/erflx_max"));
        // Read-only for everyone.
        for (const char *n : {"irflx_count", "irflx_max", "erflx_count", "erflx_max"})
            EXPECT_EQ(0444, kestd_zof_mode(("/run/rflx_info/reflexive/" + std::string(n)).c_str())) << n;
        // Flows are refused without databases.
        hal_rflx_rule f = tcp_flow(1);
        // Both operations answer 0, but the age check also reports a state. The list below holds
        // exactly one UNKNOWN, so the refused add reported none.
        EXPECT_EQ(0, add(f));
        EXPECT_EQ(0, age(f));
        EXPECT_EQ(ids{HAL_RFLX_STATE_UNKNOWN}, states());
    });
}

// Init is stopped at three different depths, and each time the chip's object counts and the
// module's pointers must be back where they were before the call.
TEST_F(rflx, FailedInitLeavesNothingBehind)
{
    struct row {
        const char *name;
        const char *call;
        int status;
        uint32_t nth;
        bool exhaust;
    };
    // The second key-set call is the egress one, so that row fails with the ingress key type
    // already made and in need of removal. The attribute row fails on its first read.
    for (const row &r : {row{"egress key type", "kq_api_acl_flex_key_set", 1, 2, false},
                         row{"key attribute", "kq_api_acl_flex_key_attr_get", 1, 1, false},
                         row{"counters exhausted", nullptr, 0, 0, true}}) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up_rflx());
            const size_t counters = kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS);
            const uint32_t keys = kq_sim_object_count("acl_key");
            // Room for 1500 more counters where init needs 2048, so creation runs out part way and
            // those already made have to be given back. The other rows inject a failing status at
            // the nth call instead.
            if (r.exhaust)
                kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, static_cast<uint32_t>(counters + 1500));
            else
                ASSERT_EQ(0, kq_sim_fault_set(r.call, r.status, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(0, init());
            EXPECT_TRUE(logged("ERR RFLX: failed to init rflx flex module"));
            EXPECT_EQ(keys, kq_sim_object_count("acl_key"));
            EXPECT_EQ(counters, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
            // Cleared pointers matter as much as the chip's counts: a later start or tear-down
            // must not find memory from the failed attempt.
            EXPECT_EQ(nullptr, g_rflx.flx.id_db.rules.bytes);
            EXPECT_EQ(nullptr, g_rflx.flx.data.irflx.region.rules.rules);
            EXPECT_EQ(0, hal_brx_rflx_initialised(handle_));
            EXPECT_EQ(0u, node("/run/rflx_info/reflexive/irflx_count"));
        });
    }
}

TEST_F(rflx, SlotBitmapsHandOutTheLowestFreeSlot)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        // The second argument picks the bitmap, 0 for flows and 1 for config rules. The lowest
        // free slot is handed out first, which the other tests rely on when they expect the first
        // flow at offset 0.
        EXPECT_EQ(0, hal_brx_flx_rflx_id_alloc(handle_, 0));
        EXPECT_EQ(1, hal_brx_flx_rflx_id_alloc(handle_, 0));
        EXPECT_EQ(2, hal_brx_flx_rflx_id_alloc(handle_, 0));
        hal_brx_flx_rflx_id_free(handle_, 0, 1);
        EXPECT_EQ(1, hal_brx_flx_rflx_id_alloc(handle_, 0));
        // Covers negative ids, the first id past the end (1024), and 3, which is within range but
        // has not been handed out. All of them answer 0 rather than touching memory outside the
        // bitmap.
        for (int32_t bad : {-1, -5, 1024, 3})
            EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, bad)) << bad;
        EXPECT_EQ(1, hal_brx_flx_rflx_id_in_use(handle_, 0, 2));
        // Config slots start from 0 although flow slots 0 to 2 are taken, and run out after 9 with
        // -1.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(i, hal_brx_flx_rflx_id_alloc(handle_, 1));
        EXPECT_EQ(-1, hal_brx_flx_rflx_id_alloc(handle_, 1));
        // Freeing -1, the failure answer of the allocator, or 10, one past the last slot, must
        // change nothing. Slot 10 is the telling case: its bit lies inside the second byte, so
        // setting it would make the next alloc succeed.
        hal_brx_flx_rflx_id_free(handle_, 1, -1);
        hal_brx_flx_rflx_id_free(handle_, 1, 10);
        EXPECT_EQ(-1, hal_brx_flx_rflx_id_alloc(handle_, 1));
    });
}

// Checks a flow at both ends, the chip's copy read back by region and offset and the module's own
// record, first plain, then swapped with a trap, then deleted.
TEST_F(rflx, FlowWritesBothHalvesAtOneOffsetWithCounters)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        hand_over();
        hal_rflx_rule f = tcp_flow(7);
        ASSERT_EQ(1, add(f));
        EXPECT_EQ(1, f.installed);
        kq_sim_acl_rule_t in{}, eg{};
        // The two halves share a slot number, so one id finds the flow in either region.
        ASSERT_TRUE(read(iregion_, 0, in));
        ASSERT_TRUE(read(eregion_, 0, eg));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000}), key_ids(in));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000}), key_ids(eg));
        EXPECT_EQ(ids{2}, action_types(in));
        // The action's first raw field carries the counter that belongs to this slot and
        // direction. Ageing reads those same counters, so a mix-up would charge a flow's traffic
        // to another.
        EXPECT_EQ(irflx().region.rules.counter_ids[0], in.actions[0].fields.raw[0]);
        EXPECT_EQ(erflx().region.rules.counter_ids[0], eg.actions[0].fields.raw[0]);
        EXPECT_EQ(107u, in.priority);
        // Match A is the ingress side: its source 10.0.0.1 in host order.
        uint32_t sip = 0;
        std::memcpy(&sip, in.keys[1].key + 4, 4);
        EXPECT_EQ(0x0A000001u, sip);
        std::memcpy(&sip, eg.keys[1].key + 4, 4);
        EXPECT_EQ(0x0A000002u, sip);
        EXPECT_EQ(1u, node("/run/rflx_info/reflexive/irflx_count"));
        EXPECT_EQ(1u, node("/run/rflx_info/reflexive/erflx_count"));

        // Swap puts match A on the egress side; a trap flow gets trap 469,
        // forward 2 and the counter on the ingress side only.
        hal_rflx_rule s = tcp_flow(8);
        // This flow takes slot 1, the lowest one free while the first flow still holds slot 0.
        s.swap = 1;
        s.action_flags = HAL_RFLX_ACTION_TRAP;
        ASSERT_EQ(1, add(s));
        ASSERT_TRUE(read(iregion_, 1, in));
        ASSERT_TRUE(read(eregion_, 1, eg));
        std::memcpy(&sip, eg.keys[1].key + 4, 4);
        EXPECT_EQ(0x0A000001u, sip);
        // Order counts here: the trap action comes first, then forward, then the counter. The
        // egress half keeps the counter alone.
        EXPECT_EQ((ids{1, 0, 2}), action_types(in));
        EXPECT_EQ(469u, in.actions[0].fields.raw[1]);
        EXPECT_EQ(0u, in.actions[0].fields.raw[0]);
        EXPECT_EQ(2u, in.actions[1].fields.forward.action);
        EXPECT_EQ(ids{2}, action_types(eg));

        // Deleting removes both halves and frees the slot.
        ASSERT_EQ(1, del(f));
        EXPECT_FALSE(read(iregion_, 0, in));
        EXPECT_FALSE(read(eregion_, 0, eg));
        EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, 0));
        // The shadow entry must be invalid, or a re-install would write the deleted flow back, and
        // its key list is released with it.
        EXPECT_EQ(0, irflx().rule_region.rules[0].valid);
        EXPECT_EQ(nullptr, irflx().rule_region.rules[0].key_desc_list);
    });
}

// What the chip refuses to remove keeps its record and answers failure, so
// the daemon's retry removes it: a flow's entry (either half), a slot
// counter or a key handle at the tear-down.
TEST_F(rflx, RefusedRemovalsAnswerFailureAndTheirRetryFinishesThem)
{
    for (const uint32_t nth : {1u, 2u}) {  // the ingress half's delete, the egress one's
        SCOPED_TRACE(nth);
        isolated([&] {
            ASSERT_TRUE(up_rflx());
            ASSERT_EQ(1, init());
            hand_over();
            hal_rflx_rule f = tcp_flow(7);
            ASSERT_EQ(1, add(f));
            // Armed after the add, so the count starts with the delete's own writes: the first is
            // the ingress half, the second the egress half.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, del(f));
            kq_sim_acl_rule_t r{};
            // The refused half is the one still in the chip. With nth 1 the egress half is gone
            // all the same, so a refusal on ingress does not stop the delete from trying the other
            // side.
            EXPECT_EQ(nth == 1, read(iregion_, 0, r));
            EXPECT_EQ(nth == 2, read(eregion_, 0, r));
            // The slot stays taken while one half remains. Freed now, it could be given to a new
            // flow whose entries would share an offset with the leftover.
            EXPECT_EQ(1, hal_brx_flx_rflx_id_in_use(handle_, 0, 0));
            EXPECT_EQ(1u, node("/run/rflx_info/reflexive/irflx_count"));
            EXPECT_EQ(1, del(f));
            EXPECT_FALSE(read(iregion_, 0, r));
            EXPECT_FALSE(read(eregion_, 0, r));
            EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, 0));
            // The retry finished the job and dropped the record, so a third delete finds nothing
            // and answers 0.
            EXPECT_EQ(0, del(f));
        });
    }
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        const size_t counters = kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS);
        ASSERT_EQ(1, init());
        // The fifth counter call of the tear-down is refused. The rest are still destroyed, which
        // leaves exactly one counter above the baseline and 0 as the answer.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 5));
        EXPECT_EQ(0, deinit());
        EXPECT_EQ(0, hal_brx_rflx_initialised(handle_));
        EXPECT_EQ(counters + 1, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
        // The module already counts as not initialised, yet this call must still go after the
        // leftover counter, so deinit cannot return early on that state alone.
        EXPECT_EQ(1, deinit());
        EXPECT_EQ(counters, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
        // Left once more, the next start destroys it before making its own.
        ASSERT_EQ(1, init());
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 5));
        EXPECT_EQ(0, deinit());
        ASSERT_EQ(1, init());
        // Exactly 2048 above the baseline; 2049 would mean the leftover had been forgotten when
        // the new counters were made.
        EXPECT_EQ(counters + 2048, kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS));
    });
    // A key handle the tear-down's delete leaves in the chip the same:
    // failure, and the retry deletes it.
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        const uint32_t keys = kq_sim_object_count("acl_key");
        ASSERT_EQ(1, init());
        // The first key delete is refused and the other direction's succeeds, so one handle is
        // left over.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_key_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
        EXPECT_EQ(0, deinit());
        EXPECT_EQ(keys + 1, kq_sim_object_count("acl_key"));
        // Refused once more, the retry answers failure too.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_key_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
        EXPECT_EQ(0, deinit());
        EXPECT_EQ(keys + 1, kq_sim_object_count("acl_key"));
        EXPECT_EQ(1, deinit());
        EXPECT_EQ(keys, kq_sim_object_count("acl_key"));
    });
}

TEST_F(rflx, MatchesConvertToSpecsAndKeys)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        hand_over();
        // Destination only: setup flags 4 and 8 with a /32 mask.
        hal_rflx_rule d = tcp_flow(1, HAL_RFLX_DIR_INGRESS);
        // Ports and source address are still filled in, but the flags decide what becomes a key:
        // 500 and 505 remain beside 1515, and 501, 1000 and 1001 drop out.
        d.match_a.flags = HAL_RFLX_MATCH_DIP;
        ASSERT_EQ(1, add(d));
        kq_sim_acl_rule_t in{};
        ASSERT_TRUE(read(iregion_, 0, in));
        EXPECT_EQ((ids{1515, 500, 505}), key_ids(in));
        uint32_t mask = 0;
        std::memcpy(&mask, in.keys[1].mask + 4, 4);
        EXPECT_EQ(0xFFFFFFFFu, mask);
        // Ingress only: the egress entry is written with valid 0 but keeps
        // its keys, actions and counter.
        const kq_flex_acl_rule_t &e = erflx().rule_region.rules[0];
        EXPECT_EQ(0, e.valid);
        // Match B kept its full flags, so the shadow entry has the usual six keys. It is read from
        // the module's array because the chip holds nothing for an invalid entry.
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000}), key_ids(e));
        ASSERT_EQ(1u, e.action_count);
        EXPECT_EQ(erflx().region.rules.counter_ids[0], e.action_list[0].fields.raw[0]);
        kq_sim_acl_rule_t eg{};
        EXPECT_FALSE(read(eregion_, 0, eg)) << "an entry written invalid holds nothing in the chip";

        // A known router interface adds 1526 on the ingress side (SVI key
        // through its record) and 1527 on the egress side.
        hal_if_key svi{};
        svi.type = HAL_IF_TYPE_SVI_BR;
        svi.id = 10;
        svi.ext_vlan = 1;
        // The test registers the interface by hand. It sets the id the key must carry, 42, and
        // files the record under the key stored inside it, with sizeof svi as the key length.
        hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &svi);
        ASSERT_NE(nullptr, ifp);
        ifp->l3_intf_id = 42;
        ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof svi, ifp));
        hal_rflx_rule r = tcp_flow(2);
        // The ingress half takes its interface from match A and the egress half from match B, so
        // each match gets the flag for its own side.
        r.match_a.flags |= HAL_RFLX_MATCH_IIF;
        r.match_a.ifkey = svi;
        r.match_b.flags |= HAL_RFLX_MATCH_OIF;
        r.match_b.ifkey = svi;
        ASSERT_EQ(1, add(r));
        ASSERT_TRUE(read(iregion_, 1, in));
        ASSERT_TRUE(read(eregion_, 1, eg));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000, 1526}), key_ids(in));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000, 1527}), key_ids(eg));
        uint16_t rif = 0;
        // The interface key is the seventh and last one, and its first two bytes hold the id from
        // the record, 42, not the VLAN 10 of the lookup key.
        std::memcpy(&rif, in.keys[6].key, 2);
        EXPECT_EQ(42, rif);
        // An unknown interface leaves the key out.
        hal_rflx_rule u = tcp_flow(3);
        u.match_a.flags |= HAL_RFLX_MATCH_IIF;
        u.match_a.ifkey = svi;
        u.match_a.ifkey.id = 99;
        ASSERT_EQ(1, add(u));
        ASSERT_TRUE(read(iregion_, 2, in));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000}), key_ids(in));

        // IPv6 is refused and keeps no slot.
        hal_rflx_rule v6 = tcp_flow(4);
        // 10 is Linux's AF_INET6. Slots 0 to 2 are in use, so 3 is the one this flow would have
        // had; it must be free again, with no record and no valid entry left.
        v6.match_a.family = v6.match_b.family = 10;
        EXPECT_EQ(0, add(v6));
        EXPECT_TRUE(logged("ERR IPv6 reflexive ACLs unsupported"));
        EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, 3));
        EXPECT_EQ(nullptr, hal_brx_rflx_rule_db_find(handle_, 4));
        EXPECT_EQ(0, irflx().rule_region.rules[3].valid);
        EXPECT_EQ(0, v6.installed);
    });
}

TEST_F(rflx, AgeingFollowsTheSlotCounters)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        hand_over();
        hal_rflx_rule f = tcp_flow(5);
        ASSERT_EQ(1, add(f));
        // Slot 0 has one counter per direction, and traffic on either one is enough to make the
        // flow active.
        const kq_flow_counter_id_t in = irflx().region.rules.counter_ids[0];
        const kq_flow_counter_id_t eg = erflx().region.rules.counter_ids[0];
        EXPECT_EQ(1, age(f));  // nothing since the add: aged
        EXPECT_EQ(1, age(f));  // still nothing: aged again
        ASSERT_EQ(0, kq_sim_flow_counter_hit(eg, 3, 0));
        EXPECT_EQ(1, age(f));  // traffic on the egress side: active
        ASSERT_EQ(0, kq_sim_flow_counter_hit(in, 2, 0));
        EXPECT_EQ(1, age(f));  // more traffic while active: nothing
        // Four checks give three reports: an idle flow is reported aged each time it is checked,
        // while a flow that is already active and sees more traffic adds no report.
        EXPECT_EQ((ids{HAL_RFLX_STATE_AGED, HAL_RFLX_STATE_AGED, HAL_RFLX_STATE_ACTIVE}), states());
        hal_rflx_rule unknown = tcp_flow(99);
        EXPECT_EQ(0, age(unknown));
        EXPECT_EQ(HAL_RFLX_STATE_UNKNOWN, states().back());

        // An update rewrites actions in place: keys stay, counters restart,
        // the cached counts stay (so the next check sees no movement... from 0).
        f.action_flags = HAL_RFLX_ACTION_TRAP;
        ASSERT_EQ(1, update(f));
        kq_sim_acl_rule_t r{};
        ASSERT_TRUE(read(iregion_, 0, r));
        EXPECT_EQ((ids{1515, 501, 500, 505, 1001, 1000}), key_ids(r));
        EXPECT_EQ((ids{1, 0, 2}), action_types(r));
        kq_flow_counter_set_t set{};
        ASSERT_EQ(0, kq_api_flow_counter_get(brx_handle, KQ_ACCESS_CMD_READ, in, &set));
        EXPECT_EQ(0u, set.flow_counter_packets);
        // The last age check saw 2 ingress packets and cached that number. The chip's counter was
        // restarted by the update, but the cached one was left as it was.
        EXPECT_EQ(2u, hal_brx_rflx_rule_db_find(handle_, 5)->data.irflx_cached_counter);
        hal_rflx_rule missing = tcp_flow(98);
        EXPECT_EQ(0, update(missing));
        EXPECT_TRUE(logged("ERR RFLX: failed to find rflx rule 98"));
    });
}

TEST_F(rflx, LimitsDuplicatesAndConfigRules)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        hand_over();
        // Slots are handed out from the lowest, so id n sits in slot n - 1; the deletes further
        // down depend on that. Each rule struct goes out of scope after its add, and later calls
        // find the flow by software id.
        for (uint32_t id = 1; id <= 1024; ++id) {
            hal_rflx_rule f = tcp_flow(id);
            ASSERT_EQ(1, add(f)) << id;
        }
        hal_rflx_rule over = tcp_flow(2000);
        EXPECT_EQ(0, add(over));
        EXPECT_TRUE(logged("ERR RFLX: failed allocate rflx rule id"));
        // The refused flow, the 1025th, must leave no record behind, so the table and the node
        // both stay at 1024.
        EXPECT_EQ(1024, hash_table_count(g_rflx.db.rules));
        EXPECT_EQ(1024u, node("/run/rflx_info/reflexive/irflx_count"));

        // Config rules: ten slots, the eleventh fails; deleting config slot 0
        // leaves flow slot 0 programmed.
        std::vector<hal_rflx_config_rule> crs(11);
        // The flow table is full at this point, and the config rules still get their ten slots
        // because they have a bitmap of their own.
        for (uint32_t i = 0; i < 10; ++i) {
            crs[i].sw_id = 500 + i;
            ASSERT_EQ(1, config_add(crs[i])) << i;
        }
        // The flow that was refused above logged the same allocation text, so without clearing the
        // log the check below would pass on the old line.
        kestd_log_clear();
        crs[10].sw_id = 510;
        EXPECT_EQ(0, config_add(crs[10]));
        EXPECT_TRUE(logged("ERR RFLX: failed allocate rflx rule id"));
        EXPECT_TRUE(logged("ERR RFLX: failed to find rflx config rule 510"));
        EXPECT_EQ(10u, node("/run/rflx_info/config_rule/rflx_count"));
        ASSERT_EQ(1, config_del(crs[0]));
        kq_sim_acl_rule_t r{};
        // Config slot 0 and flow slot 0 carry the same number. Removing the config rule must free
        // just the config bit and leave the flow's chip entry and slot alone.
        EXPECT_TRUE(read(iregion_, 0, r));
        EXPECT_EQ(1, hal_brx_flx_rflx_id_in_use(handle_, 0, 0));
        EXPECT_EQ(0, config_del(crs[0]));

        // Room again: a flow still adds after a config rule failed.
        hal_rflx_rule one = tcp_flow(1);
        ASSERT_EQ(1, del(one));
        // Deleting id 1 opened slot 0, and the flow refused earlier now fits.
        ASSERT_EQ(1, add(over));

        // A duplicate software id answers 0 and keeps no slot of its own;
        // the record that was there goes the delete path.
        hal_rflx_rule two = tcp_flow(2);
        // The assignment gives back one itself, which is what del needs, as it takes a non-const
        // reference. Id 3 was in slot 2, so that is the slot the duplicate add would be given.
        ASSERT_EQ(1, del(one = tcp_flow(3)));  // free slot 2 (id 3's)
        EXPECT_EQ(0, add(two));
        EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, 2));
        EXPECT_FALSE(read(iregion_, 2, r));
        // After the refused duplicate, id 2's earlier record is gone as well, so a caller must not
        // expect the old flow to have survived.
        EXPECT_EQ(nullptr, hal_brx_rflx_rule_db_find(handle_, 2));

        // Unknown id: both not-found texts, 0.
        kestd_log_clear();
        hal_rflx_rule never = tcp_flow(4000);
        EXPECT_EQ(0, del(never));
        EXPECT_TRUE(logged("ERR RFLX: failed to find rflx rule 4000"));
        EXPECT_TRUE(logged_containing("ERR RFLX: rflx rule delete failed [id 4000"));
    });
}

TEST_F(rflx, FailedEgressHalfWithdrawsTheIngressHalfAndReinstallSkipsTheSlot)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        kestd_log_clear();
        // Before the hand-over there is nothing to write, and the call still logs its total, 0.
        hal_brx_flx_irflx_rules_reinstall(handle_);
        EXPECT_TRUE(logged("Installed 0 ingress rflx rules"));
        hand_over();
        hal_rflx_rule a = tcp_flow(1);
        ASSERT_EQ(1, add(a));
        // The second write of the next add (its egress half) fails.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", 1, KQ_SIM_FAULT_NTH, 2));
        // Flow a already used its two writes before the fault was armed, so the second write
        // counted is b's egress half, with its ingress half already in slot 1.
        hal_rflx_rule b = tcp_flow(2);
        EXPECT_EQ(0, add(b));
        EXPECT_TRUE(logged("ERR RFLX: failed to set erflx rule"));
        kq_sim_acl_rule_t r{};
        // A flow must not stay half installed, so the ingress entry is taken out again, both
        // shadow entries are marked invalid, and slot 1 is free.
        EXPECT_FALSE(read(iregion_, 1, r));
        EXPECT_EQ(0, irflx().rule_region.rules[1].valid);
        EXPECT_EQ(0, erflx().rule_region.rules[1].valid);
        EXPECT_EQ(0, hal_brx_flx_rflx_id_in_use(handle_, 0, 1));

        // A re-install writes slot 0 only, in both directions.
        const size_t from = kq_sim_call_count();
        kestd_log_clear();
        hal_brx_flx_irflx_rules_reinstall(handle_);
        hal_brx_flx_erflx_rules_reinstall(handle_);
        // One write per direction, both at offset 0. Slot 1 is passed over because its entries are
        // invalid; a stale valid mark there would show up as an extra offset.
        EXPECT_EQ((std::vector<std::string>{"0", "0"}),
                  [&] {
                      std::vector<std::string> o;
                      for (const kq_sim_call_t &c : calls_since(from, "kq_api_acl_flex_rules_set"))
                          o.push_back(*call_arg(c, "offsets"));
                      return o;
                  }());
        EXPECT_TRUE(logged("Installed 1 ingress rflx rules"));
        EXPECT_TRUE(logged("Installed 1 egress rflx rules"));
    });
}

TEST_F(rflx, NodesAndSizesFollowTheConfiguration)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        ASSERT_EQ(0, kestd::zof_write("/config/rflx/table_size", "2048"));
        EXPECT_TRUE(logged("/config/rflx/table_size changed to 2048 entries"));
        // The limit nodes follow the configuration at once, while the bitmap keeps the size it was
        // built with. The two agree again after the deinit and init below.
        EXPECT_EQ(2048u, node("/run/rflx_info/reflexive/irflx_max"));
        EXPECT_EQ(2048u, node("/run/rflx_info/reflexive/erflx_max"));
        EXPECT_EQ(1024u, g_rflx.flx.id_db.rules.bits) << "the slots stay until the next initialisation";
        // 100 is refused as a table size, and the 2048 written before it is what the next start
        // uses.
        EXPECT_EQ(ZOF_ERR_INVAL, kestd::zof_write("/config/rflx/table_size", "100"));
        ASSERT_EQ(1, deinit());
        EXPECT_EQ(0u, node("/run/rflx_info/reflexive/irflx_count"));
        ASSERT_EQ(1, init());
        EXPECT_EQ(2048u, g_rflx.flx.id_db.rules.bits);
        EXPECT_EQ(2048u, hal_brx_rflx_config_get(handle_)->rules_max);
    });
}

TEST_F(rflx, KeysLoadFromTheDaemonConfiguration)
{
    isolated([&] {
        // The file has to be in place before bring-up so that its values are there to be loaded;
        // 4096 and 20 then replace the usual 1024 and 10.
        file("/etc/velorin/kestd.conf", "rflx/table_size = 4096\nrflx/config_table_size = 20\n");
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        EXPECT_EQ(4096u, g_rflx.config.rules_max);
        EXPECT_EQ(20u, g_rflx.config.config_rules_max);
        EXPECT_EQ(20u, node("/run/rflx_info/config_rule/rflx_max"));
    });
}

TEST_F(rflx, PolicerRateSetsTheTrapGroupPolicer)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        // No init comes before this: the rate node works from bring-up on. It starts at 500, and
        // the read ends in a newline.
        EXPECT_EQ("500\n", kestd::zof_read("/config/rflx/trapgroup_pol_rate"));
        ASSERT_EQ(0, kestd::zof_write("/config/rflx/trapgroup_pol_rate", "300"));
        EXPECT_TRUE(logged("/config/rflx/trapgroup_pol_rate changed to 300 pps"));
        // The row is picked by its position in the table, so a row inserted ahead of index 12
        // would make this test look at another group's policer.
        const hal_brx_trap_policer_info &row = brx_trap_policer_info_tbl[12];
        ASSERT_NE(HAL_BRX_POLICER_ID_NONE, row.policer_id);
        kq_policer_attributes_t attr{};
        ASSERT_TRUE(kq_sim_object_get("policer", row.policer_id, attr));
        // The written rate arrives unscaled in the chip's cir field, 300 for 300 packets per
        // second, on a policer marked as a host interface one.
        EXPECT_EQ(300u, attr.cir);
        EXPECT_EQ(1u, attr.is_host_ifc_policer);
        // 50 is refused with an invalid-argument error, whereas 300 was accepted above.
        EXPECT_EQ(ZOF_ERR_INVAL, kestd::zof_write("/config/rflx/trapgroup_pol_rate", "50"));
    });
}

} // namespace
} // namespace rflx
