// EVPN multihoming filters of bonds: the non-DF filter (BUM blocked on the
// members of a bond that is not the segment's designated forwarder) and the
// split-horizon filters (traffic from each segment peer), both programmed on
// every member port, as the internal ACLs that carry them bind to ports.
#pragma once

#include <cstdint>

#include "interface/hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Member level; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_non_df_filter_add(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                              hal_brx_if_t *member_ifp);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_non_df_filter_remove(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                                 hal_brx_if_t *member_ifp, uint32_t flood_mode);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_sph_filter_add(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                           hal_brx_if_t *member_ifp, const uint32_t *peer);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_sph_filter_remove(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                              hal_brx_if_t *member_ifp, const uint32_t *peer);

// Bond level: over every member; 1 when every member succeeded.  The adds
// need the bond's LAG (lid) and its flag; the removes always walk.
HAL_BRX_NODISCARD uint8_t hal_brx_bond_non_df_filter_add(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_non_df_filter_remove(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                          uint32_t flood_mode);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_sph_filter_add(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp, const uint32_t *peer);
HAL_BRX_NODISCARD uint8_t hal_brx_bond_sph_filter_remove(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                       const uint32_t *peer);

// A member joining (add 1) or leaving (0) a bond gets or loses the bond's
// filters; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_bond_member_evpn_mh_bum_sync(struct hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                             hal_brx_if_t *member_ifp, uint8_t add);

// Slot 120: after the daemon's flooding mode changed, every bond's non-DF
// filter is rebuilt for the current mode.
void hal_brx_bond_evpn_mh_bum_resync(struct hal_brx_backend *backend);

} // extern "C"
