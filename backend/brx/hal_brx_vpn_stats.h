// The logical-network dump and the VNI statistics (hal_brx_vpn_dump.cpp).
#pragma once

#include <cstdio>

#include "hal_brx_vpn.h"
#include "hal_brx_vpn_dump.h"

extern "C" {

} // extern "C"
