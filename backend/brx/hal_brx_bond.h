// Bonds (BOND) module (HAL_BRX_MODULE_BOND).
#pragma once

#include "hal_brx_module.h"
#include "hal_brx_port_info.h"

#include <hal_if.h>

extern "C" {

HAL_BRX_MODULE_DECLARE(bond, bond, hal_brx_module_chip_ops, void);

struct hash_table;

// One bond (its base interface): the SDK LAG behind it, its members and the
// per-bond settings the port features keep on the LAG.
typedef struct hal_brx_bond_info_entry {
    uint32_t bond_id;
    uint32_t lag_id;                 // SDK lid of the LAG; 0 until it exists
    void *ifp;                       // the bond's base interface record
    struct hash_table *members;      // member entries by member port lid
    void *rep_member;
    uint8_t is_redirected;
    uint32_t redirect_lag;
    hal_brx_storm_ctrl_attr storm_ctrl[HAL_BRX_PORT_STORM_CTRL_TYPES];
    uint32_t accepted_frame_types[3];
    char name[20];
} hal_brx_bond_info_entry;

// The bond record of a bond id, or NULL.
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_bond_id(hal_brx_backend *backend, uint32_t bond_id);
// 0 and the LAG lid of hal_port's bond in *lag_lid when the port is a bond
// member whose bond exists; -1 otherwise.
int hal_brx_bond_master_find_by_slave_port(hal_brx_backend *backend, uint32_t hal_port, uint32_t *lag_lid);
// Carrier change of a bond member port: 1 handled, 0 not (a port whose
// bond_id is not bond_id is refused).
uint8_t hal_brx_bond_member_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id,
                                                  hal_brx_port_info_entry *port, uint8_t carrier);
// Warm start: 1 when lid was a bond member saved before the restart (the
// saved LAG lid in *lag_lid when lag_lid is not NULL), else 0.
uint8_t hal_brx_issu_is_saved_lid(uint32_t lid, uint32_t *lag_lid);
// The bond's storm-control attribute of a type (0 to 2), or NULL.
hal_brx_storm_ctrl_attr *hal_brx_bond_storm_ctrl_attr_get(hal_brx_backend *backend, const struct hal_if_key *key,
                                                          uint32_t type);
// Programs the bond's storm control of a type at the smallest non-zero rate
// its members ask for; 1 with nothing to program.
uint8_t hal_brx_bond_storm_ctrl_set(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type);

} // extern "C"
