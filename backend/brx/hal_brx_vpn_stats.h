// The logical-network dump and the VNI statistics (hal_brx_vpn_dump.cpp).
#pragma once

#include <cstdio>

#include "hal_brx_vpn.h"

extern "C" {

// Slots 96 and 98: logical VPNs, the NVE tunnel with its maps and counters,
// the decapsulation rules and the VPN's multicast containers.
void hal_brx_logical_network_info_dump(hal_brx_backend *backend, FILE *out);
// Slot 99: one record per VNI with counters, handed to the daemon at once.
void hal_brx_logical_vpn_poll_stats(hal_brx_backend *backend);
// Clears the decapsulation and encapsulated-unicast counters of every VNI.
void hal_brx_logical_vpn_clear_stats(hal_brx_backend *backend);

} // extern "C"
