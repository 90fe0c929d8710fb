// A layer-3 next-hop group's members become the next hops of an ECMP
// candidate: member weights (1 to 255) are mapped onto the small hardware
// weight budget, members on ports without carrier are dropped, and under
// adaptive routing weights are realised by pruning links towards each
// neighbour (link reduction) instead of by hardware weights.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <hal_nexthop.h>

extern "C" {

uint8_t hal_brx_l3_nhg_global_shareable(hal_brx_backend *backend);

// The group's members into the candidate (which has one slot per member):
// weights mapped onto the hardware budget, members on down ports dropped,
// link reduction under adaptive routing, then the ECMP type.  1/0.
HAL_BRX_NODISCARD uint8_t hal_l3_nhg_to_ecmp(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp *ecmp);
HAL_BRX_NODISCARD uint8_t hal_l3_nhg_to_ecmp_data(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp *ecmp);
void hal_brx_l3_nhg_ecmp_type_set(hal_brx_backend *backend, struct hal_l3_nhg *nhg, hal_brx_ecmp *ecmp);

} // extern "C"
