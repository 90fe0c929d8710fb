// Port-security dumps into the daemon's state-tree output: the MAC tables
// of all ports, the static MACs of one port and a status row per port.
// They only read.
#pragma once

#include <cstdint>
#include <hal_brmac.h>
#include <hal_if.h>
#include <zof.h>

extern "C" {

// Backend slot 218: the MAC tables of all ports.  1, 0 when a port's name
// is missing (the dump stops there).
int hal_brx_port_security_dump_mac_api(struct hal_brx_backend *backend, zof_out *out);
// Backend slot 219: the static MACs of one port.  1.
int hal_brx_port_security_dump_static_mac_api(struct hal_brx_backend *backend, uint32_t port, zof_out *out);
// Backend slot 224: a status row per port.  0, 1 when a port's name is
// missing (the dump stops there).
int hal_brx_port_security_dump_port_status(struct hal_brx_backend *backend, zof_out *out);
// Backend slot 227: no discarded MACs are kept; prints nothing.  1.
int hal_brx_port_security_dump_discard_mac_api(struct hal_brx_backend *backend, zof_out *out);

} // extern "C"
