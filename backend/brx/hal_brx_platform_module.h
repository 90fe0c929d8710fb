// Walks over the registered module list: create, three initialisation
// passes, re-initialisation, de-initialisation, finish, print.
#pragma once

#include <cstdint>

#include <hash_table.h>

#include "hal_brx_module.h"

extern "C" {

// The registry table (NULL before the create walk made it).
hash_table_t *hal_brx_module_ht_get(void);
// Creates the registry table once; 1 when it exists afterwards.
uint8_t hal_brx_module_ht_create(void);

// Print callback of the registry's state-tree node.
void hal_brx_platform_module_entry_zof_print_callback(const void *key, void *table, void *value,
                                                      zof_out *out, uint64_t *total);

} // extern "C"
