/* The SDK's management interface of the front-panel modules, continued: the
 * link-mode families a plugged transceiver supports. */
#ifndef KQ_API_MGMT_MODULE_H
#define KQ_API_MGMT_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_mgmt.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_MGMT_PHY_MODULE_CAPAB_FLAGS 12

/* One 32-bit flag per link-mode family (non-zero: supported).  Flag 0 DR,
 * 2 LR, 3 SR, 4 40G SR4, 7 CR, 8 BASE-T; the others are kept but carry no
 * family the backend reads. */
typedef struct kq_mgmt_phy_module_capability {
    uint32_t flag[KQ_MGMT_PHY_MODULE_CAPAB_FLAGS];
} kq_mgmt_phy_module_capability_t;

/* The speeds (KQD_SPEED_* bits) the port controller offers for the module
 * (admin) and runs it at (oper). */
typedef struct kq_mgmt_phy_module_speed {
    uint32_t speed_mask;
    uint32_t reserved[3];
} kq_mgmt_phy_module_speed_t;

/* The capability of the module id names.  admin and oper may be NULL.
 * PARAM_NULL without id or capability, PARAM_ERROR for a module the board
 * does not have. */
KQ_NODISCARD kq_status_t kq_mgmt_phy_module_capability_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                              kq_mgmt_phy_module_speed_t *admin, kq_mgmt_phy_module_speed_t *oper,
                                              kq_mgmt_phy_module_capability_t *capability);

#ifdef __cplusplus
}

static_assert(sizeof(kq_mgmt_phy_module_capability_t) == 48);
#endif

#endif /* KQ_API_MGMT_MODULE_H */
