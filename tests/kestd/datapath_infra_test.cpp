// The daemon's services for the shared datapath layer: the list parser and
// the infra class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hal_datapath_infra.h"
#include "kestd/fixture.h"

namespace {

using KestdDatapathInfra = KestdTest;

TEST_F(KestdDatapathInfra, ListsOfTextsAndIntegers)
{
    struct str_case {
        const char *text;
        int max;
        std::vector<std::string> items;  // empty with result -1: refused
        int result;
    };
    // Blanks, tabs and single commas separate items, and brackets are optional but must come as a
    // pair. A comma with no item on one side refuses the whole list. So does one item too many: "a
    // b c" with a limit of 2 gives -1, not the first two.
    const std::vector<str_case> strs = {
        {"bulk", 8, {"bulk"}, 1},
        {"[bulk, lossless]", 8, {"bulk", "lossless"}, 2},
        {"a b\tc", 8, {"a", "b", "c"}, 3},
        {"", 8, {}, 0},
        {"[ ]", 8, {}, 0},
        {"[a, b", 8, {}, -1},
        {"a]", 8, {}, -1},
        {"a,,b", 8, {}, -1},
        {",a", 8, {}, -1},
        {"a,", 8, {}, -1},
        {"a b c", 2, {}, -1},
    };
    for (const str_case &c : strs) {
        // The list starts with a junk pointer and count, so a refused or empty parse passes only
        // if it resets both fields.
        hal_str_list list{reinterpret_cast<char **>(1), 99};
        EXPECT_EQ(hal_list_get(c.text, HAL_LIST_KIND_STR, &list, c.max), c.result) << c.text;
        ASSERT_EQ(list.count, c.result < 0 ? 0 : c.result) << c.text;
        for (int i = 0; i < list.count; ++i)
            EXPECT_EQ(list.items[i], c.items[i]) << c.text;
        if (list.count == 0) {
            EXPECT_EQ(list.items, nullptr) << c.text;
        }
        // Freeing must also work for the refused and empty cases, where items is already null, and
        // it leaves the list empty again.
        hal_str_list_free_no_return(&list);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0);
    }

    struct int_case {
        const char *text;
        std::vector<int32_t> items;
        int result;
    };
    // 2147483647 is the largest int32_t, and one more is refused instead of wrapped. "1,x" yields
    // no items even though its first one is valid, and "3abc" fails because the whole word must be
    // a number.
    const std::vector<int_case> ints = {
        {"[0, 1, 7]", {0, 1, 7}, 3},
        {"-1 2147483647", {-1, 2147483647}, 2},
        {"1,x", {}, -1},
        {"2147483648", {}, -1},
        {"3abc", {}, -1},
    };
    for (const int_case &c : ints) {
        hal_int_list list{};
        EXPECT_EQ(hal_list_get(c.text, HAL_LIST_KIND_INT, &list, 16), c.result) << c.text;
        // For a refused text the count is 0, so the range is empty and matches the empty
        // expectation.
        EXPECT_EQ(std::vector<int32_t>(list.items, list.items + list.count), c.items) << c.text;
        std::free(list.items);
    }
    hal_int_list list{};
    // A null text and an unknown kind are both reported as -1.
    EXPECT_EQ(hal_list_get(nullptr, HAL_LIST_KIND_INT, &list, 16), -1);
    EXPECT_EQ(hal_list_get("1", 5, &list, 16), -1);
}

TEST_F(KestdDatapathInfra, InfraClassKeepsACopyOfTheRegisteredBlock)
{
    hal_infra_class obj{};
    EXPECT_EQ(hal_infra_class_get(&obj), nullptr);
    int block[4] = {1, 2, 3, 4};
    // A null block or a zero size is refused, and the object can still be registered afterwards.
    EXPECT_EQ(hal_infra_class_init(&obj, nullptr, sizeof block), -1);
    EXPECT_EQ(hal_infra_class_init(&obj, block, 0), -1);
    ASSERT_EQ(hal_infra_class_init(&obj, block, sizeof block), 0);
    auto *kept = static_cast<int *>(hal_infra_class_get(&obj));
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, block);
    block[0] = 9;
    EXPECT_EQ(kept[0], 1) << "a copy, not the block";
    kept[1] = 7;  // the backend commits into the copy
    EXPECT_EQ(static_cast<int *>(hal_infra_class_get(&obj))[1], 7);
    // The block now starts with 9, so reading 9 back shows that a new copy was taken. kept came
    // from the first registration and is not used past this point.
    ASSERT_EQ(hal_infra_class_init(&obj, block, sizeof block), 0) << "a second registration replaces the first";
    EXPECT_EQ(static_cast<int *>(hal_infra_class_get(&obj))[0], 9);
    hal_infra_class_fini(&obj);
    EXPECT_EQ(hal_infra_class_get(&obj), nullptr);
    EXPECT_STREQ(hal_asic_error_msg[0], "success");
    EXPECT_EQ(hal_asic_error_msg_count, 5u);
}

} // namespace
