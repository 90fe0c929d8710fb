// Functions the layer-2 bridges and VLAN database call whose own work comes
// later; each definition (hal_brx_l2_placeholders.cpp) does the least its
// caller needs and says what builds it.
#pragma once

#include <cstdint>

#include <hal_if.h>

#include "hal_brx_if.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2_stg.h"
#include "hal_brx_l2_vpn.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_logical_vpn;
struct hal_brx_l3_intf_t;

} // extern "C"
