// Inside the layer-2 module: its data block, and the number pools held in
// byte-array bit sets (a set bit is a free number).  Every pool operation
// ignores a number beyond the bits the pool holds, so no caller can write
// outside its bytes.
#pragma once

#include <cstdint>

#include <hash_table.h>

#include "interface/hal_brx_if.h"
#include "hal_brx_l2.h"
#include "interface/hal_brx_vlan_util.h"

namespace hal_brx {

// Bit operations ignore a number beyond the bytes of the pool.
inline bool pool_test(const hal_brx_bmp &pool, uint32_t n)
{
    return hal_brx_bmp_bit_test(pool, n);
}
inline void pool_set(hal_brx_bmp &pool, uint32_t n)
{
    hal_brx_bmp_bit_set(pool, n);
}
inline void pool_clear(hal_brx_bmp &pool, uint32_t n)
{
    hal_brx_bmp_bit_clear(pool, n);
}
// The lowest set bit; -1 when none.
inline int32_t pool_first_set(const hal_brx_bmp &pool)
{
    return hal_brx_bmp_first_set(pool);
}

} // namespace hal_brx
