// ECMP and LAG hash configuration of the DATAPATH module: the hash field
// sets read from the traffic file, the hash seed, resilient ECMP, weighted
// ECMP normalisation, the next-hop limit per route and MPLS enable, kept in
// the module data and handed to the ECMP code, the port hash programming
// and the SDK wrappers through the getters below.
#pragma once

#include <cstdint>

#include "hal_brx_datapath.h"
#include "core/hal_brx_status.h"

// The traffic files, the first one that exists is read.
#define HAL_BRX_PLIMO_TRAFFIC_CONF "/etc/velorin/datapath/plimo_traffic.conf"
#define HAL_BRX_TRAFFIC_CONF "/etc/velorin/datapath/traffic.conf"

extern "C" {

// The built-in field sets (their seeds follow the seed operation).
extern hal_brx_ecmp_hash_config brx_hash_config_default;
extern hal_brx_lag_hash_config brx_lag_hash_default_config;

// Getters of the module data; null or 0 without it.
hal_brx_resilient_hash *hal_brx_datapath_resilient_hash_info(struct hal_brx_backend *backend);
hal_brx_ecmp_hash_config *hal_brx_datapath_hash_config_info(hal_brx_backend *backend);
hal_brx_lag_hash_config *hal_brx_datapath_lag_hash_config_info(hal_brx_backend *backend);
uint32_t hal_brx_datapath_hash_seed_info(hal_brx_backend *backend);
void hal_brx_datapath_hash_seed_set(hal_brx_backend *backend, uint32_t seed);

// The field sets and weight normalisation read again from the traffic file
// into the module data; the address of the field set, or null without it.
hal_brx_ecmp_hash_config *_hal_brx_hash_config_read(hal_brx_backend *backend);
hal_brx_lag_hash_config *_hal_brx_lag_hash_config_read(hal_brx_backend *backend);
hal_brx_weight_normalisation *_hal_brx_ecmp_weight_normalisation_config_read(hal_brx_backend *backend);

// Datapath slots 25 to 30, 39 and 41 (settings: the daemon's
// hal_ecmp_settings and hal_hash_settings).
// 25: resilient ECMP on or off with a supported group size (else 64, written
// back into the settings) and the timers of datapath.conf; 4 without data.
uint32_t _hal_brx_resilient_hash_set(hal_brx_backend *backend, void *ecmp_settings);
// 26: whether resilient hashing is on.
uint8_t _hal_brx_resilient_hash_enabled_get(hal_brx_backend *backend);
// 27, 28: the ECMP or LAG field set read and applied to every port and bond.
uint32_t _hal_brx_ecmp_hash_config_apply(hal_brx_backend *backend);
uint32_t _hal_brx_lag_hash_config_apply(hal_brx_backend *backend);
// 29: weight normalisation read and handed to the daemon; 4 without data.
uint32_t _hal_brx_ecmp_weight_normalisation_apply(hal_brx_backend *backend);
// 30: the ECMP and UCMP next-hop limits per route; *out the ECMP one; 0.
uint32_t _hal_brx_datapath_route_ecmp_max_paths_set(hal_brx_backend *backend, const void *ecmp_settings,
                                                    uint32_t *out);
// 39: the seed into both built-in sets, the module data and the chip's ECMP
// and LAG hash parameters (status 31 counts as success); 1 on the first
// refused call (what was set before it stays).
HAL_BRX_NODISCARD uint32_t _hal_brx_ecmp_hash_seed_set(hal_brx_backend *backend, const void *hash_settings);
// 41: MPLS on through the MPLS module's enable (enable 0 does nothing); 1
// without the MPLS module.
uint32_t _hal_brx_mpls_enable_set(hal_brx_backend *backend, uint8_t enable);

} // extern "C"
