// Layer 2 (L2) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_l2.h"

namespace {
struct l2_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L2;
    static constexpr const char *word = "l2";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(l2, l2, l2_module);
