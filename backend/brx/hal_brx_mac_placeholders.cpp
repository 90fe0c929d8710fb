// What the MAC table asks of parts of the backend built later: each
// definition does the least its caller needs and says what builds it.
#include "hal_brx_l2_fdb.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(multihoming MAC table): no MAC has multihoming users, so none is kept.
uint8_t hal_brx_l2_mac_process(hal_brx_backend *, hal_brmac *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(multihoming MAC table): no MAC is kept, so none is found.
uint8_t hal_brx_l2_mac_find(hal_brx_backend *, const hal_brmac_key *, hal_brx_l2_mac **out)
{
    if (out)
        *out = nullptr;
    return 0;
}

// HAL_BRX_PLACEHOLDER(interface MAC user database): no bond is redirected to a backup next hop.
uint8_t hal_brx_if_backup_nexthop_is_active(hal_brx_backend *, hal_brx_if_t *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(interface MAC user database): no bond is redirected to a backup next hop.
uint8_t hal_brx_if_mac_user_db_backup_active(hal_brx_backend *, const hal_if_key *)
{
    return 0;
}

} // extern "C"
