// FEC, interface mode, fast link-up and the fixed PHY answers of
// front-panel ports.
#include "hal_brx_port_fec.h"

#include <hal_core.h>
#include <hal_swport.h>
#include <kq_api_port_link.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "core/hal_brx_status.h"

namespace {

// SDK connector type of a twisted-pair (copper) port: it has no FEC.
constexpr uint8_t kConnectorTp = 2;

// The SDK's PHY speed groups a FEC mode is programmed for.
constexpr uint32_t kPhySpeeds[] = {2, 4};

// Matches the whole value, not single bits. RS and BASER together are 4 | 8 = 12, which is
// HAL_BRX_FEC_AUTO and so maps to automatic. A value such as 0 or 6 (NONE with RS) matches no
// case, is warned about and also becomes automatic, so a caller gets no error for an unknown mode.
uint32_t fec_admin_mode(const hal_brx_port_info_entry *port, uint32_t mode)
{
    switch (mode) {
    case HAL_BRX_FEC_NONE: return KQ_PORT_FEC_NONE;
    case HAL_BRX_FEC_RS: return KQ_PORT_FEC_RS;
    case HAL_BRX_FEC_BASER: return KQ_PORT_FEC_BASER;
    case HAL_BRX_FEC_AUTO: return KQ_PORT_FEC_AUTO;
    default:
        HAL_BRX_WARN("WARN %s unknown HAL fec mode: 0x%x, falling back to 'auto'", port->linux_intf, mode);
        return KQ_PORT_FEC_AUTO;
    }
}

// Logs a missing port once for both FEC slots; the null still comes back, and each caller has to
// test it.
hal_brx_port_info_entry *fec_port(hal_brx_backend *backend, uint32_t hal_port)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port)
        HAL_BRX_ERR("ERR invalid port for port num - %d", static_cast<int>(hal_port));
    return port;
}

// Sets the port's administrative state for fast link-up; false (logged) on
// failure.
HAL_BRX_NODISCARD bool linkup_state_set(const hal_brx_port_info_entry *port, uint32_t hal_port, kq_port_admin_state_t state)
{
    const kq_status_t st = hal_brx_sdk_port_state_set(brx_handle, port->lid, state);
    if (st == KQ_STATUS_SUCCESS)
        return true;
    HAL_BRX_ERR("ERR Port - %s, port state set failed for port %d: %s", port->linux_intf, static_cast<int>(hal_port),
                kq_status_str(st));
    return false;
}

} // namespace

extern "C" {

void hal_brx_port_unreliable_los_get(hal_brx_backend *, uint32_t, uint32_t *state)
{
    if (state)
        *state = 3;
}

void hal_brx_port_unreliable_los_set(hal_brx_backend *, uint32_t, uint32_t)
{
}

void hal_brx_port_fec_get_default(hal_brx_backend *, uint32_t, uint32_t *mode)
{
    if (mode)
        *mode = HAL_BRX_FEC_AUTO;
}

int32_t _hal_brx_port_fec_set(hal_brx_port_info_entry *port, uint32_t mode)
{
    // Stored before the first step that can fail, so the record holds the requested mode even when
    // -1 is answered. _hal_brx_port_fec_get asks the chip instead of reading this field, so the
    // two can differ.
    port->fec = mode;
    uint8_t was_up = 0;
    // When the link cannot be taken down, no speed group is programmed and the link-up half of the
    // flap is not run.
    if (!hal_brx_port_flap_link_down(port, &was_up))
        return -1;
    HAL_BRX_DBG("BRX: Requesting: _fec_set: fec mode to 0x%x", mode);
    const uint32_t admin = fec_admin_mode(port, mode);
    HAL_BRX_DBG("%s HAL desired fec mode 0x%x converts to brx admin_mode 0x%x", port->linux_intf, mode, admin);
    bool refused = false;
    // A refusal does not end the loop. If group 2 is refused and group 4 accepted, group 4 keeps
    // the new mode and the answer is still -1.
    for (uint32_t speed : kPhySpeeds) {
        HAL_BRX_DBG("%s speed=%d, admin_mode=0x%x", port->linux_intf, static_cast<int>(speed), admin);
        // A copper port programs nothing and sets no refusal, yet its link is still flapped, and
        // the answer is 0 when the link comes back.
        if (port->connector_type == kConnectorTp)
            continue;
        const kq_status_t st = kq_api_port_phy_mode_set(brx_handle, port->lid, speed, admin);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR %s kq_api_port_phy_mode_set failed for speed 0x%x: %s", port->linux_intf, speed,
                        kq_status_str(st));
            refused = true;
        }
    }
    // Runs after a refusal too, so a rejected mode does not leave the port down. was_up hands over
    // the state the link-down step reported.
    const uint8_t back = hal_brx_port_flap_link_up(port, was_up);
    // the daemon learns that the chip does not run the mode it asked for, or
    // that the port it had up is down: the mode sent again flaps it back
    return refused || !back ? -1 : 0;
}

