#include "hal_brx_l3dump_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_egress_transmission_mode_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_port_vport_base_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_ecmp_type_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_ecmp_container_type_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_nexthop_key_print(const kq_next_hop_key_t *, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_nexthop_data_print(const kq_next_hop_data_t *, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet
void hal_brx_hw_nexthop_print(const kq_next_hop_t *, zof_out *, uint32_t) {}

} // extern "C"
