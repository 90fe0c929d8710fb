// Shared ECMP containers: sharing, rotation over equal containers,
// resilient clones, release with the last user, in-place update.
#include <algorithm>
#include <map>
#include <string>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <kq_sim.h>

#include "tests/ecmp/ecmp_fixture.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"

namespace ecmp {
namespace {

using core = ecmp_switch;

TEST_F(core, UsersOfOneNextHopSetShareOneContainerReleasedWithTheLast)
{
    isolated([&] {
        ASSERT_TRUE(up());
        user a(1, {{{1, 10}, {2, 11}}});
        user b(2, {{{2, 11}, {1, 10}}});  // same next hops, other order: the user builds the canonical order
        std::sort(b.w.hops.begin(), b.w.hops.end(), [](const hop &x, const hop &y) {
            const hal_brx_ecmp_nh_key kx = ip_key(x), ky = ip_key(y);
            return hal_brx_ecmp_data_nh_key_sort_cmp(&kx, &ky) < 0;
        });
        user heavier(3, {{{1, 10, 5}, {2, 11}}});
        hal_brx_ecmp *ea = get(a);
        ASSERT_TRUE(ea);
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_CREATE));
        EXPECT_TRUE(hal_brx_ecmp_hal_id_valid(&ea->ecmp_id));
        const size_t calls_before = calls().size();
        EXPECT_EQ(ea, get(b));
        EXPECT_EQ(calls_before, calls().size());
        EXPECT_EQ(2, users(ea));
        EXPECT_EQ(ea, get(b));  // a second get of a user adds no reference
        EXPECT_EQ(2, users(ea));
        hal_brx_ecmp *eh = get(heavier);
        ASSERT_TRUE(eh);
        EXPECT_NE(ea, eh);
        EXPECT_EQ(ea, hal_brx_ecmp_find_by_sdk_id(handle_, ea->ecmp_id));
        EXPECT_EQ(2u, sdk_containers());

        const size_t before_put = calls().size();
        EXPECT_EQ(1, put(a, ea));
        EXPECT_EQ(before_put, calls().size());
        const hal_brx_ecmp_id id = ea->ecmp_id;
        EXPECT_EQ(1, put(b, ea));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, id));
        EXPECT_EQ(1, put(heavier, eh));
        EXPECT_EQ(0u, sdk_containers());
        EXPECT_EQ(0, hash_table_count(data()->ecmp_nh_ht));
        EXPECT_EQ(0, hash_table_count(data()->ecmp_sdk_id_ht));
        EXPECT_EQ(0, hal_brx_ecmp_put(handle_, &a.handle, nullptr));
        EXPECT_TRUE(logged("ERR ECMP: NULL ecmp pointer"));
    });
}

// An adaptive container is shared only by a candidate whose pruned
// interfaces are the same: equal next hops are not enough.
TEST_F(core, AdaptiveContainersShareOnlyEqualPrunedSets)
{
    isolated([&] {
        ASSERT_TRUE(up());
        user a(1, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_ADAPTIVE});
        user b(2, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_ADAPTIVE});
        hal_brx_ecmp *ea = get(a);
        ASSERT_TRUE(ea);
        ASSERT_EQ(nullptr, ea->pruned_intf_ht);
        ea->pruned_intf_ht = hash_table_alloc(32);
        auto *pruned = static_cast<hal_if_key *>(std::calloc(1, sizeof(hal_if_key)));
        pruned->type = HAL_IF_TYPE_PORT;
        pruned->id = 7;
        ASSERT_TRUE(hash_table_add(ea->pruned_intf_ht, pruned, sizeof *pruned, pruned));
        hal_brx_ecmp *eb = get(b);
        ASSERT_TRUE(eb);
        EXPECT_NE(ea, eb);
        EXPECT_EQ(1, users(ea));
        EXPECT_EQ(1, put(b, eb));
        EXPECT_EQ(1, put(a, ea));
    });
}

