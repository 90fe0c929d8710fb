// Printers of VLAN and FDB values and records as the SDK reports them:
// QinQ and tagging modes, ethertypes and frame types, FDB learn modes,
// entry kinds, actions and destinations, multicast keys and actions, learn
// and notify parameters, flood counters and unicast MAC entries.  Each
// takes (value or record, output, indent) and writes whole lines through
// hal_brx_print_line; a record prints its header at indent and its fields
// at indent + 2.
#pragma once

#include <cstdint>

#include <kq_api_fdb.h>
#include <kq_api_fdb_records.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_port_readback.h>
#include <kq_api_vlan_frame_types.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_vlan_qinq_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_untagged_prio_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_vlan_ethertype_function_print(uint32_t function, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_learn_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_learn_svl_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_learn_roam_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_uc_mac_entry_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_action_print(uint32_t action, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_uc_mac_dest_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_igmpv3_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_unreg_flood_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
// Writes its line at indent + 2, not at indent.
void hal_brx_hw_egress_transmission_mode_print(uint32_t mode, zof_out *out, uint32_t indent);

void hal_brx_hw_vlan_frame_types_print(const kq_vlan_frame_types_t *types, zof_out *out, uint32_t indent);
void hal_brx_hw_vlan_ethertype_print(const kq_vlan_ethertype_info_t *ethertype, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_mc_ip_key_print(const kq_fdb_mc_ip_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_mc_action_print(const kq_fdb_mc_action_t *action, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_learn_control_print(const kq_fdb_learn_ctrl_t *ctrl, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_notify_params_print(const kq_fdb_notify_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_flood_counters_print(const kq_fdb_flood_counters_t *counters, zof_out *out,
                                                uint32_t indent);
void hal_brx_hw_bridge_fdb_mc_mac_key_print(const kq_fdb_mc_mac_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_bridge_fdb_mac_data_print(const kq_fdb_mc_mac_data_t *data, zof_out *out, uint32_t indent);
// A unicast MAC entry with its destination: a logical port, or a next hop.
void hal_brx_hw_bridge_fdb_uc_mac_address_params_print(const kq_fdb_uc_mac_addr_params_t *entry, zof_out *out,
                                                       uint32_t indent);

} // extern "C"
