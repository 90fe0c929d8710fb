// The generic object table and id pool later object kinds are built on.
#include <gtest/gtest.h>

#include "platform/sdk/src/object_table.h"

#include <set>

namespace {

using Table = kqsdk::ObjectTable<uint32_t, int>;

// Follows the table's own links from first() to the null that ends a scope, so the result shows
// the order the table keeps. An empty scope gives an empty vector.
std::vector<uint32_t> keys(Table &t, uint64_t scope)
{
    std::vector<uint32_t> out;
    for (auto *n = t.first(scope); n; n = Table::next(n))
        out.push_back(n->first);
    return out;
}

TEST(ObjectTable, ScopesKeepInsertionOrderThroughDeletes)
{
    Table t;
    // These keys are all odd and so land in scope 0. They are deliberately unsorted, so a table
    // ordering by key would fail the check.
    for (uint32_t k : {5u, 1u, 9u, 3u})
        ASSERT_EQ(t.add(k % 2 ? 0 : 1, k, static_cast<int>(k)), KQ_STATUS_SUCCESS);
    ASSERT_EQ(t.add(7, 12, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(keys(t, 0), (std::vector<uint32_t>{5, 1, 9, 3}));
    // erase takes no scope, so a key identifies one object across the table. Removing 1 and then 5
    // covers a middle node and the head.
    EXPECT_EQ(t.erase(1), KQ_STATUS_SUCCESS);
    EXPECT_EQ(t.erase(5), KQ_STATUS_SUCCESS);
    EXPECT_EQ(t.erase(5), KQ_STATUS_ENTRY_NOT_FOUND);
    EXPECT_EQ(keys(t, 0), (std::vector<uint32_t>{9, 3}));
    // A key added again goes to the tail, not back to its old place.
    ASSERT_EQ(t.add(0, 5, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(keys(t, 0), (std::vector<uint32_t>{9, 3, 5}));
    EXPECT_EQ(t.size(0), 3u);
    t.erase_scope(0);
    EXPECT_EQ(t.size(0), 0u);
    // Only key 12 in scope 7 is left after scope 0 is dropped.
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(*t.find(12), 0);
}

TEST(ObjectTable, ReadShape)
{
    Table t;
    for (uint32_t k = 1; k <= 5; ++k)
        t.add(0, k, static_cast<int>(k * 10));
    std::vector<int> got(3);
    auto pass = [](const Table::Node &n) { return n.first != 2; };
    // i is the position in the output, not the key: key 3 is stored at index 1 because key 2 is
    // filtered out.
    auto fill = [&](const Table::Node &n, uint32_t i) { got[i] = n.second.value; };
    uint32_t count = 0;
    // With the flag true only the number of matches is wanted: five objects less the filtered key
    // 2 gives 4.
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET_FIRST, 0, nullptr, pass, fill, true, &count),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 4u);
    // Now count is the capacity. Three of the four matches fit, so 50 is left out.
    count = 3;
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET_FIRST, 0, nullptr, pass, fill, false, &count),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(got, (std::vector<int>{10, 30, 40}));
    const uint32_t last = 4;
    count = 3;
    // Continues after key 4, where only key 5 remains, so count drops from 3 to 1.
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET_NEXT, 0, &last, pass, fill, false, &count),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 1u);
    const uint32_t end = 5;
    count = 3;
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET_NEXT, 0, &end, pass, fill, false, &count),
              KQ_STATUS_ENTRY_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    const uint32_t filtered = 2;
    count = 1;
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET, 0, &filtered, pass, fill, false, &count),
              KQ_STATUS_ENTRY_NOT_FOUND);
    count = 1;
    EXPECT_EQ(kqsdk::table_read(t, KQ_ACCESS_CMD_GET, 1, &last, pass, fill, false, &count),
              KQ_STATUS_ENTRY_NOT_FOUND)
        << "another scope's object";
}

