// The datapath functions whose work is not built yet: buffer pools and port
// buffers, PFC headroom, priority-group and traffic-class maps.  Each stands in its
// table slot with the slot's own type (hal_brx_datapath_placeholders.cpp
// gives the rule).
#pragma once

#include "hal_brx_datapath.h"

extern "C" {

// Datapath table slots 34 and 50.
uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *backend, int32_t port, uint8_t mode);
uint32_t _hal_brx_dynamic_fc_attr_calculate(hal_brx_backend *backend, int32_t port, void *fc_record);

// Shared backend slots 4 and 7 to 10.
uint32_t _hal_brx_cos_map_set(hal_brx_backend *backend, int32_t port, hal_sh_port_queue_map *map);
uint32_t _hal_brx_packet_buffer_init(hal_brx_backend *backend, void *arg, hal_sh_priority_group_info *pgs,
                                     hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *port_maps);
uint32_t _hal_brx_priority_group_map_set(hal_brx_backend *backend, int32_t port, void *arg,
                                         hal_sh_priority_group_info *pgs);
uint32_t _hal_brx_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a, uint32_t b,
                                            hal_sh_qos_buffer_config *buffers, uint8_t flag);
uint32_t _hal_brx_packet_buffer_set(hal_brx_backend *backend, int32_t port, void *arg, hal_sh_priority_group_info *pgs,
                                    hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *map);

} // extern "C"
