// Priority-group and traffic-class maps of the DATAPATH module: each
// switch priority of a port goes to an ingress priority group (the lossless
// one chosen for PFC) and to an egress traffic class; traffic classes 8-15
// can carry the multicast halves of 0-7 (multicast-aware mode).
#pragma once

#include <cstdint>

#include "hal_brx_datapath.h"

#define HAL_BRX_PG_MAP_PRIOS 15
#define HAL_BRX_PG_ID_MASK_BITS 32

extern "C" {

// The lossless priority group of a PFC priority list: the lowest PG id 0-7
// no group uses; else the first group without switch priorities; else the
// group of the first PFC priority; else -1 (also for a missing or empty list).
int32_t get_pfc_pg_id(const hal_int_list *pfc, const hal_sh_priority_group_info *pgs);

// Shared backend slot 4: switch priorities 0-14 to the map's traffic classes
// on the port's target lid (its bond's LAG for a member).
uint32_t _hal_brx_cos_map_set(hal_brx_backend *backend, int32_t hal_port, hal_sh_port_queue_map *map);
// Shared backend slot 8: the switch-priority to priority-group map; record:
// the port's hal_datapath_port_fc or NULL.  Port -1: 0.
uint32_t _hal_brx_priority_group_map_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                                         hal_sh_priority_group_info *pgs);
uint32_t _pri_group_map_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                            hal_sh_priority_group_info *pgs);
// Logs the port's map as the SDK holds it.
void _pri_group_map_print(hal_brx_backend *backend, int32_t hal_port);
// Datapath slot 34: the multicast-aware traffic-class mode; no SDK set when
// the mode is already the requested one.
uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *backend, int32_t hal_port, uint8_t mode);

} // extern "C"
