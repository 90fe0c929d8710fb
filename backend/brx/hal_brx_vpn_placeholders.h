// What the VXLAN logical networks call of work built later (overlay
// flooding and GRE, layer-2 multicast and VNI, statistics, table dumps);
// each definition (hal_brx_vpn_placeholders.cpp) does the least its caller
// needs and says what builds it.
#pragma once

#include <cstdio>

#include <hal_ln.h>

#include "hal_brx_l2_vpn.h"
#include "hal_brx_vpn.h"

extern "C" {


} // extern "C"
