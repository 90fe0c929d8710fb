// Start mode, warm boot and backend-level operations.
#pragma once

#include <cstdint>

extern "C" {

// The SDK boot mode (1 normal, 2 fast, 3 pre-warm, 5 warm) and the warm divisor.
extern uint32_t sdk_mode;
extern uint32_t div_by;

} // extern "C"
