// Speed bitmaps into the SDK's rate set and legacy speed capability, and the
// top speed of a port.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>

#include <kestd_test.h>

#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_speed_conv.h"

namespace {

// Checks how one 32-bit speed bitmap is read in two forms, told apart by this top bit: extended
// when it is set, legacy when it is clear, with all ones kept as the legacy auto value. The tests
// feed bitmaps to the rate converter, to the legacy capability converter and, through a port
// entry's init_speed, to the top-speed lookup. Converter results are compared as sets of flag
// indexes, so an extra flag fails a case just as a missing one does.
constexpr uint32_t EXT = 0x80000000u;

// Any nonzero entry counts as set, so leftover fill bytes in an array the converter failed to
// clear turn up as extra indexes.
std::set<int> flags_of(const uint32_t *flag, size_t n)
{
    std::set<int> out;
    for (size_t i = 0; i < n; ++i)
        if (flag[i])
            out.insert(static_cast<int>(i));
    return out;
}

class SpeedConv : public ::testing::Test {
protected:
    void SetUp() override { kestd_test_reset(); }
};

// The flags member is the complete expected set, and is_ext is the value the converter must write,
// not an input.
struct RateCase {
    const char *name;
    uint32_t bitmap;
    uint32_t is_ext;
    std::set<int> flags;
};

TEST_F(SpeedConv, RateSetFromExtendedBits)
{
    // From 50G up, a bit sets two flags: one shared by that speed and one for the lane count. Bits
    // 7 and 8 both set flag 5, then add 7 for two lanes or 6 for one. Several bits give the union,
    // so bits 6, 11 and 16 yield 3, 8, 9, 15 and 16. Extended bits with no mapping report is_ext
    // 0, like a legacy bitmap.
    const RateCase cases[] = {
        {"100M", EXT | 1u << 0, 1, {0}},
        {"1G", EXT | 1u << 1, 1, {1}},
        {"10G", EXT | 1u << 4, 1, {2}},
        {"40G", EXT | 1u << 5, 1, {4}},
        {"25G", EXT | 1u << 6, 1, {3}},
        {"50G 2 lanes", EXT | 1u << 7, 1, {5, 7}},
        {"50G 1 lane", EXT | 1u << 8, 1, {5, 6}},
        {"100G 4 lanes", EXT | 1u << 9, 1, {8, 11}},
        {"100G 2 lanes", EXT | 1u << 10, 1, {8, 10}},
        {"100G 1 lane", EXT | 1u << 11, 1, {8, 9}},
        {"200G 4 lanes", EXT | 1u << 12, 1, {12, 14}},
        {"200G 2 lanes", EXT | 1u << 13, 1, {12, 13}},
        {"400G 8 lanes", EXT | 1u << 15, 1, {15, 17}},
        {"400G 4 lanes", EXT | 1u << 16, 1, {15, 16}},
        {"800G 8 lanes", EXT | 1u << 19, 1, {18, 19}},
        {"several", EXT | 1u << 6 | 1u << 11 | 1u << 16, 1, {3, 8, 9, 15, 16}},
        {"unmapped extended bits only", EXT | 1u << 2 | 1u << 14 | 1u << 20, 0, {}},
        {"legacy form", 1u << 4 | 1u << 20, 0, {}},
        {"legacy zero", 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kq_port_rate_bitmask_t rate;
        // The nonzero fill, like the 7 in is_ext, proves that the converter writes its outputs,
        // clearing the rate set even when no flag results.
        std::memset(&rate, 0xAB, sizeof(rate));
        uint32_t is_ext = 7;
        EXPECT_EQ(0u, hal_brx_port_rate_convert_bitmap(c.bitmap, &is_ext, &rate));
        EXPECT_EQ(c.is_ext, is_ext);
        EXPECT_EQ(c.flags, flags_of(rate.flag, KQ_PORT_RATE_NUM));
    }
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_WARN, "WARN"));
}