void _hal_brx_port_fec_get(hal_brx_port_info_entry *port, uint32_t *mode)
{
    *mode = 0;
    if (port->connector_type == kConnectorTp)
        return;
    uint32_t admin = 0, oper = 0;
    // Both modes are fetched but just the operational one is used: the answer is what the port
    // runs, not what was requested.
    const kq_status_t st = kq_api_port_phy_mode_get(brx_handle, port->lid, 0, &admin, &oper);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s kq_api_port_phy_mode_get failed: %s", port->linux_intf, kq_status_str(st));
        return;
    }
    HAL_BRX_DBG("%s brx oper_mode=0x%x", port->linux_intf, oper);
    uint32_t out = 0;
    if (oper & KQ_PORT_FEC_RS)
        out |= HAL_BRX_FEC_RS;
    if (oper & KQ_PORT_FEC_BASER)
        out |= HAL_BRX_FEC_BASER;
    // Tested last and assigned, not or-ed, so NONE overrides the other bits. RS with BASER gives 4
    // | 8 = 12, the same value as HAL_BRX_FEC_AUTO; with NONE reported as well the result is 2.
    // With none of the three bits it stays 0.
    if (oper & KQ_PORT_FEC_NONE)
        out = HAL_BRX_FEC_NONE;
    *mode = out;
    HAL_BRX_DBG("%s HAL operational fec mode: 0x%x", port->linux_intf, out);
}

void hal_brx_port_fec_get(hal_brx_backend *backend, uint32_t hal_port, uint32_t *mode)
{
    hal_brx_port_info_entry *port = fec_port(backend, hal_port);
    // With no port, *mode is left as the caller had it; the 0 answers come from the record-level
    // function alone.
    if (port && mode)
        _hal_brx_port_fec_get(port, mode);
}

int32_t hal_brx_port_fec_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t mode)
{
    hal_brx_port_info_entry *port = fec_port(backend, hal_port);
    return port ? _hal_brx_port_fec_set(port, mode) : -1;
}

void hal_brx_port_ifmode_get(hal_brx_backend *backend, uint32_t hal_port, uint32_t *mode)
{
    if (!mode)
        return;
    // Looks the port up directly, not through fec_port, so a missing port is answered with 0 and
    // not logged.
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    *mode = port ? port->ifmode : 0;
}

void hal_brx_port_ifmode_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t mode)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : mode: 0x%x", port->linux_intf, mode);
    port->ifmode = mode;
}

void hal_brx_port_tdr_status_set(hal_brx_backend *, uint32_t, uint32_t *status, uint32_t, uint64_t *length)
{
    if (status)
        *status = 3;
    if (length)
        *length = 0;
}

void hal_brx_port_enable_fast_linkup_single(hal_brx_backend *backend, uint32_t hal_port)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port)
        return;
    // The link-up requests and the port_id they need are in the daemon's own port entry, found by
    // interface name.
    const hal_sw_port *sw = tap_to_sw_port(port->linux_intf);
    if (!sw) {
        HAL_BRX_ERR("ERR Failed to get sw_port for tap = %s", port->linux_intf);
        return;
    }
    hal_swp_port host{};
    // Read before the port is taken down below. A failed lookup counts as administratively down,
    // so the port is then not brought up again at the end.
    const bool admin_up = hal_get_port(hal_port, &host) && host.admin_up;
    if (!linkup_state_set(port, hal_port, KQ_PORT_ADMIN_STATUS_DOWN))
        return;
    // The results of this flow and of the short tuning are logged and not acted on, so a failure
    // in either still lets the port come back up.
    const int media = hal_port_enable_media_depended_linkup_flow(sw->port_id, sw->media_linkup_req);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : rv = %s : %d", port->linux_intf,
                   "enable port media depended linkup flow", media);
    const int tuning = hal_port_enable_short_tuning(sw->port_id, sw->short_tuning_req);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : rv = %s : %d", port->linux_intf, "enable port short tuning", tuning);
    if (admin_up)
        hal_brx::dropped(linkup_state_set(port, hal_port, KQ_PORT_ADMIN_STATUS_UP), hal_brx::why::logged);
}

uint32_t hal_brx_port_enable_fast_linkup(hal_brx_backend *backend)
{
    const uint32_t count = hal_brx_port_count_get(backend);
    for (uint32_t hp = 0; hp < count; ++hp) {
        const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port)
            continue;
        const hal_sw_port *sw = tap_to_sw_port(port->linux_intf);
        if (!sw) {
            HAL_BRX_ERR("ERR Failed to get sw_port for tap = %s", port->linux_intf);
            continue;
        }
        // One request is enough: the single-port function passes both on, set or not. Ports with
        // neither are left alone, so their link is not disturbed.
        if (sw->media_linkup_req || sw->short_tuning_req)
            hal_brx_port_enable_fast_linkup_single(backend, hp);
    }
    // Skipped and failed ports are counted too, so the value does not tell how many were set up.
    return count;
}

} // extern "C"

// The two record-level FEC functions get no slot, as they take a port record and not a backend
// with a port number.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_unreliable_los_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_unreliable_los_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_fec_get_default);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_fec_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_fec_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_ifmode_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_ifmode_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_tdr_status_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_enable_fast_linkup);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_enable_fast_linkup_single);
