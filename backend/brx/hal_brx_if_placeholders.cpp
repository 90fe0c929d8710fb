// Placeholders of the interface keys and records: services of the bond
// module, the multihoming handlers and the routing module that are not built
// yet (see hal_brx_chip_placeholders.h for the rule).
#include "hal_brx_if_keys.h"
#include "hal_brx_if_vport.h"
#include "hal_brx_log.h"

// HAL_BRX_PLACEHOLDER(bond records): no bond exists, so no LAG lid has a key.
bool hal_brx_bond_lid_to_if_key(hal_brx_backend *, uint32_t lid, uint32_t, hal_if_key *key)
{
    hal_brx_bond_if_key_make(0, 0, 0, key);
    HAL_BRX_ERR("ERR lag_id 0x%x with no corresponding bond id", lid);
    return false;
}

// HAL_BRX_PLACEHOLDER(bond records): no bond exists, so no LAG lid has a key.
bool hal_brx_bond_lid_to_if_key_quiet(hal_brx_backend *, uint32_t, uint32_t, hal_if_key *key)
{
    hal_brx_bond_if_key_make(0, 0, 0, key);
    return false;
}

// HAL_BRX_PLACEHOLDER(bond records): no bond exists.
hal_brx_if_t *hal_brx_bond_ifp_get(hal_brx_backend *, uint32_t, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(bond records): no bond exists, so none has a name.
const char *hal_brx_bond_if_key_to_name(hal_brx_backend *, const hal_brx_if_t *)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(bond records): the bond module keeps no index of its interfaces yet.
uint8_t hal_brx_bond_ifp_add(hal_brx_backend *, hal_brx_if_t *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(bond records): the bond module keeps no index; the record is handed back as it is.
hal_brx_if_t *hal_brx_bond_ifp_del(hal_brx_backend *, hal_brx_if_t *ifp)
{
    return ifp;
}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members.
hal_brx_port_info_entry *hal_brx_bond_any_member_get(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(multihoming interface handlers): no decapsulation interface is set up yet.
uint8_t hal_brx_if_handle_dt_intf(hal_brx_backend *, hal_brx_if_t *ifp, uint16_t, uint8_t)
{
    ifp->ifp_flags &= ~HAL_BRX_IFP_FLAG_DT_INTF;
    return 1;
}

// HAL_BRX_PLACEHOLDER(vport counters): no counter is bound to a vport yet.
void hal_brx_stats_vport_set(hal_brx_backend *, hal_brx_if_t *, uint32_t, uint32_t) {}

// HAL_BRX_PLACEHOLDER(vport counters): no counter is bound to a vport yet.
void hal_brx_stats_vport_unset(hal_brx_backend *, uint32_t, uint32_t) {}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members.
bool hal_brx_bond_is_empty(hal_brx_backend *, uint32_t)
{
    return true;
}

// HAL_BRX_PLACEHOLDER(bond member walks): no bond has members.
uint32_t hal_brx_bond_num_members_get(hal_brx_backend *, uint32_t)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(bond records): no bond LAG is made yet, so a left-over one is acceptably absent.
uint8_t hal_brx_bond_lag_id_destroy(hal_brx_backend *, uint8_t, uint32_t, uint32_t)
{
    return 1;
}
