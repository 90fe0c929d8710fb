// PTP module: the standard module record and functions.  Its own
// initialisation is not built yet.
#include "hal_brx_ptp.h"

namespace {
struct ptp_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_PTP;
    static constexpr const char *word = "ptp";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(ptp, ptp, ptp_module);
