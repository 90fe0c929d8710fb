// Interfaces (INTERFACE) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_if.h"

namespace {
struct if_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_INTERFACE;
    static constexpr const char *word = "if";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(if, if, if_module);
