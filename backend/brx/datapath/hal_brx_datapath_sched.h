// Schedulers, PFC, ECN/RED and shapers of the DATAPATH module: the egress
// scheduling hierarchy of a port and its DWRR weights, PFC per switch
// priority, RED and ECN per traffic class with their profiles, and the
// traffic-class, port and PTP shapers.  Per-port operations program a bond
// member's setting on its bond's LAG (hal_brx_datapath_target_lid); PFC
// does not.
//
// Results are the daemon's datapath codes (HAL_SH_DP_*).
#pragma once

#include <cstdint>

#include "hal_brx_datapath.h"
#include "core/hal_brx_status.h"

extern "C" {

// Shared backend slot 11: rebuilds the port's hierarchy with the weights of
// sched (hal_qos_sched_config).  0 for the CPU port without a call; 3 for
// an unknown port; 1 when the weights sum above 100 (nothing written) or
// the chip refused the removal or an element (every element still written).
uint32_t _hal_brx_scheduler_set(hal_brx_backend *backend, int32_t port, void *sched, const int32_t *cos_to_pg,
                                hal_sh_scheduler_info *info, hal_sh_priority_group_info *pgs,
                                hal_sh_port_queue_map *map);
// Datapath slot 45: removes the port's hierarchy; 0 for the CPU port.
uint32_t _hal_brx_ets_destroy(hal_brx_backend *backend, int32_t port);
// Shared backend slot 5: PFC of each listed switch priority (list:
// hal_int_list) on the port's own lid, mode from a and b; 1 when any
// priority failed (the others still written).
uint32_t _hal_brx_pfc_set(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list,
                          hal_sh_port_queue_map *map);
// Shared backend slot 6: clears the port's RED/ECN, then one profile per
// listed traffic class with RED or ECN on (cfg: hal_qos_ecn_red_config;
// thresholds corrected in place).  3 for a list longer than 64 or a class
// outside 0..7 (nothing written).
uint32_t _hal_brx_ecn_red_set(hal_brx_backend *backend, int32_t port, void *cfg, hal_sh_port_queue_map *map);
// Datapath slots 42 to 44 (cfg: hal_qos_shaper_config).
uint32_t _hal_brx_eq_shaper_set(hal_brx_backend *backend, int32_t port, uint8_t tc, void *cfg);
uint32_t _hal_brx_port_shaper_set(hal_brx_backend *backend, int32_t port, void *cfg);
uint32_t _hal_brx_port_ptp_shaper_set(hal_brx_backend *backend, int32_t port, uint8_t enable);

// RED/ECN of a LAG: clears the LAG's bindings (deleting their profiles),
// then, unless unset, copies the member's enables and bindings (the same
// profile ids).  1 when a step failed, 3 for an unknown member.
uint32_t _logical_ecn_red_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag_lid, uint8_t unset);
uint32_t _logical_ecn_red_unset(hal_brx_backend *backend, uint32_t lag_lid);
// The member's element list onto the LAG: read first, then the LAG's
// hierarchy removed and each element written (1, 3 or the SDK status).
HAL_BRX_NODISCARD uint32_t _logical_scheduler_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag_lid);

} // extern "C"
