// The resource-usage statistics tables: the SDK resource manager's software
// tables (used, allocated, free, backing hardware table) and its hardware
// tables' utilisation, written into the node with zof_printf.
#pragma once

#include <zof.h>

struct hal_brx_backend;

extern "C" {

void hal_brx_stats_rm_sw_print(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stats_rm_hw_print(struct hal_brx_backend *backend, zof_out *out);
// The software table, then the hardware table.
void hal_brx_stats_rm_print(struct hal_brx_backend *backend, zof_out *out);

} // extern "C"
