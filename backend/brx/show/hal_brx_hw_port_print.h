// Hardware dumps of devices and ports as the SDK reports them, and the small
// printers of port values: the logical-port-id decoder, the port state and
// mode names, and the port mapping, packet-type, sFlow, storm-control, CRC
// and PTP records.  Every printer takes (value or record, output, indent)
// and writes whole lines through hal_brx_print_line; the dumps read the chip
// on the spot and print a failed read as its error line.
#pragma once

#include <cstdint>

#include <kq_api_device.h>
#include <kq_api_port.h>
#include <kq_api_port_feature.h>
#include <kq_api_port_readback.h>
#include <zof.h>

extern "C" {

// ---- port values ----------------------------------------------------------

// A logical port id: its kind (bits 28..31) and, by kind, the device or
// VLAN id (bits 16..27) and the physical port or LAG id (bits 0..9).
void hal_brx_hw_port_logical_print(uint32_t lid, zof_out *out, uint32_t indent);

// One line each: the value's name, or the printer's text for an unknown value.
void hal_brx_hw_port_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_port_oper_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_port_admin_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_port_module_state_print(uint32_t state, zof_out *out, uint32_t indent);
void hal_brx_hw_port_flow_control_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_port_loopback_filter_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_port_swid_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_port_forwarding_mode_print(const kq_port_forwarding_mode_t *mode, zof_out *out, uint32_t indent);
void hal_brx_hw_port_phys_loopback_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_port_ptp_role_print(uint32_t role, zof_out *out, uint32_t indent);
void hal_brx_hw_port_ptp_low_speed_rx_role_print(uint32_t role, zof_out *out, uint32_t indent);
void hal_brx_hw_port_bad_crc_ingress_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_port_crc_egress_recalc_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
// "port-mode : nve" for mode 4, "port-mode : unknown (<mode>)" otherwise.
void hal_brx_hw_port_mode_print(uint32_t mode, zof_out *out, uint32_t indent);

// Records: a header at indent, fields at indent + 2.
void hal_brx_hw_port_mapping_print(const kq_port_mapping_info_t *mapping, zof_out *out, uint32_t indent);
void hal_brx_hw_port_packet_types_print(const kq_port_packet_types_t *types, zof_out *out, uint32_t indent);
void hal_brx_hw_port_sflow_params_print(const kq_port_sflow_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_port_storm_control_params_print(const kq_port_storm_control_params_t *params, zof_out *out,
                                                uint32_t indent);
void hal_brx_hw_port_crc_params_print(const kq_port_crc_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_port_ptp_params_print(const kq_port_ptp_params_t *params, zof_out *out, uint32_t indent);
// Speed and FEC capabilities: nothing of them is shown.
void hal_brx_hw_port_speed_capability_print(const kq_port_speed_capability_t *speed, zof_out *out,
                                            uint32_t indent);
void hal_brx_hw_port_oper_speed_print(uint32_t speed, zof_out *out, uint32_t indent);
void hal_brx_hw_port_fec_capability_print(const kq_port_fec_capability_t *fec, zof_out *out, uint32_t indent);

// ---- ports ----------------------------------------------------------------

// By the lid's kind: network, LAG, vport or NVE port; any other kind prints
// "port-type : invalid".
void hal_brx_hw_port_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_network_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_lag_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_vport_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_nve_print(uint32_t lid, zof_out *out, uint32_t indent);

// Property groups of one port.
void hal_brx_hw_port_phy_properties_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_capability_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_properties_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_vlan_properties_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_fdb_info_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_isolate_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_vport_list_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_vport_base_print(uint32_t vport_lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_sflow_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_storm_control_print(uint32_t lid, uint32_t storm_control_id, zof_out *out, uint32_t indent);

// ---- devices --------------------------------------------------------------

// The port object dump (/run/hw/port/all): every device, then per partition
// every port of the device.
void hal_brx_hw_port_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_devices_print(zof_out *out, uint32_t indent);
void hal_brx_hw_device_print(const kq_device_info_t *device, zof_out *out, uint32_t indent);
void hal_brx_hw_device_swid_ports_print(uint8_t dev_id, uint8_t swid, zof_out *out, uint32_t indent);

} // extern "C"
