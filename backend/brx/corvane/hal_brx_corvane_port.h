// What the port tuning of corvane and corvane_a1 shares: the PTASv2
// read-modify-write and the PORT hook that installs a chip's two functions.
#pragma once

#include <cstdint>

#include <kqd.h>

#include "core/hal_brx_module.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_status.h"

namespace hal_brx::corvane {

// Reads PTASv2 of hal_port's local port on device 1, lets edit change the
// record and writes it back.  0 done, 1 failed (logged with the status text).
HAL_BRX_NODISCARD int ptasv2_update(uint32_t hal_port, uint8_t enable, void (*edit)(kqd_reg_ptasv2_t &reg, uint8_t enable));
// Bytes 11 and 13: the enable flag as given.
void media_depended_linkup_flow_edit(kqd_reg_ptasv2_t &reg, uint8_t enable);
// Byte 20: 2 when enabled, else 0.
void short_tuning_edit(kqd_reg_ptasv2_t &reg, uint8_t enable);

using port_tuning_fn = int (*)(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable);

// The PORT hook: the PORT module calls it after its own work of passes 1 and
// 2; in pass 2 it replaces the defaults of port operations 10 and 11.
template <port_tuning_fn Media, port_tuning_fn Short>
HAL_BRX_NODISCARD uint8_t port_hook(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type == 2) {
        hal_brx_port_ops &ops = hal_brx::ops_of<HAL_BRX_MODULE_PORT>(arg->module)->port_ops;
        ops.enable_media_depended_linkup_flow = Media;
        ops.enable_short_tuning = Short;
    }
    return 1;
}

} // namespace hal_brx::corvane
