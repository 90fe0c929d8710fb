// The interface records by key ("Backend Interface Table"), their lookup and
// walk, and the resolution of an interface key to its SDK logical port.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"
#include "hal_brx_if_keys.h"

extern "C" {

// The interface record of a key, or NULL.
hal_brx_if_t *hal_brx_ifp_get(hal_brx_backend *backend, const struct hal_if_key *key);

// Walk callback: (record, context) -> 0 go on, 2 stop.
typedef int (*hal_brx_ifp_walk_fn)(hal_brx_if_t *ifp, void *ctx);
// Calls fn with every record, or with those of filter's type (and, for port
// and bond keys, of its id).
void hal_brx_ifp_foreach(hal_brx_backend *backend, const struct hal_if_key *filter, hal_brx_ifp_walk_fn fn,
                         void *ctx);

// The record of a port key in a VLAN, created when there is none (NULL for
// a key that is no port's).
hal_brx_if_t *hal_brx_vlan_if_add(hal_brx_backend *backend, const struct hal_if_key *key, uint16_t bridge_vlan,
                                  uint16_t l3_vlan);

// The interface record of a bond member's bond, or NULL.
hal_brx_if_t *hal_brx_bond_master_ifp_get(hal_brx_backend *backend, hal_brx_if_t *member);

} // extern "C"
