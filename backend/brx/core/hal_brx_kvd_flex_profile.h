// The flexible forwarding profile: the operator's shares of the KVD, read
// from the traffic file into the flexible template row just before the
// profile is applied.
#pragma once

#include "hal_brx_kvd.h"
#include "hal_brx_status.h"

#include <cstddef>
#include <cstdint>
#include <hash_table.h>

extern "C" {

// Flexible profile (hal_brx_kvd_flex_profile.cpp).
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_flex_profile_config_read(struct hal_brx_backend *backend);
hal_brx_kvd_profile_template *hal_brx_kvd_flex_profile_template_get(struct hal_brx_backend *backend,
                                                                    uint32_t type);

} // extern "C"
