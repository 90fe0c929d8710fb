// Multicast-container manager (MC_CONTAINER) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_mc_container.h"

namespace {
struct mc_container_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_MC_CONTAINER;
    static constexpr const char *word = "mc_container";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(mc_container, mc_container, mc_container_module);
