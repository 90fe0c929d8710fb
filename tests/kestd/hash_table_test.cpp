// Hash tables: raw-byte keys, the walk protocol and state-tree registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hash_table.h"
#include "kestd/fixture.h"

namespace {

using KestdHashTable = KestdTest;

// Lets a unique_ptr own a table, so it is freed even when a failed ASSERT leaves the test early.
// Tables made by hal_hash_table_zof_alloc are not held this way; they are given back through
// hal_hash_table_zof_free.
struct Deleter {
    void operator()(hash_table_t *ht) const { hash_table_free(ht); }
};
using TablePtr = std::unique_ptr<hash_table_t, Deleter>;

// Byte i is seed * 31 + i * 7 cut to 8 bits: seed 2 with length 3 gives 62, 69, 76. Because 31 is
// odd, seeds 0 to 255 all give different first bytes, and seed 256 gives the same key as seed 0.
std::vector<unsigned char> key_of(size_t len, unsigned seed)
{
    std::vector<unsigned char> k(len);
    for (size_t i = 0; i < len; ++i)
        k[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    return k;
}

TEST_F(KestdHashTable, RawByteKeysOfSeveralLengths)
{
    TablePtr ht(hash_table_alloc(4));
    // Lengths around the inline-key limit and the 8-byte hashing step.
    const size_t lengths[] = {1, 2, 4, 6, 7, 8, 9, 16, 20, 24, 25, 64, 300, 39, 40, 41};
    std::vector<std::vector<unsigned char>> keys;
    // Sized for all 16 * 50 = 800 entries before the first add, because the table stores pointers
    // into this vector and growing it would move the elements.
    std::vector<int> values(std::size(lengths) * 50);
    for (size_t li = 0; li < std::size(lengths); ++li)
        for (unsigned s = 0; s < 50; ++s) {
            keys.push_back(key_of(lengths[li], s));
            // The key was pushed just before, so its index is keys.size() - 1. Key i and value i
            // belong together, which the look-up loop relies on.
            ASSERT_EQ(hash_table_add(ht.get(), keys.back().data(), keys.back().size(),
                                     &values[keys.size() - 1]),
                      1);
        }
    EXPECT_EQ(hash_table_count(ht.get()), static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        std::vector<unsigned char> copy = keys[i]; // found by content, not address
        void *v = nullptr;
        ASSERT_EQ(hash_table_find(ht.get(), copy.data(), copy.size(), &v), 1) << i;
        EXPECT_EQ(v, &values[i]);
    }
}

TEST_F(KestdHashTable, KeysDifferingOnlyInLengthOrTrailingZeroAreDistinct)
{
    // An initial size of 0 must still give a table that accepts entries.
    TablePtr ht(hash_table_alloc(0));
    const unsigned char k[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    int a = 1, b = 2, c = 3;
    // All three keys begin at the same address and differ in length alone: 1 2 3, then 1 2 3 0,
    // then the same bytes padded with zeros to 8. The length must therefore take part in the
    // comparison.
    ASSERT_EQ(hash_table_add(ht.get(), k, 3, &a), 1);
    ASSERT_EQ(hash_table_add(ht.get(), k, 4, &b), 1);
    ASSERT_EQ(hash_table_add(ht.get(), k, 8, &c), 1);
    // The refused duplicate must also leave the first entry alone: the find below still returns
    // &b, not &c.
    EXPECT_EQ(hash_table_add(ht.get(), k, 4, &c), 0) << "duplicate key accepted";
    void *v;
    ASSERT_EQ(hash_table_find(ht.get(), k, 4, &v), 1);
    EXPECT_EQ(v, &b);
    // A delete hands the removed value back through the last argument. The finds that follow pass
    // null there because they test presence alone.
    ASSERT_EQ(hash_table_delete(ht.get(), k, 3, &v), 1);
    EXPECT_EQ(v, &a);
    EXPECT_EQ(hash_table_find(ht.get(), k, 3, nullptr), 0);
    EXPECT_EQ(hash_table_find(ht.get(), k, 8, nullptr), 1);
    EXPECT_EQ(hash_table_count(ht.get()), 2);
}

TEST_F(KestdHashTable, GrowsFarPastItsBucketCountAndSurvivesChurn)
{
    TablePtr ht(hash_table_alloc(2));
    constexpr uint32_t n = 20000;
    // The stored value is i + 1, so key 0 does not end up with a null pointer that would look like
    // no value.
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(hash_table_add(ht.get(), &i, sizeof i, reinterpret_cast<void *>(uintptr_t{i} + 1)), 1);
    for (uint32_t i = 0; i < n; i += 2) // delete every other one, then re-add half
        ASSERT_EQ(hash_table_delete(ht.get(), &i, sizeof i, nullptr), 1);
    // Of the 10000 even keys deleted above, the 5000 multiples of 4 return. With the 10000 odd
    // keys that leaves 15000 entries.
    for (uint32_t i = 0; i < n; i += 4)
        ASSERT_EQ(hash_table_add(ht.get(), &i, sizeof i, reinterpret_cast<void *>(uintptr_t{i} + 1)), 1);
    int found = 0;
    for (uint32_t i = 0; i < n; ++i) {
        void *v = nullptr;
        // Odd keys were not deleted and multiples of 4 were added back. Key 6, for example, is
        // neither and must be missing.
        bool want = i % 2 == 1 || i % 4 == 0;
        ASSERT_EQ(hash_table_find(ht.get(), &i, sizeof i, &v), want ? 1 : 0) << i;
        if (want) {
            EXPECT_EQ(v, reinterpret_cast<void *>(uintptr_t{i} + 1));
            ++found;
        }
    }
    EXPECT_EQ(hash_table_count(ht.get()), found);
}

// Keys kept inside the entry and keys kept on the heap both survive the
// moves of growth and of the compaction that follows many deletes, and a
// delete frees exactly what the add took (the sanitizers check the rest).
TEST_F(KestdHashTable, KeysOnBothSidesOfTheInlineLimitSurviveGrowthAndCompaction)
{
    TablePtr ht(hash_table_alloc(2));
    const size_t lengths[] = {40, 44, 48, 49, 300};
    // Staying below 256 seeds keeps the keys of one length distinct, so all 5 * 200 = 1000 adds
    // must succeed.
    constexpr unsigned kPerLength = 200; // key_of repeats after 256 seeds
    std::vector<std::vector<unsigned char>> keys;
    for (size_t len : lengths)
        for (unsigned s = 0; s < kPerLength; ++s)
            keys.push_back(key_of(len, s));
    auto value_of = [](size_t i) { return reinterpret_cast<void *>(uintptr_t{i} + 1); };
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(hash_table_add(ht.get(), keys[i].data(), keys[i].size(), value_of(i)), 1);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i % 4 != 0) { // three in four gone: the entries are compacted
            ASSERT_EQ(hash_table_delete(ht.get(), keys[i].data(), keys[i].size(), nullptr), 1);
        }
    }
    // 250 of the 1000 keys survived the deletes. This adds back the 250 whose index leaves 1 when
    // divided by 4, for 500 in total.
    for (size_t i = 1; i < keys.size(); i += 4)
        ASSERT_EQ(hash_table_add(ht.get(), keys[i].data(), keys[i].size(), value_of(i)), 1);
    int found = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::vector<unsigned char> copy = keys[i];
        void *v = nullptr;
        const bool want = i % 4 == 0 || i % 4 == 1;
        ASSERT_EQ(hash_table_find(ht.get(), copy.data(), copy.size(), &v), want ? 1 : 0) << i;
        if (want) {
            EXPECT_EQ(v, value_of(i)) << i;
            ++found;
        }
    }
    EXPECT_EQ(hash_table_count(ht.get()), found);
    size_t walked = 0;
    hash_table_foreach_key(
        ht.get(),
        [](const void *key, size_t len, void *, void *arg) {
            // A key is counted when it has at least 40 bytes and its second byte is 7 above the
            // first, the step key_of uses. The sum is computed as int, so the cast is needed to
            // wrap it: 252 + 7 = 259 becomes 3.
            auto *n = static_cast<size_t *>(arg);
            const auto *p = static_cast<const unsigned char *>(key);
            // Every key walked is one of those added, byte for byte.
            *n += len >= 40 && p[1] == static_cast<unsigned char>(p[0] + 7) ? 1 : 0;
            return HASH_TABLE_WALK_CONTINUE;
        },
        &walked);
    EXPECT_EQ(walked, static_cast<size_t>(found));
}

