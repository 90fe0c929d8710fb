// The daemon's questions about layer-3 interfaces and routing tables, the
// dummy (layer-3 only) interfaces, and the clean-up of a routed port's
// router interface (slots 124, 125, 129, 130, 179, 180, 181, 235).
#pragma once

#include <cstdint>
#include <hal_if.h>
#include <hash_table.h>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_dummy_if_add(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t unused,
                             const uint8_t *mac, uint32_t mtu, uint32_t unused2);
HAL_BRX_NODISCARD uint8_t hal_brx_dummy_if_del(struct hal_brx_backend *backend, const struct hal_if_key *key);
hash_table_t *hal_brx_ifp_l3_get_all(struct hal_brx_backend *backend);
hash_table_t *hal_brx_if_key_svi_get_all(struct hal_brx_backend *backend);
bool hal_brx_hal_if_is_l3(struct hal_brx_backend *backend, const struct hal_if *hal_if);
bool hal_brx_hal_is_tableid_vrf(struct hal_brx_backend *backend, uint32_t tableid);
bool hal_brx_hal_if_is_vxlan_svi(struct hal_brx_backend *backend, const struct hal_if_key *key);
bool hal_brx_ifp_cleanup_l3_port(struct hal_brx_backend *backend, const struct hal_if_key *key);
// which: 1 IPv4, 2 IPv6, 3 either.
bool hal_brx_ifp_ip_forwarding_get(const hal_brx_if_t *ifp, uint32_t which);
bool hal_brx_ifp_rif_suppress_cfg_get(struct hal_brx_backend *backend, const hal_brx_if_t *ifp);
bool hal_brx_ifp_rif_unsuppress_cfg_get(struct hal_brx_backend *backend, const hal_brx_if_t *ifp);

} // extern "C"
