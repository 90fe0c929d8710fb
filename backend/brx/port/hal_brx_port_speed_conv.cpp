/*
 * Speed bitmap conversions: pure functions of the bitmap, no SDK calls.
 */
#include "hal_brx_port_speed.h"
#include "hal_brx_port_speed_conv.h"
#include "hal_brx_port.h"
#include "core/hal_brx_log.h"

#include <array>
#include <cstring>

namespace {

// Turns a port speed bitmap into SDK flag sets and into a top speed in Mb/s. A bitmap comes in one
// of two forms told apart by bit 31: the extended form fills a rate set through k_ext_bits, the
// legacy form a capability set through k_legacy_bit. hal_brx_port_speed_get tries the extended
// conversion first and falls back to the legacy one only if bit 31 does not mark the bitmap as
// extended. Either flag set then goes through top_speed with its own table, whose row order
// decides the answer.
struct ext_bit_flags {
    uint8_t bit;
    // k_rate_top tests only flags that stand in this column, so a row with flag_b alone would
    // convert but yield no speed.
    int8_t flag_a;
    int8_t flag_b;   /* -1: none */
};

/* Extended protocol bit -> rate set flags. */
constexpr std::array<ext_bit_flags, 15> k_ext_bits{{
    {0, KQ_PORT_RATE_100M, -1},
    {1, KQ_PORT_RATE_1G, -1},
    {4, KQ_PORT_RATE_10G, -1},
    {5, KQ_PORT_RATE_40G, -1},
    {6, KQ_PORT_RATE_25G, -1},
    {7, KQ_PORT_RATE_50GX, KQ_PORT_RATE_50G_2X},
    {8, KQ_PORT_RATE_50GX, KQ_PORT_RATE_50G_1X},
    {9, KQ_PORT_RATE_100GX, KQ_PORT_RATE_100G_4X},
    {10, KQ_PORT_RATE_100GX, KQ_PORT_RATE_100G_2X},
    {11, KQ_PORT_RATE_100GX, KQ_PORT_RATE_100G_1X},
    {12, KQ_PORT_RATE_200GX, KQ_PORT_RATE_200G_4X},
    {13, KQ_PORT_RATE_200GX, KQ_PORT_RATE_200G_2X},
    {15, KQ_PORT_RATE_400GX, KQ_PORT_RATE_400G_8X},
    {16, KQ_PORT_RATE_400GX, KQ_PORT_RATE_400G_4X},
    {19, KQ_PORT_RATE_800GX, KQ_PORT_RATE_800G_8X},
}};

/* Legacy speed capability flag -> legacy bitmap bit (-1: not a bitmap bit). */
constexpr std::array<int8_t, KQ_PORT_SPEED_NUM> k_legacy_bit{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,        /* flags 0..9 */
    12, 13, 14, 15, 16,                  /* flags 10..14 */
    20, 21, 22, 23,                      /* flags 15..18 */
    27, 28, 29,                          /* flags 19..21 */
    30, 31, 18,                          /* flags 22..24 */
    -1, -1,                              /* auto, force */
    10, 24, 25,                          /* flags 27..29 */
};

// A row matches when one or more of its flags are set. A row may fill all five slots and then has
// no -1, as the 10000 row of k_legacy_top does.
struct speed_by_flags {
    int32_t mbps;
    std::array<int8_t, 5> flags;   /* -1 terminated */
};

/* Top speed of a rate set, fastest first. */
constexpr std::array<speed_by_flags, 10> k_rate_top{{
    {800000, {KQ_PORT_RATE_800GX, -1, -1, -1, -1}},
    {400000, {KQ_PORT_RATE_400GX, -1, -1, -1, -1}},
    {200000, {KQ_PORT_RATE_200GX, -1, -1, -1, -1}},
    {100000, {KQ_PORT_RATE_100GX, -1, -1, -1, -1}},
    {50000, {KQ_PORT_RATE_50GX, -1, -1, -1, -1}},
    {40000, {KQ_PORT_RATE_40G, -1, -1, -1, -1}},
    {25000, {KQ_PORT_RATE_25G, -1, -1, -1, -1}},
    {10000, {KQ_PORT_RATE_10G, -1, -1, -1, -1}},
    {1000, {KQ_PORT_RATE_1G, -1, -1, -1, -1}},
    {100, {KQ_PORT_RATE_100M, -1, -1, -1, -1}},
}};

/* Top speed of a legacy capability, fastest first.  20G, 56G and 10G ER/LR
 * deliberately count for nothing. */
constexpr std::array<speed_by_flags, 8> k_legacy_top{{
    {100000, {15, 16, 17, 18, -1}},
    {50000, {22, 23, 24, -1, -1}},
    {40000, {6, 7, 13, 14, -1}},
    {25000, {19, 20, 21, -1, -1}},
    {10000, {10, 4, 11, 3, 2}},
    {1000, {1, 0, 29, -1, -1}},
    {100, {28, -1, -1, -1, -1}},
    {10, {27, -1, -1, -1, -1}},
}};

// The first row with a set flag wins, so the tables must stay sorted from fastest to slowest. With
// legacy flags 4 and 28 set, the 10000 row is reached before the 100 row and 10000 is returned.
// Table entries index flag directly and must stay below M; -1 entries are skipped, and no match at
// all gives -1.
template <size_t N, size_t M>
int32_t top_speed(const std::array<speed_by_flags, N> &table, const uint32_t (&flag)[M])
{
    for (const auto &row : table) {
        for (int8_t f : row.flags) {
            if (f >= 0 && flag[f]) {
                return row.mbps;
            }
        }
    }
    return -1;
}

}  // namespace

