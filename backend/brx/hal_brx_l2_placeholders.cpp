// Functions the layer-2 bridges and VLAN database call before their own
// modules exist: each does the least its caller needs.
#include "hal_brx_l2_placeholders.h"

#include <kq_rm.h>

#include "hal_brx_l2_member.h"
#include "hal_brx_sdk_resource_tables.h"


// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members.
void hal_brx_bond_members_walk(hal_brx_backend *, uint32_t, hal_brx_bond_member_walk_fn, void *) {}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members, so none is up.
hal_brx_port_info_entry *hal_brx_bond_any_oper_up_member_get(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond record keeps frame types yet.
kq_vlan_frame_types_t *hal_brx_bond_accptd_frm_types_get(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists yet.
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_key(hal_brx_backend *, uint8_t, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists yet.
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_id(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(bridge VNI mapping): without a logical VPN there is nothing to map.
uint8_t __hal_brx_bridge_vpn_map_set(hal_brx_backend *, uint32_t, uint32_t, hal_brx_logical_vpn *, uint32_t *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(bridge VNI mapping): without a logical VPN there is nothing to unmap.
uint8_t __hal_brx_bridge_vpn_map_unset(hal_brx_backend *, uint32_t, uint32_t, hal_brx_logical_vpn *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(bridge VNI mapping): without a logical VPN there is nothing to detach.
uint8_t hal_brx_bridge_vpn_unset(hal_brx_backend *, uint32_t, uint32_t, hal_brx_logical_vpn *)
{
    return 1;
}
