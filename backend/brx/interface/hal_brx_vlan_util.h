// Small helpers every layer-2 file shares: the VLAN number spaces, the
// daemon's 4096-bit VLAN sets and per-VLAN nibble arrays, byte-array bit
// sets (pools, programmed-VLAN bitmaps) and interface key makers.
//
// None of them writes outside its array: a VLAN or bit number beyond what
// the array holds is ignored by the writers and reads as 0 / false, so a bad
// number from the daemon cannot corrupt a neighbouring record.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <hal_if.h>

#include "utils/hal_brx_alloc.h"

extern "C" {

// Internal VLANs (given to bridges for which the daemon names no VLAN) run
// from vlan_int_min to vlan_int_max, 3725..3999 at start; the layer-2 module
// owns them and slot 134 moves them.
extern uint16_t vlan_int_min;
extern uint16_t vlan_int_max;
// The internal VLAN reserved for routed ports, HAL_BRX_VLAN_NONE until the
// layer-2 module takes one.
extern uint32_t hal_brx_l3_port_reserved_vlan;

// A byte-array bit set: bit i is bit i%8 of byte i/8; the bytes hold
// (nbits + 7) / 8 * 8 bits.
struct hal_brx_bmp {
    int32_t nbits;
    uint8_t *bits;
};

} // extern "C"

// VLAN numbers.
#define HAL_BRX_VLAN_NONE 0xffffu          // "no VLAN" in 16-bit fields and table slots
#define HAL_BRX_VLAN_ID_MAX 4095u          // last 802.1Q VLAN
#define HAL_BRX_PORT_VLAN_MIN 4100u        // one VLAN per routed port
#define HAL_BRX_PORT_VLAN_MAX 4616u
#define HAL_BRX_DUMMY_VLAN_MIN 5000u       // forwarding domains of routed interfaces
#define HAL_BRX_DUMMY_VLAN_MAX 8999u
#define HAL_BRX_VLAN_ALL_MAX 8999u         // largest VLAN any table takes
#define HAL_BRX_VLAN_SLOTS 9000u           // slots of a table indexed by VLAN
// Bytes of a per-VLAN nibble array (VLANs 1..4096).
#define HAL_BRX_VID_NIBBLE_BYTES 2048u
#define HAL_BRX_VID_NIBBLE_VLAN_MAX 4096

// --- VLAN number spaces ----------------------------------------------------

inline bool hal_brx_vlan_id_is_valid(uint32_t v) { return v >= 1 && v <= HAL_BRX_VLAN_ID_MAX; }
inline bool hal_brx_vlan_is_internal(uint32_t v) { return v >= vlan_int_min && v <= vlan_int_max; }
inline bool hal_brx_vlan_is_port_vlan(uint32_t v) { return v >= HAL_BRX_PORT_VLAN_MIN && v <= HAL_BRX_PORT_VLAN_MAX; }
inline bool hal_brx_vlan_is_dummy(uint32_t v) { return v >= HAL_BRX_DUMMY_VLAN_MIN && v <= HAL_BRX_DUMMY_VLAN_MAX; }
inline bool hal_brx_vlan_is_l3_port_reserved(uint32_t v) { return v == hal_brx_l3_port_reserved_vlan; }
inline bool hal_brx_vlan_is_port_or_dummy(uint32_t v) { return hal_brx_vlan_is_port_vlan(v) || hal_brx_vlan_is_dummy(v); }
inline bool hal_brx_vlan_is_usable(uint32_t v) { return hal_brx_vlan_id_is_valid(v) || hal_brx_vlan_is_port_or_dummy(v); }
// A VLAN a table indexed by VLAN (HAL_BRX_VLAN_SLOTS slots) can take.
inline bool hal_brx_vlan_fits_table(uint32_t v) { return v <= HAL_BRX_VLAN_ALL_MAX; }

// --- Small predicates -------------------------------------------------------

inline bool hal_brx_bond_id_is_valid(int32_t id) { return id != -1; }
inline bool hal_brx_bridge_id_is_set(uint32_t id) { return id != 0; }
inline bool hal_brx_is_nonzero(uint64_t x) { return x != 0; }

// --- 4096-bit VLAN sets of the daemon's records -------------------------------
// VLAN v is bit v%64 of word v/64.

using hal_brx_vid_set_t = uint64_t[64];

inline bool hal_brx_vid_bmp_test(uint32_t v, const hal_brx_vid_set_t &set)
{
    return v <= HAL_BRX_VLAN_ID_MAX && ((set[v / 64] >> (v % 64)) & 1u);
}

inline void hal_brx_vid_bmp_set(uint32_t v, hal_brx_vid_set_t &set)
{
    if (v <= HAL_BRX_VLAN_ID_MAX)
        set[v / 64] |= uint64_t{1} << (v % 64);
}

inline void hal_brx_vid_bmp_clear(uint32_t v, hal_brx_vid_set_t &set)
{
    if (v <= HAL_BRX_VLAN_ID_MAX)
        set[v / 64] &= ~(uint64_t{1} << (v % 64));
}

