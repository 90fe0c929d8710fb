// The router dump: virtual routers, router interfaces (RIFs) with their
// neighbours, read back from the chip at the time of the dump, and the small
// text printers of router values (RIF type, QoS mode, router state, router
// action, virtual interface) that the route, multicast, next-hop and table
// printers reuse.  Every printer takes (value..., output, indent) and
// writes whole lines through hal_brx_print_line; a failed read becomes its
// "ERROR_<function>" line in the dump.
#pragma once

#include <cstdint>

#include <kq_api_mc.h>
#include <kq_api_router.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_router_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_router_vrids_print(zof_out *out, uint32_t indent);
void hal_brx_hw_router_vrid_print(uint16_t vrid, zof_out *out, uint32_t indent);
void hal_brx_hw_router_interfaces_print(zof_out *out, uint32_t indent);
void hal_brx_hw_router_interface_print(uint16_t rif, zof_out *out, uint32_t indent);
// One RIF's neighbours of one family (ipv4 true: IPv4, false: IPv6).
void hal_brx_hw_router_interface_neighbor_print(uint16_t rif, bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_router_neighbor_entry_print(const kq_neigh_get_entry_t *entry, zof_out *out, uint32_t indent);
void hal_brx_hw_router_neigh_data_print(const kq_neigh_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_router_interface_param_print(const kq_router_interface_param_t *param, zof_out *out,
                                             uint32_t indent);
void hal_brx_hw_router_interface_attributes_print(const kq_interface_attributes_t *attrs, zof_out *out,
                                                  uint32_t indent);
void hal_brx_hw_router_interface_state_print(const kq_router_interface_state_t *state, zof_out *out,
                                             uint32_t indent);
// The virtual interface of a multicast next hop.
void hal_brx_hw_router_vinterface_print(const kq_router_vinterface_t *vif, zof_out *out, uint32_t indent);
void hal_brx_hw_router_interface_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_router_qos_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_router_enable_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_router_action_print(uint32_t action, zof_out *out, uint32_t indent);

} // extern "C"
