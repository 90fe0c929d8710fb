// Operations-slot rows of bonds.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hash_table;
}
// Writes the bond limits: max[0] bonds, max[1] ports per bond (the SDK's
// defaults); nothing without the bond module.
HAL_BRX_BACKEND_SLOT_ROW(106, bond_max_get, void (*)(hal_brx_backend *handle, uint32_t *max));
// A new table (256 buckets, by the 4-byte bond id) of 1216-byte bond records
// with their member copies; the daemon owns and frees the records and
// arrays.  NULL without the bond module.
HAL_BRX_BACKEND_SLOT_ROW(107, bond_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Creates a bond with the lowest free id (written to *bond_id) as a new SDK
// LAG (during a warm start the LAG saved for member_port), with its defaults
// and its interface's membership.  1; 0 on failure, the id staying taken
// (the daemon destroys it).  A caller-chosen id (with_id) is refused: 0.
HAL_BRX_BACKEND_SLOT_ROW(108, bond_create,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t *bond_id, int32_t ifindex, uint32_t mtu,
                                     const uint8_t *mac, bool with_id, uint32_t member_port));
// Deletes the bond's members, features and interface and gives its id back;
// 1 when its LAG was destroyed (or was gone), 0 when the LAG stays (a
// sub-interface or parked vports still use it) or cannot be destroyed.
HAL_BRX_BACKEND_SLOT_ROW(109, bond_destroy,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *arg1, void *arg2));
// A port joins the bond, aggregated in its LAG or individual; 1/0.
HAL_BRX_BACKEND_SLOT_ROW(110, bond_member_add,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3));
// A port leaves the bond and gets its own settings back; 1 (also for a port
// that is no member) or 0.
HAL_BRX_BACKEND_SLOT_ROW(111, bond_member_del,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     void *arg1, void *arg2, void *arg3));
// A member's LACP state: ready (collecting and distributing) and individual
// move the member between its forms; 1/0.
HAL_BRX_BACKEND_SLOT_ROW(112, bond_member_fwd_update,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3));
// True when the bond has no members (also for an unknown bond).
HAL_BRX_BACKEND_SLOT_ROW(113, bond_is_empty, bool (*)(hal_brx_backend *handle, uint32_t bond_id));
// Writes one line per bond interface (id, external and internal VLAN, LAG).
HAL_BRX_BACKEND_SLOT_ROW(114, bond_dump_all, void (*)(hal_brx_backend *handle, FILE *out));
// Redirects the bond's LAG to the peer link's when the peer link forwards in
// the same bridge; 1 redirected, 0 not.
HAL_BRX_BACKEND_SLOT_ROW(115, bond_peerbond_add,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, uint32_t peer_bond_id));
// Removes that redirect; 1 when the LAG is no longer redirected, 0 failed.
HAL_BRX_BACKEND_SLOT_ROW(116, bond_peerbond_del,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, uint32_t peer_bond_id));
// Single-host mode needs nothing of this backend: 1.
HAL_BRX_BACKEND_SLOT_ROW(117, bond_single_host_enable, uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id));
HAL_BRX_BACKEND_SLOT_ROW(118, bond_single_host_disable,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id));
// 1 while the interface's MACs are redirected to its backup next hop.
HAL_BRX_BACKEND_SLOT_ROW(119, bond_backup_nexthop_is_active,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// After the daemon's VXLAN flooding mode changed: every bond's non-DF filter
// of the other mode is removed and the filter made again for the current mode
// on the bonds that block BUM traffic.
HAL_BRX_BACKEND_SLOT_ROW(120, bond_evpn_mh_bum_resync, void (*)(hal_brx_backend *handle));
// True when the port is aggregated in a bond's LAG.
HAL_BRX_BACKEND_SLOT_ROW(121, bond_is_port_bond_member, bool (*)(hal_brx_backend *handle, uint32_t hal_port));
