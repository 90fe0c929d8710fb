// Stand-ins for the port counter group printers until they are built.
#include "hal_brx_hwdump_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_ieee_802_dot_3_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_rfc_2863_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_rfc_2819_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_rfc_3635_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_cli_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_discard_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_phy_layer_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_prio_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_tc_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_buff_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_counters_perf_print(uint32_t, zof_out *, uint32_t) {}
// HAL_BRX_PLACEHOLDER(statistics views): prints nothing yet.
void hal_brx_hw_port_discard_reason_print(uint8_t, zof_out *, uint32_t) {}

} // extern "C"
