// Functions the layer-2 bridges and VLAN database call whose own work comes
// later; each definition (hal_brx_l2_placeholders.cpp) does the least its
// caller needs and says what builds it.
#pragma once

#include <cstdint>

#include <hal_if.h>

#include "hal_brx_if.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2_stg.h"
#include "hal_brx_l2_vpn.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_logical_vpn;
struct hal_brx_l3_intf_t;

// Routing: SVIs and router interfaces waiting for deletion.
uint32_t hal_brx_svi_l3_if_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t *mtu,
                               uint8_t *mac);
bool hal_brx_l3_intf_del_pending_for_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint8_t hal_brx_svi_del(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t bridge_id);

// Membership removal of an interface.
uint8_t hal_brx_vlan_if_membership_unconfig(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                            const uint8_t *mac, uint32_t old_bridge_id, int32_t old_bond_id,
                                            uint32_t *error);

} // extern "C"
