// Adaptive routing per port: the link-utilisation threshold programmed as a
// share of the port's speed, the vport-based router interface an AR port is
// routed through, the AR packet-hash internal ACL, and backend slot 33.
#pragma once

#include <stdint.h>

#include "interface/hal_brx_if.h"
#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_link_settings;

// Backend slot 33: the daemon reports a port's speed for AR (only the speed
// of settings is read; -1 changes nothing).  The speed is kept in the port
// record and the threshold programmed again.  0 on every path.
HAL_BRX_NODISCARD int32_t hal_brx_ar_port_settings_set(struct hal_brx_backend *backend, uint32_t hal_port,
                                     const struct hal_link_settings *settings);

// Programs the port's link-utilisation threshold (percent of its speed, in
// whole steps of 200 Mb/s) when the chip, the switch and the port have AR
// on.  No speed known, or a threshold beyond 32 bits: nothing is programmed
// (an error line names the port).
void hal_brx_adaptive_routing_link_util_threshold_config(struct hal_brx_backend *backend,
                                                         hal_brx_port_info_entry *port, uint32_t hal_port);

// Moves the port's routing onto a kind-7 RIF over its routed vport: the old
// RIF, its VLAN membership and vport go first.  The interface's AR flag
// (HAL_BRX_IFP_FLAG_AR_RIF) is set only once the RIF exists, so a later
// switch-port set tries again after a failure.
void hal_brx_ar_create_adaptive_routing_l3_intf(struct hal_brx_backend *backend, uint32_t hal_port,
                                                hal_brx_port_info_entry *port, hal_brx_if_t *ifp);

// Requests the AR packet-hash internal ACL once per process on the chips
// that have it, when the daemon asks for it.
void hal_brx_ar_handle_iacl(void);

} // extern "C"
