// ACL-driven mirroring (SPAN) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_span.h"

namespace {
struct span_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_SPAN;
    static constexpr const char *word = "span";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(span, span, span_module);
