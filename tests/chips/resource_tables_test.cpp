// The later chips' values in the SDK's two resource-limit tables.
#include <cstring>

#include "chips_fixture.h"
#include "core/hal_brx_sdk_resource_tables.h"

namespace chips {
namespace {

// Copying with memcpy reads a word at a raw byte offset without depending on its alignment or on
// pointer casts. Nothing checks the range, so off + 4 must lie inside t.bytes; the same holds for
// the 2-byte and 8-byte readers below.
uint32_t u32(const rm_resources_t &t, size_t off)
{
    uint32_t v;
    std::memcpy(&v, t.bytes + off, 4);
    return v;
}
uint16_t u16(const rm_resources_t &t, size_t off)
{
    uint16_t v;
    std::memcpy(&v, t.bytes + off, 2);
    return v;
}
double f64(const rm_resources_t &t, size_t off)
{
    double v;
    std::memcpy(&v, t.bytes + off, 8);
    return v;
}

// One expectation: the same offset and width for all four chips, with value[] indexed by the chip
// number passed to hal_brx_sdk_resource_tables_set.
struct field {
    size_t offset;
    int width;  // 1, 2, 4
    uint32_t value[4];  // corvane2 .. corvane5
};

// Widens the stored value to 32 bits so that one comparison serves every row. A width other than 4
// or 2 falls through to a single-byte read, so a mistyped width is not rejected.
uint32_t field_value(const rm_resources_t &t, const field &f)
{
    return f.width == 4 ? u32(t, f.offset) : f.width == 2 ? u16(t, f.offset) : t.bytes[f.offset];
}

// What the backend reads back, and a sample of every per-chip difference.
const field kFields[] = {
    {0, 4, {95, 95, 95, 95}},
    {4, 4, {31, 31, 31, 31}},
    {16, 4, {20, 20, 20, 20}},
    {44, 4, {255, 255, 255, 255}},
    {96, 4, {4000, 4000, 8000, 4000}},
    {100, 4, {4001, 4001, 8001, 4001}},
    {140, 4, {1999, 1999, 3999, 1999}},
    {148, 4, {64, 64, 64, 64}},
    {152, 4, {4096, 4096, 4096, 4096}},
    {176, 4, {512, 512, 512, 512}},
    {180, 4, {32, 32, 64, 32}},
    {244, 4, {2048, 2048, 4096, 0}},
    {248, 4, {4096, 4096, 0, 0}},
    {304, 4, {128, 128, 258, 516}},
    {324, 1, {0, 96, 63, 63}},
    {328, 4, {128, 128, 256, 512}},
    {332, 4, {64, 64, 128, 128}},
    {340, 4, {7, 7, 7, 7}},
    {344, 4, {48, 48, 64, 64}},
    {348, 4, {4088, 4088, 4088, 4088}},
    {356, 4, {51198, 51198, 64510, 33790}},
    {392, 4, {7, 7, 7, 0}},
    {404, 4, {8, 8, 8, 0}},
    {468, 1, {0, 0, 0, 0}},
    {576, 2, {1000, 1000, 1000, 1600}},
    {584, 4, {34340864, 60817408, 158230118, 136210022}},
    {616, 4, {34340864, 60817408, 158230118, 136210022}},
    {588, 4, {136960, 204800, 215000, 215000}},
    {632, 4, {136960, 204800, 215000, 215000}},
    {1760, 4, {144, 144, 192, 192}},
    {1768, 4, {8192, 8192, 8192, 6144}},
    // sample records of the per-range section
    {2080, 4, {512000, 512000, 435200, 435200}},
    {2084, 4, {512000, 512000, 435200, 435200}},
    {2096, 4, {86, 86, 86, 86}},
    {2104, 4, {1, 1, 1, 1}},
    {2108, 4, {0, 0, 0, 0}},
    {2112, 4, {51198, 51198, 64510, 33790}},
    {2120, 4, {7, 7, 7, 7}},
    {3792, 4, {4000, 4000, 8000, 4000}},
    {3800, 4, {8, 8, 8, 8}},
    {3180, 4, {2, 2, 2, 0}},
    {3204, 4, {0, 0, 0xffffffff, 0xffffffff}},
    {3260, 4, {0, 0, 64500, 32768}},
    {3288, 4, {0, 0, 1542, 3084}},
    {4184, 4, {15360, 16384, 16384, 16384}},
    {4324, 4, {1, 1, 1, 0}},
    {4328, 4, {950272, 950272, 948160, 0}},
    {4340, 4, {0, 1, 1, 1}},
    {4360, 2, {10240, 10240, 12288, 12288}},
    {4385, 1, {0, 0, 27, 27}},
    {4390, 1, {8, 8, 8, 0}},
    {4396, 4, {118784, 118784, 118520, 0}},
    {4401, 1, {2, 2, 2, 0}},
    {4404, 4, {81920, 81920, 100352, 0}},
    {4508, 4, {14, 15, 15, 15}},
    {4550, 2, {240, 240, 1008, 1008}},
    {4568, 1, {0, 0, 0, 1}},
    {4578, 2, {0, 0, 512, 512}},
    {4581, 1, {16, 16, 16, 7}},
};

class resource_tables : public rooted_test {};

TEST_F(resource_tables, both_tables_hold_the_chips_values_byte_for_byte)
{
    // The names only label failures, but their order must follow the chip numbers and the columns
    // of kFields. A chip count above four would index past both arrays.
    const char *chips[] = {"corvane2", "corvane3", "corvane4", "corvane5"};
    for (uint32_t chip = 0; chip < HAL_BRX_LATER_CHIP_COUNT; ++chip) {
        SCOPED_TRACE(chips[chip]);
        // The 0xa5 fill makes any byte the setter leaves untouched differ from the default table,
        // unless that one happens to hold 0xa5 there too.
        std::memset(&rm_resource_global, 0xa5, sizeof(rm_resource_global));  // rebuilt from zero
        hal_brx_sdk_resource_tables_set(chip);
        // The rows below are read from the default table and the doubles from the global one; this
        // equality is what carries both sets of checks over to the other table.
        EXPECT_EQ(std::memcmp(&rm_resource_global, &rm_resource_global_default, RM_RESOURCES_SIZE), 0);
        for (const field &f : kFields)
            EXPECT_EQ(field_value(rm_resource_global_default, f), f.value[chip]) << "offset " << f.offset;
        // This value and the next are whole multiples of 1/64 (4077/64 and 8181/64), so a double
        // holds them exactly. 0.9 has no exact binary form, and the macro's tolerance of a few
        // units in the last place covers it.
        EXPECT_DOUBLE_EQ(f64(rm_resource_global, 416), 63.703125);
        EXPECT_DOUBLE_EQ(f64(rm_resource_global, 424), 127.828125);
        EXPECT_DOUBLE_EQ(f64(rm_resource_global, 528), 0.9);
    }
}

TEST_F(resource_tables, runs_of_like_words)
{
    hal_brx_sdk_resource_tables_set(HAL_BRX_LATER_CHIP_CORVANE2);
    // A run is count words, each stride bytes after the one before, all holding value. For example
    // {672, 14, 12, 1} covers 672, 684 and so on up to 672 + 13 * 12 = 828.
    struct run {
        size_t start, count, stride;
        uint32_t value;
    } runs[] = {{648, 1, 4, 1},     {672, 14, 12, 1},   {932, 17, 4, 1024}, {1000, 17, 4, 11},
                {1128, 15, 4, 6},   {1252, 8, 4, 100},  {1292, 8, 4, 1},    {1332, 8, 4, 255},
                {1380, 17, 4, 5},   {1448, 17, 4, 255}, {1524, 8, 4, 1},    {1564, 8, 4, 255},
                {1612, 17, 4, 5},   {1680, 17, 4, 255}};
    for (const run &r : runs)
        for (size_t n = 0; n < r.count; ++n)
            EXPECT_EQ(u32(rm_resource_global, r.start + n * r.stride), r.value) << r.start << " word " << n;
    // The words between the stride-12 run stay 0.
    EXPECT_EQ(u32(rm_resource_global, 676), 0u);
    // 840 is where a fifteenth record of the stride-12 run would start, so this pins the end of
    // the run as well.
    EXPECT_EQ(u32(rm_resource_global, 840), 0u);
}

TEST_F(resource_tables, the_chip_values_replace_whatever_the_sdk_held)
{
    // Whatever the SDK held, the chip writes its own reservation factor.
    rm_resources_u32_set(&rm_resource_global, 180, 12345);
    hal_brx_sdk_resource_tables_set(HAL_BRX_LATER_CHIP_CORVANE4);
    EXPECT_EQ(u32(rm_resource_global, 180), 64u);
    // The order matters: corvane4 leaves 4096 at offset 244 and corvane5 expects 0 there, so a
    // setter that skipped zero values would be caught by the last check.
    hal_brx_sdk_resource_tables_set(HAL_BRX_LATER_CHIP_CORVANE5);
    EXPECT_EQ(u32(rm_resource_global, 180), 32u);
    EXPECT_EQ(u32(rm_resource_global, 244), 0u) << "corvane4's value must not survive";
}

} // namespace
} // namespace chips
