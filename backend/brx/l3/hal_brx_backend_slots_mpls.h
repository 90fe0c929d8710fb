// Operations-slot rows of MPLS label routes.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_route;
}
// A label route (family 28) becomes an in-segment of the default VRF's ILM
// table over an ECMP container shared through the ECMP core.  False when
// MPLS is off, the route may not go to hardware, or on failure (no
// reference kept).
HAL_BRX_BACKEND_SLOT_ROW(205, add_mpls_switch, bool (*)(hal_brx_backend *handle, hal_route *route));
// Removes the in-segment and releases its ECMP; true for a route not installed.
HAL_BRX_BACKEND_SLOT_ROW(206, del_mpls_switch, bool (*)(hal_brx_backend *handle, hal_route *route));
// Moves the route (carrying the previous route's backend data) to the ECMP
// of its new next hops, releasing the old one; a route that may no longer go
// to hardware is removed.
HAL_BRX_BACKEND_SLOT_ROW(207, update_mpls_switch,
                         bool (*)(hal_brx_backend *handle, hal_route *route, hal_route *prev_route));
// The MPLS ECMP containers with their users; 1.
HAL_BRX_BACKEND_SLOT_ROW(208, walk_mpls_switch, uint8_t (*)(hal_brx_backend *handle, FILE *out));
// The route's hardware state (label route or unicast route).
HAL_BRX_BACKEND_SLOT_ROW(209, mpls_route_dump, void (*)(hal_brx_backend *handle, FILE *out, hal_route *route));