extern "C" {

uint32_t hal_brx_port_rate_convert_bitmap(uint32_t bitmap, uint32_t *is_ext_port_speed,
                                          kq_port_rate_bitmask_t *rate)
{
    if (is_ext_port_speed == nullptr) {
        HAL_BRX_ERR("ERR NULL pointer for is_ext_port_speed");
        return HAL_BRX_PORT_SPEED_ST_PARAM_NULL;
    }
    if (rate == nullptr) {
        HAL_BRX_ERR("ERR NULL pointer for admin_rate");
        return HAL_BRX_PORT_SPEED_ST_PARAM_NULL;
    }
    *is_ext_port_speed = 0;
    // All ones also has bit 31 set, so this test must come before the extended decoding, which
    // would otherwise set every rate in the table.
    if (bitmap == HAL_BRX_PORT_SPEED_AUTO) {
        HAL_BRX_WARN("WARN 0xFFFFFFFF speed value is used in legacy flow to specify auto-mode.");
        return 0;
    }
    // Bit 31 alone names no rate. Here, as for auto, the call succeeds with *is_ext_port_speed 0
    // and leaves *rate unwritten, so a caller must look at that output before reading the rates.
    if (bitmap == HAL_BRX_PORT_SPEED_EXT_BIT) {
        HAL_BRX_WARN("WARN We wont use 0 speed value for port speed configuration.");
        return 0;
    }
    std::memset(rate, 0, sizeof(*rate));
    if (bitmap & HAL_BRX_PORT_SPEED_EXT_BIT) {
        for (const auto &e : k_ext_bits) {
            // Example: 0x80000080 has bit 7 set, which sets KQ_PORT_RATE_50GX and
            // KQ_PORT_RATE_50G_2X. Bits without a row are ignored: 0x80000004 leaves the rate set
            // empty and *is_ext_port_speed 0.
            if (bitmap & (1u << e.bit)) {
                rate->flag[e.flag_a] = 1;
                if (e.flag_b >= 0) {
                    rate->flag[e.flag_b] = 1;
                }
                *is_ext_port_speed = 1;
            }
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "%s: is_ext_port_speed_p = %d\n", __func__, *is_ext_port_speed);
    return 0;
}

uint8_t hal_brx_port_speed_convert_bitmap_to_capability(uint32_t bitmap,
                                                        kq_port_speed_capability_t *cap)
{
    std::memset(cap, 0, sizeof(*cap));
    for (size_t i = 0; i < k_legacy_bit.size(); i++) {
        int8_t bit = k_legacy_bit[i];
        // The index is the capability flag and the value the bit to test: bitmap 0x1000 has bit 12
        // set, which sits at index 10, so flag 10 is set. The check for -1 also keeps the shift
        // valid.
        if (bit >= 0 && (bitmap & (1u << bit))) {
            cap->flag[i] = 1;
        }
    }
    // All ones has set each mapped flag in the loop already; the auto flag has no bit of its own
    // and is added here.
    if (bitmap == HAL_BRX_PORT_SPEED_AUTO) {
        cap->flag[KQ_PORT_SPEED_AUTO] = 1;
    }
    return 1;
}

uint8_t hal_brx_port_speed_ext_form(uint32_t bitmap)
{
    return (bitmap & HAL_BRX_PORT_SPEED_EXT_BIT) != 0 && bitmap != HAL_BRX_PORT_SPEED_AUTO;
}

int32_t hal_brx_port_speed_get(const struct hal_brx_port_info_entry *port)
{
    kq_port_rate_bitmask_t rate{};
    uint32_t is_ext = 0;
    // A return of 0 is not enough, since auto and a lone bit 31 also succeed; only is_ext tells
    // that rate holds something.
    if (hal_brx_port_rate_convert_bitmap(port->init_speed, &is_ext, &rate) == 0 && is_ext == 1) {
        return top_speed(k_rate_top, rate.flag);
    }
    if (hal_brx_port_speed_ext_form(port->init_speed)) {
        /* extended form without a known rate: its bit 31 is no legacy 50G */
        return -1;
    }
    kq_port_speed_capability_t cap{};
    hal_brx_port_speed_convert_bitmap_to_capability(port->init_speed, &cap);
    // Auto arrives here with all mapped flags set and so reports 100000, the first row. A bitmap
    // of 0 sets no flag and reports -1.
    return top_speed(k_legacy_top, cap.flag);
}

}  // extern "C"
