// The KVD profile back end: binds the chip's template table in RM pass 1 and
// applies the daemon's forwarding profile (hal_brx_kvd_profile_config), which
// configures the KVD memory for it and publishes the resource limits.
#pragma once

#include "hal_brx_kvd.h"
#include "hal_brx_status.h"

#include <cstddef>
#include <cstdint>
#include <hash_table.h>

extern "C" {

hal_brx_kvd_profile *hal_brx_kvd_profile_get(struct hal_brx_backend *backend);
hal_brx_kvd_profile_ops *hal_brx_kvd_profile_ops_get(struct hal_brx_backend *backend);
hal_brx_kvd_profile_template *hal_brx_kvd_configured_profile_get(struct hal_brx_backend *backend);
hal_brx_kvd_profile_template *hal_brx_kvd_committed_profile_get(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_profile_backend_init(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_profile_rm_config(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_profile_config(struct hal_brx_backend *backend);

} // extern "C"
