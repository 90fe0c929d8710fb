// The frame every hardware dump shares: the print target and the
// hardware-dump switches and show nodes.
//
// An object's dump printer joins from its own file, the way an operations
// slot is filled, and nothing here changes when a dump is built:
//
//     static void port_objects_print(zof_out *out, uint32_t indent) { ... }
//     HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_PORT, port_objects_print);
//
// The object's show node ("/run/hw/port/all") then prints its header and,
// when both its switch and the global one are on, calls the printer.
//
// Every printer of the dumps writes whole lines through hal_brx_print_line,
// which asks the print target before each line:
//
//     hal_brx_print_line(out, indent, "hw-devices:\n");           // " hw-devices:"
//     hal_brx_print_line(out, indent + 2, "vlan : %d\n", vlan);   // 3 more spaces
//
// A line at indent n begins with n + 1 spaces.  Children print at indent + 2,
// a list separates its objects with hal_brx_print_line(out, indent, "\n").
// SDK read-backs and their error line are in hal_brx_hw_readback.h.
#pragma once

#include <cstdarg>
#include "core/hal_brx_status.h"
#include <cstdint>
#include <cstdio>

#include <hal_core.h>
#include <zof.h>

extern "C" {

// The print target: non-zero, printers write with zof_printf; zero, with fprintf.
HAL_BRX_NODISCARD uint8_t hal_brx_object_print_zof_get(void);
void hal_brx_object_print_setup(uint8_t target, FILE *stream);

// One line of a printer: indent + 1 spaces, then fmt formatted (fmt carries
// its own newline).  Inside a state-tree read (hal_brx::zof::read_scope) the
// line goes into the node's output with zof_printf; otherwise the print
// target chooses: non-zero zof_printf, zero fprintf on out, which is then a
// stdio stream the host passed.
void hal_brx_print_line(zof_out *out, uint32_t indent, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void hal_brx_print_vline(zof_out *out, uint32_t indent, const char *fmt, va_list ap);

HAL_BRX_NODISCARD uint8_t hal_brx_hw_zof_init(void);
void hal_brx_hw_zof_deinit(void);

// An object printer of a show node: (output, indent).
typedef void (*hal_brx_hw_object_printer_fn)(zof_out *out, uint32_t indent);

// The objects with a dump switch and show node of their own, in the order
// their nodes are registered.
enum hal_brx_hw_object {
    HAL_BRX_HW_OBJECT_PORT,
    HAL_BRX_HW_OBJECT_LAG,
    HAL_BRX_HW_OBJECT_BRIDGE,
    HAL_BRX_HW_OBJECT_ROUTER,
    HAL_BRX_HW_OBJECT_NEXTHOP,
    HAL_BRX_HW_OBJECT_ACL,
    HAL_BRX_HW_OBJECT_HOST_IFC,
    HAL_BRX_HW_OBJECT_MULTICAST,
    HAL_BRX_HW_OBJECT_UNICAST,
    HAL_BRX_HW_OBJECT_SPAN,
    HAL_BRX_HW_OBJECT_TUNNEL,
    HAL_BRX_HW_OBJECT_COUNT
};

// Sets the printer of an object's show node: 1 when taken; 0 for an unknown
// object, a NULL printer, or an object that has a printer already.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_object_printer_register(uint32_t object, hal_brx_hw_object_printer_fn printer);

HAL_BRX_NODISCARD int hal_brx_hw_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_port_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_lag_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_bridge_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_router_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_nexthop_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_acl_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_host_ifc_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_multicast_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_unicast_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_span_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_tunnel_zof_print_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_hw_fdb_params_zof_print_write_callback(const char *path, zof_out *out, void *ctx);

} // extern "C"

namespace hal_brx {
// Registers a printer while the library loads; a refused registration (two
// printers for one object) is a build mistake and stops the load.
struct hw_object_printer_registrar {
    hw_object_printer_registrar(uint32_t object, hal_brx_hw_object_printer_fn printer)
    {
        KESTD_FATAL_ASSERT(hal_brx_hw_object_printer_register(object, printer) == 1);
    }
};
} // namespace hal_brx

#define HAL_BRX_HW_OBJECT_PRINTER(object, fn)                                                      \
    [[maybe_unused]] static const hal_brx::hw_object_printer_registrar hal_brx_hw_printer_##fn{ \
        object, fn}
