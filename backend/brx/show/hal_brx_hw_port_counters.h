// A port's counter groups read from the chip and printed as labelled lines,
// and the switch-wide packet discard reasons.  The port and LAG dumps print
// every group of each port, the statistics nodes of a port print single
// groups; both call these by name.
//
// Every function reads the chip on the spot and keeps nothing.  A group
// printer (lid, out, indent) reads its record with the plain read command
// and hands it to its data printer at indent; a failed read prints its
// "ERROR_<function>" line at indent instead.  The indexed groups (priority,
// traffic class, buffer: indexes 0 to 7; performance: index 0) print their
// header, then per index its index line at indent + 2 and the data at
// indent + 4; a failed read prints its error line at indent + 2 and ends the
// loop.  A data printer prints its own header at the indent it is given.
#pragma once

#include <cstdint>

#include <kq_api_port_counter.h>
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

void hal_brx_hw_port_counters_ieee_802_dot_3_data_print(const kq_port_cntr_ieee_802_dot_3_t *data, zof_out *out,
                                                        uint32_t indent);
void hal_brx_hw_port_counters_rfc_2863_data_print(const kq_port_cntr_rfc_2863_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_rfc_2819_data_print(const kq_port_cntr_rfc_2819_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_rfc_3635_data_print(const kq_port_cntr_rfc_3635_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_cli_data_print(const kq_port_cntr_cli_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_discard_data_print(const kq_port_cntr_discard_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_phy_layer_data_print(const kq_port_cntr_phy_layer_t *data, zof_out *out,
                                                   uint32_t indent);
void hal_brx_hw_port_counters_prio_data_print(const kq_port_cntr_prio_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_tc_data_print(const kq_port_cntr_tc_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_buff_data_print(const kq_port_cntr_buff_t *data, zof_out *out, uint32_t indent);
void hal_brx_hw_port_counters_perf_data_print(const kq_port_cntr_perf_t *data, zof_out *out, uint32_t indent);

// The switch's discard reasons: "hw-port-discard-reasons:" at indent, then
// the ip, ethernet, tunnel and mpls records read in one request (read and
// clear when flag is non-zero, so a read zeroes them for the next reader),
// each at indent + 2.  An error prints its line at indent + 2.
void hal_brx_hw_port_discard_reason_print(uint8_t flag, zof_out *out, uint32_t indent);
// One record: a line per non-zero reason flag, in the group's order; a record
// of an unknown group prints nothing.
void hal_brx_hw_port_dicard_reason_data_print(const kq_port_discard_reason_t *data, zof_out *out, uint32_t indent);

} // extern "C"
