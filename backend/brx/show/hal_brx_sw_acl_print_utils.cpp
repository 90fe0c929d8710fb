// ACL module entry printer.  The internal ACL tables it prints below the
// entry line join with the internal ACL change.
#include "hal_brx_sw_acl_print_utils.h"

#include "hal_brx_object_print.h"

extern "C" void hal_brx_acl_module_entry_print(hal_brx_module *, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "acl-module-entry -\n");
}
