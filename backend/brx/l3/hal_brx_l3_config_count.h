// A count of the changes to what a route's next hops convert to: the
// interfaces' router interfaces, bridge VLANs, bonds, adaptive-routing and
// forwarding flags, SVIs, RIFs, VPN maps, virtual routers and the
// resilient-hash setting.  Every writer of one of them steps the count, so
// a conversion kept under a count stays true while the count is unchanged.
#pragma once

#include <cstdint>

extern "C" {

// The current count; it only grows (a library reset does not take it back,
// so a conversion kept before a reset is never taken for a later one).
uint64_t hal_brx_l3_config_count(void);
// One step: safe from any thread.
void hal_brx_l3_config_changed(void);

} // extern "C"

// Builds with self-checks (no NDEBUG) check what is kept under the count
// against what it stands for, every time it is used.
#ifdef NDEBUG
inline constexpr bool hal_brx_l3_config_self_check = false;
#else
inline constexpr bool hal_brx_l3_config_self_check = true;
#endif
