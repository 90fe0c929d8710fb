// The chip's tunnels, read back for /run/hw/tunnel/all (attributes,
// counters, VNI maps, TTL, hash and CoS per tunnel, then the decapsulation
// rules the backend installed, read by their keys), and the printers of the
// SDK's tunnel records that the backend's VPN and GRE printers share.
// Every printer takes (record or value, output, indent).
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <kq_api_port_counter.h>
#include <kq_api_tunnel.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_tunnel_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_tunnels_print(zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_print(kq_tunnel_id_t tunnel_id, zof_out *out, uint32_t indent);
// The record's tunnel type says whether it holds NVE counters.
void hal_brx_hw_tunnel_counter_print(const kq_tunnel_counter_t *counter, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_nve_counter_print(const kq_tunnel_counter_t *counter, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_map_entry_print(const kq_tunnel_map_entry_t *entry, zof_out *out, uint32_t indent);
// table: the VPN module's decapsulation table (entries begin with their
// SDK key), NULL for none.
void hal_brx_hw_tunnel_decap_rules_print(hash_table_t *table, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_decap_rule_print(const kq_tunnel_decap_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_decap_entry_key_print(const kq_tunnel_decap_key_t *key, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_decap_entry_data_print(const kq_tunnel_decap_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_direction_print(uint32_t direction, zof_out *out, uint32_t indent);

// Tunnel attributes and settings.
void hal_brx_hw_tunnel_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_ipinip_p2p_attribute_print(const kq_tunnel_ipinip_attribute_t *attr, zof_out *out,
                                                  uint32_t indent);
void hal_brx_hw_tunnel_nve_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_nve_encap_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_nve_decap_attribute_print(const kq_tunnel_attribute_t *attr, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_underlay_domain_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_ttl_data_print(const kq_tunnel_ttl_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_ttl_cmd_print(uint32_t cmd, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_hash_data_print(const kq_tunnel_hash_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_hash_field_type_print(uint32_t type, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_hash_command_print(uint32_t cmd, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_cos_data_print(const kq_tunnel_cos_data_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_cos_param_type_print(uint32_t type, zof_out *out, uint32_t indent);
// prio_color: the priority byte, then the colour byte.
void hal_brx_hw_cos_priority_color_print(const uint8_t *prio_color, zof_out *out, uint32_t indent);
void hal_brx_hw_cos_dscp_rewrite_print(uint32_t rewrite, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_cos_dscp_action_print(uint32_t action, zof_out *out, uint32_t indent);
// ecn: the CoS record's ECN area (4 encapsulation or 16 decapsulation maps).
void hal_brx_hw_tunnel_cos_ecn_encap_params_print(const uint8_t *ecn, zof_out *out, uint32_t indent);
void hal_brx_hw_tunnel_cos_ecn_decap_params_print(const uint8_t *ecn, zof_out *out, uint32_t indent);

} // extern "C"
