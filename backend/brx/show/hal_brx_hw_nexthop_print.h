// Hardware dump of the ECMP containers the chip holds (/run/hw/nexthop/all),
// with the printers of their attributes and next hops, shared by the FDB
// and the backend's own ECMP printers.  Every printer takes (value or
// record, output, indent) and writes whole lines through hal_brx_print_line.
#pragma once

#include <cstdint>

#include <kq_api_router.h>
#include <zof.h>

extern "C" {

// The next-hop object dump: every ECMP container.
void hal_brx_hw_nexthop_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_router_ecmps_print(zof_out *out, uint32_t indent);
// One container: its attributes, configured and operational next hops.
void hal_brx_hw_router_ecmp_print(uint32_t ecmp_id, zof_out *out, uint32_t indent);
void hal_brx_hw_router_ecmp_attributes_print(const kq_ecmp_attributes_t *attr, zof_out *out, uint32_t indent);
void hal_brx_hw_ecmp_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_ecmp_container_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_print(const kq_next_hop_t *nh, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_key_print(const kq_next_hop_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_data_print(const kq_next_hop_data_t *data, zof_out *out, uint32_t indent);

} // extern "C"
