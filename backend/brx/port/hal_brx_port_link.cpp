// Link state and link events.
#include "hal_brx_port_link.h"

#include <cstring>

#include <hal_carrier.h>
#include <hal_core.h>
#include <kq_api_port.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_services.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_sfp.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_status.h"

namespace {

// Byte offset of the hal port in the daemon's interface record.
constexpr size_t k_ifp_hal_port_offset = 24;

// Reads port state from the SDK and passes link and carrier events between the SDK, the daemon,
// the kernel and bonds. The state queries share one SDK read, which falls back to zeros on
// failure. Link changes go out to the daemon through a callback kept in the port engine's
// operations table, so nothing is delivered until one is registered. Carrier changes come the
// other way: the kernel device is set first, then the port record, and last the bond the port
// belongs to.
struct port_states {
    kq_port_oper_state_t oper{};
    kq_port_admin_state_t admin{};
    bool read = false;
};

port_states states_of(hal_brx_backend *backend, uint32_t hal_port)
{
    port_states s{};
    kq_port_module_state_t module{};
    const uint32_t lid = hal_brx_hal2lid(backend, hal_port);
    const kq_status_t status = kq_api_port_state_get(brx_handle, lid, &s.oper, &s.admin, &module);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR port state failed for port %u: %s", hal_port, kq_status_str(status));
        // A fresh value is returned instead of s, so anything the failed call may have written is
        // discarded and callers get 0 for both states with read false.
        return port_states{};
    }
    s.read = true;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "port %u admin_state 0x%x oper_state 0x%x", hal_port, (unsigned)s.admin,
                   (unsigned)s.oper);
    return s;
}

// The engine is looked up with a null backend, so registration and dispatch reach the table by the
// same lookup whatever backend they were handed. Null when there is no engine, which both callers
// check.
hal_brx_port_module_ops *port_mops()
{
    hal_brx_module *engine = hal_brx_port_engine_get(nullptr);
    return engine ? hal_brx::ops_of<HAL_BRX_MODULE_PORT>(engine) : nullptr;
}

} // namespace

