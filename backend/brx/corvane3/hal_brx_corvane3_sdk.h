// SDK bring-up of corvane3: its profiles, limits and entry points.
#pragma once

#include "../hal_brx_later_chip_sdk.h"

extern "C" {

HAL_BRX_LATER_CHIP_SDK_DECLARE(corvane3);

} // extern "C"
