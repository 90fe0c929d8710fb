// The shared layer-2 helpers: VLAN number spaces, 4096-bit VLAN sets, nibble
// arrays, byte-array bit sets and key makers.  Every writer must stay inside
// its array whatever number it is handed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/core/hal_brx_reset.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "backend/brx/interface/hal_brx_if_keys.h"

namespace {

// Each test starts and ends with a library reset because the tests change global state and don't
// put it back: NumberSpaces leaves a moved internal range and a new reserved VLAN behind.
class VlanUtil : public ::testing::Test {
protected:
    void SetUp() override { hal_brx_library_reset(); }
    void TearDown() override { hal_brx_library_reset(); }
};

TEST_F(VlanUtil, NumberSpaces)
{
    // Expected answers for one number. Internal VLANs are also valid ones, as 3725 shows, while
    // port and dummy numbers are not valid yet still usable. The rows sit on both sides of each
    // edge, including the gaps 4096 to 4099 and 4617 to 4999, which belong to no space.
    struct row {
        uint32_t v;
        bool valid, internal, port, dummy, usable;
    };
    const row rows[] = {
        {0, false, false, false, false, false},      {1, true, false, false, false, true},
        {3724, true, false, false, false, true},     {3725, true, true, false, false, true},
        {3999, true, true, false, false, true},      {4095, true, false, false, false, true},
        {4096, false, false, false, false, false},   {4099, false, false, false, false, false},
        {4100, false, false, true, false, true},     {4616, false, false, true, false, true},
        {4617, false, false, false, false, false},   {4999, false, false, false, false, false},
        {5000, false, false, false, true, true},     {8999, false, false, false, true, true},
        {9000, false, false, false, false, false},   {0xffff, false, false, false, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(r.valid, hal_brx_vlan_id_is_valid(r.v));
        EXPECT_EQ(r.internal, hal_brx_vlan_is_internal(r.v));
        EXPECT_EQ(r.port, hal_brx_vlan_is_port_vlan(r.v));
        EXPECT_EQ(r.dummy, hal_brx_vlan_is_dummy(r.v));
        EXPECT_EQ(r.port || r.dummy, hal_brx_vlan_is_port_or_dummy(r.v));
        EXPECT_EQ(r.usable, hal_brx_vlan_is_usable(r.v));
        // This check is only an upper bound, so it accepts numbers that are not usable, such as 0
        // and 4617.
        EXPECT_EQ(r.v <= 8999, hal_brx_vlan_fits_table(r.v));
    }
    // The internal range and the reserved routed-port VLAN follow their
    // globals.
    vlan_int_min = 3800;
    // 3725 counted as internal in the table above and drops out once the range moves. The upper
    // bound is inclusive, so 3810 is still inside.
    vlan_int_max = 3810;
    EXPECT_FALSE(hal_brx_vlan_is_internal(3725));
    EXPECT_TRUE(hal_brx_vlan_is_internal(3810));
    EXPECT_FALSE(hal_brx_vlan_is_l3_port_reserved(3725));
    // 3725 now lies outside the internal range, so this match can come from the reserved global
    // alone.
    hal_brx_l3_port_reserved_vlan = 3725;
    EXPECT_TRUE(hal_brx_vlan_is_l3_port_reserved(3725));
}

TEST_F(VlanUtil, VlanSetStaysInsideItsWords)
{
    // Guard words on both sides of the set: a write that runs off either end changes one of the
    // two patterns checked below.
    struct {
        uint64_t before = 0x5555;
        hal_brx_vid_set_t set = {};
        uint64_t after = 0x7777;
    } g;
    // An empty set gives back the end argument, not -1 as hal_brx_bmp_first_set does.
    EXPECT_EQ(4096u, hal_brx_vid_bmp_next(g.set, 4096, 0));
    // The first and last bits, plus the pair on either side of a 64-bit boundary.
    for (uint32_t v : {0u, 63u, 64u, 4095u})
        hal_brx_vid_bmp_set(v, g.set);
    for (uint32_t v : {4096u, 9000u, 0xffffffffu}) {
        hal_brx_vid_bmp_set(v, g.set);
        EXPECT_FALSE(hal_brx_vid_bmp_test(v, g.set)) << v;
        hal_brx_vid_bmp_clear(v, g.set);
    }
    EXPECT_EQ(0x5555u, g.before);
    EXPECT_EQ(0x7777u, g.after);
    EXPECT_TRUE(hal_brx_vid_bmp_test(63, g.set));
    EXPECT_FALSE(hal_brx_vid_bmp_test(62, g.set));
    // next: at or after start, across words, end when none is left.
    EXPECT_EQ(0u, hal_brx_vid_bmp_next(g.set, 4096, 0));
    EXPECT_EQ(63u, hal_brx_vid_bmp_next(g.set, 4096, 1));
    EXPECT_EQ(64u, hal_brx_vid_bmp_next(g.set, 4096, 64));
    EXPECT_EQ(4095u, hal_brx_vid_bmp_next(g.set, 4096, 65));
    EXPECT_EQ(4096u, hal_brx_vid_bmp_next(g.set, 4096, 4096));
    hal_brx_vid_bmp_clear(4095, g.set);
    // With 4095 cleared nothing is set from 65 on, and a start already past the end still yields
    // the end, 7, not the start.
    EXPECT_EQ(7u, hal_brx_vid_bmp_next(g.set, 7, 65));
}

TEST_F(VlanUtil, NibblesShareBytesAndStayInsideTheArray)
{
    // Two spare zero bytes follow the array and must still be zero at the end.
    std::array<uint8_t, HAL_BRX_VID_NIBBLE_BYTES + 2> mem{};
    uint8_t *array = mem.data();
    hal_brx_vid_nibble_set(array, 1, 0x3);
    // VLAN v uses nibble v - 1: odd numbers take the low half of a byte, even ones the high half.
    // VLANs 1 and 2 therefore share byte 0, and 0x3 with 0xa gives 0xa3.
    hal_brx_vid_nibble_set(array, 2, 0xfa); // only the low four bits are kept
    EXPECT_EQ(0xa3u, array[0]);
    EXPECT_EQ(0x3u, hal_brx_vid_nibble_get(array, 1));
    EXPECT_EQ(0xau, hal_brx_vid_nibble_get(array, 2));
    // The state getter drops the nibble's top bit: 0xa is binary 1010 and reads as 2.
    EXPECT_EQ(0x2u, hal_brx_vid_nibble_state_get(array, 2));
    hal_brx_vid_nibble_set(array, 1, 0);
    EXPECT_EQ(0xa0u, array[0]);
    // 4096 is accepted here, unlike in the VLAN set: nibble 4095 is the high half of byte 2047,
    // the last one.
    hal_brx_vid_nibble_set(array, 4096, 0x9);
    EXPECT_EQ(0x90u, array[2047]);
    // Numbers start at 1, so 0 and -1 have no nibble, and 4097 would fall in the first spare byte.
    for (int32_t v : {0, -1, 4097, 9000}) {
        hal_brx_vid_nibble_set(array, v, 0xf);
        EXPECT_EQ(0u, hal_brx_vid_nibble_get(array, v)) << v;
    }
    EXPECT_EQ(0u, mem[2048]);
    EXPECT_EQ(0u, mem[2049]);
    hal_brx_vid_nibble_set(nullptr, 5, 1);
    EXPECT_EQ(0u, hal_brx_vid_nibble_get(nullptr, 5));
}

TEST_F(VlanUtil, BitSetsIgnoreNumbersBeyondTheirBytes)
{
    // nbits keeps the number asked for, but the limit is the byte count: 8999 / 8 + 1 = 1125 bytes
    // hold 9000 bits, so bit 8999 is accepted although it equals nbits.
    hal_brx_bmp b = hal_brx_bmp_alloc(8999); // 1125 bytes: bits 0..8999
    EXPECT_EQ(8999, b.nbits);
    EXPECT_EQ(-1, hal_brx_bmp_first_set(b));
    hal_brx_bmp_bit_set(b, 8999);
    EXPECT_TRUE(hal_brx_bmp_bit_test(b, 8999));
    // 9000 and 9007 are the first and last bits of the byte just past the end.
    for (uint32_t i : {9000u, 9007u, 1u << 20, 0xffffffffu}) {
        hal_brx_bmp_bit_set(b, i);
        EXPECT_FALSE(hal_brx_bmp_bit_test(b, i)) << i;
        hal_brx_bmp_bit_clear(b, i);
    }
    hal_brx_bmp_bit_set(b, 13);
    hal_brx_bmp_bit_set(b, 700);
    EXPECT_EQ(13, hal_brx_bmp_first_set(b));
    hal_brx_bmp_bit_clear(b, 13);
    EXPECT_FALSE(hal_brx_bmp_bit_test(b, 13));
    EXPECT_EQ(700, hal_brx_bmp_first_set(b));
    hal_brx_bmp_free(b);
    EXPECT_EQ(nullptr, b.bits);
    // A freed (or never made) set reads empty and takes no writes.
    hal_brx_bmp_bit_set(b, 1);
    EXPECT_FALSE(hal_brx_bmp_bit_test(b, 1));
    EXPECT_EQ(-1, hal_brx_bmp_first_set(b));

    // A pool of 275 numbers: the first free is the lowest.
    hal_brx_bmp pool = hal_brx_bmp_alloc(275);
    for (uint32_t i = 0; i < 275; ++i)
        hal_brx_bmp_bit_set(pool, i);
    EXPECT_EQ(0, hal_brx_bmp_first_set(pool));
    // Only 274 stays set. 275 bits are 34 full bytes and 3 bits more, so a scan of full bytes
    // alone would miss it.
    for (uint32_t i = 0; i < 274; ++i)
        hal_brx_bmp_bit_clear(pool, i);
    EXPECT_EQ(274, hal_brx_bmp_first_set(pool));
    hal_brx_bmp_free(pool);
}

TEST_F(VlanUtil, ProgrammedVlanBitmapEndsAtTheLastDummyVlan)
{
    hal_brx_if_t ifp{};
    // The bitmap must be created before numbers are recorded in it, and the destroy call below
    // pairs with this one.
    hal_brx_ifp_pgm_vid_bmp_need_create(nullptr, &ifp);
    hal_brx_ifp_pgm_vid_bmp_set(&ifp, 8999);
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 8999));
    for (uint32_t v : {9000u, 9007u, 65535u, 0xffffffffu}) {
        hal_brx_ifp_pgm_vid_bmp_set(&ifp, v);
        EXPECT_FALSE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, v)) << v;
        hal_brx_ifp_pgm_vid_bmp_unset(&ifp, v);
    }
    // The refused set and unset calls must not have fallen back on the last real bit.
    EXPECT_TRUE(hal_brx_ifp_pgm_vid_bmp_get(&ifp, 8999));
    hal_brx_ifp_pgm_vid_bmp_need_destroy(nullptr, &ifp);
}

