// The daemon's per-port PHY extras beside the link settings: FEC (slots 21
// to 23), the interface mode (24, 25), fast link-up (220, 221), and the
// PHY operations this chip family answers with fixed values (19, 20, 27).
#pragma once

#include <stdint.h>

#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Daemon FEC modes (in `fec` and on slots 21 to 23).
#define HAL_BRX_FEC_NONE 2u
#define HAL_BRX_FEC_RS 4u
#define HAL_BRX_FEC_BASER 8u
#define HAL_BRX_FEC_AUTO 12u

// Loss of signal is always reliable here: 19 answers 3, 20 does nothing.
void hal_brx_port_unreliable_los_get(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t *state);
void hal_brx_port_unreliable_los_set(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t state);

// 21: the default FEC mode (automatic).  22: the operational FEC mode as a
// daemon mode (0 on a copper port or when the SDK cannot tell).  23: keeps
// and programs a FEC mode inside the link flap: 0, or -1 for a missing port
// or a mode the chip refused (the requested mode is kept either way).
void hal_brx_port_fec_get_default(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t *mode);
void hal_brx_port_fec_get(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t *mode);
HAL_BRX_NODISCARD int32_t hal_brx_port_fec_set(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t mode);
// The FEC steps on a port record; the set answers 0 or -1 as slot 23.
HAL_BRX_NODISCARD int32_t _hal_brx_port_fec_set(hal_brx_port_info_entry *port, uint32_t mode);
void _hal_brx_port_fec_get(hal_brx_port_info_entry *port, uint32_t *mode);

// The interface mode is only kept: 24 reads it (0 without a port), 25 stores it.
void hal_brx_port_ifmode_get(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t *mode);
void hal_brx_port_ifmode_set(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t mode);

// Cable diagnostics are not run here: status 3, length 0.
void hal_brx_port_tdr_status_set(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t *status,
                                 uint32_t unused, uint64_t *length);

// 221: the port down, the daemon's media-dependent link-up flow and short
// tuning requests handed back to it, the port up again when the daemon has
// it up.  220: that for every port below the port count that asks for
// either; answers the port count.
uint32_t hal_brx_port_enable_fast_linkup(struct hal_brx_backend *backend);
void hal_brx_port_enable_fast_linkup_single(struct hal_brx_backend *backend, uint32_t hal_port);

} // extern "C"
