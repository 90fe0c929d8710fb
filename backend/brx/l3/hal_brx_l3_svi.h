// SVIs: the routed interfaces of bridge VLANs (a VLAN of a VLAN-aware
// bridge, or a whole VLAN-unaware bridge), their interface records and
// their kind-0 router interfaces, and the suppression of those RIFs on
// bridge VLANs mapped to VXLAN while IP forwarding is off.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <hal_if.h>

extern "C" {

// Routing: SVIs and router interfaces waiting for deletion.
uint32_t hal_brx_svi_l3_if_get(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t *mtu,
                               uint8_t *mac);
HAL_BRX_NODISCARD uint8_t hal_brx_svi_del(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t bridge_id);

} // extern "C"
