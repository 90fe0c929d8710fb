// Packet parsing depth: the one road through which the overlay code raises
// the parser's depth and returns it to the SDK's default.  The default and
// the current depth live in the port engine.
#pragma once

#include <stdint.h>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Sets the parsing depth (the SDK's default is read once, on the first
// update): 1 done (also when the depth is already set), 0 refused (depth 0,
// the SDK's refusal, no port engine), the current depth then unchanged.
HAL_BRX_NODISCARD uint8_t hal_brx_port_parsing_depth_update(struct hal_brx_backend *backend, uint16_t depth);
// Back to the SDK's default: 1 done or nothing ever changed, 0 refused.
HAL_BRX_NODISCARD uint8_t hal_brx_port_parsing_depth_revert(struct hal_brx_backend *backend);
// The depth last set, 0 before any (and without a port engine).
uint16_t hal_brx_port_parsing_depth_get(struct hal_brx_backend *backend);
// The update on the process's backend.
void hal_brx_parsing_depth_update(uint16_t depth);

} // extern "C"
