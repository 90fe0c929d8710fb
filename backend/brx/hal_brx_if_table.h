// The interface records by key ("Backend Interface Table"), their lookup and
// walk, and the resolution of an interface key to its SDK logical port.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

// What an interface key resolves to.
typedef struct hal_brx_if_lid_info {
    uint32_t lid;      // the port's lid or the bond's LAG lid; 0 not found
    uint32_t ext_vlan; // the key's external VLAN
    uint32_t port;     // the key's port (ports only)
    int32_t bond_id;   // ports: the port's bond (-1 none); bonds: the key's id
    uint32_t flags;    // ports: the port record's flags; bonds: HAL_BRX_IF_LID_INFO_LAG
    uint8_t swid;
} hal_brx_if_lid_info;

// flags of a bond key's resolution.
#define HAL_BRX_IF_LID_INFO_LAG 0x4u

// 1 resolved: a port key whose port record exists, or a bond key whose
// bond interface exists; 0 otherwise (a bond key keeps the LAG flag).
uint8_t hal_brx_if_key_to_lid(hal_brx_backend *backend, const struct hal_if_key *key, hal_brx_if_lid_info *info);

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

// The bond's interface record (external VLAN ext_vlan), or NULL.
hal_brx_if_t *hal_brx_bond_ifp_get(hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan);
// The interface record of a bond member's bond, or NULL.
hal_brx_if_t *hal_brx_bond_master_ifp_get(hal_brx_backend *backend, hal_brx_if_t *member);

} // extern "C"
