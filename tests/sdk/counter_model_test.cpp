// The counter model: pools with a capacity, bulks, reads, and the bindings
// that keep a counter from being destroyed while an object uses it.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <kq_api_counter.h>
#include <kq_sim_objects.h>
#include <kq_api_l2.h>

#include "platform/sdk/src/counter_model.h"
#include "sim_fixture.h"
#include "tests/support/ipv4.h"

namespace {

using CounterModel = SimTest;

// The address is not masked with the mask, so host bits given by the caller stay in the prefix.
// BridgeAndRouteBindings needs that to build a prefix the bind must refuse.
kq_ip_prefix_t v4(const char *addr, const char *mask)
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = testsupport::ipv4(addr);
    p.prefix.ipv4.mask.s_addr = testsupport::ipv4(mask);
    return p;
}

// Each type has its own pool; ids are never 0 and are reused once freed.
TEST_F(CounterModel, FlowCounterPools)
{
    // Must come before the creates: with room for two, a and b fill the packets pool and the third
    // create is the one refused.
    ASSERT_EQ(0, kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, 2));
    // The simulator's own call reports an unknown type as -1, while the API create below reports
    // the same type 3 as KQ_STATUS_PARAM_ERROR.
    EXPECT_EQ(-1, kq_sim_flow_counter_capacity_set(3, 2));
    kq_flow_counter_id_t a = 0, b = 0, c = 0;
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &a));
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &b));
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES,
              kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &c));
    // A full packets pool does not block the other type. The id kept in c is used for the byte
    // checks further down.
    EXPECT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, &c));
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, 3, &c));
    // Two packets counters and one packets-and-bytes counter. The count spans both pools, and the
    // two refused creates added nothing to it.
    EXPECT_EQ(3u, kq_sim_object_count("flow_counter"));

    // A packets-only counter keeps no bytes; read-and-clear zeroes it.
    ASSERT_EQ(0, kq_sim_flow_counter_hit(a, 4, 400));
    kq_flow_counter_set_t set{};
    // The values returned are those from before the clearing: 4 packets are answered here and the
    // plain read that follows finds 0. The 400 bytes of the hit were never kept.
    ASSERT_EQ(0, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ_CLEAR, a, &set));
    EXPECT_EQ(4u, set.flow_counter_packets);
    EXPECT_EQ(0u, set.flow_counter_bytes);
    ASSERT_EQ(0, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ, a, &set));
    EXPECT_EQ(0u, set.flow_counter_packets);

    // Totals set as the chip would have counted them; a packets-only
    // counter still keeps no bytes.
    ASSERT_EQ(0, kq_sim_flow_counter_set(c, 7, 700));
    ASSERT_EQ(0, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ, c, &set));
    EXPECT_EQ(7u, set.flow_counter_packets);
    EXPECT_EQ(700u, set.flow_counter_bytes);
    ASSERT_EQ(0, kq_sim_flow_counter_set(a, 9, 900));
    ASSERT_EQ(0, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ, a, &set));
    EXPECT_EQ(9u, set.flow_counter_packets);
    EXPECT_EQ(0u, set.flow_counter_bytes);
    // No counter with this id exists in the test, so there is nothing to set.
    EXPECT_EQ(-1, kq_sim_flow_counter_set(0xFFFFFFu, 1, 1));

    // The type is passed as 0. EcmpBindings destroys packets-and-bytes counters the same way, so
    // the id alone picks the counter.
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &a));
    // The variable still holds the freed id after the destroy, which lets the next two calls and
    // the final comparison use it.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &a));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ, a, &set));
    // With b still alive in a pool of two, one place is free, and the new counter gets the id that
    // a had.
    kq_flow_counter_id_t again = 0;
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &again));
    EXPECT_EQ(a, again);
}

