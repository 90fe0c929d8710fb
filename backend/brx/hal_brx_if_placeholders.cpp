// Placeholders of the interface keys: services of the bond module that are
// not built yet (see hal_brx_chip_placeholders.h for the rule).
#include "hal_brx_if_keys.h"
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
