// Field printers the ACL, trap, SPAN and NAT record printers call but do not
// own: each takes (value or record, output, indent) and writes its lines
// through the print target.
#pragma once

#include <cstdint>

#include <kq_api_acl.h>
#include <kq_api_span.h>
#include <zof.h>

extern "C" {

void hal_brx_hw_acl_region_group_print(const kq_acl_region_group_t *group, zof_out *out, uint32_t indent);
void hal_brx_hw_acl_key_width_print(uint32_t key_width, zof_out *out, uint32_t indent);
void hal_brx_hw_acl_direction_print(uint32_t direction, zof_out *out, uint32_t indent);
void hal_brx_hw_span_session_params_print(const kq_span_session_params_t *params, zof_out *out, uint32_t indent);
void hal_brx_hw_mirror_direction_print(uint32_t direction, zof_out *out, uint32_t indent);

} // extern "C"
