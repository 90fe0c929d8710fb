// Logical networks (LOGICAL NETWORK) module: the standard module record and functions.  It has no initialisation of its own.
#include "hal_brx_ln.h"

namespace {
struct ln_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_LN;
    static constexpr const char *word = "ln";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(ln, ln, ln_module);
