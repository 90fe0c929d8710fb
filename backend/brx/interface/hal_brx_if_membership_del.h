// The end of an interface's membership: its removal from bridge and VLANs
// with its record (slot 123 and the bond and port tear-downs), the
// bridge-member pre-delete of bonds (slot 165) and the PVRST mode (slot 126).
#pragma once

#include <cstdint>
#include <hal_if.h>
#include <hash_table.h>
#include "core/hal_brx_status.h"

extern "C" {

// Slot 126: the spanning-tree mode (1 PVRST); 1.
HAL_BRX_NODISCARD uint8_t hal_brx_set_stp_mode_pvrst(struct hal_brx_backend *backend, uint8_t mode);
// Slot 165: before a bond leaves a bridge, peer bonds redirected to its LAG
// lose the redirect.
void hal_brx_predelete_bridge_mbr(struct hal_brx_backend *backend, void *unused, struct hal_if *hal_if);
// Membership removal of an interface.
HAL_BRX_NODISCARD uint8_t hal_brx_vlan_if_membership_unconfig(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                            const uint8_t *mac, uint32_t old_bridge_id, int32_t old_bond_id,
                                            uint32_t *error);
// The own MAC entries whose deletion the chip refused as their interface
// left its bridge, deleted again up to the first it refuses; true when none
// is left.
HAL_BRX_NODISCARD bool hal_brx_if_kept_own_macs_retry(struct hal_brx_backend *backend);
// An own MAC entry the chip took again (an interface joining the bridge the
// kept entry was in): the retry no longer deletes it.
void hal_brx_if_kept_own_mac_taken(const uint8_t *mac, uint32_t bridge_id);
// The peer-bond redirects slot 165 could not destroy, destroyed again (those
// of a bond gone are forgotten); true when none is left.
HAL_BRX_NODISCARD bool hal_brx_if_owed_redirects_retry(struct hal_brx_backend *backend);
// A redirect of bond_id the chip holds again as the daemon asked: the retry
// no longer destroys it.
void hal_brx_if_owed_redirect_taken(uint32_t bond_id);

} // extern "C"
