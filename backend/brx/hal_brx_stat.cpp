// Statistics (STATISTICS) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_stat.h"

namespace {
struct stat_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_STATISTICS;
    static constexpr const char *word = "stat";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(stat, stat, stat_module);

// HAL_BRX_PLACEHOLDER(statistics module): bridge statistics are not kept yet.
uint8_t hal_brx_stats_bridge_vfid_set(hal_brx_backend *, uint16_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(statistics module): bridge statistics are not kept yet.
void hal_brx_stats_bridge_vfid_unset(hal_brx_backend *, uint16_t) {}
