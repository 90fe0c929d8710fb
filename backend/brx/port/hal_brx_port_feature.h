// Per-port features the daemon drives after bring-up: link state and link
// events, pause and CoS attributes, storm control, learning and peer-link
// isolation, sFlow sampling.  This header is what the PORT module's life
// cycle calls of them; each feature's own interface is in its own header
// (hal_brx_port_link.h, hal_brx_port_attr.h, hal_brx_port_storm.h,
// hal_brx_port_sflow.h).
#pragma once

#include <stdint.h>

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_port_ops;

// Creates the tables the port features keep beside the port records (the
// sFlow map); called by the PORT module's pass-1 initialisation after the
// port backend is up.  A table that already exists is kept with its
// entries: a second pass or a re-initialisation does not forget which
// logical ports sample.  1 created or present, 0 when a table could not be
// created (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_port_feature_tables_init(hal_brx_backend *backend);

// Frees those tables and their entries; called when the PORT module
// finishes.  Safe to call when they were never created.
void hal_brx_port_feature_tables_fini(hal_brx_backend *backend);

// Fills the port operations these features provide: pause get and set (2,
// 3), remark, default priority and trust (4, 5, 6), sampling rate set and get and the sampling
// drop count (7, 8, 9), and the carrier change (12).
// Called by hal_brx_port_ops_init after it cleared the table; the other
// slots are left as they are.
void hal_brx_port_feature_ops_fill(hal_brx_port_ops *ops);

} // extern "C"
