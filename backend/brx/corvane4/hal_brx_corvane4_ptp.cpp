// PTP row of corvane4: the common PTP module's record and functions, with
// the chip's own initialisation (traps 40 and 41); selector 0 leaves trap 41 out.
#include "hal_brx_corvane4.h"

#include "port/hal_brx_ptp.h"

namespace {
constexpr hal_brx::chip_ptp kTq4{"hal_brx_tq4_ptp_init", true, false};
}

HAL_BRX_CHIP_PTP_DEFINE(tq4, kTq4);
