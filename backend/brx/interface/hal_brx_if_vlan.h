// Interface records and the INTERFACE module's tables: the records by key,
// and for port interfaces the external-to-internal (e2i_tbl) and
// internal-to-external (i2e_tbl) VLAN tables, indexed [VLAN][port].
//
// Every number from a key or a record is checked before it indexes a table:
// VLANs must fit the 9000-slot tables and ports the per-VLAN arrays, so a bad
// key from the daemon gets an ERR line and changes nothing.
#pragma once

#include "hal_brx_if.h"

#include <cstdint>
#include <hal_if.h>
#include <hash_table.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

// A new record for key, in no table yet: learning on, no bond, no router
// interface, the default routing table.
hal_brx_if_t *hal_brx_ifp_create(struct hal_brx_backend *backend, const struct hal_if_key *key);
// Undoes what hangs off the record (vports, decapsulation set-up, tables) and
// frees it; NULL does nothing.
void hal_brx_ifp_destroy(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
// The record of a key, or NULL.  Constant time.
hal_brx_if_t *hal_brx_ifp_get(struct hal_brx_backend *backend, const struct hal_if_key *key);
// Calls fn with every record, or with those of the filter's type (and, for
// port and bond keys, of its id).
void hal_brx_ifp_foreach(struct hal_brx_backend *backend, const struct hal_if_key *filter, hal_brx_ifp_walk_fn fn,
                         void *ctx);

// A new record for key with its internal VLAN (bridge_vlan, else l3_vlan),
// entered in the interface table and, for ports, in both VLAN tables.  NULL
// with an ERR line when the port, a VLAN or the key is refused, or the
// key's slot or the internal VLAN's slot of the port is taken.
hal_brx_if_t *hal_brx_vlan_if_add(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                  uint16_t bridge_vlan, uint16_t l3_vlan);
// Takes the key's record out of the tables and hands it to the caller (who
// destroys it); NULL when there is none.
hal_brx_if_t *hal_brx_vlan_if_del(struct hal_brx_backend *backend, const struct hal_if_key *key);
// Moves a port interface to the internal VLAN its record now names
// (bridge_vlan, else l3_vlan); the record, or NULL with an ERR line when
// the new VLAN is taken on the port or the tables disagree.
hal_brx_if_t *hal_brx_vlan_if_update(struct hal_brx_backend *backend, const struct hal_if_key *key);
// The key's interface in a VLAN: with external, the port's interface of the
// external VLAN (and the key's inner VLAN), else that of the internal VLAN.
// Constant time for ports.
hal_brx_if_t *hal_brx_vlan_if_get(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t vlan,
                                  uint8_t external);
// The plain port interface (port, VLAN) for membership: found and moved to
// the VLAN, or added; *routed 1 when the VLAN is no bridge VLAN (the
// interface routes on it).  NULL when it cannot be added.
hal_brx_if_t *hal_brx_vlan_if_install(struct hal_brx_backend *backend, uint32_t port, uint32_t vlan,
                                      uint8_t *routed);

// The internal VLAN of a port or bond key's VLANs; HAL_BRX_VLAN_NONE when
// none (and, with an ERR line, for a port or VLAN out of range).
uint32_t hal_brx_vlan_e2i_get(struct hal_brx_backend *backend, const struct hal_if_key *key);
// The key's (external, inner) VLANs of an internal VLAN; both
// HAL_BRX_VLAN_NONE when none or when the VLAN is not internal.
struct hal_brx_vlan_pair hal_brx_vlan_i2e_get(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                              uint32_t int_vlan);
// Re-enters a record that hal_brx_vlan_if_del took out (tables and VLAN
// slots as its VLANs now say); false when a slot is taken meanwhile.
HAL_BRX_NODISCARD bool hal_brx_vlan_if_relink(struct hal_brx_backend *backend, hal_brx_if_t *ifp);

} // extern "C"
