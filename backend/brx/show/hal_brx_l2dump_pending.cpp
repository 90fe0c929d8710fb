// Stand-ins for the printers declared in hal_brx_l2dump_pending.h.
#include "hal_brx_l2dump_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_port_logical_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_port_vport_base_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_port_mode_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_egress_transmission_mode_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_learn_mode_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_learn_control_print(const kq_fdb_learn_ctrl_t *, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_notify_params_print(const kq_fdb_notify_params_t *, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_uc_mac_address_params_print(const kq_fdb_uc_mac_addr_params_t *, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_igmpv3_state_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_mc_mac_key_print(const kq_fdb_mc_mac_key_t *, zof_out *, uint32_t) {}
void hal_brx_hw_bridge_fdb_mac_data_print(const kq_fdb_mc_mac_data_t *, zof_out *, uint32_t) {}

// HAL_BRX_PLACEHOLDER(layer-3 dumps): prints nothing yet.
void hal_brx_hw_router_action_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *, zof_out *, uint32_t, uint64_t *) {}
void hal_brx_mc_container_print(const hal_brx_mc_container *, zof_out *, uint32_t, uint64_t *) {}

} // extern "C"
