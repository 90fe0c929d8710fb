// Flood groups of VXLAN VNIs: the list of flood next hops of a logical VPN
// (remote VTEPs that replicate, underlay multicast groups), turned into a
// shared multicast container and bound as the flood group of the VNI's vFID.
// Edits push at once or, batched, wait for slot 157.
#pragma once

#include <hal_ln.h>
#include "core/hal_brx_status.h"

#include "hal_brx_vpn.h"
#include "utils/hal_brx_mc_container.h"

// The container type of every VNI flood group.
#define HAL_BRX_VPN_FLOOD_CONTAINER_TYPE 5u
// Binding commands besides the SDK's ADD (1) and SET (15): add unless
// already bound (the VNI map code), and nothing to do.
#define HAL_BRX_VPN_FLOOD_MAP_ADD_UNLESS_MAPPED 5u
#define HAL_BRX_VPN_FLOOD_MAP_NONE 0u

extern "C" {

struct hal_brx_vpn_tunnel_nexthop_entry;

// Adds an underlay multicast group to the VNI's flood list; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_flood_group_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                     const hal_brx_mc_container_nh *nh, uint8_t update_hw);
// Adds a remote VTEP to the VNI's flood list while its underlay route leads
// away from the CPU (otherwise removes it); 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                            const hal_brx_vpn_tunnel_nexthop_entry *entry, uint8_t update_hw);
// Removes one flood next hop (absent: nothing changes); 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                              const hal_brx_mc_container_nh *nh, uint8_t update_hw);

// Makes the container of a shared list the VNI's flood group; 1 done.
HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                      hal_brx_mc_container_nh_list *list);
// Unbinds and drops the VNI's flood container: 1 done, 0 when the chip
// refused the unbind (the record keeps the container bound, as the chip does).
HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Binds the flood container to the VNI's vFID with cmd (ADD, SET, 5 or 0);
// nothing is sent while the VNI has no VLAN.  1 done.
HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_map_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t cmd);
// Unbinds the flood container; the mapped flag goes even when the chip
// refuses (the VNI's map goes with it).
void __hal_brx_vpn_flood_group_map_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Unbinds the flood container, keeping it: 1 done (or nothing bound), 0
// when the chip refused, the record then still bound as the chip is and
// the refusal counted as a kept teardown.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_unbind_kept(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);

// Pushes the VNI's flood list as it is; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_flood_group_update(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn);
// Slot 157: pushes a VXLAN VNI's list when edits wait for it.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_network_flood_group_update(hal_brx_backend *backend, const hal_ln_key *key);

} // extern "C"
