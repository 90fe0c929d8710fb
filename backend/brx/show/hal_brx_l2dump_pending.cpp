// Stand-ins for the printers declared in hal_brx_l2dump_pending.h.
#include "hal_brx_l2dump_pending.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): prints nothing yet.
void hal_brx_hw_router_action_print(uint32_t, zof_out *, uint32_t) {}
void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *, zof_out *, uint32_t, uint64_t *) {}
void hal_brx_mc_container_print(const hal_brx_mc_container *, zof_out *, uint32_t, uint64_t *) {}

} // extern "C"
