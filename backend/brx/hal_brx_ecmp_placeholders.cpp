// Stand-ins for the ECMP user types and services whose work comes later.
#include "hal_brx_ecmp.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_log.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): the user printers print nothing yet.
void hal_brx_route_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_l2_nhg_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_l3_nhg_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_pbr_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_mpls_ecmp_user_print(const void *, zof_out *, int) {}

} // extern "C"
