// ACL module: the standard module record and functions.  Its own
// initialisation is not built yet.
#include "hal_brx_acl.h"

namespace {
struct acl_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_ACL;
    static constexpr const char *word = "acl";
    using ops = hal_brx_acl_module_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(acl, acl, acl_module);

// HAL_BRX_PLACEHOLDER(policy-based switching): no PBS rule follows VLAN membership yet.
void hal_brx_acl_pbs_scan_update(hal_brx_backend *, hal_brx_if *, uint8_t) {}
