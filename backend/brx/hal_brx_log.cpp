// LOGGER module record.  The debug mask, the SDK's log callback and the
// module's own initialisation (logging nodes, SDK verbosity) live in
// hal_brx_logging.cpp.
#include "hal_brx_log.h"
#include "hal_brx_logging.h"

namespace {
struct log_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_LOGGER;
    static constexpr const char *word = "log";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static void missing() { HAL_BRX_ERR("ERR invalid log engine"); }
    static uint8_t own_init(hal_brx_module_init_ctx *) { return hal_brx_logging_init(); }
};
} // namespace

HAL_BRX_MODULE_DEFINE(log, log, log_module);
