// VXLAN decapsulation rules: one SDK rule per outer-address key, shared by
// every (VNI, remote VTEP) user that needs it, with a flow counter of its
// own.
#pragma once

#include <hal_ln.h>
#include "core/hal_brx_status.h"

#include "hal_brx_vpn.h"

extern "C" {

// The tunnel's rule exists afterwards: 1; 0 otherwise ("ERR invalid VPN"
// without a logical VPN).
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_decap_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel);
void hal_brx_vpn_decap_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel);
void hal_brx_vpn_decap_key_make(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const kq_ip_addr_t *local_ip,
                                const kq_ip_addr_t *remote_ip, kq_tunnel_decap_key_t *key, const hal_tunnel *tunnel);
hal_brx_vpn_decap_entry *hal_brx_vpn_decap_find_by_key(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                       const kq_tunnel_decap_key_t *key);
// A created rule, not yet in the table; none when the chip refuses the rule
// or its counter (a chip out of counters gets the rule uncounted).
hal_brx_vpn_decap_entry *hal_brx_vpn_decap_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                 const kq_tunnel_decap_key_t *key);
void hal_brx_vpn_decap_free(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, hal_brx_vpn_decap_entry *entry);
// Takes lvpn's VNI out of every rule, destroying each rule it was the last
// user of: a VNI that leaves the NVE tunnel holds no rule naming it.
void hal_brx_vpn_decap_users_release(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// A daemon IPv4 address (network order) in SDK form.
void hal_brx_vpn_ipv4_addr_to_hw(const uint32_t *ipv4, kq_ip_addr_t *out);

} // extern "C"
