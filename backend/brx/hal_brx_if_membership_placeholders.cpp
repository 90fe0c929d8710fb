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

// HAL_BRX_PLACEHOLDER(bond records): no bond exists, so it has no sub-interface to make.
hal_brx_if_t *hal_brx_bond_ifp_find_create(hal_brx_backend *, uint32_t, uint32_t, uint16_t, uint16_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members to replay on.
uint8_t hal_brx_bond_members_vlan_membership_config(hal_brx_backend *, const hal_if_key *, uint32_t, const uint8_t *,
                                                    uint32_t, int32_t, uint32_t, uint32_t,
                                                    const hal_bridge_vlan_info *, const uint8_t *, uint32_t, uint32_t,
                                                    int32_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members to clear.
uint8_t hal_brx_bond_members_vlan_membership_unconfig(hal_brx_backend *, const hal_if_key *, const uint8_t *, uint32_t,
                                                      int32_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(bond records): the bond module keeps no lag-info table yet.
void hal_brx_bond_lag_info_walk(hal_brx_backend *, hal_brx_bond_lag_info_walk_fn, void *) {}

// HAL_BRX_PLACEHOLDER(bond create and destroy): no bond is redirected to a peer yet.
uint8_t hal_brx_bond_peerbond_del(hal_brx_backend *, uint32_t, uint32_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical network has local interfaces yet.
uint8_t hal_brx_ln_egress_mask_set(hal_brx_backend *, const hal_if_key *, hash_table_t *)
{
    return 1;
}

} // extern "C"
