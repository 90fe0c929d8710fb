/* The SDK's switch-wide layer-2 settings: the FDB learn mode of a switch
 * partition, the VLAN ethertypes the ports recognise and the port isolation
 * mode.  The model keeps the last value set and the simulator controls below
 * read it back; kq_sim_reset forgets them. */
#ifndef KQ_API_SWITCH_H
#define KQ_API_SWITCH_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* FDB learn mode of every vFID of a partition without its own: 0 don't
 * learn, 1 auto learn, 2 control learn. */
KQ_NODISCARD kq_status_t kq_api_fdb_learn_mode_set(kq_api_handle_t handle, uint8_t swid, uint32_t mode);

/* One VLAN ethertype (e.g. 0x8100, 0x88a8) and its index among the ones the
 * ports recognise. */
typedef struct kq_vlan_ethertype {
    uint16_t ethertype;
    uint16_t index;
} kq_vlan_ethertype_t;
/* ADD (1) / DELETE (3) count VLAN ethertypes. */
KQ_NODISCARD kq_status_t kq_api_port_vlan_ethertype_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           const kq_vlan_ethertype_t *ethertypes, uint32_t count);

/* Where isolated ports' traffic is filtered: 0 unicast only, 1 all traffic. */
typedef struct kq_port_isolate_params {
    uint32_t mode;
} kq_port_isolate_params_t;
KQ_NODISCARD kq_status_t kq_api_port_isolate_mode_set(kq_api_handle_t handle, const kq_port_isolate_params_t *params);

/* ---- simulator controls ------------------------------------------------ */

/* The learn mode last set for swid (-1: never set). */
int32_t kq_sim_switch_learn_mode(uint8_t swid);
/* The ethertype at index (0: none added there). */
uint16_t kq_sim_switch_vlan_ethertype(uint16_t index);
/* The isolation mode last set (-1: never set). */
int32_t kq_sim_switch_isolate_mode(void);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_SWITCH_H */
