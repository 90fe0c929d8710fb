// Work the VXLAN logical networks call before its builders land; each
// definition does the least its caller needs.
#include "hal_brx_vpn_placeholders.h"

#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_tunnel.h"

extern "C" {



} // extern "C"
