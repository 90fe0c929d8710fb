// PTP row of corvane3: the common PTP module's record and functions, with
// the chip's own initialisation (traps 40 and 41); selector 0 leaves trap 41 out.
#include "hal_brx_corvane3.h"

#include "port/hal_brx_ptp.h"

namespace {
constexpr hal_brx::chip_ptp kTq3{"hal_brx_tq3_ptp_init", true, false};
}

HAL_BRX_CHIP_PTP_DEFINE(tq3, kTq3);
