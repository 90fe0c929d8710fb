// Printers the layer-2 and overlay dumps call but other dump work builds:
// the lid decoder, port mode, vport base, egress transmission and the VLAN
// and FDB field printers, and the router-action, multicast next-hop and
// multicast-container printers.  Declared here with their final names and
// signatures until their own headers exist.
#pragma once

#include <cstdint>

#include <kq_api_fdb.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_mc.h>
#include <zof.h>

struct hal_brx_mc_container;

extern "C" {

// Ports and vports.
void hal_brx_hw_port_logical_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_vport_base_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_egress_transmission_mode_print(uint32_t mode, zof_out *out, uint32_t indent);

// VLAN and FDB fields.
void hal_brx_hw_bridge_fdb_learn_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_learn_control_print(const kq_fdb_learn_ctrl_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_notify_params_print(const kq_fdb_notify_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_uc_mac_address_params_print(const kq_fdb_uc_mac_addr_params_t *entry, zof_out *out,
                                                       uint32_t indent);
void hal_brx_hw_bridge_fdb_igmpv3_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_mc_mac_key_print(const kq_fdb_mc_mac_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_mac_data_print(const kq_fdb_mc_mac_data_t *data, zof_out *out, uint32_t indent);

// Layer 3 and multicast.
void hal_brx_hw_router_action_print(uint32_t action, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *nh, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_mc_container_print(const hal_brx_mc_container *container, zof_out *out, uint32_t indent,
                                uint64_t *total);

} // extern "C"
