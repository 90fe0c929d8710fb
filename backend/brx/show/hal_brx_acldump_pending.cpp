#include "hal_brx_acldump_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_acl_region_group_print(const kq_acl_region_group_t *, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_acl_key_width_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_acl_direction_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_span_session_params_print(const kq_span_session_params_t *, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(device, port, LAG and ECMP dumps): prints nothing yet.
void hal_brx_hw_mirror_direction_print(uint32_t, zof_out *, uint32_t) {}

} // extern "C"