// Next-hop sets share a container only when their keys are equal in every
// byte: type, weight, reserved word and the whole key entry to its last byte.
TEST_F(core, OnlyNextHopSetsEqualInEveryKeyByteShare)
{
    using tweak_fn = void (*)(hal_brx_ecmp_nh_key &);
    struct row {
        const char *name;
        tweak_fn first;   // of the first user's last next hop
        tweak_fn second;  // of the second user's
        bool shares;
    };
    const tweak_fn last_entry_byte = [](hal_brx_ecmp_nh_key &k) { k.hw_key.next_hop_key_entry.raw[87] = 1; };
    const tweak_fn other_entry_byte = [](hal_brx_ecmp_nh_key &k) { k.hw_key.next_hop_key_entry.raw[86] = 1; };
    const row rows[] = {
        {"equal keys", nullptr, nullptr, true},
        {"equal keys whose entries end in a non-zero byte", last_entry_byte, last_entry_byte, true},
        {"the last byte of the key entry", nullptr, last_entry_byte, false},
        {"a non-zero byte one place earlier", last_entry_byte, other_entry_byte, false},
        {"a byte just past the address and RIF",
         nullptr, [](hal_brx_ecmp_nh_key &k) { k.hw_key.next_hop_key_entry.raw[24] = 1; }, false},
        {"the reserved word", nullptr, [](hal_brx_ecmp_nh_key &k) { k.reserved = 1; }, false},
        {"the weight", nullptr, [](hal_brx_ecmp_nh_key &k) { k.hw_weight = 2; }, false},
        {"the key type", nullptr, [](hal_brx_ecmp_nh_key &k) { k.hw_key.type = 2; }, false},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        isolated([&] {
            ASSERT_TRUE(up());
            want first{{{1, 10}, {2, 11}}};
            first.tweak_last = t.first;
            want second{{{1, 10}, {2, 11}}};
            second.tweak_last = t.second;
            user a(1, first);
            user b(2, second);
            hal_brx_ecmp *ea = get(a);
            hal_brx_ecmp *eb = get(b);
            ASSERT_TRUE(ea && eb);
            EXPECT_EQ(t.shares, ea == eb);
            EXPECT_EQ(t.shares ? 1u : 2u, ecmp_calls(KQ_ACCESS_CMD_CREATE));
            EXPECT_EQ(t.shares ? 1 : 2, hash_table_count(data()->ecmp_nh_ht));
            // Each set is found again by its own keys, and goes with its
            // last container.
            EXPECT_EQ(ea, hal_brx_ecmp_find_by_nhs(handle_, ea->ecmp_data.nh_key, ea->ecmp_data.num_next_hops));
            EXPECT_EQ(eb, hal_brx_ecmp_find_by_nhs(handle_, eb->ecmp_data.nh_key, eb->ecmp_data.num_next_hops));
            EXPECT_EQ(1, put(a, ea));
            EXPECT_EQ(1, put(b, eb));
            EXPECT_EQ(0, hash_table_count(data()->ecmp_nh_ht));
            EXPECT_EQ(0u, sdk_containers());
        });
    }
}