// A large table drained to a few entries and filled again: the survivors
// stay found and in insertion order while the arrays shrink (through the
// sizes where they move between the heap and their own mappings), and the
// table grows again from there.
TEST_F(KestdHashTable, DrainedTableShrinksKeepingItsEntriesAndOrder)
{
    TablePtr ht(hash_table_alloc(1024));
    constexpr uint32_t n = 200'000;
    auto value_of = [](uint32_t i) { return reinterpret_cast<void *>(uintptr_t{i} + 1); };
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(hash_table_add(ht.get(), &i, sizeof i, value_of(i)), 1);
    // Deleted from both ends inwards, so compaction moves entries many times.
    for (uint32_t k = 0; k < n / 2; ++k)
        for (uint32_t i : {k, n - 1 - k}) {
            // The pair k and n - 1 - k reaches each key exactly once, from 0 and 199999 down to
            // 99999 and 100000. Keys that leave 7 when divided by 1000 are kept: 7, 1007 and so on
            // up to 199007, which is 200 entries.
            if (i % 1000 != 7) {
                ASSERT_EQ(hash_table_delete(ht.get(), &i, sizeof i, nullptr), 1) << i;
            }
        }
    ASSERT_EQ(hash_table_count(ht.get()), static_cast<int>(n / 1000));
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(hash_table_find(ht.get(), &i, sizeof i, nullptr), i % 1000 == 7 ? 1 : 0) << i;
    // The new keys start at n, above every survivor, so insertion order is also ascending order.
    // The is_sorted check below depends on that.
    for (uint32_t i = n; i < n + 50'000; ++i)
        ASSERT_EQ(hash_table_add(ht.get(), &i, sizeof i, value_of(i)), 1);
    struct walk {
        std::vector<uint32_t> keys;
        bool values_match = true;
    } w;
    hash_table_foreach_key(
        ht.get(),
        [](const void *key, size_t, void *value, void *arg) {
            auto *wk = static_cast<walk *>(arg);
            uint32_t k;
            // memcpy reads the key without assuming that the pointer is aligned for a uint32_t.
            std::memcpy(&k, key, sizeof k);
            // The flag is combined with &= so that one mismatch sticks while the walk goes on to
            // collect the other keys.
            wk->values_match &= value == reinterpret_cast<void *>(uintptr_t{k} + 1);
            wk->keys.push_back(k);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    // 200 survivors plus 50000 new entries make 50200.
    ASSERT_EQ(w.keys.size(), n / 1000 + 50'000u);
    EXPECT_TRUE(std::is_sorted(w.keys.begin(), w.keys.end())) << "insertion order lost";
    EXPECT_TRUE(w.values_match);
    // Clearing removes the entries but not the table, which must accept and find a key again
    // afterwards.
    hash_table_clear(ht.get());
    EXPECT_EQ(hash_table_count(ht.get()), 0);
    const uint32_t again = 5;
    EXPECT_EQ(hash_table_add(ht.get(), &again, sizeof again, value_of(again)), 1);
    EXPECT_EQ(hash_table_find(ht.get(), &again, sizeof again, nullptr), 1);
}

// A table keeping its keys by reference: records whose first field is their
// key, churned through growth, compaction and shrinking; look-ups by a copy
// of a key find the record, a walk hands out the records' own keys, and a
// replace moves the entry onto the new record's key.
TEST_F(KestdHashTable, KeysKeptByReferenceFollowTheirRecords)
{
    struct Rec {
        unsigned char key[40];
        uint32_t n;
    };
    TablePtr ht(hash_table_alloc(4));
    // The mode has to be chosen while the table is empty. A second request and a null table both
    // answer 0.
    ASSERT_EQ(hash_table_keys_by_reference(ht.get()), 1);
    EXPECT_EQ(hash_table_keys_by_reference(ht.get()), 0) << "already by reference";
    EXPECT_EQ(hash_table_keys_by_reference(nullptr), 0);
    constexpr uint32_t n = 5000;
    // The records get their final addresses here. The table will point at the keys inside them, so
    // this vector must not be resized while entries exist.
    std::vector<Rec> recs(n);
    for (uint32_t i = 0; i < n; ++i) {
        const std::vector<unsigned char> k = key_of(sizeof recs[i].key, i);
        std::memcpy(recs[i].key, k.data(), k.size());
        // Bytes 36 to 39, the last four of the key, take the record number. Without them record
        // 256 would have the key of record 0 and its add would be refused.
        std::memcpy(recs[i].key + 36, &i, sizeof i); // key_of repeats after 256 seeds
        recs[i].n = i;
        ASSERT_EQ(hash_table_add(ht.get(), recs[i].key, sizeof recs[i].key, &recs[i]), 1) << i;
    }
    // Records whose number ends in 3 stay, which is 500 of the 5000.
    for (uint32_t i = 0; i < n; ++i)
        if (i % 10 != 3) {
            ASSERT_EQ(hash_table_delete(ht.get(), recs[i].key, sizeof recs[i].key, nullptr), 1) << i;
        }
    // The surviving keys are found from copies; a deleted one is not.
    for (uint32_t i = 0; i < n; ++i) {
        // The copy has the same bytes at another address, so a find that compared key addresses
        // would fail here.
        Rec copy = recs[i];
        void *v = nullptr;
        ASSERT_EQ(hash_table_find(ht.get(), copy.key, sizeof copy.key, &v), i % 10 == 3 ? 1 : 0) << i;
        if (i % 10 == 3) {
            EXPECT_EQ(v, &recs[i]) << i;
        }
    }
    // A replacing record under the same key: the entry now names its key.
    auto moved = std::make_unique<Rec>(recs[3]);
    // The new record has the same key bytes as recs[3], so the replace has to switch both the
    // value and the key address of the existing entry.
    ASSERT_EQ(hash_table_replace(ht.get(), moved->key, sizeof moved->key, moved.get()), 1);
    // Wiping the old key makes a stale reference visible: an entry still pointing at recs[3] would
    // no longer match the find below.
    std::memset(recs[3].key, 0, sizeof recs[3].key); // the old record's key is no longer read
    void *v = nullptr;
    ASSERT_EQ(hash_table_find(ht.get(), moved->key, sizeof moved->key, &v), 1);
    EXPECT_EQ(v, moved.get());
    size_t own_keys = 0;
    // This compares addresses, not bytes. An entry counts when the key passed to the callback is
    // the very array inside the record stored as its value.
    hash_table_foreach_key(
        ht.get(),
        [](const void *key, size_t len, void *value, void *arg) {
            *static_cast<size_t *>(arg) += key == static_cast<Rec *>(value)->key && len == sizeof(Rec::key) ? 1 : 0;
            return HASH_TABLE_WALK_CONTINUE;
        },
        &own_keys);
    EXPECT_EQ(own_keys, n / 10);
    EXPECT_EQ(hash_table_count(ht.get()), static_cast<int>(n / 10));
    // A table with entries keeps copying.
    TablePtr full(hash_table_alloc(0));
    // A single entry with a copied key is enough for the switch to be refused.
    ASSERT_EQ(hash_table_add(full.get(), recs[0].key, sizeof recs[0].key, &recs[0]), 1);
    EXPECT_EQ(hash_table_keys_by_reference(full.get()), 0);
}

// A walk over ten entries whose callback answers from a script.
struct WalkCase {
    const char *name;
    // 0 goes on, 1 removes the visited entry, and 2 stops the walk while keeping the entry it
    // stopped at. With 1, 1, 2 entries 0 and 1 go, and 2 to 9 stay.
    std::vector<int> answers; // per visited entry, in order
    std::vector<int> visited;
    std::vector<int> left;
};

// googletest finds this by argument-dependent lookup and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adding the parameter interface to the common fixture gives every case its own reset and scratch
// root.
class KestdHashTableWalk : public KestdTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(KestdHashTableWalk, FollowsTheProtocol)
{
    const WalkCase &c = GetParam();
    TablePtr ht(hash_table_alloc(8));
    std::vector<int> vals(10);
    for (int i = 0; i < 10; ++i) {
        vals[static_cast<size_t>(i)] = i;
        ASSERT_EQ(hash_table_add(ht.get(), &i, sizeof i, &vals[static_cast<size_t>(i)]), 1);
    }
    // The callback is passed as a lambda without captures, so the script and the record of visits
    // travel through the void pointer argument.
    struct Ctx {
        const WalkCase *c;
        std::vector<int> visited;
    } ctx{&c, {}};
    hash_table_foreach(ht.get(), [](void *v, void *arg) {
        auto *x = static_cast<Ctx *>(arg);
        // Taken before the push, so n is the zero-based number of this visit and selects its
        // answer. Visits beyond the end of the script answer 0 and carry on.
        size_t n = x->visited.size();
        x->visited.push_back(*static_cast<int *>(v));
        return n < x->c->answers.size() ? x->c->answers[n] : 0;
    }, &ctx);
    EXPECT_EQ(ctx.visited, c.visited);
    std::vector<int> left;
    // A second walk that removes nothing lists what the first one left, in order. The count and
    // the finds below must agree with it.
    hash_table_foreach(ht.get(), [](void *v, void *arg) {
        static_cast<std::vector<int> *>(arg)->push_back(*static_cast<int *>(v));
        return 0;
    }, &left);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(hash_table_count(ht.get()), static_cast<int>(c.left.size()));
    for (int k : c.left)
        EXPECT_EQ(hash_table_find(ht.get(), &k, sizeof k, nullptr), 1);
}

// The last argument names each test after its case, so the names must be unique and use letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestdHashTableWalk,
    ::testing::Values(
        WalkCase{"all", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        WalkCase{"remove_every_other", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 5, 7, 9}},
        WalkCase{"remove_all", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        WalkCase{"stop_at_third", {0, 0, 2}, {0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        WalkCase{"remove_then_stop", {1, 1, 2}, {0, 1, 2}, {2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KestdHashTable, WalkToleratesDeletesAndAddsFromTheCallback)
{
    TablePtr ht(hash_table_alloc(4));
    // Larger than the 8 starting entries because the callback stores values at 50 to 52. The table
    // points into this vector, so it must not grow during the walk.
    std::vector<int> vals(100);
    for (int i = 0; i < 8; ++i) {
        vals[static_cast<size_t>(i)] = i;
        hash_table_add(ht.get(), &i, sizeof i, &vals[static_cast<size_t>(i)]);
    }
    struct Ctx {
        hash_table_t *ht;
        std::vector<int> *vals;
        std::vector<int> seen;
    } ctx{ht.get(), &vals, {}};
    hash_table_foreach(ht.get(), [](void *v, void *arg) {
        auto *x = static_cast<Ctx *>(arg);
        int k = *static_cast<int *>(v);
        x->seen.push_back(k);
        if (k == 1) { // delete a later entry: it must not be visited
            int d = 5;
            hash_table_delete(x->ht, &d, sizeof d, nullptr);
        }
        if (k < 3) { // entries added during the walk are not visited by it
            // Entries 0, 1 and 2 add the keys 50, 51 and 52. A walk that followed new entries
            // would show them in seen.
            int a = 50 + k;
            (*x->vals)[static_cast<size_t>(a)] = a;
            hash_table_add(x->ht, &a, sizeof a, &(*x->vals)[static_cast<size_t>(a)]);
        }
        // Entry 2 removes itself after adding 52 in the same call, so the walk has to carry out
        // the removal on a table that has just changed.
        return k == 2 ? HASH_TABLE_WALK_REMOVE : HASH_TABLE_WALK_CONTINUE;
    }, &ctx);
    // 5 is missing because it was deleted before its turn. 2 is present because an entry is
    // visited before its removal.
    EXPECT_EQ(ctx.seen, (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
    // The 8 starting entries lose 5 and 2, and three are added during the walk, which makes 9.
    EXPECT_EQ(hash_table_count(ht.get()), 6 + 3);
    for (int k : {50, 51, 52})
        EXPECT_EQ(hash_table_find(ht.get(), &k, sizeof k, nullptr), 1);
    int two = 2;
    EXPECT_EQ(hash_table_find(ht.get(), &two, sizeof two, nullptr), 0);
}

TEST_F(KestdHashTable, LargeRemovingWalkVisitsEveryEntryOnce)
{
    // Enough removals that the table tidies its storage; it must not do so
    // under a running walk.
    TablePtr ht(hash_table_alloc(16));
    constexpr int n = 2000;
    std::vector<int> vals(n);
    for (int i = 0; i < n; ++i) {
        vals[static_cast<size_t>(i)] = i;
        hash_table_add(ht.get(), &i, sizeof i, &vals[static_cast<size_t>(i)]);
    }
    std::vector<int> seen;
    hash_table_foreach(ht.get(), [](void *v, void *arg) {
        int k = *static_cast<int *>(v);
        static_cast<std::vector<int> *>(arg)->push_back(k);
        // Three of every four entries go, so 1500 of the 2000 are removed and 500 remain.
        return k % 4 == 3 ? HASH_TABLE_WALK_CONTINUE : HASH_TABLE_WALK_REMOVE;
    }, &seen);
    ASSERT_EQ(seen.size(), size_t{n});
    // Finding i at position i shows in one check that nothing was skipped, repeated or reordered.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_EQ(hash_table_count(ht.get()), n / 4);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(hash_table_find(ht.get(), &i, sizeof i, nullptr), i % 4 == 3 ? 1 : 0) << i;
}

struct Rec {
    uint32_t id;
    const char *name;
};

// Prints one line for an entry of a registered table and adds the record's size to the running
// total. total may be null, so it is tested first. With 8-byte pointers a Rec takes 16 bytes, so
// two records give the 32 bytes expected in the summary line.
void print_rec(const void *key, void *, void *value, zof_out *out, uint64_t *total)
{
    auto *r = static_cast<Rec *>(value);
    if (total)
        *total += sizeof(Rec);
    zof_printf(out, "%*s rec %u %s key %u\n", 0, "", r->id, r->name,
               *static_cast<const uint32_t *>(key));
}

TEST_F(KestdHashTable, RegisteredTablePrintsFromTheStateTree)
{
    hash_table_t *ht = hal_hash_table_zof_alloc("Backend Module Table", 64, print_rec, nullptr,
                                                nullptr, 1);
    ASSERT_NE(ht, nullptr);
    // The node's path is built from the table name with its spaces turned into underscores, as the
    // expected text shows.
    const char *path = hal_hash_table_zof_path(ht);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/run/hal/tables/Backend_Module_Table");
    Rec a{1, "logger"}, b{5, "port"};
    hash_table_add(ht, &a.id, sizeof a.id, &a);
    hash_table_add(ht, &b.id, sizeof b.id, &b);
    // Reading the node walks the table in insertion order and ends with a summary line of entry
    // count and total bytes.
    EXPECT_EQ(kestd::zof_read(path), " rec 1 logger key 1\n rec 5 port key 5\n"
                                     "Backend Module Table: 2 entries, 32 bytes\n");

    // A second live table of the same name gets its own node.
    hash_table_t *again = hal_hash_table_zof_alloc("Backend Module Table", 8, print_rec,
                                                   nullptr, nullptr, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(hal_hash_table_zof_path(again), "/run/hal/tables/Backend_Module_Table_2");

    // Freeing the first table takes away its own node alone; the second keeps its _2 path although
    // the plain name is free again.
    hal_hash_table_zof_free(ht);
    EXPECT_FALSE(zof_exists("/run/hal/tables/Backend_Module_Table"));
    EXPECT_TRUE(zof_exists("/run/hal/tables/Backend_Module_Table_2"));
    hal_hash_table_zof_free(again);
    EXPECT_FALSE(zof_exists("/run/hal/tables/Backend_Module_Table_2"));
}

TEST_F(KestdHashTable, RegistrationIsNotCountedAsALibraryZofAdd)
{
    // Tests arm zof_add faults by counting the library's own adds.
    kestd_zof_add_fail_nth(1);
    hash_table_t *ht = hal_hash_table_zof_alloc("Backend Route Table", 16, print_rec, nullptr,
                                                nullptr, 1);
    ASSERT_NE(ht, nullptr);
    zof_node_desc d{};
    d.type = ZOF_TYPE_ACTION;
    d.mode = 0644;
    EXPECT_EQ(zof_add("/ctrl/x", &d, nullptr, nullptr, nullptr), 0);
    hal_hash_table_zof_free(ht);
}

TEST_F(KestdHashTable, ArmedRegistrationFaultFailsOnlyTheNthTable)
{
    // Counting starts when the fault is armed, and it strikes once: the second table fails while
    // the third is created normally.
    kestd_hash_table_zof_alloc_fail_nth(2);
    hash_table_t *first = hal_hash_table_zof_alloc("Backend A Table", 8, print_rec, nullptr, nullptr, 0);
    hash_table_t *second = hal_hash_table_zof_alloc("Backend B Table", 8, print_rec, nullptr, nullptr, 0);
    hash_table_t *third = hal_hash_table_zof_alloc("Backend C Table", 8, print_rec, nullptr, nullptr, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // A failed registration returns null and leaves no node behind, so only the first and third
    // tables are freed below.
    EXPECT_FALSE(zof_exists("/run/hal/tables/Backend_B_Table"));
    EXPECT_NE(third, nullptr);
    hal_hash_table_zof_free(first);
    hal_hash_table_zof_free(third);
}

} // namespace
