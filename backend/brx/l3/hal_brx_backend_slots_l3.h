// Operations-slot rows of layer 3: VRFs, router interfaces, SVIs, unicast
// routes, their read-back and the asynchronous route mode.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_dvni;
struct hal_if_key;
struct hal_route;
struct hal_route_limits;
struct hal_vrf;
struct hash_table;
}

// ---- small queries ----------------------------------------------------------

// Copies the chip's adaptive-routing profile name (at most 32 characters)
// into name, the caller's buffer of at least 33 zeroed bytes; copies nothing
// on a chip without one.
HAL_BRX_BACKEND_SLOT_ROW(313, l3_ar_profile_name_get, void (*)(hal_brx_backend *handle, char *name));

// ---- layer 3: VRFs, router interfaces, SVIs ---------------------------------

// Validates a VRF's kernel table (1001 to 1000 + the VRF capacity); the
// SDK's virtual routers exist from start, so nothing is made.  1/0 (an ERR
// line names the range).
HAL_BRX_BACKEND_SLOT_ROW(42, add_vrf, uint8_t (*)(hal_brx_backend *handle, const hal_vrf *vrf));
// Nothing to undo.  1.
HAL_BRX_BACKEND_SLOT_ROW(43, del_vrf, uint8_t (*)(hal_brx_backend *handle, const hal_vrf *vrf));
// Adds, updates or re-creates (after VXLAN suppression) the SVI of a bridge
// VLAN (key type 4) or VLAN-unaware bridge (type 2) with its kind-0 RIF in
// the table's VRF; a suppressed SVI keeps its record without a RIF.  1/0; a
// record made by a failed call is removed again.
HAL_BRX_BACKEND_SLOT_ROW(69, svi_add_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t bridge_id,
                                     uint32_t fwd_state, uint32_t table_id, uint32_t mtu, const uint8_t *mac,
                                     uint32_t flags, uint32_t ifindex));
// Deletes the virtual MACs of the del set (also from the record's own set),
// re-installs the record's set and installs the add set as router MACs of
// the interface's RIF (either set may be NULL; the caller keeps both).  1; 0
// without an interface record.
HAL_BRX_BACKEND_SLOT_ROW(70, add_or_update_vmacs,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, hash_table *add,
                                     hash_table *del));
// Deletes an SVI: its vmacs, its RIF (a RIF the SDK still uses waits for a
// retry and counts as deleted) and its record.  1 (also without a record);
// 0 when its RIF could not be deleted (the record and RIF id stay).
HAL_BRX_BACKEND_SLOT_ROW(71, svi_del, uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key,
                                                          uint32_t bridge_id));
// Writes the live RIFs (id, vrid, table, what they serve) to out.
HAL_BRX_BACKEND_SLOT_ROW(103, l3_intf_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Moves the interface's RIF into the VRF of table_id.  1 when moved, when
// the interface has no RIF, and when the old RIF waits for its delete with
// the move recorded (its retry re-creates it there); 0 without a record, for
// a table without its own VRF (1 to 1000 included) or a failed move.
HAL_BRX_BACKEND_SLOT_ROW(132, set_table_id,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t table_id));
// Sets the interface RIF's forwarding state (3 forwarding: IPv4 / IPv6 /
// IPv4 multicast by the flags 0x2000 / 0x4000 / 0x20000) and keeps state and
// those flags in the record.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(133, l3_intf_state_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t fwd_state,
                                     uint32_t flags));
