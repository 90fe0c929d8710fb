// Operations-slot rows of layer 2: bridges and the VLAN database, the MAC
// table, VLAN memberships and port security.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_brmac;
struct hal_brx_brmac_list;
struct hal_if_key;
struct hash_table;
}

// ---- bridges and the VLAN database ------------------------------------------

// The bridge limit: the size of the internal VLAN range when the layer-2
// module initialised (0 before).
HAL_BRX_BACKEND_SLOT_ROW(67, bridge_max_get, uint32_t (*)(hal_brx_backend *handle));
// A new table of the daemon's bridge records (struct hal_bridge) by bridge
// id, each with its members table (the backend's live interface records, not
// owned) and its VNI table (owned); the daemon frees it with
// hal_bridge_table_free.
HAL_BRX_BACKEND_SLOT_ROW(68, bridge_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Creates bridge bridge_id, or refreshes it: bridge_vlan 0 keeps the bridge's
// VLAN (a new bridge takes the lowest free internal VLAN), another VLAN
// becomes the bridge VLAN (the previous one is released).  The name keeps its
// first 16 characters; two arguments after fwd_state are ignored; mbr_if_type
// is only logged.  An SDK failure to create the forwarding domain sets bit 0
// of *status_flags (when given).  1/0; a failure leaves no new VLAN behind.
HAL_BRX_BACKEND_SLOT_ROW(74, bridge_set,
                         uint8_t (*)(hal_brx_backend *handle, const char *name, uint32_t bridge_id,
                                     uint32_t bridge_vlan, uint8_t vlan_aware, uint32_t vlan_proto,
                                     uint32_t fwd_state, uint32_t unused1, uint32_t unused2, uint32_t ln_type,
                                     uint32_t ln_key, uint32_t *mbr_if_type, uint8_t mcast_snooping,
                                     uint8_t has_access_ports, uint32_t mac_ageing_time, uint32_t *status_flags));
// Deletes bridge bridge_id with its VLAN and forwarding domain.  1 deleted
// (or unknown); 0 kept while it maps further VLANs or a deletion on its VLAN
// is pending (the daemon retries), its VNI mappings removed; 0 too while the
// chip keeps an overlay object (a VNI's map, the QinQ VNI marker's
// application), which the retry destroys.
HAL_BRX_BACKEND_SLOT_ROW(75, bridge_unset, uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id));
// Updates an existing bridge's settings (its VLAN never changes here).  1/0;
// 0 for an unknown bridge, and while the chip keeps an overlay object (a
// VNI's map, the QinQ VNI marker's application), which the update sent again
// destroys.
HAL_BRX_BACKEND_SLOT_ROW(76, bridge_update,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id, uint32_t bridge_vlan,
                                     uint8_t vlan_aware, uint32_t vlan_proto, uint32_t fwd_state, uint32_t ln_type,
                                     uint32_t ln_key, uint8_t mcast_snooping, uint8_t has_access_ports,
                                     uint32_t mac_ageing_time));
