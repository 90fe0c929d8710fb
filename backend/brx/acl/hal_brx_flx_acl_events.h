// ACL operation 1: route and interface changes reach an installed container.
// Stored rule entries are rewritten in place (interface keys from the
// interface-info cache, policy-route actions from a new route look-up) and
// only the regions holding a changed entry are written again; no region,
// ACL, key handle or group is made or removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>
#include "core/hal_brx_status.h"

extern "C" {

// The flex engine's ACL operations 1 and 4 to 14.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_event_handler(hal_brx_backend *backend, hal_acl_table *container, uint32_t flags);

} // extern "C"
