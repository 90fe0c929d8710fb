// Printers of SDK values and records of ACLs, traps, policers and mirroring,
// shared by the backend-table printers and the port dumps.  The ACL, trap
// and policer lines are "label value" (the backend tables' style); the SPAN
// and mirror lines are "label : value".  Each takes (value or record,
// output, indent) and writes whole lines through hal_brx_print_line.
#pragma once

#include <cstdint>

#include <kq_api_acl.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_api_port_feature.h>
#include <kq_api_span.h>
#include <zof.h>

extern "C" {

// "acl-region-width <name> (<width>)": width9 .. width54, else invalid/none.
void hal_brx_hw_acl_key_width_print(uint32_t width, zof_out *out, uint32_t indent);
void hal_brx_hw_acl_direction_print(uint32_t direction, zof_out *out, uint32_t indent);
void hal_brx_hw_acl_region_group_print(const kq_acl_region_group_t *group, zof_out *out, uint32_t indent);

// The name of a trap action ("invalid-type" for an unknown one); a constant text.
const char *hal_brx_hw_trap_action_to_str(uint32_t action);
void hal_brx_hw_trap_action_print(uint32_t action, zof_out *out, uint32_t indent);
// One user-defined trap key, every line at indent.
void hal_brx_trap_id_user_defined_key_print(const kq_host_ifc_user_key_t *key, zof_out *out, uint32_t indent);
// The header with the key count, then at most the record's two keys.
void hal_brx_trap_id_user_defined_attributes_print(const kq_host_ifc_user_defined_attributes_t *attr, zof_out *out,
                                                   uint32_t indent);

void hal_brx_hw_policer_meter_print(uint32_t meter, zof_out *out, uint32_t indent);
void hal_brx_hw_policer_action_print(uint32_t action, zof_out *out, uint32_t indent);
void hal_brx_hw_policer_rate_type_print(uint32_t rate_type, zof_out *out, uint32_t indent);
void hal_brx_hw_policer_ir_units_print(uint32_t units, zof_out *out, uint32_t indent);
void hal_brx_hw_policer_attributes_print(const kq_policer_attributes_t *attr, zof_out *out, uint32_t indent);

void hal_brx_hw_mirror_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_mirror_direction_print(uint32_t direction, zof_out *out, uint32_t indent);
void hal_brx_hw_span_session_params_print(const kq_span_session_params_t *params, zof_out *out, uint32_t indent);

} // extern "C"