// The first set VLAN at or after start (up to 4095); end when there is none.
inline uint32_t hal_brx_vid_bmp_next(const hal_brx_vid_set_t &set, uint32_t end, uint32_t start)
{
    for (uint32_t w = start / 64; start <= HAL_BRX_VLAN_ID_MAX && w < 64; ++w) {
        uint64_t bits = set[w];
        if (w == start / 64)
            bits &= ~uint64_t{0} << (start % 64);
        if (bits)
            return w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
    }
    return end;
}

// --- Per-VLAN nibble arrays ---------------------------------------------------
// VLAN v (1..4096) is the low nibble of byte (v-1)/2 when v is odd, the high
// nibble when v is even; the low three bits are a forwarding state.

inline void hal_brx_vid_nibble_set(uint8_t *array, int32_t v, uint8_t value)
{
    if (!array || v <= 0 || v > HAL_BRX_VID_NIBBLE_VLAN_MAX)
        return;
    uint8_t &b = array[(v - 1) / 2];
    const uint8_t nib = value & 0xfu;
    b = (v & 1) ? static_cast<uint8_t>((b & 0xf0u) | nib) : static_cast<uint8_t>((b & 0x0fu) | (nib << 4));
}

inline uint8_t hal_brx_vid_nibble_get(const uint8_t *array, int32_t v)
{
    if (!array || v <= 0 || v > HAL_BRX_VID_NIBBLE_VLAN_MAX)
        return 0;
    const uint8_t b = array[(v - 1) / 2];
    return (v & 1) ? (b & 0xfu) : static_cast<uint8_t>(b >> 4);
}

inline uint8_t hal_brx_vid_nibble_state_get(const uint8_t *array, int32_t v)
{
    return hal_brx_vid_nibble_get(array, v) & 0x7u;
}

// --- Byte-array bit sets --------------------------------------------------------

// {n, zeroed (n+7)/8 bytes}; out of memory is fatal (the allocation wrapper).
inline hal_brx_bmp hal_brx_bmp_alloc(int32_t nbits)
{
    hal_brx_bmp b{};
    b.nbits = nbits > 0 ? nbits : 0;
    b.bits = HAL_BRX_CALLOC_OF(uint8_t, (static_cast<size_t>(b.nbits) + 7) / 8);
    return b;
}

inline void hal_brx_bmp_free(hal_brx_bmp &bmp)
{
    free(bmp.bits);
    bmp.bits = nullptr;
    bmp.nbits = 0;
}

// Bits the bytes of the set hold (a multiple of 8, at least nbits).
inline uint32_t hal_brx_bmp_capacity(const hal_brx_bmp &bmp)
{
    return bmp.bits && bmp.nbits > 0 ? (static_cast<uint32_t>(bmp.nbits) + 7) / 8 * 8 : 0;
}

inline void hal_brx_bmp_bit_set(hal_brx_bmp &bmp, uint32_t i)
{
    if (i < hal_brx_bmp_capacity(bmp))
        bmp.bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

inline void hal_brx_bmp_bit_clear(hal_brx_bmp &bmp, uint32_t i)
{
    if (i < hal_brx_bmp_capacity(bmp))
        bmp.bits[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
}

inline bool hal_brx_bmp_bit_test(const hal_brx_bmp &bmp, uint32_t i)
{
    return i < hal_brx_bmp_capacity(bmp) && ((bmp.bits[i / 8] >> (i % 8)) & 1u);
}

// The lowest set bit, scanning whole bytes while byte index x 8 is below the
// bit count; -1 when none is set.  Pools take their lowest free number.
inline int32_t hal_brx_bmp_first_set(const hal_brx_bmp &bmp)
{
    if (!bmp.bits)
        return -1;
    for (int32_t byte = 0; byte * 8 < bmp.nbits; ++byte)
        if (bmp.bits[byte])
            return byte * 8 + std::countr_zero(static_cast<unsigned>(bmp.bits[byte]));
    return -1;
}

// --- Interface key makers ---------------------------------------------------------
// Each zeroes the whole 24-byte key (tables hash all of it); nothing when out
// is null.

inline void hal_brx_if_key_make(uint32_t type, uint32_t id, uint32_t word2, uint32_t inner, hal_if_key *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof(*out));
    out->type = type;
    out->id = id;
    out->ext_vlan = word2;
    out->inner_vlan = inner;
}

inline void hal_brx_port_if_key_init(uint32_t port, uint32_t ext_vlan, uint32_t inner_vlan, hal_if_key *out)
{
    hal_brx_if_key_make(HAL_IF_TYPE_PORT, port, ext_vlan, inner_vlan, out);
}

inline void hal_brx_bond_if_key_make(uint32_t bond_id, uint32_t ext_vlan, uint32_t inner_vlan, hal_if_key *out)
{
    hal_brx_if_key_make(HAL_IF_TYPE_BOND, bond_id, ext_vlan, inner_vlan, out);
}

extern "C" {
}
