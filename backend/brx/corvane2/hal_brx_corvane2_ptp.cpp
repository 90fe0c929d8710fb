// PTP row of corvane2: the common PTP module's record and functions, with
// the chip's own initialisation (traps 40 and 41); corvane2 registers both traps whatever the selector, and words its two failure texts with two blanks after the colon.
#include "hal_brx_corvane2.h"

#include "port/hal_brx_ptp.h"

namespace {
constexpr hal_brx::chip_ptp kTq2{"hal_brx_tq2_ptp_init", false, true};
}

HAL_BRX_CHIP_PTP_DEFINE(tq2, kTq2);