// The record of a destroyed container, or of a candidate freed because its
// next hops were shared, serves the next container of that size with
// nothing of its past: its own users, next hops and tables, the rest zero.
TEST_F(core, ReusedRecordsStartClean)
{
    isolated([&] {
        ASSERT_TRUE(up());
        resilient(true);
        user a(1, {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_RESILIENT});
        hal_brx_ecmp *ea = get(a);
        ASSERT_TRUE(ea);
        // What a route's container holds beyond the stand-in user's keys.
        ea->table_id = 77;
        ea->ecmp_flags = 0x30;
        for (uint32_t i = 0; i < ea->ecmp_data.num_next_hops; ++i) {
            hal_brx_ecmp_nh_data &d = ea->ecmp_data.nh_data[i];
            d.if_key.type = HAL_IF_TYPE_SVI_BR;
            d.if_key.id = 10;
            d.bridge_vlan = 10;
            d.flags = 0x8;
            d.mac[0] = 0x02;
        }
        EXPECT_EQ(1, put(a, ea));  // destroyed: its record serves the next container
        resilient(false);
        // Round 0 builds on the destroyed record; round 1 on the candidate
        // that round 0's shared get freed.
        for (uint8_t round = 0; round < 2; ++round) {
            SCOPED_TRACE(static_cast<int>(round));
            const uint8_t host = static_cast<uint8_t>(3 + round);
            user c(3, {{{host, 12}, {5, 13}}});
            user d(4, {{{host, 12}, {5, 13}}});
            hal_brx_ecmp *ec = get(c);
            ASSERT_TRUE(ec);
            EXPECT_EQ(ec, get(d));
            EXPECT_EQ(2, users(ec));
            EXPECT_EQ(KQ_ECMP_TYPE_STATIC, ec->ecmp_type);
            EXPECT_EQ(0u, ec->table_id);
            EXPECT_EQ(0u, ec->ecmp_flags);
            EXPECT_EQ(nullptr, ec->ecmp_clone_set_ht);
            EXPECT_EQ(nullptr, ec->pruned_intf_ht);
            ASSERT_EQ(2, ec->ecmp_data.num_next_hops);
            const hal_brx_ecmp_nh_key want0 = ip_key({host, 12});
            EXPECT_EQ(0, std::memcmp(&want0, &ec->ecmp_data.nh_key[0], sizeof want0));
            const hal_if_key no_key{};
            for (uint32_t i = 0; i < 2; ++i) {
                const hal_brx_ecmp_nh_data &nd = ec->ecmp_data.nh_data[i];
                EXPECT_EQ(0, std::memcmp(&no_key, &nd.if_key, sizeof no_key)) << i;
                EXPECT_EQ(0u, nd.bridge_vlan) << i;
                EXPECT_EQ(0u, nd.flags) << i;
                EXPECT_EQ(0, nd.mac[0]) << i;
            }
            EXPECT_EQ(ec, hal_brx_ecmp_find_by_sdk_id(handle_, ec->ecmp_id));
            EXPECT_EQ(1, put(d, ec));
            EXPECT_EQ(1, put(c, ec));
        }
        EXPECT_EQ(0u, sdk_containers());
        EXPECT_EQ(0, hash_table_count(data()->ecmp_sdk_id_ht));
    });
}

// Equal containers take new users in turn; when every one carries the
// current pass the last visited is taken and the pass advances.  A container
// waiting for its delete is passed over without losing the one taken.
TEST_F(core, EqualContainersTakeUsersInRotation)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const want two{{{1, 10}, {2, 11}}};
        std::vector<std::pair<std::unique_ptr<user>, hal_brx_ecmp *>> us;
        auto next = [&]() -> hal_brx_ecmp * {
            auto u = std::make_unique<user>(static_cast<uint32_t>(us.size() + 1), two);
            hal_brx_ecmp *e = get(*u);
            us.emplace_back(std::move(u), e);
            return e;
        };
        // Three containers with the same next hops: each is made while the
        // earlier ones wait for their delete.
        hal_brx_ecmp *a = next();
        a->flags |= HAL_BRX_ECMP_PENDING_DELETE;
        hal_brx_ecmp *b = next();
        b->flags |= HAL_BRX_ECMP_PENDING_DELETE;
        hal_brx_ecmp *c = next();
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(3u, ecmp_calls(KQ_ACCESS_CMD_CREATE));
        a->flags &= ~HAL_BRX_ECMP_PENDING_DELETE;
        b->flags &= ~HAL_BRX_ECMP_PENDING_DELETE;
        const std::vector<hal_brx_ecmp *> expected = {a, b, c, c, a, b};
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(expected[i], next()) << "lookup " << i;
        // c waits for its delete and is last in the walk: a and b carry the
        // current pass, so b (the last usable one) is taken, never a new one.
        c->flags |= HAL_BRX_ECMP_PENDING_DELETE;
        EXPECT_EQ(b, next());
        EXPECT_EQ(3u, ecmp_calls(KQ_ACCESS_CMD_CREATE));
        c->flags &= ~HAL_BRX_ECMP_PENDING_DELETE;
        for (auto &[u, e] : us)
            EXPECT_EQ(1, put(*u, e));
        EXPECT_EQ(3u, ecmp_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0u, sdk_containers());
    });
}

