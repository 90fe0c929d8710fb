/* Frame types a port (or LAG, or vport) accepts at ingress. */
#ifndef KQ_API_VLAN_FRAME_TYPES_H
#define KQ_API_VLAN_FRAME_TYPES_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each field 0 or 1; a port never set accepts all three. */
typedef struct kq_vlan_frame_types {
    uint32_t allow_untagged;
    uint32_t allow_priotagged;
    uint32_t allow_tagged;
} kq_vlan_frame_types_t;

KQ_NODISCARD kq_status_t kq_api_vlan_port_accptd_frm_types_set(kq_api_handle_t handle, uint32_t log_port,
                                                  const kq_vlan_frame_types_t *types);
KQ_NODISCARD kq_status_t kq_api_vlan_port_accptd_frm_types_get(kq_api_handle_t handle, uint32_t log_port,
                                                  kq_vlan_frame_types_t *types);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_VLAN_FRAME_TYPES_H */