TEST_F(VlanUtil, KeyMakersZeroTheWholeKey)
{
    hal_if_key k;
    // The filler makes any byte the key maker leaves unwritten show up in the memcmp, including
    // fields it takes no argument for.
    std::memset(&k, 0xab, sizeof(k));
    hal_brx_port_if_key_init(5, 100, 20, &k);
    hal_if_key want{};
    want.type = HAL_IF_TYPE_PORT;
    want.id = 5;
    want.ext_vlan = 100;
    want.inner_vlan = 20;
    EXPECT_EQ(0, std::memcmp(&want, &k, sizeof(k)));

    std::memset(&k, 0xab, sizeof(k));
    hal_brx_bond_if_key_make(7, 30, 0, &k);
    // Start from zero again, or the inner VLAN 20 of the port key would stay in the expected
    // value.
    want = hal_if_key{};
    want.type = HAL_IF_TYPE_BOND;
    want.id = 7;
    want.ext_vlan = 30;
    EXPECT_EQ(0, std::memcmp(&want, &k, sizeof(k)));

    std::memset(&k, 0xab, sizeof(k));
    hal_brx_if_svi_key_make(10, 3, &k);
    want = hal_if_key{};
    want.type = HAL_IF_TYPE_SVI_BR;
    want.id = 10;
    want.ext_vlan = 3;
    EXPECT_EQ(0, std::memcmp(&want, &k, sizeof(k)));

    // A null destination must be tolerated: there is nothing to compare, and returning without a
    // crash is the whole check.
    hal_brx_port_if_key_init(1, 2, 3, nullptr);
    hal_brx_if_svi_key_make(1, 2, nullptr);
}

} // namespace
