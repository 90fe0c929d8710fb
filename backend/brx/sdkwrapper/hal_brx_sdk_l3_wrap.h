// The layer-3 code's door to the SDK's router objects: router interfaces
// (with the translation of a VLAN RIF into a bridge RIF and the hand-over of
// a RIF still in use), neighbours, the RIFs of downstream VNIs, and the flow
// and router counters bound to unicast routes and RIFs.  Results are SDK
// statuses.
#pragma once

#include <cstdint>

#include <kq_api_counter.h>
#include <kq_api_router.h>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Add (1), edit (2) or delete (3) a RIF; keeps the layer-3 RIF tables in
// step with the SDK's answer.  21 when the vport of a vport RIF is missing;
// a delete the SDK refuses as in use (29) parks the RIF and answers 0.
HAL_BRX_NODISCARD kq_status_t hal_brx_router_interface_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t cmd,
                                         hal_brx_l3_intf_t *l3_intf);

// Add (1), delete (3) or delete all (4) of a neighbour; a GRE overlay
// neighbour is not programmed here (0).
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_router_neigh_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_l3_neigh_t *neigh);
// 22 on add and 21 on delete / delete-all count as success.
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_neigh_set(kq_api_handle_t handle, uint32_t cmd, kq_router_interface_t rif,
                                         const kq_ip_addr_t *ip, const kq_neigh_data_t *data);

// DVNI router interfaces: bridge RIFs on the DVNI's vFID.
HAL_BRX_NODISCARD kq_status_t hal_brx_rif_alloc(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t *rif,
                              const uint8_t *router_mac, uint32_t table_id);
HAL_BRX_NODISCARD kq_status_t hal_brx_rif_delete(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif, uint16_t vrid,
                               const uint8_t *mac);
// 29 when the SDK still uses the RIF: recorded for a later retry.
HAL_BRX_NODISCARD kq_status_t hal_brx_rif_cleanup(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif,
                                const uint8_t *router_mac, uint32_t table_id);

// Unicast-route counters (counter id 0: none).
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_route_counter_id_get(kq_api_handle_t handle, uint16_t vrid,
                                                       const kq_ip_prefix_t *prefix, kq_flow_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_route_counter_set(kq_api_handle_t handle, uint16_t vrid,
                                                    const kq_ip_prefix_t *prefix, uint32_t counter_type,
                                                    kq_flow_counter_id_t *id);
void hal_brx_sdk_router_uc_route_counter_unset(kq_api_handle_t handle, uint16_t vrid, const kq_ip_prefix_t *prefix,
                                               uint32_t counter_type, const kq_flow_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_route_counter_clear(kq_api_handle_t handle, uint16_t vrid,
                                                      const kq_ip_prefix_t *prefix, const kq_flow_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_route_counter_get(kq_api_handle_t handle, uint16_t vrid,
                                                    const kq_ip_prefix_t *prefix, const kq_flow_counter_id_t *id,
                                                    kq_flow_counter_set_t *value);

// Router-interface counters (extended type: none, or 0 basic / 1 enhanced).
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interface_counter_id_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                                        kq_router_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interface_counter_set(kq_api_handle_t handle, const kq_router_counter_type_t *ext_type,
                                                     kq_router_interface_t rif, kq_router_counter_id_t *id);
// Unbinds and frees the RIF's counter (the free is tried even when the unbind
// fails): 0 once it is freed or none was found, else the free's status (the
// counter is still there).
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interface_counter_unset(kq_api_handle_t handle,
                                                       const kq_router_counter_type_t *ext_type,
                                                       kq_router_interface_t rif, const kq_router_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interface_counter_clear(kq_api_handle_t handle, kq_router_interface_t rif,
                                                       const kq_router_counter_id_t *id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interface_counter_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                                     const kq_router_counter_id_t *id,
                                                     kq_router_counter_set_t *value);

// Bulk forms: not used; they do nothing.
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_routes_counter_set(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_uc_routes_counter_clear(void);
void hal_brx_sdk_router_uc_routes_counter_unset(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interfaces_counter_set(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_interfaces_counter_clear(void);
void hal_brx_sdk_router_interfaces_counter_unset(void);

// The SDK's RIF id that stands for no RIF (from the resource defaults).
kq_router_interface_t hal_brx_rif_invalid_id(void);

} // extern "C"
