// Initialisation of the layer shared by all backends.
#pragma once

#include "core/hal_brx_backend.h"
#include "core/hal_brx_status.h"

#include <cstdint>

extern "C" {

struct hal_brx_backend;

// Stores the shared backend operations (14 of them) in the handle; returns 1.
HAL_BRX_NODISCARD uint8_t hal_sh_backend_init(hal_brx_backend *handle, void *ops);

HAL_BRX_NODISCARD uint8_t hal_sh_backend_init(hal_brx_backend *handle, void *ops);

} // extern "C"
