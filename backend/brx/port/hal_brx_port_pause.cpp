// IEEE 802.3x pause of front-panel ports: the chip's global flow-control
// mode, one transmit and one receive switch per port.
#include "hal_brx_port_attr.h"
#include "hal_brx_port_pause.h"

#include <hal_core.h>
#include <kq_api_port.h>

#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_ids.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_status.h"

namespace {

// Flow-control mode: bit 0 transmit pause, bit 1 receive pause (0 none, 1
// transmit, 2 receive, 3 both).
constexpr uint32_t k_pause_tx = 1;
constexpr uint32_t k_pause_rx = 2;

} // namespace

extern "C" {

int _hal_brx_port_pause_get(hal_brx_backend *backend, uint32_t hal_port, uint8_t *tx, uint8_t *rx)
{
    uint32_t mode = 0;
    const kq_status_t status = kq_api_port_global_fc_enable_get(brx_handle, hal_brx_hal2lid(backend, hal_port), &mode);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Error retrieving pause info for port %d. Error: %s", (int)hal_port, kq_status_str(status));
        return 1;
    }
    // A mode outside the four is neither.
    const bool known = mode <= (k_pause_tx | k_pause_rx);
    *tx = known && (mode & k_pause_tx);
    *rx = known && (mode & k_pause_rx);
    return 0;
}

int _hal_brx_port_pause_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t tx, uint8_t rx)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)hal_port);
        return 1;
    }
    const uint32_t mode = (tx ? k_pause_tx : 0) | (rx ? k_pause_rx : 0);
    const kq_status_t status = kq_api_port_global_fc_enable_set(brx_handle, port->lid, mode);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Port - %s, kq_api_port_global_fc_enable_set hal port %d returned %s", port->linux_intf,
                     (int)hal_port, kq_status_str(status));
        return 1;
    }
    return 0;
}

int hal_brx_port_pause_config(hal_brx_backend *backend, const char *first, const char *last, uint8_t tx, uint8_t rx)
{
    // Row indexes of the porttab are the hal ports.
    const hal_brx_porttab_entry *from = first ? hal_brx_porttab_find_by_linux_intf(first) : nullptr;
    if (!from)
        return 1;
    const hal_brx_porttab_entry *to = last ? hal_brx_porttab_find_by_linux_intf(last) : nullptr;
    const uint32_t max = hal_brx_port_max_get(backend);
    const uint32_t begin = static_cast<uint32_t>(from - porttab);
    const uint32_t end = to ? static_cast<uint32_t>(to - porttab) : (max ? max - 1 : 0);
    for (uint32_t hp = begin; hp <= end; ++hp) {
        if (hal_port_idle(hp))
            continue;
        hal_brx::dropped(_hal_brx_port_pause_set(backend, hp, tx, rx), hal_brx::why::logged);
    }
    return 1;
}

} // extern "C"
