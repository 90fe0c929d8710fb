// Adaptive-routing packet hash: one ingress internal ACL whose one rule
// gives packets of an adaptive-routing packet class the packet-hash action.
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

// The adaptive-routing packet-hash internal ACL (*enable 1 creates it).
// 1 made, 0 failed (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_ar_packet_hash_add(hal_brx_backend *backend, uint8_t *enable);

// hal_brx_flx_acl_ar_packet_hash_add is declared in hal_brx_acl.h (the port
// code calls it).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_ar_packet_hash_remove(hal_brx_backend *backend);

} // extern "C"