// A user leaving resilient container A for a subset of its next hops gets a
// clone of A, even when an unrelated container has that subset; the next
// user making the same move shares the clone; A going clears the clone id.
TEST_F(core, ResilientMoveGetsASharedCloneOfItsContainer)
{
    isolated([&] {
        ASSERT_TRUE(up());
        resilient(true);
        const std::vector<hop> three = {{1, 10}, {2, 10}, {3, 10}};
        const std::vector<hop> two = {{1, 10}, {2, 10}};
        user u1(1, {three, KQ_ECMP_TYPE_RESILIENT});
        user u2(2, {three, KQ_ECMP_TYPE_RESILIENT});
        user other(3, {two, KQ_ECMP_TYPE_RESILIENT});
        hal_brx_ecmp *a = get(u1);
        ASSERT_EQ(a, get(u2));
        hal_brx_ecmp *x = get(other);
        ASSERT_TRUE(a && x && a != x);

        u1.w = {two, KQ_ECMP_TYPE_RESILIENT, KQ_ROUTER_ACTION_FORWARD, a};
        hal_brx_ecmp *clone = get(u1);
        ASSERT_TRUE(clone);
        EXPECT_NE(x, clone);
        EXPECT_EQ(a->ecmp_id.sdk_id, clone->ecmp_id.clone_id);
        const auto clones = calls_of("kq_api_router_ecmp_clone_set");
        ASSERT_EQ(1u, clones.size());
        EXPECT_EQ(a->ecmp_id.sdk_id, call_arg_num(clones[0], "old"));
        EXPECT_EQ(1, put(u1, a));

        u2.w = {two, KQ_ECMP_TYPE_RESILIENT, KQ_ROUTER_ACTION_FORWARD, a};
        EXPECT_EQ(clone, get(u2));
        EXPECT_EQ(1u, calls_of("kq_api_router_ecmp_clone_set").size());
        EXPECT_EQ(2, users(clone));
        EXPECT_EQ(1, put(u2, a));  // A's last user: A goes
        EXPECT_EQ(0u, clone->ecmp_id.clone_id);
        EXPECT_EQ(1, put(u1, clone));
        EXPECT_EQ(1, put(u2, clone));
        EXPECT_EQ(1, put(other, x));
        EXPECT_EQ(0u, sdk_containers());
    });
}

// A refused create leaves nothing; an unresolved candidate is handed back
// without hardware and released by its put.
TEST_F(core, RefusedCreateAndUnresolvedCandidateLeaveNothing)
{
    isolated([&] {
        ASSERT_TRUE(up());
        user u(1, {{{1, 10}, {2, 11}}});
        kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        hal_brx_ecmp *e = reinterpret_cast<hal_brx_ecmp *>(1);
        EXPECT_EQ(0, hal_brx_ecmp_get(handle_, &u.handle, &e));
        EXPECT_EQ(nullptr, e);
        EXPECT_TRUE(logged("ERR ECMP: error allocating static ecmp"));
        EXPECT_TRUE(logged("ERR ECMP: failed to get ecmp container"));
        EXPECT_EQ(0, hash_table_count(data()->ecmp_sdk_id_ht));
        EXPECT_EQ(0u, sdk_containers());

        user trap(2, {{{1, 10}}, KQ_ECMP_TYPE_STATIC, KQ_ROUTER_ACTION_TRAP});
        const size_t before = calls().size();
        hal_brx_ecmp *cand = get(trap);
        ASSERT_TRUE(cand);
        EXPECT_FALSE(hal_brx_ecmp_is_resolved(cand));
        EXPECT_EQ(1, put(trap, cand));
        EXPECT_EQ(before, calls().size());
    });
}

