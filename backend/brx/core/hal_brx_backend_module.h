// BACKEND module (type 3): keeps the daemon's packet callbacks and fills the
// run-time slots 189 and 190 of the operations table.
#pragma once

#include "hal_brx_module.h"

extern "C" {

struct hal_brx_backend_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_host_cb_fn rx_cb;        // slot 5: packet receive
    hal_brx_host_cb_fn tx_done_cb;   // slot 6: transmit done
    hal_brx_host_cb_fn restart_cb;   // slot 7: restart
};

HAL_BRX_MODULE_DECLARE(backend, backend, hal_brx_backend_module_ops, void);

} // extern "C"
