// Interfaces (INTERFACE) module: the standard module record and functions,
// and the interface record's programmed-VLAN bitmap.  The module's own
// initialisation is not built yet.
#include "hal_brx_if.h"

#include "utils/hal_brx_alloc.h"

namespace {
// Defines the interface module through the shared module macro and manages a per-interface bitmap
// of VLANs that is allocated on first need. A null bits pointer means there is no bitmap: the test
// then answers false, and set and unset do nothing, so need_create must run before a set can take
// effect. need_destroy returns the record to that state.
struct if_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_INTERFACE;
    static constexpr const char *word = "if";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(if, if, if_module);

namespace hal_brx {

hal_brx_bmp bmp_alloc(int32_t nbits)
{
    hal_brx_bmp b{};
    b.nbits = nbits;
    // Rounds up to whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes.
    b.bits = HAL_BRX_CALLOC_OF(uint8_t, (static_cast<size_t>(nbits) + 7) / 8);
    return b;
}

void bmp_free(hal_brx_bmp &bmp)
{
    free(bmp.bits);
    // Clearing the pointer makes a repeated free harmless and lets need_create allocate again.
    bmp.bits = nullptr;
    bmp.nbits = 0;
}

} // namespace hal_brx

uint8_t *hal_brx_ifp_pgm_vid_bmp_need_create(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (!ifp->pgm.vid_bmp.bits)
        ifp->pgm.vid_bmp = hal_brx::bmp_alloc(HAL_BRX_IF_PGM_VID_BMP_BITS);
    // The allocation wrapper aborts on exhaustion: the bits are there.
    KESTD_FATAL_ASSERT(ifp->pgm.vid_bmp.bits);
    return ifp->pgm.vid_bmp.bits;
}

void hal_brx_ifp_pgm_vid_bmp_need_destroy(hal_brx_backend *, hal_brx_if_t *ifp)
{
    hal_brx::bmp_free(ifp->pgm.vid_bmp);
}

bool hal_brx_ifp_pgm_vid_bmp_get(const hal_brx_if_t *ifp, uint32_t vlan)
{
    // The bit helpers get no length, so vlan must be below HAL_BRX_IF_PGM_VID_BMP_BITS.
    return ifp->pgm.vid_bmp.bits && hal_brx::bmp_bit_test(ifp->pgm.vid_bmp.bits, vlan);
}

void hal_brx_ifp_pgm_vid_bmp_set(hal_brx_if_t *ifp, uint32_t vlan)
{
    if (ifp->pgm.vid_bmp.bits)
        hal_brx::bmp_bit_set(ifp->pgm.vid_bmp.bits, vlan);
}

void hal_brx_ifp_pgm_vid_bmp_unset(hal_brx_if_t *ifp, uint32_t vlan)
{
    if (ifp->pgm.vid_bmp.bits)
        hal_brx::bmp_bit_clear(ifp->pgm.vid_bmp.bits, vlan);
}

bool hal_brx_ifp_pgm_vid_bmp_exists(const hal_brx_if_t *ifp)
{
    return ifp->pgm.vid_bmp.bits != nullptr;
}

char *hal_brx_if_key_to_str(const struct hal_if_key *key, char *buf, uint32_t)
{
    return hal_if_key_to_str(key, buf);
}
