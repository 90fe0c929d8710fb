// Logical networks (LOGICAL NETWORK) module (HAL_BRX_MODULE_LN): the daemon's
// operations on VXLAN logical networks and their tunnels, the tunnel
// dispatch to VXLAN or GRE, and the printers of the daemon's records and of
// SDK tunnel attributes.
#pragma once

#include <cstdio>
#include "core/hal_brx_status.h"

#include <hal_if.h>
#include <hal_ln.h>
#include <hash_table.h>
#include <kq_api_tunnel.h>

#include "core/hal_brx_module.h"

extern "C" {

// The functions below have C linkage, so the linker matches them by name alone: a definition that
// does not include this header still links after a parameter list has changed here.
struct hal_brx_logical_vpn;

struct hal_brx_ln_module_data {
    uint8_t symmetric_routing_capable;
};

HAL_BRX_MODULE_DECLARE(ln, ln, hal_brx_module_chip_ops, hal_brx_ln_module_data);

// Slots.
void hal_brx_logical_network_info_dump_all(hal_brx_backend *backend, void *unused, FILE *out, uint8_t a, uint8_t b);
void hal_brx_ul_mcast_tunnel_info_dump_all(hal_brx_backend *backend, void *a, void *b);
void hal_brx_logical_network_rsrc_info_dump(hal_brx_backend *backend, void *unused, FILE *out);
void hal_brx_logical_network_poll_stats(hal_brx_backend *backend);
// HAL_BRX_NODISCARD marks a result the caller has to look at. Where one is given up on purpose,
// the logical VPN code passes it to hal_brx::dropped together with a reason.
HAL_BRX_NODISCARD uint8_t hal_brx_vxlan_tnl_nd_punt_update_backend(hal_brx_backend *backend);
// Gives two results, the bool and what is stored through "status". The network is not const, so a
// caller must expect its record to be written to.
HAL_BRX_NODISCARD bool hal_brx_logical_network_set(hal_brx_backend *backend, hal_logical_network *ln, uint32_t *status);
HAL_BRX_NODISCARD bool hal_brx_logical_network_unset(hal_brx_backend *backend, hal_logical_network *ln);
HAL_BRX_NODISCARD bool hal_brx_logical_network_bridge_update(hal_brx_backend *backend, hal_logical_network *ln);
HAL_BRX_NODISCARD bool hal_brx_logical_network_state_update(hal_brx_backend *backend, hal_logical_network *ln);
HAL_BRX_NODISCARD bool hal_brx_logical_network_localip_update(hal_brx_backend *backend, hal_logical_network *ln);
HAL_BRX_NODISCARD bool hal_brx_tunnel_set(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
// Takes the backend and no tunnel, so the answer cannot depend on one tunnel, unlike that of
// hal_brx_tunnel_set.
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_set_per_oif(hal_brx_backend *backend);
HAL_BRX_NODISCARD bool hal_brx_tunnel_unset(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_unset_per_oif(hal_brx_backend *backend);
hash_table_t *hal_brx_logical_network_get_all(hal_brx_backend *backend, hash_table_t *tunnels,
                                              hash_table_t *repl_tunnels);
HAL_BRX_NODISCARD uint8_t hal_brx_ln_local_if_set(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_ln_local_if_del(hal_brx_backend *backend);
HAL_BRX_NODISCARD bool hal_brx_tunnel_flood_group_set(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_set_per_oif(hal_brx_backend *backend);
// Returns uint8_t where hal_brx_tunnel_flood_group_set returns bool: test it for zero or non-zero,
// not against one fixed value.
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_unset(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_flood_group_unset_per_oif(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_ln_egress_mask_set(hal_brx_backend *backend, const hal_if_key *key, hash_table_t *mask);
// From here to hal_brx_acl_cpu_egr_q_need_default_acls the functions take no network or tunnel and
// may have their result ignored, apart from the mask setter just above.
uint8_t hal_brx_ln_egress_mask_support(hal_brx_backend *backend);
uint8_t hal_brx_vxlan_riot_need_default_acls(hal_brx_backend *backend);
uint8_t hal_brx_vxlan_ilpbk_need_default_acls(hal_brx_backend *backend);
uint8_t hal_brx_vxlan_symmetric_routing_capable(hal_brx_backend *backend);
uint8_t hal_brx_get_vxlan_per_vni(hal_brx_backend *backend);
uint8_t hal_brx_acl_cpu_egr_q_need_default_acls(hal_brx_backend *backend);

// Tunnel dispatch.
HAL_BRX_NODISCARD bool hal_brx_vxlan_tunnel_set(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
HAL_BRX_NODISCARD bool hal_brx_tunnel_vxlan_unset(hal_brx_backend *backend, hal_tunnel *tunnel, uint8_t flag);
// Tunnel and logical VPN are both const: the caller's records cannot be used to note that the id
// was added, and the same pair is passed again to take it out.
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_add_tunnel_id_to_mroute(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                                 const hal_brx_logical_vpn *lvpn);
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_delete_tunnel_id_from_mroute(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                                      const hal_brx_logical_vpn *lvpn);

// Printers ("file" NULL: the log).
void hal_brx_logical_network_t_print(const char *caller, const hal_logical_network *ln);
// Takes the caller's name where the attribute printers take a FILE, so the rule about a NULL file
// does not apply to it.
void hal_brx_tunnel_t_print(const char *caller, const hal_tunnel *tunnel);
void hal_brx_print_tunnel_attributes(const kq_tunnel_attribute_t *attr, FILE *file);
// This printer and the two after it take the whole attribute structure, not its NVE, encapsulation
// or decapsulation part, so a caller passes the same pointer to whichever it needs.
void hal_brx_print_tunnel_nve_attributes(const kq_tunnel_attribute_t *attr, FILE *file);
void hal_brx_print_tunnel_nve_encap_attributes(const kq_tunnel_attribute_t *attr, FILE *file);
void hal_brx_print_tunnel_nve_decap_attributes(const kq_tunnel_attribute_t *attr, FILE *file);

} // extern "C"
