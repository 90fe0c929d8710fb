// The layer-2 MAC table of EVPN multihoming ("Backend L2 MAC Table"): the
// backend's copy of every unicast MAC the daemon programs or reads back.
// An entry registers itself with its destination: a bond's MAC in the bond's
// MAC user database, a MAC of a remote segment with its layer-2 next-hop
// group, so that both can be re-programmed when the bond or group changes.
// Also the three builders of an entry's SDK record (its own interface, a
// group's container, one layer-2 next hop).
#pragma once

#include <cstdint>

#include <hal_brmac.h>
#include <hal_if.h>
#include <kq_api_fdb.h>

#include "hal_brx_l2_fdb.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// One MAC of the table; the table's key is the entry's first 16 bytes.
struct hal_brx_l2_mac_table_entry {
    hal_brmac_key key;
    struct hal_if_key dest;  // where the MAC points (type 9 kind 1: a layer-2 next-hop group)
    uint32_t type;           // the daemon MAC's type
    uint32_t flags;          // the daemon MAC's flags (HAL_BRMAC_FLAG_L2_NHG: points at a group)
    uint32_t tunnel_word;    // group destinations: word 4 of the daemon's tunnel key
};

// Adds, updates (delete 0) or removes (delete 1) the daemon MAC's entry,
// kept under hal_brx_l2_mac_key_get's key; 1 done.  A delete of a MAC not
// kept answers 0 with a debug line only.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_process(struct hal_brx_backend *backend, hal_brmac *mac, uint8_t del);
// The table's key of a daemon MAC: its key, with the VLAN the MAC is
// programmed in (a traditional bridge's own VLAN where the daemon gives 0).
void hal_brx_l2_mac_key_get(struct hal_brx_backend *backend, const hal_brmac *mac, hal_brmac_key *key);
// The entry of a record beginning with the 16-byte MAC key; 1 and *out set
// when found, 0 otherwise (*out untouched).
uint8_t hal_brx_l2_mac_find(struct hal_brx_backend *backend, const hal_brmac_key *key,
                            struct hal_brx_l2_mac_table_entry **out);
// "mac[<key>] : <destination>" into buf; returns buf.
char *hal_brx_l2_mac_to_string(const struct hal_brx_l2_mac_table_entry *entry, char *buf, uint32_t size);
// The daemon MAC as a table entry (not stored).
void hal_brmac_to_brx_l2_mac(const hal_brmac *mac, struct hal_brx_l2_mac_table_entry *entry);

// The entry's SDK record towards its own interface (ports and bonds); 1 built.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_hw_addr_set(struct hal_brx_backend *backend, struct hal_brx_l2_mac_table_entry *entry,
                                   uint32_t sync_type, struct hal_brx_hw_mac_addr *out);
// The entry's SDK record towards group nhg_id's container; 1 built.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_nhg_hw_addr_set(struct hal_brx_backend *backend, struct hal_brx_l2_mac_table_entry *entry,
                                       uint32_t nhg_id, uint32_t sync_type, kq_fdb_uc_mac_addr_params_t *out);
// The entry's SDK record towards one layer-2 next hop (a tunnel
// encapsulation, or discard while the VNI is down on an add); 1 built.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_nh_hw_addr_set(struct hal_brx_backend *backend, struct hal_brx_l2_mac_table_entry *entry,
                                      uint32_t nh_id, uint32_t sync_type, struct hal_brx_hw_mac_addr *out);
// The group an entry's destination names (0xFFFFFFFF: none).
uint32_t hal_brx_l2_mac_dest_nhg_id(const struct hal_brx_l2_mac_table_entry *entry);

// The table itself (the layer-2 module's), NULL before the module is up.
hash_table_t *hal_brx_l2_mac_table_get(void);

} // extern "C"

static_assert(sizeof(hal_brx_l2_mac_table_entry) == 52);
