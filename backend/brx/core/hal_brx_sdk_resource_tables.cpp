// The later chips' capacities in the SDK's resource-limit tables.  The
// tables are the SDK's own records; this file only knows the fields the
// backend relies on, the runs of like words and the sample records of the
// per-range section, and leaves every other byte 0.
#include "hal_brx_sdk_resource_tables.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Image = std::array<uint8_t, RM_RESOURCES_SIZE>;

// One field with the same value on every chip.
struct Common {
    // Byte position inside the image. put writes here without a bounds check of its own, but build
    // runs at compile time, where an index past the end of the array is a compile error.
    uint16_t offset;
    uint8_t width;  // bytes: 1, 2, 4 or 8 (8: a double)
    int64_t value;
    // Read only when width is 8; build then ignores value, which is why the double rows carry a 0
    // in third place.
    double real = 0.0;
};

// A run of like 32-bit words.
struct Run {
    // Word n lies at start + n * stride, all in bytes. Run{672, 14, 12, 1} puts a 1 at 672, 684
    // and so on up to 672 + 13 * 12 = 828, leaving the eight bytes between two words 0.
    uint16_t start;
    uint16_t count;
    uint16_t stride;
    uint32_t value;
};

// Fields whose value differs per chip (several offsets may share one value;
// unused offset slots are 0, which no per-chip field uses; a value 0 means
// the chip leaves the field alone).
struct PerChip {
    // Slots missing from an initialiser become 0 and build skips them, so {68, 3092, 4312} writes
    // three places. Offset 0 itself can therefore only be set from kCommon or kRuns.
    std::array<uint16_t, 5> offsets;
    uint8_t width;
    // Indexed directly by the chip number, so the order must follow hal_brx_later_chip_index. A 0
    // is still written, which changes nothing because none of these offsets overlaps a field of
    // the other two tables.
    std::array<int64_t, HAL_BRX_LATER_CHIP_COUNT> value;  // corvane2, corvane3, corvane4, corvane5
};

constexpr std::array kCommon{
    Common{0, 4, 95},    Common{4, 4, 31},       Common{16, 4, 20},    Common{44, 4, 255},
    Common{148, 4, 64},  Common{152, 4, 4096},   Common{176, 4, 512},  Common{340, 4, 7},
    Common{348, 4, 4088}, Common{416, 8, 0, 63.703125}, Common{424, 8, 0, 127.828125}, Common{528, 8, 0, 0.9},
    // Sample records of the per-range section (seven words each), the
    // size words that differ per chip are in kPerChip.
    Common{2088, 4, 1}, Common{2092, 4, 2}, Common{2096, 4, 86}, Common{2104, 4, 1},
    Common{2116, 4, 1}, Common{2120, 4, 7}, Common{2124, 4, 86},
    Common{3796, 4, 1}, Common{3800, 4, 8}, Common{3804, 4, 86},
};

constexpr std::array kRuns{
    Run{648, 1, 4, 1},     Run{672, 14, 12, 1},   Run{932, 17, 4, 1024}, Run{1000, 17, 4, 11},
    Run{1128, 15, 4, 6},   Run{1252, 8, 4, 100},  Run{1292, 8, 4, 1},    Run{1332, 8, 4, 255},
    Run{1380, 17, 4, 5},   Run{1448, 17, 4, 255}, Run{1524, 8, 4, 1},    Run{1564, 8, 4, 255},
    Run{1612, 17, 4, 5},   Run{1680, 17, 4, 255},
};

