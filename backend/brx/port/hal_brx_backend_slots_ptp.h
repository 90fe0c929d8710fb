// Operations-slot rows of PTP.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

// PTP at run time: enable 1 registers the four PTP traps (40, 41, 46, 45)
// to the kernel devices and sets the SDK's PTP mode 1; enable 0 unregisters
// them and sends mode 1 again.  1/0; a failed trap step skips the mode, and
// traps handled before a failure stay as they were set.
HAL_BRX_BACKEND_SLOT_ROW(215, ptp_init, uint8_t (*)(hal_brx_backend *handle, uint8_t enable));