// Writes a header and one line per bridge (name, internal VLAN, vFID,
// external VLAN, VNI when mapped) to out.
HAL_BRX_BACKEND_SLOT_ROW(91, bridge_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Moves the internal VLAN range to vlan_min..vlan_max (the range tests; the
// pool keeps the numbers it had at initialisation).  1; 0 with an ERR line
// and nothing changed for a minimum of 0, a maximum above 4095 or a minimum
// above the maximum.
HAL_BRX_BACKEND_SLOT_ROW(134, vlan_resv_range_set,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t vlan_min, uint32_t vlan_max));
// Spanning-tree mode change, called after the new mode is stored: every
// group of prev_mode (1 PVRST, 0 RSTP) has its ports set discarding (LAG
// members excepted) and its VLANs moved to groups of the new mode (RSTP: one
// per bridge; PVRST: one per external VLAN of a VLAN-aware bridge, none for
// plain bridge VLANs until their membership is programmed again).  1.
HAL_BRX_BACKEND_SLOT_ROW(127, stg_del_on_mode_change, uint8_t (*)(hal_brx_backend *handle, uint8_t prev_mode));
// Split horizon of multihoming: nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(226, pevra_configure_split_horizon, uint8_t (*)(void));
// DHCP snooping: nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(298, enable_dhcp_snoop, uint8_t (*)(void));

// ---- the MAC table ----------------------------------------------------------

// Seconds the daemon adds to the age time: none.  0.
HAL_BRX_BACKEND_SLOT_ROW(54, brmac_age_additive_get, uint32_t (*)(hal_brx_backend *handle));
// Reads the whole FDB back: a new table (98304 buckets) of new MAC records
// by their first 16 bytes, which the daemon owns; entries the backend cannot
// map back (unknown vFID or VLAN, no interface, an interface neither learning
// nor forwarding, refused by port security, aged learned layer-3 MACs) are
// deleted from the hardware instead.  *age_out gets age.
HAL_BRX_BACKEND_SLOT_ROW(55, brmac_get_all,
                         struct hash_table *(*)(hal_brx_backend *handle, uint8_t reserved, uint8_t age,
                                                uint8_t *age_out));
// Stores the daemon's MAC learn and age callback (self, MAC record, 0, 0),
// called once per FDB notification block that learned something.
HAL_BRX_BACKEND_SLOT_ROW(56, brmac_cb_register,
                         void (*)(hal_brx_backend *handle, void (*cb)(void *self, void *brmac, uint32_t, uint32_t)));
// The daemon may hand MACs in batches.  1.
HAL_BRX_BACKEND_SLOT_ROW(57, batching_enabled, uint8_t (*)(hal_brx_backend *handle));
// One MAC into the FDB (60: the same); 1 when exactly one entry was
// programmed, 0 for a MAC that cannot be placed (no vFID, no interface, a
// router MAC) or that the SDK refused.
HAL_BRX_BACKEND_SLOT_ROW(58, add_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// One MAC out of the FDB; 1 when exactly one entry was deleted.
HAL_BRX_BACKEND_SLOT_ROW(59, del_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
HAL_BRX_BACKEND_SLOT_ROW(60, update_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// A list of MACs (count, capacity, pointers) into / out of the FDB in chunks
// of the FDB batch size; the number of entries the SDK accepted.  The list
// stays the daemon's.
HAL_BRX_BACKEND_SLOT_ROW(61, add_brmac_batch,
                         uint32_t (*)(hal_brx_backend *handle, struct hal_brx_brmac_list list));
HAL_BRX_BACKEND_SLOT_ROW(62, del_brmac_batch,
                         uint32_t (*)(hal_brx_backend *handle, struct hal_brx_brmac_list list));
// Reads one MAC (MAC, bridge id, VLAN 0 for the bridge's own) back from the
// FDB into *mac; 1 found, 0 not found or no vFID ("ERR vfid not set for
// vlan %u").
HAL_BRX_BACKEND_SLOT_ROW(63, brmac_get_by_mac_and_bridge_id,
                         uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// Flushes the dynamic MACs of an interface's port or LAG (and its learned
// layer-3 MACs); 1.
HAL_BRX_BACKEND_SLOT_ROW(64, brmac_del_by_port,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *key));
// Flushes an interface's MACs in its bridge's VLAN (skip_walk 1: only the
// SDK's own flush); 0 when the bridge has no VLAN, else 1.
HAL_BRX_BACKEND_SLOT_ROW(65, brmac_del_by_bridge_port,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *key, uint32_t bridge_id,
                                     uint8_t skip_walk));
// FDB age time in seconds on every Ethernet partition (0 and above 1000000:
// 1000000; negative: 1); 1, 0 on an SDK refusal (logged).
HAL_BRX_BACKEND_SLOT_ROW(66, brmac_age_timer_set, uint8_t (*)(hal_brx_backend *handle, int32_t seconds));

// ---- VLAN memberships -------------------------------------------------------

// Rebuilds the port interfaces of every bridge VLAN from the VLAN ports the
// SDK holds (ports the daemon has mapped only), with their forwarding states
// read from the VLAN's MSTP instance; a VLAN of a port that is not routed is
// marked a bridge VLAN.  A routed port in a non-layer-3 group, or a bridged
// one in a layer-3 group, is a broken invariant (fatal).  1.
HAL_BRX_BACKEND_SLOT_ROW(131, vlan_install_all, uint8_t (*)(hal_brx_backend *handle));
// Nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(72, vlan_update_all, uint8_t (*)(hal_brx_backend *handle));
// Writes a header and one line per bridge VLAN (port and dummy VLANs left
// out): VLAN, group id (0 none), bridge id, vFID (0 none), VNI, "int" for a
// pool VLAN, and the interfaces in its group (bond members left out).
HAL_BRX_BACKEND_SLOT_ROW(92, vlan_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW_SECOND(93, vlan_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Writes the largest number of bridge domains of the datapath settings (0
// before they are read) and a new line.
HAL_BRX_BACKEND_SLOT_ROW(94, dump_max_bridge_domain, void (*)(hal_brx_backend *handle, std::FILE *out));

// ---- port security ----------------------------------------------------------

// Replaces the static MACs of hal port `port` with the list written to node
// (MACs "aa:bb:cc:dd:ee:ff" separated by single spaces, read with zof_get):
// static entries not learned now go, learned ones stay as learned MACs;
// tokens of 10 characters or fewer and tokens that are no MAC are passed
// over.  0 done (also without node), 1 the port has no interface record or
// node has no text.
HAL_BRX_BACKEND_SLOT_ROW(217, port_security_static_mac_init,
                         int (*)(hal_brx_backend *handle, uint32_t port, FILE *node));
// Prints the port-security MAC table of every port into out (nothing
// without out).  1, or 0 when a port has no Linux name (the dump stops
// there, keeping what it printed).
HAL_BRX_BACKEND_SLOT_ROW(218, port_security_dump_mac_api, int (*)(hal_brx_backend *handle, FILE *out));
// Prints the static MACs of hal port `port`, one a line.  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(219, port_security_dump_static_mac_api,
                         int (*)(hal_brx_backend *handle, uint32_t port, FILE *out));
// The violation timer, one call a minute: counts every active violation down
// by a minute; a shutdown violation that ends takes the port out of
// protodown (once; a refusal is logged, not retried).  Then one tick of
// sticky-MAC ageing.  0.
HAL_BRX_BACKEND_SLOT_ROW(222, port_security_check_violation_timer, int (*)(hal_brx_backend *handle));
// True while a violation is active on hal port `port` and the daemon has
// the port in protodown.
HAL_BRX_BACKEND_SLOT_ROW(223, port_security_check_port_protodown,
                         bool (*)(hal_brx_backend *handle, uint32_t port));
// Prints a port-security status row per port into out (the heading only
// without ports; nothing without out).  0, or 1 when a port has no Linux
// name (the dump stops there).
HAL_BRX_BACKEND_SLOT_ROW(224, port_security_dump_port_status, int (*)(hal_brx_backend *handle, FILE *out));
// No discarded MACs are kept: prints nothing.  1.
HAL_BRX_BACKEND_SLOT_ROW(227, port_security_dump_discard_mac_api,
                         int (*)(hal_brx_backend *handle, FILE *out));
// MAC-move blocking is not done by this backend.  1.
HAL_BRX_BACKEND_SLOT_ROW(234, mac_move_block_mac, uint8_t (*)(hal_brx_backend *handle, void *arg));
