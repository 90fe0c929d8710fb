// VXLAN VNIs of bridges: a logical VPN attached to a bridge and mapped to the
// forwarding domain of the bridge VLAN (traditional bridge) or of one VLAN of
// the bridge (VLAN-aware bridge, the logical network's VLAN).
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_logical_vpn;

// Attaches vpn to the bridge (created, traditional or VLAN-aware, when it
// does not exist) and maps it to ln_vlan (the bridge VLAN for 0).  Bit 0x10
// of *ln_flags (when given) is set when the VLAN was mapped to the VNI
// already; *status as for bridge create (bit 0: transient VLAN-create
// failure).  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vpn_set(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t ln_vlan,
                               uint32_t vlan_proto, struct hal_brx_logical_vpn *vpn, uint32_t *ln_flags,
                               uint32_t *status);
// Detaches vpn from vlan (when not 0) and from the bridge VLAN; 1.  A NULL
// vpn is fatal.
uint8_t hal_brx_bridge_vpn_unset(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                 struct hal_brx_logical_vpn *vpn);
// Slot 183: (ln type, ln key) of the bridge's first VPN; 1, or 0 with the
// outputs untouched.
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vpn_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t *ln_type,
                               uint32_t *ln_key);

// Records vpn in the bridge and maps it to vlan (nothing is mapped for the
// bridge VLAN of a VLAN-aware bridge); host_flags as ln_flags above.  1/0.
HAL_BRX_NODISCARD uint8_t __hal_brx_bridge_vpn_map_set(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                     struct hal_brx_logical_vpn *vpn, uint32_t *host_flags);
// Undoes it; keep_table 1 leaves the bridge's VPN table to a caller walking
// it.  1.
uint8_t __hal_brx_bridge_vpn_map_unset(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                       struct hal_brx_logical_vpn *vpn, uint8_t keep_table);
// The SDK map of one (bridge id, VLAN) entry to the VNI, recorded in the
// entry; a VLAN outside 1..4095 is done at once, a missing entry fails.
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vlan_vni_map(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                    struct hal_brx_logical_vpn *vpn);
void hal_brx_bridge_vlan_vni_unmap(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                   struct hal_brx_logical_vpn *vpn);

} // extern "C"
