// Operations-slot rows of the interface module: interface memberships, vports
// and the layer-3 interface queries.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_bridge_vlan_info;
struct hal_if;
struct hal_if_key;
struct hash_table;
}

// ---- bridges ----------------------------------------------------------------

// Retries every vport deletion the SDK refused while the vport was still in
// use (a pending bridge unbind first); the deleted ones leave the pending
// tables.  true when none is left pending.
HAL_BRX_BACKEND_SLOT_ROW(45, bridges_pre_sync, bool (*)(hal_brx_backend *handle));

// ---- interface memberships and layer-3 interface queries --------------------

// Programs an interface (a port, port sub-interface, QinQ sub-interface, bond
// or bond sub-interface) as asked: its internal VLAN (the bridge's, the
// reserved routed-port VLAN, or a dummy VLAN of a sub-interface's own), the
// interface MAC as a CPU MAC of the bridge, its membership moved from the old
// to the new VLAN, unknown-unicast flooding (flag 0x20), learning (0x10),
// the spanning-tree state, the per-VLAN set of a VLAN-aware bridge (bvinfo,
// batched) and the QinQ mode of vlan_proto.  A sub-interface's record is
// made on its first call; a base interface must have one.  1 programmed, or
// moot (old_bridge_id or a port's old_bond_id no longer the recorded one);
// 0 on failure (logged), with whatever the record took kept for the retry.
HAL_BRX_BACKEND_SLOT_ROW(122, vlan_if_membership_config,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t flags,
                                     const uint8_t *mac, uint32_t bridge_id, int32_t bond_id, uint32_t mtu,
                                     uint32_t fwd_state, const hal_bridge_vlan_info *bvinfo,
                                     const uint8_t *pvrst_states, uint32_t vlan_proto, uint32_t old_bridge_id,
                                     int32_t old_bond_id, uint32_t tableid, uint32_t backup_nhid,
                                     const uint32_t *sph_peers, uint32_t *error));
// Takes the interface out of its bridge and VLANs and deletes its record (a
// bond's base interface is left to the bond's destruction).  1 done, nothing
// to do, or moot (the interface moved on); 0 for a key without lid, or when
// the chip kept the port in the VLAN, on its PVID or forwarding in the VLAN's
// group, or a routed port's router interface (the record stays for the
// retry).
HAL_BRX_BACKEND_SLOT_ROW(123, vlan_port_del,
                         uint8_t (*)(hal_brx_backend *handle, hal_if *hal_if, const uint8_t *mac,
                                     uint32_t old_bridge_id, int32_t old_bond_id));
// Adds a dummy (layer-3 only) interface with its MAC and MTU; a key the
// interface table refuses makes nothing.  1.
HAL_BRX_BACKEND_SLOT_ROW(124, dummy_if_add,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t unused,
                                     const uint8_t *mac, uint32_t mtu, uint32_t unused2));
// Deletes the key's interface record, if any.  1.
HAL_BRX_BACKEND_SLOT_ROW(125, dummy_if_del, uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// Per-VLAN spanning tree on (1) or off; no hardware changes here (slot 127
// moves the groups, the next membership calls the states).  1.
HAL_BRX_BACKEND_SLOT_ROW(126, set_stp_mode_pvrst, uint8_t (*)(hal_brx_backend *handle, uint8_t mode));
// A new table (by 24-byte key) of the layer-3 interfaces: unbridged
// sub-interfaces (a bond member's replaced by its bond's), dummy interfaces,
// untagged routed interfaces and routed bonds.  The entries are the module's
// live records: the daemon frees the table only.
HAL_BRX_BACKEND_SLOT_ROW(129, ifp_l3_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// A new table (by 24-byte key) of copies of the SVI records; the daemon owns
// and frees the copies (their inner tables stay the module's).
HAL_BRX_BACKEND_SLOT_ROW(130, if_key_svi_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Before a bond leaves a bridge: peer bonds redirected to its LAG lose the
// redirect.
HAL_BRX_BACKEND_SLOT_ROW(165, predelete_bridge_mbr,
                         void (*)(hal_brx_backend *handle, void *unused, hal_if *hal_if));
// True unless the interface's bridge VLAN is a bridge VLAN (no bridge: true).
HAL_BRX_BACKEND_SLOT_ROW(179, hal_if_is_l3, bool (*)(hal_brx_backend *handle, const hal_if *hal_if));
// True unless the table is a policy-routing table.
HAL_BRX_BACKEND_SLOT_ROW(180, hal_is_tableid_vrf, bool (*)(hal_brx_backend *handle, uint32_t tableid));
// True for an SVI whose bridge VLAN is mapped to a VXLAN network.
HAL_BRX_BACKEND_SLOT_ROW(181, hal_if_is_vxlan_svi, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
// Clears the router interface of a routed port's vport; false only while
// that router interface's deletion is still pending (the daemon calls
// again), after which the record forgets the router interface.
HAL_BRX_BACKEND_SLOT_ROW(235, ifp_cleanup_l3_port, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
