// Device bring-up of platform initialisation.
#pragma once

#include <cstdint>

extern "C" {

struct hal_brx_backend;

uint8_t hal_brx_devices_init(hal_brx_backend *handle);

} // extern "C"
