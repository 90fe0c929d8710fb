// The multicast dump: every virtual router's IP multicast routes read back
// from the chip, each with its key, attributes, data, the container it
// replicates to and its activity bit; and the route, container and
// multicast next-hop printers the backend's own multicast printers reuse;
// and one layer-2 IP multicast FDB group read back with its activity.
// Printers take (value..., output, indent).
#pragma once

#include <cstdint>

#include <kq_api_fdb_records.h>
#include <kq_api_mc.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_multicast_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_mcast_routes_print(zof_out *out, uint32_t indent);
void hal_brx_hw_vrid_mcast_routes_print(uint16_t vrid, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_route_entry_print(const kq_mc_route_get_entry_t *entry, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_route_key_print(const kq_mc_route_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_route_attributes_print(const kq_mc_route_attributes_t *attrs, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_route_data_print(const kq_mc_route_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_rpf_action_print(uint32_t action, zof_out *out, uint32_t indent);
void hal_brx_hw_mcast_container_print(uint32_t container_id, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_container_attributes_print(const kq_mc_container_attributes_t *attrs, zof_out *out,
                                              uint32_t indent);
void hal_brx_hw_mc_container_type_print(uint32_t type, zof_out *out, uint32_t indent);
// One multicast next hop; total, when given, grows by one next-hop record.
void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *nh, zof_out *out, uint32_t indent, uint64_t *total);
// One IP multicast FDB group of the chip: its key, its action and whether
// traffic hit it.  Nothing in the library calls it; it is there for a
// debugging session to print a group it knows the key of.
void hal_brx_hw_mcast_ip_entry_print(const kq_fdb_mc_ip_key_t *key, zof_out *out, uint32_t indent);
// Prints nothing: kept for the host's list of printers.
void hal_brx_hw_mcast_containers_print(zof_out *out, uint32_t indent);

} // extern "C"
