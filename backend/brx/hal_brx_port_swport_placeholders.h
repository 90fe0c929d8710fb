// Functions the switch-port settings call whose own work comes later; each
// definition (hal_brx_port_swport_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <stdint.h>

#include "hal_brx_if.h"

extern "C" {

struct hal_brx_backend;


} // extern "C"
