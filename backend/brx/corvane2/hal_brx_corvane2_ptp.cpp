// PTP module of corvane2 module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_corvane2_ptp.h"

namespace {
struct tq2_ptp_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_PTP;
    static constexpr const char *word = "ptp";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(tq2_ptp, tq2_ptp, tq2_ptp_module);
