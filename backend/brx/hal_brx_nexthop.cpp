// ECMP and next hops (NEXTHOP) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_nexthop.h"

namespace {
struct nexthop_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_NEXTHOP;
    static constexpr const char *word = "nexthop";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(nexthop, nexthop, nexthop_module);