TEST_F(SpeedConv, RateSetLeftAloneForAutoAndNoSpeed)
{
    // Both values have the top bit set yet report is_ext 0. The rate set must keep its old bytes
    // here, whereas unmapped extended bits or a legacy bitmap clear it.
    struct {
        uint32_t bitmap;
        const char *warning;
    } const cases[] = {
        {0xFFFFFFFFu, "WARN 0xFFFFFFFF speed value is used in legacy flow to specify auto-mode."},
        {0x80000000u, "WARN We wont use 0 speed value for port speed configuration."},
    };
    for (const auto &c : cases) {
        // Clearing per case lets the count of exactly one below refer to this conversion alone.
        kestd_log_clear();
        kq_port_rate_bitmask_t rate;
        std::memset(&rate, 0x5A, sizeof(rate));
        kq_port_rate_bitmask_t before = rate;
        uint32_t is_ext = 9;
        EXPECT_EQ(0u, hal_brx_port_rate_convert_bitmap(c.bitmap, &is_ext, &rate));
        EXPECT_EQ(0u, is_ext);
        EXPECT_EQ(0, std::memcmp(&before, &rate, sizeof(rate)));
        EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_WARN, c.warning));
    }
}

TEST_F(SpeedConv, RateConversionRefusesMissingOutputs)
{
    kq_port_rate_bitmask_t rate{};
    uint32_t is_ext = 0;
    // With both outputs null, only the first is reported: is_ext is checked before the rate set,
    // and the call stops there.
    EXPECT_EQ(12u, hal_brx_port_rate_convert_bitmap(EXT | 2, nullptr, nullptr));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR NULL pointer for is_ext_port_speed"));
    EXPECT_EQ(0u, kestd_log_find(-1, -1, "admin_rate"));
    EXPECT_EQ(12u, hal_brx_port_rate_convert_bitmap(EXT | 2, &is_ext, nullptr));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR NULL pointer for admin_rate"));
    (void)rate;
}

struct CapCase {
    const char *name;
    uint32_t bitmap;
    std::set<int> flags;
};

TEST_F(SpeedConv, LegacyCapabilityFromBitmap)
{
    // Built from the enum's size, so a speed added to the enum is expected from the all-ones
    // bitmap too, and this test fails until the converter maps it.
    std::set<int> all_mapped;
    for (int i = 0; i < KQ_PORT_SPEED_NUM; ++i)
        if (i != KQ_PORT_SPEED_AUTO && i != KQ_PORT_SPEED_FORCE)
            all_mapped.insert(i);
    std::set<int> all_and_auto = all_mapped;
    all_and_auto.insert(KQ_PORT_SPEED_AUTO);

    // This converter gives bit 31 no special meaning: alone it sets flag 23. Only the full
    // all-ones value adds the auto flag, and the force flag is expected from no bitmap.
    const CapCase cases[] = {
        {"bits 0..9 one to one", 0x3FF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"10G CR/SR/ER-LR", 1u << 12 | 1u << 13 | 1u << 14, {10, 11, 12}},
        {"40G SR4, LR4", 1u << 15 | 1u << 16, {13, 14}},
        {"100G", 0xFu << 20, {15, 16, 17, 18}},
        {"25G", 0x7u << 27, {19, 20, 21}},
        {"50G CR2 and SR2", 1u << 30 | 1u << 18, {22, 24}},
        {"bit 31 is 50G KR2 in either form", 1u << 31, {23}},
        {"10M, 100M, 1000BASE-T", 1u << 10 | 1u << 24 | 1u << 25, {27, 28, 29}},
        {"bits without a flag", 1u << 11 | 1u << 17 | 1u << 19 | 1u << 26, {}},
        {"all ones", 0xFFFFFFFFu, all_and_auto},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kq_port_speed_capability_t cap;
        std::memset(&cap, 0xCD, sizeof(cap));
        EXPECT_EQ(1, hal_brx_port_speed_convert_bitmap_to_capability(c.bitmap, &cap));
        EXPECT_EQ(c.flags, flags_of(cap.flag, KQ_PORT_SPEED_NUM));
    }
}

