/* The media capability of the transceiver in a front-panel module: twelve
 * flags, one per link-mode family the module supports. */
#ifndef KQ_API_MGMT_CAPABILITY_H
#define KQ_API_MGMT_CAPABILITY_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_mgmt.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_MGMT_PHY_MODULE_CAP_FLAGS 12

/* Flag numbers: 0 DR, 1 ER, 2 LR, 3 SR, 4 40G SR4, 5 LRM, 6 KR, 7 CR (direct
 * attach copper), 8 BASE-T, 9..11 reserved. */
typedef struct kq_mgmt_phy_module_capability {
    uint32_t flag[KQ_MGMT_PHY_MODULE_CAP_FLAGS];
} kq_mgmt_phy_module_capability_t;

/* The module's administrative and operational media records (all zero in
 * the model) and its capability flags (all zero for an empty cage).
 * PARAM_NULL without an id or an output. */
kq_status_t kq_mgmt_phy_module_capability_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                              kq_mgmt_phy_module_capability_t *admin,
                                              kq_mgmt_phy_module_capability_t *oper,
                                              kq_mgmt_phy_module_capability_t *capability);

/* ---- stand-in controls (tests) ------------------------------------------ */

/* What the transceiver of (slot, module) reports; NULL clears it. */
void kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap);

#ifdef __cplusplus
}
static_assert(sizeof(kq_mgmt_phy_module_capability_t) == 48);
#endif

#endif /* KQ_API_MGMT_CAPABILITY_H */
