// Link settings of a front-panel port in the style of the ethtool link
// settings: the request (backend slot 29) programs the SDK rate or legacy
// speed set inside the link flap; the query (slot 28) answers from the
// port's capability, the transceiver's media capability and the SDK's
// operational state.  The port's rate_mode picks the rate or legacy path.
#pragma once

#include <stdint.h>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_link_settings;

// Slot 29: 0 done (also when nothing had to change, and skipped during an
// in-service upgrade); -22 no such port or a request the port does not
// support; -5 the SDK refused the query or the change.  A request's speed
// other than -1 is kept in the port record and the AR threshold refreshed
// only on success.
HAL_BRX_NODISCARD int32_t hal_brx_port_settings_set(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t unused,
                                  const struct hal_link_settings *settings);
HAL_BRX_NODISCARD int32_t hal_brx_port_settings_set_v2(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t unused,
                                     const struct hal_link_settings *settings);
HAL_BRX_NODISCARD int32_t hal_brx_port_settings_set_legacy(struct hal_brx_backend *backend, uint32_t hal_port, uint32_t unused,
                                         const struct hal_link_settings *settings);

// Slot 28: fills settings; a hal port without a record leaves it untouched
// (logged).  SDK failures are warnings: the record keeps what was filled.
void hal_brx_port_settings_get(struct hal_brx_backend *backend, uint32_t hal_port, struct hal_link_settings *settings);
void hal_brx_port_settings_get_v2(struct hal_brx_backend *backend, uint32_t hal_port,
                                  struct hal_link_settings *settings);
void hal_brx_port_settings_get_legacy(struct hal_brx_backend *backend, uint32_t hal_port,
                                      struct hal_link_settings *settings);

// The ethtool port type of an SDK connector type (as a signed value: -1 is
// OTHER, -17 NONE); an unknown type logs an error naming the port.
int32_t hal_brx_port_convert_ethtool_port_connector(uint8_t connector_type, const char *port_name);

} // extern "C"