extern "C" {

uint32_t hal_brx_port_state_get(hal_brx_backend *backend, uint32_t hal_port)
{
    return static_cast<uint32_t>(states_of(backend, hal_port).oper);
}

uint32_t hal_brx_port_admin_state_get(hal_brx_backend *backend, uint32_t hal_port)
{
    return static_cast<uint32_t>(states_of(backend, hal_port).admin);
}

bool hal_brx_port_oper_state_read(hal_brx_backend *backend, uint32_t hal_port, uint32_t *oper)
{
    // The output is written on failure too, as 0, so only the return value tells a port that is
    // down from one that could not be read.
    const port_states s = states_of(backend, hal_port);
    *oper = static_cast<uint32_t>(s.oper);
    return s.read;
}

void hal_brx_port_link_change_cb_register(hal_brx_backend *, hal_brx_port_link_cb_fn cb)
{
    hal_brx_port_module_ops *mops = port_mops();
    if (!mops) {
        HAL_BRX_ERR("ERR Unable to get the port_engine from backend");
        return;
    }
    // The engine keeps it in its generic slot; it goes back to this type
    // before every call.
    mops->link_change_cb = reinterpret_cast<hal_brx_port_link_change_cb_fn>(cb);
}

void hal_brx_port_linkscan_change(hal_brx_backend *backend, uint32_t hal_port, uint8_t up)
{
    if (!hal_port_active(hal_port))
        return;
    hal_brx_port_module_ops *mops = port_mops();
    // An event that arrives before a callback is registered is dropped, not kept for later
    // delivery.
    if (!mops || !mops->link_change_cb)
        return;
    // The daemon knows the backend by the handle enumeration gave it.
    hal_brx_backend *handle = backend ? backend->self : nullptr;
    // The stored pointer must be cast back to exactly the type it was registered with; calling it
    // through the generic slot type would be undefined behaviour.
    reinterpret_cast<hal_brx_port_link_cb_fn>(mops->link_change_cb)(handle, hal_port, up);
}

int hal_brx_port_carrier_change(hal_brx_backend *backend, void *ifp, uint8_t carrier)
{
    // During an in-service upgrade the kernel keeps its carrier up.
    if (!(is_issu_in_progress() && !carrier))
        nic_set_carrier(ifp, carrier, 1);
    // During a switch shutdown the kernel carrier has already been handled above, but the port
    // record and the bond are left as they are.
    if (hal_switch_shutdown_in_progress())
        return 0;
    uint32_t hal_port = 0;
    // The record is treated as raw bytes, so the port number is copied out from bytes 24 to 27
    // rather than read through a cast pointer, which would assume type and alignment.
    std::memcpy(&hal_port, static_cast<const char *>(ifp) + k_ifp_hal_port_offset, sizeof(hal_port));
    hal_brx_port_carrier_event_handler(backend, hal_port, carrier);
    return 0;
}

void hal_brx_port_carrier_event_handler(hal_brx_backend *backend, uint32_t hal_port, uint8_t carrier)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)hal_port);
        return;
    }
    HAL_BRX_INFO("[carrier-%s] event for port %s bond %d", carrier ? "up" : "down", port->linux_intf,
                 (int)port->bond_id);
    // Stored ahead of the early returns below, so the record follows the event even when the bond
    // is not told. With an upgrade in progress and carrier 0, the record becomes 0 and the
    // function stops there.
    port->carrier = carrier;
    if (is_issu_in_progress() && carrier != 1)
        return;
    if (port->issu) {
        HAL_BRX_INFO("ISSU: hal_brx_port_carrier_event_handler: skipped %s", port->linux_intf);
        HAL_BRX_INFO(" port carrier %d, kernel carrier %d", (int)port->carrier, (int)carrier);
        return;
    }
    // A bond_id of -1 marks a port outside any bond; for such a port the event ends with the
    // record.
    if (port->bond_id != -1)
        hal_brx::dropped(hal_brx_bond_member_carrier_event_handler(backend, port->bond_id, port, carrier),
                         hal_brx::why::logged);
}

void hal_brx_port_update_connector_type(hal_brx_port_info_entry *port)
{
    // 1 reports no connector to the daemon until the chip tells one.
    port->connector_type = 1;
    uint32_t type = 0;
    const kq_status_t status = kq_api_port_connector_type_get(brx_handle, port->lid, &type);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s kq_api_port_connector_type_get failed: %s", port->linux_intf, kq_status_str(status));
        return;
    }
    port->connector_type = static_cast<uint8_t>(type);
}

void hal_brx_port_module_info_get(hal_brx_backend *backend, uint32_t, const char *ifname, void *info)
{
    if (!ifname || !info)
        return;
    // The answer goes back in the daemon's buffer; a module not found leaves it as it was.
    hal_brx::dropped(hal_brx_sfp_module_info_get(backend, ifname, info), hal_brx::why::read_changes_nothing);
    uint32_t words[5];
    // The five words cover bytes 0 to 19, so words[1], words[2] and words[4] are the fields at
    // offsets 4, 8 and 16. The copy is made whether or not the module was found, so the caller's
    // buffer must hold at least 20 readable bytes.
    std::memcpy(words, info, sizeof(words));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : type %u eeprom_nums %u eeprom_len %u", ifname, words[1], words[4],
                   words[2]);
}

void hal_brx_port_module_eeprom_get(hal_brx_backend *backend, uint32_t, const char *ifname, void *request,
                                    uint8_t *data)
{
    if (!ifname)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : port eeprom ", ifname);
    hal_brx::dropped(hal_brx_sfp_eeprom_get(backend, ifname, request, data), hal_brx::why::read_changes_nothing);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_link_change_cb_register);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_module_info_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_module_eeprom_get);
