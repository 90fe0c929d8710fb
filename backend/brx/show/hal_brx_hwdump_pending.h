// Printers the port dumps call that another piece of work builds: the port
// counter groups and the discard reasons.  Each (lid, output, indent); the
// discard reasons (flag, output, indent), with flag 1.
#pragma once

#include <cstdint>

#include <zof.h>

extern "C" {

void hal_brx_hw_port_counters_ieee_802_dot_3_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_rfc_2863_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_rfc_2819_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_rfc_3635_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_cli_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_discard_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_phy_layer_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_prio_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_tc_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_buff_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_perf_print(uint32_t lid, zof_out *out, uint32_t indent);
void hal_brx_hw_port_discard_reason_print(uint8_t flag, zof_out *out, uint32_t indent);

} // extern "C"
