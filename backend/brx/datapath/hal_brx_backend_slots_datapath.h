// Operations-slot rows of the datapath module: hash fields and buffer
// utilisation.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

// ---- datapath ---------------------------------------------------------------

// Re-reads the LAG and ECMP hash field sets and programs them on every port
// and bond.  A failure is logged only ("ERR Failed to update ecmp hash
// configurations"); nothing is answered.
HAL_BRX_BACKEND_SLOT_ROW(299, hash_config_reload, void (*)(hal_brx_backend *handle));

// ---- buffers ----------------------------------------------------------------

// Buffer utilisation is not computed: 0.
HAL_BRX_BACKEND_SLOT_ROW(53, compute_buffer_utilizn, uint32_t (*)(hal_brx_backend *handle));
