// Placeholders for the bond module's tables that the hashing walks; the
// rule is in hal_brx_chip_placeholders.h.
#include <hash_table.h>

#include "hal_brx_bond.h"
#include "hal_brx_hash.h"
#include "hal_brx_reset.h"

namespace {

hash_table_t *bond_if_table = nullptr;

} // namespace

HAL_BRX_RESET(bond_if_table)
{
    // the records belong to whoever added them
    hash_table_free(bond_if_table);
    bond_if_table = nullptr;
}

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-2 bond module): the bond interface table the
// bond module will keep, made empty on first use while the module exists;
// no bond is made yet (tests add records as bond creation will).
hash_table_t *hal_brx_bond_if_table_get(hal_brx_backend *backend)
{
    if (!hal_brx_bond_engine_get(backend))
        return nullptr;
    if (!bond_if_table)
        bond_if_table = hash_table_alloc(256);
    return bond_if_table;
}

} // extern "C"
