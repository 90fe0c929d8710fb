// EVPN multihoming on interface records: the handlers the membership
// operation drives (bond redirect, block-BUM, split-horizon, QinQ
// decapsulation), the MAC user database of every interface with the moves of
// a bond's MACs to its backup layer-2 next-hop group and back, and the
// migration and flush that a group's change hands to its interface users.
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <kq_api_l2.h>

#include "hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_l2_mac_table_entry;
struct hal_brx_l2_nhg_if_list;
struct hal_brx_if_vport_entry;

// Redirect operations of the MAC user database.
#define HAL_BRX_IF_MAC_DB_SET 1u
#define HAL_BRX_IF_MAC_DB_UNSET 2u
#define HAL_BRX_IF_MAC_DB_CLEAR 3u
// mac_user_db_state: the MACs point at the backup group.
#define HAL_BRX_IF_MAC_DB_BACKUP_ACTIVE 0x1u
// mac_user_db_state: the default set ran, with fast local protection
// (BACKUP_FLP) or by rewriting the MACs; the unset and clear undo it the
// same way, whatever the protection setting is by then.
#define HAL_BRX_IF_MAC_DB_BACKUP_METHOD 0x2u
#define HAL_BRX_IF_MAC_DB_BACKUP_FLP 0x4u

// Handlers of the membership operation; 1 done.  The redirect handler maps
// forwarding state 0 to clear, 3 to unset and any other to set.
HAL_BRX_NODISCARD bool hal_brx_if_evpn_mh_bond_redirect_handler(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_nhid,
                                              uint32_t new_nhid, uint32_t fwd_state);
HAL_BRX_NODISCARD bool hal_brx_if_evpn_mh_block_bum_handler(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t block);
HAL_BRX_NODISCARD bool hal_brx_if_evpn_mh_sph_filter_handler(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                           const uint32_t *old_peers, const uint32_t *new_peers);

// MAC user database.  Adds (command 1) or removes (3) the MAC key at the head
// of entry in the database of the interface key; 1 done (also when the key
// has no record).
HAL_BRX_NODISCARD uint8_t hal_brx_if_mac_user_process(struct hal_brx_backend *backend, uint32_t cmd,
                                    const struct hal_brx_l2_mac_table_entry *entry, const struct hal_if_key *key);
// Sets, unsets or clears the interface's backup next hop; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_if_mac_user_db_process(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t old_nhid,
                                       uint32_t new_nhid, uint32_t op);
// 1 while the bond's MACs point at its backup group (NULL: 0).
uint8_t hal_brx_if_backup_nexthop_is_active(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
uint8_t hal_brx_if_mac_user_db_backup_active(struct hal_brx_backend *backend, const struct hal_if_key *key);
// 1 when the entry's VLAN has a VNI whose logical network is up.
uint8_t hal_brx_if_backup_nh_l2_mac_valid(struct hal_brx_backend *backend,
                                          const struct hal_brx_l2_mac_table_entry *entry);
// The bond's carrier changed: its MACs follow (1 done).
HAL_BRX_NODISCARD uint8_t hal_brx_if_carrier_event_process(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint8_t up);

// What a group's change hands to its interface users: migration to the
// group's current container, or the end of the backup.  1 when every listed
// interface was done.
HAL_BRX_NODISCARD uint8_t hal_brx_if_l2_nhg_migrate(struct hal_brx_backend *backend, struct hal_brx_l2_nhg_if_list *list);
HAL_BRX_NODISCARD uint8_t hal_brx_if_l2_nhg_flush(struct hal_brx_backend *backend, struct hal_brx_l2_nhg_if_list *list);

// The two local-protection records of one vport (set: key kind given; unset:
// key kind 1).
void hal_brx_if_flp_records_fill(const struct hal_brx_if_vport_entry *vport, uint32_t ecmp_id, uint8_t set,
                                 uint32_t key_kind, kq_fdb_uc_local_protect_key_t *key,
                                 kq_fdb_uc_local_protect_data_t *data);

// Decapsulation interfaces of multihoming: undone (set 0) when a record goes.
HAL_BRX_NODISCARD uint8_t hal_brx_if_handle_dt_intf(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint16_t bridge_vlan,
                                  uint8_t set);

} // extern "C"
