// GRE tunnels (GRE) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_gre.h"

namespace {
struct gre_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_GRE;
    static constexpr const char *word = "gre";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(gre, gre, gre_module);
