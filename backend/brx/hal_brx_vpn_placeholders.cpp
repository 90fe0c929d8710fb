// Work the VXLAN logical networks call before its builders land; each
// definition does the least its caller needs.
#include "hal_brx_vpn_placeholders.h"

#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_tunnel.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no flood container is made, so binding succeeds with no SDK call.
uint8_t __hal_brx_vpn_flood_group_map_set(hal_brx_backend *, hal_brx_logical_vpn *, uint32_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no flood container is bound, so nothing is unbound.
void __hal_brx_vpn_flood_group_map_unset(hal_brx_backend *, hal_brx_logical_vpn *) {}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no flood list is kept, so the push succeeds with no SDK call.
uint8_t hal_brx_vpn_flood_group_push(hal_brx_backend *, hal_brx_logical_vpn *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): flood-group members are not kept (slot 166 answers 1).
uint8_t hal_brx_vpn_tunnel_flood_nexthop_set(hal_brx_backend *, hal_brx_logical_vpn *, const hal_tunnel *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): flood-group members are not kept.
uint8_t hal_brx_vpn_tunnel_flood_nexthop_unset(hal_brx_backend *, hal_brx_logical_vpn *, const hal_tunnel *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): remote VTEP next hops are not stored; the set succeeds.
uint8_t hal_brx_vpn_tunnel_nexthop_set(hal_brx_backend *, hal_brx_logical_vpn *, const hal_tunnel *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): remote VTEP next hops are not stored; nothing to unset.
void hal_brx_vpn_tunnel_nexthop_unset(hal_brx_backend *, hal_brx_logical_vpn *, const hal_tunnel *, uint8_t) {}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no next hop is ever stored, so none is freed.
uint8_t hal_brx_vpn_tunnel_nexthop_cleanup(hal_brx_backend *, hal_brx_logical_vpn *, void *, uint8_t, bool)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): no remote VTEP has a next hop.
bool hal_brx_vpn_tunnel_nexthop_user_get(hal_brx_backend *, hal_brx_logical_vpn *, const kq_ip_addr_t *, hal_tunnel *)
{
    return false;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): GRE tunnels are not built; the set fails.
uint8_t hal_brx_gre_tunnel_set(hal_brx_backend *, const hal_tunnel *, uint8_t)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): GRE tunnels are not built; nothing to unset.
uint8_t hal_brx_gre_tunnel_unset(hal_brx_backend *, const hal_tunnel *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): the logical-network dump prints nothing yet.
void hal_brx_logical_network_info_dump(hal_brx_backend *, FILE *) {}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): the VNI statistics poll reads nothing yet.
void hal_brx_logical_vpn_poll_stats(hal_brx_backend *) {}

// HAL_BRX_PLACEHOLDER(statistics core): VNI statistics are off.
bool hal_brx_stats_is_vni_enabled(void)
{
    return false;
}


} // extern "C"
