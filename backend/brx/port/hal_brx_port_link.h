// Link state and link events of front-panel ports: state queries, the
// daemon's link-change callback (backend slot 32), the kernel carrier
// changes the daemon pushes (port operation 12).
#pragma once

#include <stdint.h>

#include "core/hal_brx_module.h"
#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

// The SDK's operational (bit 0 up) and administrative (bit 0 up) state of a
// hal port; 0 when the SDK cannot tell (logged).
uint32_t hal_brx_port_state_get(hal_brx_backend *backend, uint32_t hal_port);
uint32_t hal_brx_port_admin_state_get(hal_brx_backend *backend, uint32_t hal_port);
// The operational state in *oper (0 when the SDK cannot tell, logged); false
// when it cannot, for a caller that answers failure rather than take the
// port for down.
HAL_BRX_NODISCARD bool hal_brx_port_oper_state_read(hal_brx_backend *backend, uint32_t hal_port, uint32_t *oper);

// The daemon's link-change callback: (its backend handle, hal port, up).
typedef void (*hal_brx_port_link_cb_fn)(hal_brx_backend *handle, uint32_t hal_port, uint8_t up);
// Backend slot 32's function: registers the daemon's link-change callback,
// replacing any earlier one.
void hal_brx_port_link_change_cb_register(hal_brx_backend *backend, hal_brx_port_link_cb_fn cb);
// A port-state event of the SDK (from the trap dispatcher): reaches the
// callback only for a port the daemon holds active, once one is registered.
void hal_brx_port_linkscan_change(hal_brx_backend *backend, uint32_t hal_port, uint8_t up);

// Port operation 12: the kernel carrier of the daemon's interface record
// (its hal port at byte offset 24).  Always 0.
int hal_brx_port_carrier_change(hal_brx_backend *backend, void *ifp, uint8_t carrier);
// The carrier change of one port: kept in the record, passed to its bond.
void hal_brx_port_carrier_event_handler(hal_brx_backend *backend, uint32_t hal_port, uint8_t carrier);

// A transceiver plugged in or out (from the trap dispatcher): the port's
// connector type read again; 1 when the chip cannot tell.
void hal_brx_port_update_connector_type(hal_brx_port_info_entry *port);

// Backend slots 30 and 31: the transceiver information and an EEPROM read of
// the port named ifname, answered by the transceiver code (hal_port is not
// used).  info: the daemon's record (type at byte 4, EEPROM length at 8,
// EEPROM count at 16, all 32-bit).
void hal_brx_port_module_info_get(hal_brx_backend *backend, uint32_t hal_port, const char *ifname, void *info);
void hal_brx_port_module_eeprom_get(hal_brx_backend *backend, uint32_t hal_port, const char *ifname, void *request,
                                    uint8_t *data);

} // extern "C"