// A bulk has consecutive ids, goes only as a whole and only while none of
// them is bound; a bulk the pool cannot take leaves nothing allocated.
TEST_F(CounterModel, Bulks)
{
    // Room for one bulk of 64 but not for two: after the first, 36 are left and the second needs
    // 64.
    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 100);
    const kq_flow_counter_bulk_attr_t attr{KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 64, 0};
    kq_flow_counter_bulk_t base = 0, second = 0;
    ASSERT_EQ(0, kq_api_flow_counter_bulk_set(handle_, KQ_ACCESS_CMD_CREATE, attr, &base));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, kq_api_flow_counter_bulk_set(handle_, KQ_ACCESS_CMD_CREATE, attr, &second));
    // Exactly 64, not 100: the refused bulk did not take the 36 counters that were still free.
    EXPECT_EQ(64u, kq_sim_object_count("flow_counter"));
    kq_flow_counter_set_t set{};
    // The ids run from base to base + 63, so this reads the last counter of the bulk.
    EXPECT_EQ(0, kq_api_flow_counter_get(handle_, KQ_ACCESS_CMD_READ, base + 63, &set));

    kq_flow_counter_id_t member = base + 5;
    // The member exists, so the answer is a parameter error and not ENTRY_NOT_FOUND. Bulk members
    // cannot be freed one at a time.
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &member));
    kq_flow_counter_bulk_attr_t smaller = attr;
    // The destroy has to state the size the bulk was created with. Asking for 32 of the 64 is
    // refused and does not free half of them.
    smaller.counter_num = 32;
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_flow_counter_bulk_set(handle_, KQ_ACCESS_CMD_DESTROY, smaller, &base));
    uint16_t fid = 0;
    ASSERT_EQ(0, kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &fid));
    // A single member can be bound like any other counter. This one binding at base + 5 is enough
    // to hold all 64 against the destroy.
    ASSERT_EQ(0, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, member));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, kq_api_flow_counter_bulk_set(handle_, KQ_ACCESS_CMD_DESTROY, attr, &base));
    // With the last user gone, the same destroy that was refused succeeds, and the object count
    // falls from 64 to 0.
    ASSERT_EQ(0, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, fid, member));
    EXPECT_EQ(0, kq_api_flow_counter_bulk_set(handle_, KQ_ACCESS_CMD_DESTROY, attr, &base));
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
}

// Bridge and route bindings: one counter per object, a bound counter stays.
TEST_F(CounterModel, BridgeAndRouteBindings)
{
    kq_flow_counter_id_t a = 0, b = 0, got = 0;
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &a));
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &b));

    uint16_t fid = 0;
    ASSERT_EQ(0, kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &fid));
    // A missing bridge and a missing counter give the same status. Neither attempt leaves a
    // binding, as the get after them shows.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid + 1, a));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, b + 100));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_bridge_counter_bind_get(handle_, fid, &got));
    ASSERT_EQ(0, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, a));
    // Repeating a bind with the same counter succeeds without adding a user: the user count
    // checked below is 1, not 2.
    EXPECT_EQ(0, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, a));
    // A different counter is refused and does not replace the first. The caller has to unbind a
    // before b can go on this bridge.
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_BOUND, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, fid, b));
    ASSERT_EQ(0, kq_api_bridge_counter_bind_get(handle_, fid, &got));
    EXPECT_EQ(a, got);
    EXPECT_EQ(1u, kq_sim_object_users("flow_counter", a));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &a));
    // An unbind must name the counter that is bound. b exists but is not on this bridge, which is
    // a parameter error; ENTRY_NOT_BOUND is kept for a bridge with no counter, as two lines below.
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, fid, b));
    ASSERT_EQ(0, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, fid, a));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_BOUND, kq_api_bridge_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, fid, a));

    const kq_ip_prefix_t net = v4("10.1.0.0", "255.255.0.0"), host_bits = v4("10.1.0.1", "255.255.0.0");
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_router_uc_route_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, 0, &host_bits, b));
    // The test adds no route first, so the binding does not depend on one being present.
    ASSERT_EQ(0, kq_api_router_uc_route_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, 0, &net, b));
    // The same prefix under router 1 has no binding: the router number is part of the key along
    // with the prefix.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_uc_route_counter_bind_get(handle_, 1, &net, &got));
    ASSERT_EQ(0, kq_api_router_uc_route_counter_bind_get(handle_, 0, &net, &got));
    EXPECT_EQ(b, got);
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &b));
    ASSERT_EQ(0, kq_api_router_uc_route_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, 0, &net, b));
    // The bridge released a and the route released b, so neither has a user left and both can now
    // go.
    EXPECT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &a));
    EXPECT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &b));
}

