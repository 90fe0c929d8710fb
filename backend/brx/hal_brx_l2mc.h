// Layer-2 multicast (L2MC) module (HAL_BRX_MODULE_L2MC).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(l2mc, l2mc, hal_brx_module_chip_ops, void);

struct hal_bridge_vlan_info;
struct hal_if_key;
// Called when a bond member joins or leaves: the layer-2 multicast groups
// reach the bond through its LAG, so nothing changes.
void hal_brx_l2mc_group_update_for_bond(hal_brx_backend *backend, uint32_t bridge_id,
                                        const struct hal_bridge_vlan_info *bvinfo, const struct hal_if_key *key);

} // extern "C"
