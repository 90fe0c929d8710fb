// Functions the layer-2 bridges and VLAN database call before their own
// modules exist: each does the least its caller needs.
#include "hal_brx_l2_placeholders.h"

#include <kq_rm.h>

#include "hal_brx_l2_member.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_sdk_resource_tables.h"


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

// HAL_BRX_PLACEHOLDER(bridge VNI mapping): the bridge record is not touched;
// the VNI is unmapped from the VLAN (its mapped VLAN when none is named).
uint8_t hal_brx_bridge_vpn_unset(hal_brx_backend *backend, uint32_t, uint32_t vlan, hal_brx_logical_vpn *vpn)
{
    if (vpn)
        hal_brx_vpn_map_unset(backend, vpn, vlan ? vlan : hal_brx_logical_vpn_mapped_vid_get(backend, vpn));
    return 1;
}