TEST_F(SpeedConv, TopSpeed)
{
    // The highest speed wins, not the highest bit: extended bits 5 and 6 together give 40000,
    // because bit 5 is 40G and bit 6 is 25G. A result of -1 means no speed was found, which
    // includes legacy bits 5, 8, 9 and 14, although the capability converter does set flags for
    // them.
    struct {
        const char *name;
        uint32_t bitmap;
        int32_t mbps;
    } const cases[] = {
        {"ext 50G on one lane", EXT | 1u << 8, 50000},
        {"ext 800G", EXT | 1u << 19 | 1u << 1, 800000},
        {"ext 400G", EXT | 1u << 16 | 1u << 12, 400000},
        {"ext 200G", EXT | 1u << 13, 200000},
        {"ext 100G", EXT | 1u << 10 | 1u << 6, 100000},
        {"ext 40G over 25G", EXT | 1u << 5 | 1u << 6, 40000},
        {"ext 25G", EXT | 1u << 6 | 1u << 4, 25000},
        {"ext 10G", EXT | 1u << 4, 10000},
        {"ext 1G", EXT | 1u << 1, 1000},
        {"ext 100M", EXT | 1u << 0, 100},
        {"ext unmapped bits only", EXT | 1u << 2, -1},
        {"ext no speed", EXT, -1},
        {"legacy auto", 0xFFFFFFFFu, 100000},
        {"legacy 100G", 1u << 21 | 1u << 4, 100000},
        {"legacy 50G", 1u << 18, 50000},
        {"legacy 40G", 1u << 6, 40000},
        {"legacy 25G", 1u << 28, 25000},
        {"legacy 10G", 1u << 12 | 1u << 0, 10000},
        {"legacy 1G", 1u << 25, 1000},
        {"legacy 100M", 1u << 24, 100},
        {"legacy 10M", 1u << 10, 10},
        {"legacy 10G ER/LR only", 1u << 14, -1},
        {"legacy 56G only", 1u << 8 | 1u << 9, -1},
        {"legacy 20G only", 1u << 5, -1},
        {"nothing", 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hal_brx_port_info_entry port{};
        port.init_speed = c.bitmap;
        EXPECT_EQ(c.mbps, hal_brx_port_speed_get(&port));
    }
}

// Each flag of the legacy top-speed table, alone in the port's bitmap (at
// its legacy bit), gives the table's speed: a flag lost from the table makes
// such a port report -1.
TEST_F(SpeedConv, EveryLegacyTopSpeedFlagCountsAlone)
{
    // Each row pairs a capability flag with the bitmap bit that produces it; the two numbers often
    // differ, as with flag 15 from bit 20.
    struct {
        uint32_t flag, bit;
        int32_t mbps;
    } const cases[] = {
        {15, 20, 100000}, {16, 21, 100000}, {17, 22, 100000}, {18, 23, 100000},
        {22, 30, 50000},  {24, 18, 50000},
        {6, 6, 40000},    {7, 7, 40000},    {13, 15, 40000},  {14, 16, 40000},
        {19, 27, 25000},  {20, 28, 25000},  {21, 29, 25000},
        {10, 12, 10000},  {4, 4, 10000},    {11, 13, 10000},  {3, 3, 10000},  {2, 2, 10000},
        {1, 1, 1000},     {0, 0, 1000},     {29, 25, 1000},
        {28, 24, 100},
        {27, 10, 10},
        // bit 31 marks the extended form: flag 23 never comes from a legacy bitmap
        {23, 31, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " bit " << c.bit);
        kq_port_speed_capability_t cap{};
        // Checking the conversion first separates the two causes of failure: if the flag is set
        // but the speed below is wrong, the fault lies in the top-speed lookup. For bit 31 both
        // hold at once: the converter sets flag 23, while the lookup reads the same value as
        // extended with no speed and gives -1.
        ASSERT_EQ(1, hal_brx_port_speed_convert_bitmap_to_capability(1u << c.bit, &cap));
        EXPECT_EQ(1u, cap.flag[c.flag]);
        hal_brx_port_info_entry port{};
        port.init_speed = 1u << c.bit;
        EXPECT_EQ(c.mbps, hal_brx_port_speed_get(&port));
    }
}

}  // namespace
