// Work the VXLAN logical networks call before its builders land; each
// definition does the least its caller needs.
#include "hal_brx_vpn_placeholders.h"

#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_tunnel.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(statistics core): VNI statistics are off.
bool hal_brx_stats_is_vni_enabled(void)
{
    return false;
}

// HAL_BRX_PLACEHOLDER(layer-2 multicast and VNI): the bridge record is not
// touched; the VNI follows the VLAN's decapsulation tag mode and is mapped
// to the VLAN (the bridge's own for VLAN 0) when the bridge has it.
uint8_t hal_brx_bridge_vpn_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t vlan_proto,
                               hal_brx_logical_vpn *lvpn, uint32_t, uint32_t *)
{
    if (!lvpn)
        return 0;
    lvpn->bridge_id = bridge_id;
    hal_brx_vpn_tunnel_attr_update(backend, lvpn, vlan_proto);
    if (!vlan) {
        const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
        vlan = b ? b->bridge_vlan : 0;
    }
    if (!is_valid_vlan(vlan) || !hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan)))
        return 1;
    return hal_brx_vpn_map_set(backend, lvpn, bridge_id, vlan);
}

// HAL_BRX_PLACEHOLDER(table dumps): the seven tables print no entries yet.
void hal_brx_logical_vpn_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_tunnel_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_decap_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_port_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
