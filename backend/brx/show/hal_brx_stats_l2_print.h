// The layer-2 statistics tables: vports, VLANs and bridge vFIDs, written
// into the node with zof_printf whatever the print target.
#pragma once

#include <cstdint>

#include <zof.h>

struct hal_brx_backend;

extern "C" {

// One row per vport counter binding: port or bond name, VLAN, vport lid,
// programmed vFID ("n/a" for none) and packets.
void hal_brx_stats_vports_print(zof_out *out);
// Packets per VLAN summed over the vport counters; VLANs with no packets
// are left out.
void hal_brx_stats_vlans_print(zof_out *out);
// vport_mode 0: one row per bridge (vFID) counter.  Otherwise the vport
// counters summed per bridge and VLAN: a row for every VLAN of a bridge that
// has a vFID, zero included.
void hal_brx_stats_bridge_vfids_print(uint8_t vport_mode, zof_out *out);
// Frees every bridge's per-VLAN sums (bridge statistics switched off).
void hal_brx_stats_bridge_vlan_buffers_free(struct hal_brx_backend *backend);

} // extern "C"
