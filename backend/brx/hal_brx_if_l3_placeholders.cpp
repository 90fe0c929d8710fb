// Placeholders of the layer-3 services the membership operation, its removal
// and the layer-3 queries call before the routing module builds them (see
// hal_brx_chip_placeholders.h for the rule).
#include <hash_table.h>

#include "hal_brx_if_membership.h"
#include "hal_brx_l3.h"
#include "hal_brx_reset.h"

extern "C" {

// What the deferred-deletion placeholder answers: 0 nothing pending.  Tests
// set it to stand in for a router interface whose deletion still waits.
uint8_t hal_brx_l3_intf_del_pending_answer = 0;

// HAL_BRX_PLACEHOLDER(layer-3 routing): no virtual MAC is installed yet.
void vmacs_del(hal_brx_backend *, hal_brx_if_t *, hash_table_t *, uint8_t) {}

// HAL_BRX_PLACEHOLDER(layer-3 routing): no SVI has VLAN controls yet.
uint8_t hal_brx_svi_vlan_control_update(hal_brx_backend *, hal_brx_if_t *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(layer-3 routing): no policy-routing table exists yet.
bool hal_brx_is_pbr_tableid(hal_brx_backend *, uint32_t)
{
    return false;
}

// HAL_BRX_PLACEHOLDER(layer-3 routing): no VXLAN bridge suppresses its SVI's
// router interface yet.
bool hal_brx_svi_vxlan_bridge_rif_suppress_cfg_get(hal_brx_backend *, uint32_t, uint32_t)
{
    return false;
}

// HAL_BRX_PLACEHOLDER(layer-3 deferred deletion): no RIF waits for a
// deferred delete yet, unless a test says so.
hal_brx_l3_intf_pending *hal_brx_l3_intf_del_pending_get(hal_brx_backend *, kq_router_interface_t)
{
    return hal_brx_l3_intf_del_pending_answer
               ? reinterpret_cast<hal_brx_l3_intf_pending *>(&hal_brx_l3_intf_del_pending_answer)
               : nullptr;
}

} // extern "C"

HAL_BRX_RESET_TO_START(hal_brx_l3_intf_del_pending_answer);
