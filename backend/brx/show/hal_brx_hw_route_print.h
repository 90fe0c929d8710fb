// The unicast route dump: every virtual router's IPv4 and IPv6 routes, each
// family split into local, ip2me and next-hop lists, then its multicast
// routes, read back from the chip as they are printed.  Printers take
// (value..., output, indent); ipv4 true selects IPv4, false IPv6.
#pragma once

#include <cstdint>

#include <kq_api.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_unicast_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_routes_all_print(zof_out *out, uint32_t indent);
void hal_brx_hw_routes_print(bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_vrid_routes_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_vrid_routes_local_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_vrid_routes_ip2me_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_vrid_routes_nexthop_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t indent);
void hal_brx_hw_route_uc_entry_print(const kq_uc_route_get_entry_t *entry, zof_out *out, uint32_t indent);
void hal_brx_hw_route_uc_data_print(const kq_uc_route_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_route_type_print(uint32_t type, zof_out *out, uint32_t indent);

} // extern "C"