// {A, B} -> {B, C} in place: one SDK set, same container; a refused set
// leaves the container with {A, B}, still found by those next hops.
TEST_F(core, InPlaceUpdateKeepsTheContainerAndUndoesARefusedSet)
{
    isolated([&] {
        ASSERT_TRUE(up());
        user u(1, {{{1, 10}, {2, 10}}});
        hal_brx_ecmp *e = get(u);
        ASSERT_TRUE(e);
        const hal_brx_ecmp_id id = e->ecmp_id;
        u.w.hops = {{2, 10}, {3, 10}};
        EXPECT_EQ(1, hal_brx_ecmp_update(handle_, &u.handle, e));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_SET));
        EXPECT_EQ(id.sdk_id, e->ecmp_id.sdk_id);
        EXPECT_EQ(ip_key({3, 10}).hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr,
                  e->ecmp_data.nh_key[1].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr);

        u.w.hops = {{4, 10}, {5, 10}, {6, 10}};
        kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, hal_brx_ecmp_update(handle_, &u.handle, e));
        ASSERT_EQ(2u, e->ecmp_data.num_next_hops);
        const hal_brx_ecmp_nh_key kept[2] = {ip_key({2, 10}), ip_key({3, 10})};
        EXPECT_EQ(0, std::memcmp(e->ecmp_data.nh_key, kept, sizeof(kept)));
        EXPECT_EQ(1, users(e));
        user same(2, {{{2, 10}, {3, 10}}});
        EXPECT_EQ(e, get(same));
        const hal_brx_ecmp_nh_key refused[3] = {ip_key({4, 10}), ip_key({5, 10}), ip_key({6, 10})};
        EXPECT_EQ(nullptr, hal_brx_ecmp_find_by_nhs(handle_, refused, 3));
        EXPECT_EQ(1, put(u, e));
        EXPECT_EQ(1, put(same, e));
        EXPECT_EQ(0u, sdk_containers());
    });
}

