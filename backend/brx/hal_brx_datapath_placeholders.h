// The datapath functions whose work is not built yet: the priority maps,
// schedulers, PFC, ECN and shapers, buffer pools and port buffers,
// priority-group and traffic-class maps, and hashing.  Each stands in its
// table slot with the slot's own type (hal_brx_datapath_placeholders.cpp
// gives the rule).
#pragma once

#include "hal_brx_datapath.h"

extern "C" {

// Datapath table slots 25..39, 41..45 and 50.
uint32_t _hal_brx_resilient_hash_set(hal_brx_backend *backend, const void *ecmp_settings);
uint8_t _hal_brx_resilient_hash_enabled_get(hal_brx_backend *backend);
uint32_t _hal_brx_ecmp_hash_config_apply(hal_brx_backend *backend);
uint32_t _hal_brx_lag_hash_config_apply(hal_brx_backend *backend);
uint32_t _hal_brx_ecmp_weight_normalisation_apply(hal_brx_backend *backend);
uint32_t _hal_brx_datapath_route_ecmp_max_paths_set(hal_brx_backend *backend, const void *ecmp_settings, uint32_t *out);
uint32_t _hal_brx_priority_profile_create(hal_brx_backend *backend, void *ignored, uint32_t field, const void *map,
                                          void *profile_object);
uint32_t _hal_brx_priority_profile_copy(hal_brx_backend *backend, void *dst_object, const void *src_object);
uint32_t _hal_brx_priority_profile_free(hal_brx_backend *backend, void *object);
uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *backend, int32_t port, uint8_t mode);
uint8_t _hal_brx_priority_profile_differs(hal_brx_backend *backend, const void *a, const void *b);
uint32_t _hal_brx_priority_profile_destroy(hal_brx_backend *backend, void *object);
uint32_t _hal_brx_packet_2_switch(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);
uint32_t _hal_brx_switch_2_packet(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);
uint32_t _hal_brx_ecmp_hash_seed_set(hal_brx_backend *backend, const void *hash_settings);
uint32_t _hal_brx_mpls_enable_set(hal_brx_backend *backend, uint8_t enable);
uint32_t _hal_brx_eq_shaper_set(hal_brx_backend *backend, int32_t port, uint8_t tc, void *cfg);
uint32_t _hal_brx_port_shaper_set(hal_brx_backend *backend, int32_t port, void *cfg);
uint32_t _hal_brx_port_ptp_shaper_set(hal_brx_backend *backend, int32_t port, uint8_t enable);
uint32_t _hal_brx_ets_destroy(hal_brx_backend *backend, int32_t port);
uint32_t _hal_brx_dynamic_fc_attr_calculate(hal_brx_backend *backend, int32_t port, void *fc_record);

// Shared backend slots 4..11.
uint32_t _hal_brx_cos_map_set(hal_brx_backend *backend, int32_t port, hal_sh_port_queue_map *map);
uint32_t _hal_brx_pfc_set(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list,
                          hal_sh_port_queue_map *map);
uint32_t _hal_brx_ecn_red_set(hal_brx_backend *backend, int32_t port, void *cfg, hal_sh_port_queue_map *map);
uint32_t _hal_brx_packet_buffer_init(hal_brx_backend *backend, void *arg, hal_sh_priority_group_info *pgs,
                                     hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *port_maps);
uint32_t _hal_brx_priority_group_map_set(hal_brx_backend *backend, int32_t port, void *arg,
                                         hal_sh_priority_group_info *pgs);
uint32_t _hal_brx_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a, uint32_t b,
                                            hal_sh_qos_buffer_config *buffers, uint8_t flag);
uint32_t _hal_brx_packet_buffer_set(hal_brx_backend *backend, int32_t port, void *arg, hal_sh_priority_group_info *pgs,
                                    hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *map);
uint32_t _hal_brx_scheduler_set(hal_brx_backend *backend, int32_t port, void *sched, const int32_t *cos_to_pg,
                                hal_sh_scheduler_info *info, hal_sh_priority_group_info *pgs,
                                hal_sh_port_queue_map *map);

} // extern "C"
