// Layer-3 multicast (L3MC) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_l3mc.h"

namespace {
struct l3mc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L3MC;
    static constexpr const char *word = "l3mc";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(l3mc, l3mc, l3mc_module);
