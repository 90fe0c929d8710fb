// Interface keys and identifiers: conversions between the daemon's interface
// keys, the SDK's lids and readable interface names, and predicates on an
// interface record.
#pragma once

#include <cstdint>

#include <hal_if.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_port_info_entry;

// What a key's port or bond is in the SDK (hal_brx_if_key_to_lid).
#define HAL_BRX_IF_LID_FLAG_LAG_MEMBER 0x1u
#define HAL_BRX_IF_LID_FLAG_LAG 0x4u
struct hal_brx_if_lid_info {
    uint32_t lid;      // the port's lid or the bond's LAG lid; 0 not found
    uint32_t ext_vlan; // the key's external VLAN
    uint32_t port;     // the key's port (ports only)
    int32_t bond_id;   // ports: the port's bond (-1 none); bonds: the key's id
    uint32_t flags;    // ports: the port record's flags; bonds: HAL_BRX_IF_LID_FLAG_LAG
    uint8_t swid;
};

// A LAG lid has 1 in its top nibble.
#define HAL_BRX_LID_IS_LAG(lid) (((lid) >> 28) == 1u)

// The daemon's key of the port (or the bond of a LAG lid) with that lid and
// external VLAN; false with "ERR unrecognized lid 0x%x" for an unknown port lid.
bool hal_brx_lid_to_if_key(struct hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan, struct hal_if_key *key);
// The same with an inner VLAN (ports only), never logging.
bool hal_brx_lid_to_if_key_quiet(struct hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan,
                                 uint32_t inner_vlan, struct hal_if_key *key);
// The lid, bond, flags and swid of a port or bond key; false when the port
// or bond is not known (the record may be partly filled).
bool hal_brx_if_key_to_lid(struct hal_brx_backend *backend, const struct hal_if_key *key,
                           struct hal_brx_if_lid_info *info);
// Readable name ("<port name>.100.20", "BOND7.30") into buf, bounded by size;
// other keys, and ports without a record, get the daemon's key text (callers
// pass 256 bytes).  Returns buf.
char *hal_brx_if_key_to_ifname(const struct hal_if_key *key, char *buf, uint32_t size);
// Inner VLAN of a port or bond key, 0 for other keys.
uint32_t hal_brx_if_key_i_vlan(struct hal_brx_backend *backend, const struct hal_if_key *key);

// The bond interface of a bond member's port interface (the bond's
// sub-interface of the same external VLAN), or NULL.
hal_brx_if_t *hal_brx_bond_master_ifp_get(struct hal_brx_backend *backend, hal_brx_if_t *member);

} // extern "C"

// Predicates on an interface record.
inline bool hal_brx_if_flags_all_set(const hal_brx_if_t *ifp, uint32_t mask)
{
    return (ifp->hal_if.flags & mask) == mask;
}
inline void hal_brx_if_flags_clear(hal_brx_if_t *ifp, uint32_t mask) { ifp->hal_if.flags &= ~mask; }
// The interface is in a bond whose member is active.
inline bool hal_brx_if_bond_flag_check(const hal_brx_if_t *ifp)
{
    return hal_brx_bond_id_is_valid(ifp->hal_if.bond_id) && (ifp->hal_if.flags & HAL_IF_FLAG_BOND_SLAVE_ACTIVE);
}
inline bool hal_brx_if_is_bond_member_port(const hal_brx_if_t *ifp)
{
    return ifp->hal_if.key.type == HAL_IF_TYPE_PORT && (ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER);
}

extern "C" {

// SVI of a VLAN of a VLAN-aware bridge: type 4, id the VLAN, third word the
// bridge id.
void hal_brx_if_svi_key_make(uint32_t vlan, uint32_t bridge_id, struct hal_if_key *out);

} // extern "C"
