// The SDK handle and the device id every SDK and driver call of this
// process names: declared here once, defined with the driver bring-up
// (hal_brx_platform_kqd.cpp).
#pragma once

#include <cstdint>

#include <kq_api.h>

extern "C" {

// The SDK handle opened at enumeration.
extern kq_api_handle_t brx_handle;
// Device id of the most recently initialised device.
extern uint8_t brx_dev_id;

} // extern "C"