// Router counters by extended type; a router interface holds one counter.
TEST_F(CounterModel, RouterCountersAndInterfaceBindings)
{
    // Only the enhanced type is limited, so the second enhanced create fails while further basic
    // ones still succeed.
    kq_sim_router_counter_capacity_set(KQ_ROUTER_COUNTER_TYPE_ENHANCED, 1);
    kq_router_counter_id_t basic = 0, enhanced = 0, plain = 0, more = 0;
    ASSERT_EQ(0, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_ROUTER_COUNTER_TYPE_BASIC, &basic));
    ASSERT_EQ(0, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_ROUTER_COUNTER_TYPE_ENHANCED,
                                                    &enhanced));
    EXPECT_EQ(KQ_STATUS_NO_RESOURCES, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_CREATE,
                                                                         KQ_ROUTER_COUNTER_TYPE_ENHANCED, &more));
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_CREATE, 2, &more));
    // The older call takes no type. Its counter is counted with the extended ones, which makes
    // three with basic and enhanced.
    ASSERT_EQ(0, kq_api_router_counter_set(handle_, KQ_ACCESS_CMD_CREATE, &plain));
    EXPECT_EQ(3u, kq_sim_object_count("router_counter"));
    // Destroyed only as the type it was made.
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_router_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, &basic));

    kq_router_interface_t rif = 0;
    // An existing counter without an interface answers ENTRY_NOT_BOUND, unlike the bridge get,
    // which answers ENTRY_NOT_FOUND for a bridge without a counter.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_BOUND, kq_api_router_interface_counter_bind_get(handle_, basic, &rif));
    ASSERT_EQ(0, kq_api_router_interface_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, basic, 12));
    // The rule holds in both directions: interface 12 already has a counter, so enhanced is
    // refused, and basic already has an interface, so it cannot also go on 13.
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_BOUND,
              kq_api_router_interface_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, enhanced, 12));
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_BOUND,
              kq_api_router_interface_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, basic, 13));
    ASSERT_EQ(0, kq_api_router_interface_counter_bind_get(handle_, basic, &rif));
    EXPECT_EQ(12, rif);
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE,
              kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_DESTROY, KQ_ROUTER_COUNTER_TYPE_BASIC, &basic));

    // Reads keep the caller's type word; clear-all zeroes every counter.
    kq_sim_router_counter_hit(basic, 2, 20);
    kq_sim_router_counter_hit(plain, 3, 30);
    kq_router_counter_set_t set{};
    // Deliberately not the type of the counter being read. If the read wrote the real type back,
    // the type check below would fail.
    set.type = KQ_ROUTER_COUNTER_TYPE_ENHANCED;
    ASSERT_EQ(0, kq_api_router_counter_extended_get(handle_, KQ_ACCESS_CMD_READ, basic, &set));
    EXPECT_EQ(2u, set.ingress_packets);
    EXPECT_EQ(20u, set.ingress_bytes);
    EXPECT_EQ(uint32_t{KQ_ROUTER_COUNTER_TYPE_ENHANCED}, set.type);
    // No id of plain is passed, yet its 3 packets from the hit above read as 0 afterwards.
    ASSERT_EQ(0, kq_api_router_counter_clear_set(handle_, 0, 1));
    ASSERT_EQ(0, kq_api_router_counter_extended_get(handle_, KQ_ACCESS_CMD_READ, plain, &set));
    EXPECT_EQ(0u, set.ingress_packets);

    // The unbind has to come first, since the same destroy was refused above while interface 12
    // held the counter.
    ASSERT_EQ(0, kq_api_router_interface_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, basic, 12));
    EXPECT_EQ(0, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_DESTROY, KQ_ROUTER_COUNTER_TYPE_BASIC, &basic));
}

