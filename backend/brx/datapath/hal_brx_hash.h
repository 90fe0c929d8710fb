// LAG and ECMP hash configuration: the daemon's hash field sets turned into
// the SDK's per-port hash parameters on every front-panel port that is not
// a bond member and on every bond's LAG, GTP TEID hashing included.
#pragma once

#include "hal_brx_datapath.h"
#include "core/hal_brx_status.h"

#include <stdint.h>

extern "C" {

struct hal_brx_backend;
struct hal_brx_ecmp_hash_config;
struct hal_brx_lag_hash_config;
struct hash_table;

// One logical port's ECMP hash (SDK status, 0 success).
HAL_BRX_NODISCARD uint32_t hal_brx_hash_config_set_backend_port(struct hal_brx_backend *backend, const struct hal_brx_ecmp_hash_config *ecmp,
                                              uint32_t lid);
// One logical port's LAG hash (SDK status, 0 success).
HAL_BRX_NODISCARD uint32_t hal_brx_lag_port_hash_config_set_backend(struct hal_brx_backend *backend,
                                                  const struct hal_brx_lag_hash_config *lag, uint32_t lid);
// A bond's LAG on bond events: the LAG field set read again and applied to
// lid (SDK status; 0 when no set can be read).
HAL_BRX_NODISCARD uint32_t hal_brx_hash_config_set_for_port(struct hal_brx_backend *backend, uint32_t lid);
// The switch-wide LAG hash flow parameters of a LAG field set (SDK status).
HAL_BRX_NODISCARD uint32_t hal_brx_lag_hash_config_set_backend(struct hal_brx_backend *backend, const struct hal_brx_lag_hash_config *lag);

// The hash field sets' programming on the ports (0, or the first failure).
HAL_BRX_NODISCARD uint32_t hal_brx_hash_config_set_backend(hal_brx_backend *backend, hal_brx_ecmp_hash_config *ecmp,
                                         hal_brx_lag_hash_config *lag);

} // extern "C"
