// Bond members kept across an in-service upgrade: the LAG of every member
// port is saved before the warm restart and read back at the next warm
// start, so bonds reuse the LAGs the SDK kept instead of making new ones.
#pragma once

#include "hal_brx_bond.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

// Warm start: 1 when lid was a bond member saved before the restart (the
// saved LAG lid in *lag_lid when lag_lid is not NULL), else 0.
uint8_t hal_brx_issu_is_saved_lid(uint32_t lid, uint32_t *lag_lid);
void hal_brx_issu_bond_member_handled(uint32_t port_lid);
void hal_brx_issu_check_all_bond_member_handled(void);
uint32_t hal_brx_issu_get_lag_from_slave(uint32_t port_lid);
void hal_brx_bond_port_list_delete(kq_api_handle_t handle, uint32_t lag_lid, uint8_t swid);
// Bond state kept across a warm restart ("/var/tmp/.issu_lag_state").
HAL_BRX_NODISCARD uint8_t hal_brx_issu_bond_save_state(void);
HAL_BRX_NODISCARD uint8_t hal_brx_issu_bond_restore_state(void);
void hal_brx_issu_dump_saved_ports(void);

} // extern "C"
