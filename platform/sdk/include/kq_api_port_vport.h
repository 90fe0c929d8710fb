/* Vports: the SDK's logical port for one (port or LAG, VLAN) pair.
 *
 * A vport's id is formed from its parent: type 3 in bits 28..31 for a LAG
 * parent, else type 2; the VLAN in bits 16..27; the parent's low 10 bits in
 * bits 0..9.  Adding an existing vport answers KQ_STATUS_ENTRY_ALREADY_EXISTS
 * (22) with its id; deleting one still bound to a bridge answers
 * KQ_STATUS_RESOURCE_IN_USE (29). */
#ifndef KQ_API_PORT_VPORT_H
#define KQ_API_PORT_VPORT_H

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ADD (1): makes the vport of (log_port, vid) and writes its id to *vport.
 * DELETE (3): deletes the vport *vport (log_port and vid, when vid is not 0,
 * must be its parent and VLAN).
 * DELETE_ALL (4): deletes every vport of log_port not bound to a bridge
 * (29 when one stays bound). */
KQ_NODISCARD kq_status_t kq_api_port_vport_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint16_t vid,
                                  uint32_t *vport);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_PORT_VPORT_H */
