// Counter bindings of the statistics module: bridge (vFID) and vport flow
// counters, router-interface and default-route counters, ECMP next-hop
// counters and the GRE tunnels' overlay router interfaces.
#pragma once

#include "hal_brx_stat.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <map>
#include <dll.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <zof.h>

extern "C" {

hal_brx_stats_counter_entry *hal_brx_stats_bridge_vfid_entry_find(struct hal_brx_backend *backend, uint16_t vfid);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_set(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_stats_bridge_vfid_unset(struct hal_brx_backend *backend, uint16_t vfid);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_clear(struct hal_brx_backend *backend, uint16_t vfid);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_get(struct hal_brx_backend *backend, uint16_t vfid, kq_flow_counter_set_t *set);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_bridge_vfid_unset_all(struct hal_brx_backend *backend);
// vport_mode not 0: the vport counters of vports whose (bridge, VLAN) has a vFID.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bridge_vfid_clear_all(uint8_t vport_mode, struct hal_brx_backend *backend);
// True when bridge_id is not 0 and names a bridge that is not VLAN-aware.
bool hal_brx_stats_bridge_is_vlan_unaware(struct hal_brx_backend *backend, uint32_t bridge_id);

hal_brx_stats_counter_entry *hal_brx_stats_vport_entry_find(struct hal_brx_backend *backend, uint32_t vport_lid);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_set(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t vport_lid,
                                uint32_t bridge_id);
// Releases an existing binding whatever the switches and the bridge's kind.
// A counter the chip would not let go is kept for the vport.
void hal_brx_stats_vport_unset(struct hal_brx_backend *backend, uint32_t vport_lid, uint32_t bridge_id);
// Destroys the counters kept for the vport, once the chip holds it no more
// (its counter binding went with it).
void hal_brx_stats_vport_unbound_free(struct hal_brx_backend *backend, uint32_t vport_lid);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_clear(struct hal_brx_backend *backend, uint32_t vport_lid);
// Fills received bytes and packets only.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_get(struct hal_brx_backend *backend, uint32_t vport_lid, hal_brx_stats_counter_set *set);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_set_all(struct hal_brx_backend *backend);
// Every vport binding but those of the vports of bridges that are not
// VLAN-aware, which no switch governs.
void hal_brx_stats_vport_unset_all(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vport_clear_all(struct hal_brx_backend *backend);

hal_brx_stats_counter_entry *hal_brx_stats_router_interface_entry_find(struct hal_brx_backend *backend,
                                                                       kq_router_interface_t rif);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_set(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                           kq_router_interface_t rif);
// A counter the chip would not let go is kept for the RIF.
void hal_brx_stats_router_interface_unset(struct hal_brx_backend *backend, kq_router_interface_t rif);
// Destroys the counters kept for the RIF, once the chip holds it no more (its
// counter binding went with it).
void hal_brx_stats_router_interface_unbound_free(struct hal_brx_backend *backend, kq_router_interface_t rif);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_clear(struct hal_brx_backend *backend, kq_router_interface_t rif);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_get(struct hal_brx_backend *backend, kq_router_interface_t rif,
                                           hal_brx_stats_counter_set *set);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_router_interface_unset_all(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_router_interface_clear_all(struct hal_brx_backend *backend);

hal_brx_stats_route_entry *hal_brx_stats_route_entry_find(struct hal_brx_backend *backend, uint32_t vrid,
                                                          const kq_ip_prefix_t *prefix);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_set(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
void hal_brx_stats_route_unset(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_clear(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_get(struct hal_brx_backend *backend, uint32_t vrid, kq_flow_counter_set_t *set,
                                const kq_ip_prefix_t *prefix);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_route_unset_all(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_route_clear_all(struct hal_brx_backend *backend);

// With ECMP statistics on, gives every next hop of a container that is
// neither adaptive nor an nve flood container a counter (its id into the
// next hop's data); false at the first failure (status 5 included).
HAL_BRX_NODISCARD bool hal_brx_stats_ecmp_set(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
// Unbinds the container's counters (when it has an SDK id) and frees every
// next hop's counter, whatever the ECMP switch.  When the chip refuses the
// unbind, every id stays in the next hops' data.
void hal_brx_stats_ecmp_unset(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
// Frees the counters the next hops still name, with no unbind: for next hops
// no container binds any more (the container was destroyed, or the chip took
// other next hops in their place) after a refused unbind kept their counters.
void hal_brx_stats_ecmp_unbound_free(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_clear(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_ecmp_unset_all(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_ecmp_clear_all(struct hal_brx_backend *backend);

// The overlay RIF of a GRE tunnel, counted as the tunnel's interface.
HAL_BRX_NODISCARD uint8_t hal_brx_gre_stats_set(struct hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex);
void hal_brx_gre_stats_unset(struct hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex);

} // extern "C"