// ECMP next-hop counters: bound by the container (and through the call),
// released all at once by the unbind call.
TEST_F(CounterModel, EcmpBindings)
{
    kq_flow_counter_id_t ids[3] = {};
    for (kq_flow_counter_id_t &id : ids)
        ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, &id));
    // The first id is valid and the second is not allocated, so a bind that worked entry by entry
    // would leave ids[0] in use.
    const uint32_t with_missing[] = {ids[0], ids[2] + 50};
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kqsdk::ecmp_counters_bind(9, with_missing, 2));
    // No user on the valid counter shows that the failed bind took nothing.
    EXPECT_EQ(0u, kq_sim_object_users("flow_counter", ids[0]));
    ASSERT_EQ(0, kqsdk::ecmp_counters_bind(9, ids, 2));
    // The first two counters went to offsets 0 and 1 of container 9, so offset 2 adds the third
    // without touching them.
    const uint32_t offset = 2;
    ASSERT_EQ(0, kq_api_router_ecmp_counter_bind_set(handle_, KQ_ACCESS_CMD_BIND, 9, &offset, &ids[2], 1));
    // Both ways of binding count as one user per counter, so either one blocks a destroy.
    for (kq_flow_counter_id_t id : ids)
        EXPECT_EQ(1u, kq_sim_object_users("flow_counter", id));
    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &ids[1]));

    const uint32_t zero = 0;
    const kq_flow_counter_id_t all = 0xFFFFFFFFu;
    // One entry with offset 0 and the all-ones id releases the three counters together. The
    // destroys at the end succeed only because none of them kept a user.
    ASSERT_EQ(0, kq_api_router_ecmp_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, 9, &zero, &all, 1));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_BOUND, kq_api_router_ecmp_counter_bind_set(handle_, KQ_ACCESS_CMD_UNBIND, 9, &zero, &all, 1));
    for (kq_flow_counter_id_t &id : ids)
        EXPECT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_DESTROY, 0, &id));
}

// The resource manager counts the counter tables from the pools.
TEST_F(CounterModel, TableUse)
{
    // Both flow counter pools feed one table: 10 + 30 gives the size of 40 expected below. The
    // basic router counters are a table of their own, of size 8.
    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, 10);
    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 30);
    kq_sim_router_counter_capacity_set(KQ_ROUTER_COUNTER_TYPE_BASIC, 8);
    kq_flow_counter_id_t f = 0;
    kq_router_counter_id_t r = 0;
    ASSERT_EQ(0, kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &f));
    ASSERT_EQ(0, kq_api_router_counter_extended_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_ROUTER_COUNTER_TYPE_BASIC, &r));

    // Results come back in the order of this list. The last entry, 5, is answered with size 0 and
    // does not make the whole call fail.
    const kq_rm_sdk_table_type_t types[] = {KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER, KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER_BASIC, 5};
    kq_rm_table_utilization_t use[3] = {};
    uint32_t count = 3;
    ASSERT_EQ(0, kq_api_rm_sdk_table_utilization_get(handle_, types, &count, use));
    EXPECT_EQ(1u, use[0].table_entries_used);
    EXPECT_EQ(40u, use[0].table_entries_size);
    EXPECT_EQ(1u, use[1].table_entries_used);
    EXPECT_EQ(8u, use[1].table_entries_size);
    // A whole percentage, rounded down: 1 of 8 is 12.5 percent, reported as 12.
    EXPECT_EQ(12u, use[1].hw_utilization);
    EXPECT_EQ(0u, use[2].table_entries_size);
    uint32_t free_entries = 0;
    ASSERT_EQ(0, kq_api_rm_free_entries_by_type_get(handle_, KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER, &free_entries));
    // The 40 entries of both pools less the one counter in use.
    EXPECT_EQ(39u, free_entries);
    // Type 64 is refused outright, whereas the utilization call above accepted 5 and answered an
    // empty table.
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_rm_free_entries_by_type_get(handle_, 64, &free_entries));
}

}  // namespace