// ECMP table entries in use beyond the reserved ones; 0 when the read fails
// (logged) or fewer are used than reserved.
HAL_BRX_BACKEND_SLOT_ROW(260, get_ecmp_count, uint32_t (*)(hal_brx_backend *handle));
// Makes a downstream VNI's vFID and RIF and writes both into dvni.  1; 0
// when either cannot be made (a vFID made is given back).
HAL_BRX_BACKEND_SLOT_ROW(301, create_dvni, uint8_t (*)(hal_brx_backend *handle, hal_dvni *dvni));
// Deletes a downstream VNI's RIF (a RIF still in use waits for a retry,
// keeping its vFID) and frees its vFID.  1; 0 when the SDK refuses the
// delete otherwise.
HAL_BRX_BACKEND_SLOT_ROW(302, delete_dvni, uint8_t (*)(hal_brx_backend *handle, hal_dvni *dvni));
// 0 no RIF known for the interface, 1 RIF present, 2 RIF waiting for its
// delete.
HAL_BRX_BACKEND_SLOT_ROW(308, get_l3_intf_state, uint32_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// Configures adaptive routing in the SDK when the chip has it and the
// daemon enabled it (each failing step is logged, the rest run).
HAL_BRX_BACKEND_SLOT_ROW(314, ar_init_config, void (*)(void));

// ---- unicast routes, read-back and the asynchronous route mode --------------

// Fills fields 1-11, 28, 33 and 36 of the daemon's layer-3 limits record;
// leaves it untouched (error logged) without the layer-3, MPLS, next-hop or
// layer-3 multicast engine.
HAL_BRX_BACKEND_SLOT_ROW(39, route_max_get, void (*)(hal_brx_backend *handle, hal_route_limits *limits));
// Every neighbour and unicast route the SDK holds, as daemon routes in a new
// table keyed by their first 28 bytes; the caller owns the table and the
// routes.  NULL without the layer-3 engine.
HAL_BRX_BACKEND_SLOT_ROW(40, route_get_all, hash_table *(*)(hal_brx_backend *handle));
// Neighbour updates are not skipped by the backend: 1.
HAL_BRX_BACKEND_SLOT_ROW(41, skip_neigh_update, uint8_t (*)(void));
// Before a resync: routes leave the RIFs that wait for deletion (re-programmed
// onto their remaining next hops, or DROP), are marked dirty, and the RIFs
// are deleted again.  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(44, routes_pre_sync, uint8_t (*)(hal_brx_backend *handle));
// After a resync: nothing to do, 1.
HAL_BRX_BACKEND_SLOT_ROW(46, routes_post_sync, uint8_t (*)(void));
// Route add, remove and update: a host route (flag 0x10) is a neighbour; any
// other is resolved and set in the SDK, and the route cache and the route's
// backend slot name what was programmed.  1/0 (a failure is logged and
// leaves no reference taken).  An update with an identical result makes no
// SDK call.
HAL_BRX_BACKEND_SLOT_ROW(47, route_add, uint8_t (*)(hal_brx_backend *handle, hal_route *route));
HAL_BRX_BACKEND_SLOT_ROW(48, route_remove, uint8_t (*)(hal_brx_backend *handle, hal_route *route));
HAL_BRX_BACKEND_SLOT_ROW(49, route_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_route *new_route, hal_route *old_route));
// Whether an ECMP container has a next hop through the interface's RIF (or
// its GRE tunnel).
HAL_BRX_BACKEND_SLOT_ROW(305, ecmp_users_exists, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
// Whether RIFs wait for deletion or ECMP deletions are deferred.
HAL_BRX_BACKEND_SLOT_ROW(306, l3_is_any_cleaup_pending, bool (*)(hal_brx_backend *handle));
// Whether the route's cache entry is acknowledged by the SDK (always true
// outside the asynchronous route mode; false without an entry).
HAL_BRX_BACKEND_SLOT_ROW(307, l3_route_hw_installed, bool (*)(hal_brx_backend *handle, hal_route *route));
// Queues a job that waits for the routes programmed so far; takes the payload
// (freed at once without the layer-3 engine).
HAL_BRX_BACKEND_SLOT_ROW(309, l3_insert_pending_resync_job, void (*)(hal_brx_backend *handle, void *payload));
// Hands back the oldest job's payload once its routes are in hardware (the
// caller owns it then); false otherwise, later jobs wait behind it.
HAL_BRX_BACKEND_SLOT_ROW(310, l3_poll_pending_resync_job, bool (*)(hal_brx_backend *handle, void **payload));
// Whether the asynchronous route mode is on.
HAL_BRX_BACKEND_SLOT_ROW(311, l3_async_route_mode_enabled, bool (*)(hal_brx_backend *handle));
