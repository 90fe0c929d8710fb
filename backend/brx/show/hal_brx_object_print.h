// The frame every hardware dump shares: the print target and the
// hardware-dump switches and show nodes.
#pragma once

#include <cstdint>
#include <cstdio>

#include <zof.h>

extern "C" {

// The print target: non-zero, printers write with zof_printf; zero, with fprintf.
uint8_t hal_brx_object_print_zof_get(void);
void hal_brx_object_print_setup(uint8_t target, FILE *stream);

uint8_t hal_brx_hw_zof_init(void);
void hal_brx_hw_zof_deinit(void);

// An object printer of a show node: (output, indent).
typedef void (*hal_brx_hw_object_printer_fn)(zof_out *out, uint32_t indent);

int hal_brx_hw_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_port_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_lag_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_bridge_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_router_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_nexthop_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_acl_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_host_ifc_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_multicast_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_unicast_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_span_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_tunnel_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_hw_fdb_params_zof_print_write_callback(const char *path, zof_out *out, void *ctx);

} // extern "C"
