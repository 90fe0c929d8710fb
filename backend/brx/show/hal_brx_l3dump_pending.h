// Field printers the layer-3 printers call whose own file comes with the
// device, port and next-hop dumps; (value, output, indent) like every
// hardware printer.
#pragma once

#include <cstdint>

#include <kq_api_router.h>
#include <zof.h>

extern "C" {

// The egress transmission mode line, 2 columns right of indent.
void hal_brx_hw_egress_transmission_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
// The vport's base dump.
void hal_brx_hw_port_vport_base_print(uint32_t vport, zof_out *out, uint32_t indent);
void hal_brx_hw_ecmp_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_ecmp_container_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_key_print(const kq_next_hop_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_data_print(const kq_next_hop_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_nexthop_print(const kq_next_hop_t *nh, zof_out *out, uint32_t indent);

} // extern "C"
