// corvane: SDK bring-up (the PLATFORM module's chip_init_cb).
#pragma once

#include <cstdint>

extern "C" {

struct hal_brx_backend;

uint8_t hal_brx_corvane_init(hal_brx_backend *handle);

} // extern "C"
