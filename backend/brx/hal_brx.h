// Start mode, warm boot and backend-level operations.
#pragma once

#include <cstdint>

extern "C" {

// The SDK boot mode (1 normal, 2 fast, 3 pre-warm, 5 warm) and the warm divisor.
extern uint32_t sdk_mode;
extern uint32_t div_by;

// Decides the start mode from the daemon's requested flags; returns the flags taken.
int32_t hal_set_start_mode(int32_t requested);
// Starts (1) or stops (0) the SDK API logger.
uint8_t hal_brx_sdk_api_logger_change(uint8_t enable);

} // extern "C"