// Lines of an adaptive container's validation and create, of a refused
// neighbour behind a new container, and the verbose trace of every key as
// a container is registered and unregistered.
TEST_F(core, ContainerTexts)
{
    struct text_case {
        const char *name;
        uint64_t logging;  // the ECMP module's bits on
        want wanted;
        uint16_t ar_group_size;
        // The lines expected (each the start of a line), given the container.
        std::vector<std::string> (*lines)(const hal_brx_ecmp *e);
        bool absent;  // the lines must not appear
    };
    static const auto address = [](const hal_brx_ecmp *e, int i) {
        char t[64];
        hw_ip_addr_to_str(&e->ecmp_data.nh_key[i].hw_key.next_hop_key_entry.ip.address, t);
        return std::string(t);
    };
    static const auto id = [](const hal_brx_ecmp *e) {
        char t[64];
        std::snprintf(t, sizeof t, "(%d, %d, %ld)", static_cast<int>(e->ecmp_id.sdk_id),
                      static_cast<int>(e->ecmp_id.clone_id), static_cast<long>(e->ecmp_id.hal_id));
        return std::string(t);
    };
    const text_case cases[] = {
        {"adaptive beyond its group size", HAL_BRX_LOG_ECMP, {{{1, 10}, {2, 10}, {3, 10}}, KQ_ECMP_TYPE_ADAPTIVE}, 2,
         [](const hal_brx_ecmp *) -> std::vector<std::string> {
             return {"ECMP: number of nexthops more than ecmp-group-size for adaptive-routing 3/2"};
         },
         false},
        {"adaptive within its group size", HAL_BRX_LOG_ECMP, {{{1, 10}, {2, 10}}, KQ_ECMP_TYPE_ADAPTIVE}, 2,
         [](const hal_brx_ecmp *) -> std::vector<std::string> {
             return {"ECMP: number of nexthops more than ecmp-group-size for adaptive-routing 2/2"};
         },
         true},
        {"adaptive create", HAL_BRX_LOG_ECMP, {{{1, 10}, {2, 10}}, KQ_ECMP_TYPE_ADAPTIVE}, 0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> {
             return {"ECMP: allocated new AR ecmp " + id(e) + ", intf-pruned-cnt 0"};
         },
         false},
        {"static create", HAL_BRX_LOG_ECMP, {{{1, 10}, {2, 10}}}, 0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> { return {"ECMP: allocated new ecmp " + id(e)}; },
         false},
        {"keys traced as the container comes and goes", HAL_BRX_LOG_ECMP_VERBOSE, {{{1, 10}, {2, 11}}}, 0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> {
             const std::string k0 = "ECMP(2, 192): key[0]: type 1, rif 10, ip " + address(e, 0);
             const std::string k1 = "ECMP(2, 192): key[1]: type 1, rif 11, ip " + address(e, 1);
             return {k0, k1, k0, k1};
         },
         false},
        // An MPLS key keeps its RIF and address behind the label stack; a
        // tunnel key has no RIF, its underlay address where an IP key has
        // its own.
        {"an MPLS key traced", HAL_BRX_LOG_ECMP_VERBOSE,
         {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_STATIC, KQ_ROUTER_ACTION_FORWARD, nullptr,
          [](hal_brx_ecmp_nh_key &k) {
              hal_brx_nh_key_mpls m{};
              m.num_labels = 1;
              m.labels[0].label = 11;  // where an IP key has its RIF
              m.ip = k.hw_key.next_hop_key_entry.ip.address;
              m.rif = 12;
              std::memset(&k.hw_key, 0, sizeof k.hw_key);
              k.hw_key.type = HAL_BRX_NH_KEY_MPLS;
              std::memcpy(k.hw_key.next_hop_key_entry.raw, &m, sizeof m);
          }},
         0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> {
             hal_brx_nh_key_mpls m;
             std::memcpy(&m, e->ecmp_data.nh_key[1].hw_key.next_hop_key_entry.raw, sizeof m);
             char t[64];
             hw_ip_addr_to_str(&m.ip, t);
             const std::string k1 = std::string("ECMP(2, 192): key[1]: type 4, rif 12, ip ") + t;
             return {k1, k1};
         },
         false},
        {"a tunnel key traced", HAL_BRX_LOG_ECMP_VERBOSE,
         {{{1, 10}, {2, 11}}, KQ_ECMP_TYPE_STATIC, KQ_ROUTER_ACTION_FORWARD, nullptr,
          [](hal_brx_ecmp_nh_key &k) {
              k.hw_key.type = HAL_BRX_NH_KEY_TUNNEL;  // tunnel id 11 where the RIF was
          }},
         0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> {
             const std::string k1 = "ECMP(2, 192): key[1]: type 2, rif 0, ip " + address(e, 1);
             return {k1, k1};
         },
         false},
        {"no key trace without the verbose bit", HAL_BRX_LOG_ECMP, {{{1, 10}, {2, 11}}}, 0,
         [](const hal_brx_ecmp *) -> std::vector<std::string> { return {"ECMP(2, 192): key["}; }, true},
        // The stand-in's next hops lead through no interface: no neighbour.
        {"a next hop whose neighbour cannot be made", 0, {{{1, 10}}}, 0,
         [](const hal_brx_ecmp *e) -> std::vector<std::string> {
             return {"ERR ECMP: failed to set ecmp user " + std::to_string(e->ecmp_id.hal_id) + " for route " +
                     address(e, 0) + "/32 table 0 via " + address(e, 0) + " status = Entry not found"};
         },
         false},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up());
            ar_config.ecmp_group_size = c.ar_group_size;
            hal_brx_logging |= c.logging;
            kestd_log_clear();
            user u(1, c.wanted);
            hal_brx_ecmp *e = get(u);
            ASSERT_TRUE(e);
            const std::vector<std::string> lines = c.lines(e);
            EXPECT_EQ(1, put(u, e));
            hal_brx_logging &= ~c.logging;
            std::map<std::string, size_t> want_count;
            for (const std::string &l : lines)
                ++want_count[l];
            for (const auto &[line, n] : want_count)
                EXPECT_EQ(c.absent ? 0 : n, log_count(line)) << line;
        });
    }
}

