/* QinQ mode of a logical port: how the port treats an outer 802.1ad tag. */
#ifndef KQ_API_VLAN_QINQ_H
#define KQ_API_VLAN_QINQ_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes: 0 off (802.1Q), 1 QinQ, 2 QinQ with the outer tag classified by the
 * port's VLAN protocol.  A port never set is in mode 0. */
#define KQ_VLAN_QINQ_MODE_MAX 2u

/* Sets the mode of one lid (port or LAG); PARAM_RANGE for a mode above
 * KQ_VLAN_QINQ_MODE_MAX. */
KQ_NODISCARD kq_status_t kq_api_vlan_port_qinq_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_vlan_port_qinq_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_VLAN_QINQ_H */