TEST(IdPool, NeverZeroReusedAndBounded)
{
    kqsdk::IdPool pool(0, 3);
    std::set<uint32_t> ids;
    uint32_t id;
    // Ends when alloc returns false, which shows the upper bound. The range starts at 0, yet only
    // 1, 2 and 3 come out.
    while (pool.alloc(id))
        ids.insert(id);
    EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3}));
    pool.release(2);
    pool.release(0);  // never handed out: ignored
    ASSERT_TRUE(pool.alloc(id));
    EXPECT_EQ(id, 2u);
    // 2 was the only free id, so this failure also shows that releasing 0 added nothing to the
    // pool.
    EXPECT_FALSE(pool.alloc(id));
}

}  // namespace

namespace {

TEST(ListRead, CountFirstThenAtMostTheCount)
{
    const std::vector<uint16_t> ports{3, 5, 7};
    uint32_t count = 0;
    // A null output is accepted only together with a count of 0, which asks for the total. With a
    // count of 1 it is refused below.
    ASSERT_EQ(kqsdk::list_read(ports, static_cast<uint16_t *>(nullptr), &count), KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    uint16_t two[2] = {};
    count = 2;
    ASSERT_EQ(kqsdk::list_read(ports, two, &count), KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(two[1], 5);
    uint16_t four[4] = {};
    count = 4;
    ASSERT_EQ(kqsdk::list_read(ports, four, &count), KQ_STATUS_SUCCESS);
    EXPECT_EQ(count, 3u) << "the SDK lowers the count";
    count = 1;
    EXPECT_EQ(kqsdk::list_read(ports, static_cast<uint16_t *>(nullptr), &count), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kqsdk::list_read(ports, four, nullptr), KQ_STATUS_PARAM_NULL);
}

}  // namespace

#include <list>
#include <map>
#include <random>

namespace {

// Random adds and deletes against a plain reference model: lookups, sizes
// and the insertion order of each scope must agree after every step.
TEST(ObjectTable, AgreesWithAReferenceUnderChurn)
{
    Table t;
    std::map<uint32_t, std::pair<uint64_t, int>> ref;       // key -> (scope, value)
    std::map<uint64_t, std::list<uint32_t>> order;          // scope -> keys in insertion order
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        const uint32_t k = rng() % 700;  // small key space: many collisions of adds and deletes
        // Derived from the key, so a key added again returns to the same scope, and the model can
        // find its list from k alone.
        const uint64_t scope = k % 3;
        if (rng() % 3) {
            const kq_status_t st = t.add(scope, k, step);
            // emplace keeps the existing value for a known key, matching an add that refuses
            // duplicates: the value stays that of the first step.
            const bool fresh = ref.emplace(k, std::make_pair(scope, step)).second;
            ASSERT_EQ(st, fresh ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS);
            if (fresh)
                order[scope].push_back(k);
        } else {
            const bool had = ref.erase(k) == 1;
            ASSERT_EQ(t.erase(k), had ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND);
            if (had)
                order[scope].remove(k);
        }
        // Statuses are compared at each step, but the full sweep over 700 keys runs only at steps
        // 0, 997, 1994 and so on to limit the cost.
        if (step % 997 == 0) {
            ASSERT_EQ(t.size(), ref.size());
            for (uint32_t q = 0; q < 700; ++q) {
                auto it = ref.find(q);
                int *v = t.find(q);
                ASSERT_EQ(v != nullptr, it != ref.end()) << q;
                if (v) {
                    ASSERT_EQ(*v, it->second.second);
                }
            }
            // Scopes whose keys have all been deleted stay in the model with an empty list, so
            // they are compared too.
            for (auto &[s, keys_in_order] : order)
                ASSERT_EQ(keys(t, s), std::vector<uint32_t>(keys_in_order.begin(), keys_in_order.end()));
        }
    }
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.find(1), nullptr);
    // Succeeds only if clear() really dropped key 1 and left the table usable.
    EXPECT_EQ(t.add(0, 1, 1), KQ_STATUS_SUCCESS);
}

}  // namespace
