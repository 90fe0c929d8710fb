// Neighbours: the host routes the daemon gives become SDK neighbours after
// the neighbour evaluation (egress RIF, action, suppression), and the host
// cache keeps one entry per neighbour programmed, so that a route sent
// again unchanged costs no SDK call.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <hal_if.h>

extern "C" {

HAL_BRX_NODISCARD bool hal_brx_hal_if_to_rif(hal_brx_backend *backend, uint16_t *rif, const struct hal_if_key *key);

} // extern "C"