// Values are signed so that a row can hold -1: at width 4 it becomes four 0xFF bytes. A value must
// fit its width, since put drops the higher bytes without a warning.
constexpr std::array kPerChip{
    PerChip{{68, 3092, 4312}, 4, {10, 10, 12, 12}},
    PerChip{{96, 3792, 4460}, 4, {4000, 4000, 8000, 4000}},
    PerChip{{100}, 4, {4001, 4001, 8001, 4001}},
    PerChip{{132, 2080, 2084}, 4, {512000, 512000, 435200, 435200}},
    PerChip{{140}, 4, {1999, 1999, 3999, 1999}},
    PerChip{{180, 2340}, 4, {32, 32, 64, 32}},
    PerChip{{228, 328}, 4, {128, 128, 256, 512}},
    PerChip{{232}, 4, {256, 256, 512, 1024}},
    PerChip{{236}, 4, {512, 512, 1024, 2048}},
    PerChip{{240}, 4, {1024, 1024, 2048, 4096}},
    PerChip{{244}, 4, {2048, 2048, 4096, 0}},
    PerChip{{248}, 4, {4096, 4096, 0, 0}},
    PerChip{{252}, 4, {4, 4, 4, 16}},
    PerChip{{276}, 4, {132, 132, 262, 520}},
    PerChip{{280, 304}, 4, {128, 128, 258, 516}},
    PerChip{{308}, 4, {64, 64, 130, 66}},
    PerChip{{324}, 1, {0, 96, 63, 63}},
    PerChip{{332}, 4, {64, 64, 128, 128}},
    PerChip{{344}, 4, {48, 48, 64, 64}},
    PerChip{{356, 2112}, 4, {51198, 51198, 64510, 33790}},
    PerChip{{392}, 4, {7, 7, 7, 0}},
    PerChip{{404}, 4, {8, 8, 8, 0}},
    PerChip{{408}, 4, {35, 35, 35, 27}},
    PerChip{{556, 560}, 4, {63486, 63486, 64510, 33790}},
    PerChip{{568}, 4, {16384, 16384, 16384, 8192}},
    PerChip{{572, 2420}, 4, {16128, 16128, 16125, 8192}},
    PerChip{{576}, 2, {1000, 1000, 1000, 1600}},
    PerChip{{580}, 4, {16125, 16125, 16122, 8189}},
    PerChip{{584, 608, 612, 616}, 4, {34340864, 60817408, 158230118, 136210022}},
    PerChip{{588, 628, 632}, 4, {136960, 204800, 215000, 215000}},
    PerChip{{592}, 4, {1304576, 978944, 1265664, 1036288}},
    PerChip{{620, 624}, 4, {262144, 262144, 264192, 528384}},
    PerChip{{1760}, 4, {144, 144, 192, 192}},
    PerChip{{1768}, 4, {8192, 8192, 8192, 6144}},
    PerChip{{2280}, 4, {4003, 4003, 8003, 4003}},
    PerChip{{3120, 4320}, 4, {256, 256, 256, 512}},
    PerChip{{3180}, 4, {2, 2, 2, 0}},
    PerChip{{3204, 3232, 3316}, 4, {0, 0, -1, -1}},
    PerChip{{3208, 3236, 3264, 3292, 3320}, 4, {0, 0, 1, 1}},
    PerChip{{3212, 3240}, 4, {0, 0, 2, 2}},
    PerChip{{3260}, 4, {0, 0, 64500, 32768}},
    PerChip{{3268, 3296, 3324}, 4, {0, 0, 7, 7}},
    PerChip{{3288}, 4, {0, 0, 1542, 3084}},
    PerChip{{4184}, 4, {15360, 16384, 16384, 16384}},
    PerChip{{4248}, 4, {81920, 81920, 98304, 98304}},
    PerChip{{4324}, 4, {1, 1, 1, 0}},
    PerChip{{4328}, 4, {950272, 950272, 948160, 0}},
    PerChip{{4332, 4340, 4348}, 4, {0, 1, 1, 1}},
    PerChip{{4358, 4360}, 2, {10240, 10240, 12288, 12288}},
    PerChip{{4382}, 1, {0, 0, 6, 6}},
    PerChip{{4383}, 1, {0, 0, 25, 25}},
    PerChip{{4384, 4386}, 1, {0, 0, 12, 12}},
    PerChip{{4385}, 1, {0, 0, 27, 27}},
    PerChip{{4387}, 1, {0, 0, 28, 28}},
    PerChip{{4388}, 1, {0, 0, 18, 18}},
    PerChip{{4389}, 1, {0, 0, 26, 26}},
    PerChip{{4390}, 1, {8, 8, 8, 0}},
    PerChip{{4392, 4396}, 4, {118784, 118784, 118520, 0}},
    PerChip{{4401}, 1, {2, 2, 2, 0}},
    PerChip{{4402}, 1, {3, 3, 3, 0}},
    PerChip{{4404}, 4, {81920, 81920, 100352, 0}},
    PerChip{{4488}, 4, {5408, 5408, 10868, 21704}},
    PerChip{{4508}, 4, {14, 15, 15, 15}},
    PerChip{{4512}, 4, {9, 10, 10, 10}},
    PerChip{{4548}, 1, {10, 10, 12, 12}},
    PerChip{{4550}, 2, {240, 240, 1008, 1008}},
    PerChip{{4552}, 2, {128, 128, 64, 64}},
    PerChip{{4556}, 4, {4, 4, 2, 2}},
    PerChip{{4560}, 4, {0, 0, 160, 160}},
    PerChip{{4564}, 2, {0, 0, 272, 272}},
    PerChip{{4566}, 1, {4, 4, 5, 5}},
    PerChip{{4567}, 1, {0, 0, 1, 1}},
    PerChip{{4568}, 1, {0, 0, 0, 1}},
    PerChip{{4569}, 1, {0, 0, 8, 8}},
    PerChip{{4570, 4576, 4580}, 1, {0, 0, 4, 4}},
    PerChip{{4572}, 2, {0, 0, 64, 64}},
    PerChip{{4574, 4578}, 2, {0, 0, 512, 512}},
    PerChip{{4581}, 1, {16, 16, 16, 7}},
};

