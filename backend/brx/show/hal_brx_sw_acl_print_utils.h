// Printers of the ACL module's own tables.
#pragma once

#include <cstdint>

#include <zof.h>

#include "../hal_brx_module.h"

extern "C" {

void hal_brx_acl_module_entry_print(hal_brx_module *acl_module, zof_out *out, uint32_t indent);

} // extern "C"
