// The NVE tunnel: the one SDK tunnel every VXLAN logical VPN shares, created
// with the first logical VPN, moved to a new source IP, given a TTL and
// attribute updates, destroyed with the last logical VPN.
#pragma once

#include "hal_brx_vpn.h"
#include "core/hal_brx_status.h"

extern "C" {

// SDK id of the NVE tunnel; kept after the tunnel is destroyed.
extern uint32_t hal_brx_nve_tunnel_id;

// Joins lvpn to the NVE tunnel, creating the tunnel on first use; the
// tunnel or NULL (nothing left behind).
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Moves the tunnel's source IP to lvpn's; 1 done (or no tunnel), 0 when the
// SDK refused: lvpn then leaves the tunnel with its next hops and VNI map.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_sip_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// lvpn leaves the tunnel; the last user destroys it.
void hal_brx_vpn_tunnel_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, hal_brx_vpn_tunnel_entry *tunnel);

hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_key(hal_brx_backend *backend, const hal_brx_vpn_tunnel_key *key);
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_id(hal_brx_backend *backend, uint32_t tunnel_id);
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_type(hal_brx_backend *backend, uint32_t ln_type);

// Raises the tunnel's TTL (it never decreases); 0 when the chip refused it
// (the stored TTL stays, so the next call sets it again).
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_ttl_set(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel, uint8_t ttl);
// Stores vlan_proto in lvpn and re-programs the decapsulation VLAN tag mode.
void hal_brx_vpn_tunnel_attr_update(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t vlan_proto);
// Slot 315: the reserved-bits mode of the shared tunnel.
void hal_brx_vxlan_tunnel_rsvd_fields_ignore_attr_update(hal_brx_backend *backend, uint8_t value);

// The tunnel's attribute record for lvpn.
void hal_brx_vpn_tunnel_attr_build(hal_brx_backend *backend, const hal_brx_vpn_tunnel_entry *tunnel,
                                   const hal_brx_logical_vpn *lvpn, kq_tunnel_attribute_t *attr);
bool hal_brx_tunnel_attr_changed(const kq_tunnel_attribute_t *a, const kq_tunnel_attribute_t *b);
uint32_t hal_brx_convert_ethertype_to_kq_vlan_tag_mode(uint32_t ethertype);
// lvpn's source IP in SDK form: its anycast IP when set, else its local IP.
void hal_brx_vpn_lvpn_sip_get(const hal_brx_logical_vpn *lvpn, kq_ip_addr_t *out);
bool hal_brx_vpn_sip_equal(const kq_ip_addr_t *a, const kq_ip_addr_t *b);

} // extern "C"
