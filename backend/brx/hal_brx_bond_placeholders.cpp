// Placeholders for the services of other modules that bonds call before
// those modules build them; the rule is in hal_brx_chip_placeholders.h.
#include "hal_brx_bond.h"
#include "hal_brx_if.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(multihoming filters of bonds): no bond has BUM filters yet.
uint8_t hal_brx_bond_member_evpn_mh_bum_sync(hal_brx_backend *, hal_brx_if_t *, hal_brx_if_t *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(interface MAC user database): no bond MAC is moved to
// a backup next hop yet, so a bond's carrier change moves nothing.
uint8_t hal_brx_if_carrier_event_process(hal_brx_backend *, hal_brx_if_t *, uint8_t)
{
    return 1;
}

} // extern "C"
