// Placeholders for the functions of the bond module that the port features
// call; the rule is in hal_brx_chip_placeholders.h.
#include "hal_brx_bond.h"
#include "hal_brx_log.h"

#include <hal_core.h>

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no bond records exist yet.
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_bond_id(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no port is a bond member yet.
int hal_brx_bond_master_find_by_slave_port(hal_brx_backend *, uint32_t, uint32_t *)
{
    return -1;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): refuses a port of another bond
// as the bond code does; the bond's carrier is not derived yet, so the
// change is only logged.
uint8_t hal_brx_bond_member_carrier_event_handler(hal_brx_backend *, int32_t bond_id,
                                                  hal_brx_port_info_entry *port, uint8_t carrier)
{
    if (!port || port->bond_id != bond_id) {
        HAL_BRX_ERR("ERR member port bond id %d mismatch %d", port ? (int)port->bond_id : -1, (int)bond_id);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "bond %d member %s carrier %u", (int)bond_id, port->linux_intf, carrier);
    return 1;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no bond state is saved across a
// warm restart yet, so no lid was a saved member.
uint8_t hal_brx_issu_is_saved_lid(uint32_t, uint32_t *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no bond records exist yet.
hal_brx_storm_ctrl_attr *hal_brx_bond_storm_ctrl_attr_get(hal_brx_backend *, const struct hal_if_key *, uint32_t type)
{
    if (type > 2)
        HAL_BRX_ERR("ERR invalid port_storm_ctrl_type %u", type);
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): a bond without members has
// nothing to program.
uint8_t hal_brx_bond_storm_ctrl_set(hal_brx_backend *, const struct hal_if_key *, uint32_t)
{
    return 1;
}

} // extern "C"
