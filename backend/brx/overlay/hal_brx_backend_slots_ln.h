// Operations-slot rows of VXLAN logical networks, their VPNs and tunnels.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hal_ln_key;
struct hal_logical_network;
struct hal_tunnel;
struct hash_table;
}

// ---- small queries ----------------------------------------------------------

// The backend's EVPN multihoming configuration value.
HAL_BRX_BACKEND_SLOT_ROW(262, get_backend_multihoming_config, uint8_t (*)(hal_brx_backend *handle));

// ---- VXLAN logical networks -------------------------------------------------

// The logical-network dump into the state-tree output (the two flags are
// not used).
HAL_BRX_BACKEND_SLOT_ROW(96, logical_network_info_dump_all,
                         void (*)(hal_brx_backend *handle, void *unused, FILE *out, uint8_t a, uint8_t b));
// Nothing.
HAL_BRX_BACKEND_SLOT_ROW(97, ul_mcast_tunnel_info_dump_all,
                         void (*)(hal_brx_backend *handle, void *a, void *b));
// The same dump as slot 96.
HAL_BRX_BACKEND_SLOT_ROW(98, logical_network_rsrc_info_dump,
                         void (*)(hal_brx_backend *handle, void *unused, FILE *out));
// The VNI statistics poll.
HAL_BRX_BACKEND_SLOT_ROW(99, logical_network_poll_stats, void (*)(hal_brx_backend *handle));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(100, vxlan_tnl_nd_punt_update_backend, uint8_t (*)(hal_brx_backend *handle));
// The (ln type, ln key) of the first VXLAN VPN mapped into the bridge; 1, or
// 0 with both outputs untouched when the bridge or its VPN does not exist.
HAL_BRX_BACKEND_SLOT_ROW(183, bridge_vpn_get,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id, uint32_t *ln_type,
                                     uint32_t *ln_key));
// Creates (or refreshes) the VNI's logical VPN, joining it to the shared NVE
// tunnel (made with the first VNI, the SDK tunnel module before it), and
// attaches it to its bridge; false for another type, a bad VNI or a failed
// step (a failed bridge attach keeps the logical VPN).
HAL_BRX_BACKEND_SLOT_ROW(152, logical_network_set,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln, uint32_t *status));
// Detaches the VNI from its bridge, frees its VLAN unless it is the bridge's
// own, deletes the logical VPN; the last one takes the NVE tunnel and the
// SDK tunnel module with it.  False for an unknown VNI or type.
HAL_BRX_BACKEND_SLOT_ROW(153, logical_network_unset, bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Bridge or VLAN move of a VNI: re-attaches it.  False too when the old
// bridge's unmap leaves an object the chip kept, which the move sent again
// (or the next VXLAN operation) destroys.
HAL_BRX_BACKEND_SLOT_ROW(154, logical_network_bridge_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Learning, ARP suppression, up/down (maps or unmaps the VNI), DSCP.
HAL_BRX_BACKEND_SLOT_ROW(155, logical_network_state_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Local or anycast IP change: moves the NVE tunnel's source IP; false when
// the SDK refused (the VNI then leaves the tunnel).
HAL_BRX_BACKEND_SLOT_ROW(156, logical_network_localip_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Pushes the flood list of a VXLAN VNI whose edits were batched (update
// hardware off) and clears its pending mark; 1 (also for other types and
// when nothing waits), 0 for an unknown VNI or a failed push.
HAL_BRX_BACKEND_SLOT_ROW(157, logical_network_flood_group_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_ln_key *key));
// A remote VTEP (or underlay multicast group) of a VNI: decapsulation rule,
// TTL, next hop; hal_id becomes the NVE tunnel id.  GRE tunnels go to GRE.
HAL_BRX_BACKEND_SLOT_ROW(158, tunnel_set, bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(159, tunnel_set_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Removes what slot 158 made; true (also for unknown tunnels).
HAL_BRX_BACKEND_SLOT_ROW(160, tunnel_unset,
                         bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(161, tunnel_unset_per_oif, uint8_t (*)(hal_brx_backend *handle));
// A new table of logical-network records (the daemon owns table and
// records); the tunnels found go into the two given tables.
HAL_BRX_BACKEND_SLOT_ROW(162, logical_network_get_all,
                         struct hash_table *(*)(hal_brx_backend *handle, struct hash_table *tunnels,
                                                struct hash_table *repl_tunnels));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(163, ln_local_if_set, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(164, ln_local_if_del, uint8_t (*)(hal_brx_backend *handle));
// A flood-group member of a VNI; an underlay multicast tunnel: true.
HAL_BRX_BACKEND_SLOT_ROW(166, tunnel_flood_group_set,
                         bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
HAL_BRX_BACKEND_SLOT_ROW(167, tunnel_flood_group_set_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Removes a flood-group member; always 1.
HAL_BRX_BACKEND_SLOT_ROW(168, tunnel_flood_group_unset,
                         uint8_t (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
HAL_BRX_BACKEND_SLOT_ROW(169, tunnel_flood_group_unset_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Isolates the peer link (the key's lid) from the NVE port of every tunnel
// whose id is in the table (none: removes the isolation).  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(186, ln_egress_mask_set,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, struct hash_table *mask));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(187, ln_egress_mask_support, uint8_t (*)(hal_brx_backend *handle));
// 0.
HAL_BRX_BACKEND_SLOT_ROW(212, vxlan_riot_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(213, vxlan_ilpbk_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
// The logical-network module's symmetric-routing byte (0).
HAL_BRX_BACKEND_SLOT_ROW(214, vxlan_symmetric_routing_capable, uint8_t (*)(hal_brx_backend *handle));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(225, get_vxlan_per_vni, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(236, acl_cpu_egr_q_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
// The VXLAN reserved-fields mode (0 drop, 1 ignore) of the shared NVE tunnel:
// one SDK edit for every VNI.
HAL_BRX_BACKEND_SLOT_ROW(315, vxlan_tunnel_rsvd_fields_ignore_attr_update,
                         void (*)(hal_brx_backend *handle, uint8_t value));
