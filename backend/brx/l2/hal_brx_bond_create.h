// Bond creation and destruction (an SDK LAG per bond), peer bonds (a LAG
// redirected to its peer link's LAG) and the destruction of LAGs.
#pragma once

#include "hal_brx_bond.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>
#include <kq_api.h>
#include <kq_api_router.h>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_bond_create(hal_brx_backend *backend, uint32_t *bond_id, int32_t ifindex, uint32_t mtu,
                            const uint8_t *mac, bool with_id, uint32_t member_port); // 108
HAL_BRX_NODISCARD uint8_t hal_brx_bond_destroy(hal_brx_backend *backend, uint32_t bond_id, void *arg1, void *arg2); // 109
HAL_BRX_NODISCARD uint8_t hal_brx_bond_peerbond_add(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id); // 115
HAL_BRX_NODISCARD uint8_t hal_brx_bond_peerbond_del(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id); // 116
HAL_BRX_NODISCARD uint8_t hal_brx_bond_single_host_enable(hal_brx_backend *backend, uint32_t bond_id);  // 117
HAL_BRX_NODISCARD uint8_t hal_brx_bond_single_host_disable(hal_brx_backend *backend, uint32_t bond_id); // 118
// Destroys a LAG; disposition 0 a bond's destruction, 1 the clean-up of a
// left-over LAG.  1 destroyed or acceptably absent.
HAL_BRX_NODISCARD uint8_t hal_brx_bond_lag_id_destroy(hal_brx_backend *backend, uint8_t swid, uint32_t lag_id, uint32_t disposition);
// A router interface's deferred deletion is done: the LAG of a destroyed bond
// that stood under it goes now.
void hal_brx_bond_rif_deleted(hal_brx_backend *backend, kq_router_interface_t rif);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_peerbond_del(struct hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_lag_id_destroy(struct hal_brx_backend *backend, uint8_t swid, uint32_t lag_id,
                                    uint32_t disposition);

} // extern "C"
