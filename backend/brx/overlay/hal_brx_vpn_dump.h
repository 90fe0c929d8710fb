// The logical-network dump (slots 96 and 98) and the VNI statistics: the
// daemon's periodic poll (slot 99) and the clear the statistics code asks
// for.  Both read the VNI map counters; nothing is cached between calls.
#pragma once

#include <hal_if.h>
#include <hal_ln.h>

extern "C" {

// Slots 96 and 98: logical VPNs, the NVE tunnel with its maps and counters,
// the decapsulation rules and the VPN's multicast containers.
void hal_brx_logical_vpn_info_dump(hal_brx_backend *backend, FILE *out);
// Slot 99: one record per VNI with counters, handed to the daemon at once.
void hal_brx_logical_vpn_poll_stats(hal_brx_backend *backend);
// Clears the decapsulation and encapsulated-unicast counters of every VNI.
void hal_brx_logical_vpn_clear_stats(hal_brx_backend *backend);

} // extern "C"