TEST(ecmp_records, CanonicalOrderAndValidation)
{
    // IP keys: RIF before address; keys differing in weight only: by weight.
    const hal_brx_ecmp_nh_key low_rif_high_ip = ip_key({9, 1}), high_rif_low_ip = ip_key({1, 2});
    EXPECT_LT(hal_brx_ecmp_data_nh_key_sort_cmp(&low_rif_high_ip, &high_rif_low_ip), 0);
    const hal_brx_ecmp_nh_key light = ip_key({1, 1, 1}), heavy = ip_key({1, 1, 5});
    EXPECT_LT(hal_brx_ecmp_data_nh_key_sort_cmp(&light, &heavy), 0);
    EXPECT_EQ(0, hal_brx_ecmp_data_nh_key_sort_cmp(&light, &light));
    hal_brx_ecmp_nh_key tunnel{};
    tunnel.hw_key.type = 2;
    EXPECT_GT(hal_brx_ecmp_data_nh_key_sort_cmp(&tunnel, &heavy), 0);

    hal_brx_ecmp *e = hal_brx_ecmp_sw_alloc(nullptr, 64);
    e->ecmp_data.action = KQ_ROUTER_ACTION_FORWARD;
    for (uint32_t t : {KQ_ECMP_TYPE_STATIC, KQ_ECMP_TYPE_RESILIENT, KQ_ECMP_TYPE_ADAPTIVE}) {
        e->ecmp_type = t;
        EXPECT_EQ(1, hal_brx_ecmp_validate(e)) << t;
    }
    // Each type test answers for its own type only.
    const std::initializer_list<uint32_t> types{KQ_ECMP_TYPE_STATIC, KQ_ECMP_TYPE_RESILIENT, 2, 3, KQ_ECMP_TYPE_ADAPTIVE};
    for (uint32_t t : types) {
        e->ecmp_type = t;
        EXPECT_EQ(t == KQ_ECMP_TYPE_STATIC, hal_brx_ecmp_type_is_static(e)) << t;
        EXPECT_EQ(t == KQ_ECMP_TYPE_RESILIENT, hal_brx_ecmp_type_is_resilient(e)) << t;
        EXPECT_EQ(t == KQ_ECMP_TYPE_ADAPTIVE, hal_brx_ecmp_type_is_adaptive(e)) << t;
    }
    for (uint32_t a : {KQ_ROUTER_ACTION_DROP, KQ_ROUTER_ACTION_TRAP}) {
        e->ecmp_data.action = a;
        EXPECT_EQ(0, hal_brx_ecmp_validate(e)) << a;
    }
    // What each container type accepts, at and past its limit; the record
    // itself holds at most 64, so only the count is raised here.
    struct limit {
        uint32_t type, container_type, count;
        uint8_t valid;
    } const limits[] = {
        {KQ_ECMP_TYPE_STATIC, 0, 64, 1},       {KQ_ECMP_TYPE_STATIC, 0, 65, 0},
        {KQ_ECMP_TYPE_RESILIENT, 0, 4096, 1},  {KQ_ECMP_TYPE_RESILIENT, 0, 4097, 0},
        {KQ_ECMP_TYPE_RESILIENT, KQ_ECMP_CONTAINER_TYPE_MPLS, 64, 1},
        {KQ_ECMP_TYPE_RESILIENT, KQ_ECMP_CONTAINER_TYPE_MPLS, 65, 0},
        {KQ_ECMP_TYPE_ADAPTIVE, 0, 4097, 1},
    };
    e->ecmp_data.action = KQ_ROUTER_ACTION_FORWARD;
    for (const limit &l : limits) {
        e->ecmp_type = l.type;
        e->ecmp_data.container_type = l.container_type;
        e->ecmp_data.num_next_hops = l.count;
        EXPECT_EQ(l.valid, hal_brx_ecmp_validate(e)) << l.type << "/" << l.container_type << " " << l.count;
    }
    e->ecmp_data.container_type = 0;
    e->ecmp_data.num_next_hops = 64;
    hal_brx_ecmp_data_reinit(nullptr, &e->ecmp_data, 2);
    EXPECT_EQ(2u, e->ecmp_data.num_next_hops);
    hal_brx_ecmp_sw_free(nullptr, e);

    const hal_brx_ecmp_id none{5, 0, 0}, other_none{6, 0, 0};
    EXPECT_FALSE(hal_brx_ecmp_sdk_id_equal(&none, &other_none));
    const hal_brx_ecmp_id c1{1, 10, 7}, c2{2, 11, 7};
    EXPECT_TRUE(hal_brx_ecmp_clone_id_equal(&c1, &c2));
}

TEST(ecmp_records_death, SixtyFiveNextHopsCannotBeAllocated)
{
    EXPECT_DEATH(hal_brx_ecmp_sw_alloc(nullptr, 65), "");
}

TEST(ecmp_records_death, TypeTestsOfNoContainerAreABrokenInvariant)
{
    EXPECT_DEATH(hal_brx_ecmp_type_is_static(nullptr), "");
    EXPECT_DEATH(hal_brx_ecmp_type_is_resilient(nullptr), "");
    EXPECT_DEATH(hal_brx_ecmp_type_is_adaptive(nullptr), "");
}

} // namespace
} // namespace ecmp
