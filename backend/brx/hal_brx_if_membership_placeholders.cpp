// Placeholders of the bond, multihoming and overlay services the membership
// operation calls before their modules build them (see
// hal_brx_chip_placeholders.h for the rule).  No bond key gets this far yet:
// a bond has no record, so its key is refused before any of these.
#include "hal_brx_if_membership.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(multihoming interface handlers): no backup next hop is programmed yet.
bool hal_brx_if_evpn_mh_bond_redirect_handler(hal_brx_backend *, hal_brx_if_t *, uint32_t, uint32_t, uint32_t)
{
    return true;
}

// HAL_BRX_PLACEHOLDER(multihoming interface handlers): no BUM filter is programmed yet.
bool hal_brx_if_evpn_mh_block_bum_handler(hal_brx_backend *, hal_brx_if_t *, uint8_t)
{
    return true;
}

// HAL_BRX_PLACEHOLDER(multihoming interface handlers): no split-horizon filter is programmed yet.
bool hal_brx_if_evpn_mh_sph_filter_handler(hal_brx_backend *, hal_brx_if_t *, const uint32_t *, const uint32_t *)
{
    return true;
}

} // extern "C"
