// Statistics (STATISTICS) module (HAL_BRX_MODULE_STATISTICS).
#pragma once

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(stat, stat, hal_brx_module_chip_ops, void);

// Bridge statistics of a vFID: a counter bound when the bridge is made,
// released when it goes.  set returns 1 in every handled case.
uint8_t hal_brx_stats_bridge_vfid_set(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_stats_bridge_vfid_unset(struct hal_brx_backend *backend, uint16_t vfid);

struct hal_brx_ecmp;

// ECMP statistics on (1) or off (0).
extern uint8_t hal_brx_stats_ecmp_enabled;

// With ECMP statistics on, gives every next hop of a static IP or
// nve-multicast container that has no counter one (its id into the next
// hop's data); false at the first failure.
bool hal_brx_stats_ecmp_set(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
// Unbinds the container's counters and frees the next hops' counters.
void hal_brx_stats_ecmp_unset(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);

} // extern "C"

// ---- bulk-counter transaction rows ------------------------------------------

struct hal_brx_bulk_transaction;

extern "C" {

// A slot of the row for a new transaction: the first one not pending; when
// all of the first `slots` are pending, the one started longest ago once it
// is older than the row's timeout (it is cancelled in the SDK first), else
// -1.
int32_t hal_brx_bulk_transaction_idx_get(struct hal_brx_bulk_transaction *row, uint16_t slots);
// Starts the slot's transaction: 1 started (start time, pending), 0 refused
// (counted in the collision ring).
uint8_t hal_brx_bulk_transaction_set(struct hal_brx_bulk_transaction *row, uint16_t slot);

} // extern "C"
