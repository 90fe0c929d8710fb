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
// HAL_BRX_PLACEHOLDER(layer-3 dumps): the container tables print nothing yet.
void hal_brx_ecmp_set_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_ecmp_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

// HAL_BRX_PLACEHOLDER(next-hop groups): a layer-2 group builds no container
// yet; its users are refused.
uint8_t hal_brx_l2_nhg_ecmp_init(hal_brx_ecmp_init_args *)
{
    return 0;
}
uint8_t hal_brx_l2_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
uint8_t hal_brx_l2_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
const char *hal_brx_l2_nhg_ecmp_user_to_string(const void *)
{
    return "";
}

// HAL_BRX_PLACEHOLDER(next-hop groups): as the layer-2 groups.
uint8_t hal_brx_l3_nhg_ecmp_init(hal_brx_ecmp_init_args *)
{
    return 0;
}
uint8_t hal_brx_l3_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
uint8_t hal_brx_l3_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
const char *hal_brx_l3_nhg_ecmp_user_to_string(const void *)
{
    return "";
}

} // extern "C"
