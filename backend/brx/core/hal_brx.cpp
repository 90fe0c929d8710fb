// Start mode and the SDK API logger: the process-wide values.  The
// decision and the logger switch live in hal_brx_start_mode.cpp.
#include "hal_brx.h"
#include "hal_brx_reset.h"

uint32_t sdk_mode = 1;
HAL_BRX_RESET_TO_START(sdk_mode);
uint32_t div_by = 1;
HAL_BRX_RESET_TO_START(div_by);
