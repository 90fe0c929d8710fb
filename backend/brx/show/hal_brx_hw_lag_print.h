// Hardware dump of link aggregation as the chip holds it (/run/hw/lag/all):
// the LAG hash parameters, then per partition every LAG port group with its
// members, redirection, fine-grain distribution and port attributes.  Every
// printer takes (value or record, output, indent) and writes whole lines
// through hal_brx_print_line.
#pragma once

#include <cstdint>

#include <kq_api_hash.h>
#include <kq_api_lag.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_lag_object_print(zof_out *out, uint32_t indent);
void hal_brx_hw_lag_port_groups_print(zof_out *out, uint32_t indent);
void hal_brx_hw_lag_port_group_print(uint32_t lag_id, uint8_t swid, zof_out *out, uint32_t indent);

void hal_brx_hw_lag_port_collector_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_lag_port_distributor_mode_print(uint32_t mode, zof_out *out, uint32_t indent);
void hal_brx_hw_lag_hash_type_print(uint32_t type, zof_out *out, uint32_t indent);
// One hash field by its number 0..14 (bit i of the hash field mask).
void hal_brx_hw_lag_hash_bit_print(uint32_t field, zof_out *out, uint32_t indent);
void hal_brx_hw_lag_hash_param_print(const kq_lag_hash_flow_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_lag_fine_grain_params_print(const kq_lag_fine_grain_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_lag_fine_grain_member_print(const kq_lag_fine_grain_member_t *member, zof_out *out, uint32_t indent);

} // extern "C"