// Stores the low width bytes of value, lowest byte first, as a little-endian host reads them back.
// 4096 at width 4 becomes 00 10 00 00. The widest field shifts by 56 at most, within the 64 bits
// of value.
constexpr void put(Image &image, uint16_t offset, uint8_t width, uint64_t value)
{
    for (uint8_t i = 0; i < width; ++i)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// consteval makes the compiler build each image, so no table walk happens at run time and a chip
// number past the value arrays cannot compile. The three tables cover separate bytes; if a new row
// overlapped an older one, the later loop would win.
consteval Image build(uint32_t chip)
{
    Image image{};
    for (const Common &field : kCommon) {
        // The double's bit pattern is stored unchanged. Casting it to an integer instead would
        // turn 0.9 into 0.
        if (field.width == 8)
            put(image, field.offset, 8, std::bit_cast<uint64_t>(field.real));
        else
            put(image, field.offset, field.width, static_cast<uint64_t>(field.value));
    }
    for (const Run &run : kRuns)
        for (uint16_t n = 0; n < run.count; ++n)
            put(image, static_cast<uint16_t>(run.start + n * run.stride), 4, run.value);
    for (const PerChip &field : kPerChip)
        for (uint16_t offset : field.offsets)
            if (offset != 0)
                put(image, offset, field.width, static_cast<uint64_t>(field.value[chip]));
    return image;
}

// Position is the chip number: build(0) must stay first because HAL_BRX_LATER_CHIP_CORVANE2 is 0.
// A new chip needs an enum value, a column in each kPerChip row and a build call here.
constexpr std::array<Image, HAL_BRX_LATER_CHIP_COUNT> kImages{build(0), build(1), build(2), build(3)};

// No row of the three tables reaches this byte, and the build stops if a later row sets it in the
// first chip's image. The other three images are not tested here.
static_assert(kImages[HAL_BRX_LATER_CHIP_CORVANE2][HAL_BRX_RM_DIVIDED_BYTE] == 0);

} // namespace

extern "C" {

// table must point to a real record, as it is written without a check. An unknown chip number is
// not reported: the caller gets an all-zero table.
void hal_brx_sdk_resource_table_fill(rm_resources_t *table, uint32_t chip)
{
    // Clearing first means that an out-of-range chip leaves zeros and not the previous contents,
    // and that any bytes of the record beyond RM_RESOURCES_SIZE are 0 too.
    std::memset(table, 0, sizeof(*table));
    if (chip < HAL_BRX_LATER_CHIP_COUNT)
        std::memcpy(table->bytes, kImages[chip].data(), RM_RESOURCES_SIZE);
}

// Both tables get the same image, so the default copy agrees with the live one. There is no lock
// around the two writes, so nothing else may be reading the tables during the call.
void hal_brx_sdk_resource_tables_set(uint32_t chip)
{
    hal_brx_sdk_resource_table_fill(&rm_resource_global, chip);
    hal_brx_sdk_resource_table_fill(&rm_resource_global_default, chip);
}

} // extern "C"
