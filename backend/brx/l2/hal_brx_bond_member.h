// Bond members: ports joining (aggregated in the LAG or individual) and
// leaving a bond, their LACP state (collector and distributor), and the
// membership of every bond interface replayed on a member.
#pragma once

#include "hal_brx_bond.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_add(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3); // 110
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_del(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                void *arg1, void *arg2, void *arg3); // 111
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_fwd_update(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                       uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3); // 112

// The member entry of a port in the bond of a base interface (*count: the
// bond's member count, 0 without a record), or NULL.
hal_brx_bond_member_entry *hal_brx_bond_member_find(hal_brx_backend *backend, const struct hal_brx_if *bond_ifp,
                                                    const hal_brx_port_info_entry *port, uint32_t *count);
// The bond whose member table lists the port, or -1: also one whose leave
// the chip refused part of the way, the port's record already naming no bond.
int32_t hal_brx_bond_listing_member(hal_brx_backend *backend, const hal_brx_port_info_entry *port);

} // extern "C"
